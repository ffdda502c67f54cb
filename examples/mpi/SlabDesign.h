// The design loop of the MBB beam across the ranks of a communicator: analyse the slabs, move
// the gradients to the design slices, one distributed global iteration of ZorOzoOptimize on the
// slices (oscillation damping on, chunked sums), the new design back to the slabs; as
// examples/topology.cpp does on one process.
#pragma once
#include <mpi.h>

#include <string>
#include <vector>

#include "mpi/SlabCompliance.h"

namespace mpi_topology {

struct DesignOptions {
  BeamSettings beam;
  int maxIterations = 10;   // global iterations at most
  double designChange = 0;  // settled when no density moves by more than this (0: never)
  double precision = 1e-8;  // stationarity asked of each global iteration
};

// One analysis: its compliance and volume ratio, and the largest density change of the global
// iteration that led to it (0 for the start).
struct DesignRecord {
  double compliance = 0.0;
  double volumeRatio = 0.0;
  double change = 0.0;
};

struct DesignRun {
  int code = 0;          // 0; the partition's refusal 1; an analysis' or the step's code
  std::string message;   // why, when code is not 0
  bool settled = false;  // stopped by the design change rather than the iteration limit
  std::vector<DesignRecord> history;  // one per analysis, the uniform start first
  std::vector<double> slice;          // the final design's slice of this rank
  long long firstVariable = 0;        // the slice's first global index
};

// Collective over comm; the same history on every rank.
DesignRun designBeam(MPI_Comm comm, const DesignOptions& options);

}  // namespace mpi_topology

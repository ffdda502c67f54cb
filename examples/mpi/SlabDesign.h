// The design loop of the MBB beam across the ranks of a communicator: analyse the slabs, move
// the gradients to the design slices, one global iteration of ZorOzoOptimize across the ranks on
// the slices (oscillation damping on, chunked sums), the new design back to the slabs; as
// examples/topology.cpp does on one process.
#pragma once
#include <mpi.h>

#include <string>
#include <vector>

#include "ZOROZOOptimization/ZorOzoOptimize.h"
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
  std::vector<double> physical;       // the last analysis' physical densities of this rank's slab
};

// One global iteration of ZorOzoOptimize across the ranks, oscillation damping on: the
// communicator attached (zorozo::distributed::AttachCommunicator, which turns the chunked sums
// on), each rank gives the setters its design slice, its bounds and its share of the gradients,
// and the compliance and the volume ratio in full (the same bits on every rank). The design x,
// the volume ratio and its gradient dv on the slice are referenced, as the optimiser references
// them, and every compute writes the slice of the new design into x. The bounds are the density
// range.
class SliceStep {
 public:
  // Collective.
  SliceStep(const SlabPartition& partition, double* x, double* volumeRatio, double* dv);
  // Collective: detaches the communicator.
  ~SliceStep();
  SliceStep(const SliceStep&) = delete;
  SliceStep& operator=(const SliceStep&) = delete;

  // Collective: one global iteration from the compliance (the same on every rank) and its
  // gradient on the slice. Returns ComputeOptimization's code (the same on every rank).
  int compute(double compliance, const double* dcSlice, double precision);
  // Why the latest compute failed (the optimiser's message, the same on every rank).
  const char* lastMessage() const { return optimizer_.GetLastMessage(); }

 private:
  const SlabPartition& partition_;
  double* localX_;
  std::vector<double> lower_, upper_;
  double noLimit_ = 0.0, volumeLimit_ = 1.0;
  int upperOnly_ = 2;  // the volume ratio at most 1
  int attached_ = 0;   // AttachCommunicator's code
  ZorOzoOptimize optimizer_;
};

// Collective over comm; the same history on every rank.
DesignRun designBeam(MPI_Comm comm, const DesignOptions& options);

}  // namespace mpi_topology

// The analysis of the MBB half-beam of examples/topology on element slabs: the same SIMP
// stiffness, density filter, compliance and volume with their adjoint gradients as
// topology::MinimumCompliance (plane stress, MBB load case, no passive elements), with each rank
// holding the elements of its slab only:
//   - the density filter reads the design of the neighbouring slabs' border columns through a
//     halo exchange, and the filter's chain rule of the gradients their sensitivities through a
//     second one;
//   - each rank assembles the stiffness of its own elements into MUMPS's distributed input;
//   - the solution, left by MUMPS where it factorised, is sent to the ranks whose slabs touch
//     each freedom (one all-to-all);
//   - the compliance and the volume are the rank order sum of the slabs' sums.
// On one rank every value is formed in the order of topology::MinimumCompliance: with the same
// displacements it gives the same bits; the displacements differ by the solvers' rounding.
#pragma once
#include <vector>

#include "mpi/MumpsStiffness.h"
#include "mpi/SlabPartition.h"

namespace mpi_topology {

struct BeamSettings {
  int nelx = 240;
  int nely = 60;
  double volfrac = 0.5;  // allowed mean density
  double penal = 3.0;    // SIMP penalty
  double rmin = 1.5;     // filter radius, in element widths
};

// The filter's reach in element columns: ceil(rmin) - 1, as the single-process model's.
int filterReach(double rmin);

class SlabCompliance {
 public:
  // Collective; the partition must not be refused and must be made with filterReach(rmin).
  SlabCompliance(const SlabPartition& partition, const BeamSettings& settings);

  // Collective: analyses the slab's densities (slabElements() values). Returns 0; 3 on every
  // rank when any rank's design holds a negative or non-finite density; or MUMPS's INFOG(1).
  int analyse(const double* xSlab);

  // Results of the latest successful analysis: the whole beam's compliance and volume ratio
  // (mean physical density over the volume fraction), the same on every rank, and the slab's
  // gradients, physical densities and displacements (the free freedoms
  // firstLocalFree() + 1 .. of the partition, first load case).
  double compliance() const { return compliance_; }
  double volumeRatio() const { return volumeRatio_; }
  const std::vector<double>& complianceGradient() const { return dc_; }
  const std::vector<double>& volumeGradient() const { return dv_; }
  const std::vector<double>& physicalDensities() const { return xPhys_; }
  const std::vector<double>& displacements() const { return u_; }

 private:
  struct Neighbour {
    int element;  // in the slab with its halo
    double weight;
  };
  int extendedIndex(int ex, int ey) const;
  int gatherDisplacements();
  double rankOrderSum(double partial) const;

  const SlabPartition& partition_;
  BeamSettings settings_;
  std::vector<double> ke_;  // the element stiffness of modulus 1, 8 x 8
  // Filter rows of the slab's elements over the slab with its halo, and the row sums of every
  // element of the slab with its halo.
  std::vector<int> first_;
  std::vector<Neighbour> neighbours_;
  std::vector<double> filterSum_;
  std::vector<int> elementFree_;  // free numbers of the slab's elements' freedoms, 8 per element
  std::vector<int> rows_, columns_;
  std::vector<double> values_, rhs_;
  MumpsStiffness stiffness_;
  int analysisCode_ = 0;  // of MUMPS's analysis in the constructor

  std::vector<double> xPhys_, dc_, dv_, u_;
  double compliance_ = 0.0, volumeRatio_ = 0.0;
};

}  // namespace mpi_topology

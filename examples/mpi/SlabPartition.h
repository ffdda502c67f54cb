// The MBB half-beam of examples/topology (nelx x nely unit square plane-stress elements, numbered
// column by column from the top left, e = ex * nely + ey) split over the ranks of a
// communicator, in two layouts of the same element numbering:
//   element slabs   rank r analyses the whole element columns [columnBegin(r), columnBegin(r+1)),
//                   as even as the columns allow, and owns the node columns of those element
//                   columns (the last rank also the right edge); the node column just right of
//                   its slab, owned by the next rank, is its ghost;
//   design slices   rank r gives the optimiser the elements [sliceBegin(r), sliceBegin(r+1)):
//                   whole chunks of 4096 variables (the last slice takes the rest), the chunks
//                   shared out as evenly as the ranks allow, so that the step's sums combine in
//                   the order of one process.
// The two layouts differ unless the slabs happen to end on chunk boundaries; `toSlab` and
// `toSlice` move one value per element between them (one MPI_Alltoallv).
//
// The free freedoms keep the numbering of the single-process model: node column after node
// column, y downwards within a column, x then y per node, the fixed ones skipped (the x freedoms
// of the left edge, the symmetry line, and the y freedom of the bottom-right node, the roller).
// Each rank numbers the freedoms of its own and its ghost node columns without any message: the
// fixed freedoms follow from the column alone.
#pragma once
#include <mpi.h>

#include <string>
#include <vector>

namespace mpi_topology {

class SlabPartition {
 public:
  static constexpr int kChunk = 4096;  // optcore/dual/ChunkSums.h: variables per chunk

  // Collective. `reach` is the filter's reach in element columns: every slab needs at least
  // that many columns, so that its halo lies in its two neighbours.
  SlabPartition(MPI_Comm comm, int nelx, int nely, int reach);

  // Empty when the mesh can be split this way; otherwise why not (the same text on every rank).
  const std::string& refusal() const { return refusal_; }

  MPI_Comm comm() const { return comm_; }
  int rank() const { return rank_; }
  int size() const { return size_; }
  int nelx() const { return nelx_; }
  int nely() const { return nely_; }
  int reach() const { return reach_; }
  long long nbElements() const { return static_cast<long long>(nelx_) * nely_; }

  int columnBegin(int r) const { return columnBegin_[r]; }
  int firstColumn() const { return columnBegin_[rank_]; }
  int endColumn() const { return columnBegin_[rank_ + 1]; }
  int slabColumns() const { return endColumn() - firstColumn(); }
  long long slabBegin(int r) const { return static_cast<long long>(columnBegin_[r]) * nely_; }
  int slabElements() const { return slabColumns() * nely_; }

  long long sliceBegin(int r) const { return sliceBegin_[r]; }
  long long firstVariable() const { return sliceBegin_[rank_]; }
  int sliceVariables() const {
    return static_cast<int>(sliceBegin_[rank_ + 1] - sliceBegin_[rank_]);
  }

  // Free freedoms of the whole beam, and the 1-based free number of freedom c (0 x, 1 y) of node
  // (ix, iy), 0 when it is fixed.
  int nbFreeDofs() const { return columnFree_[nelx_ + 1]; }
  int freeNumber(int ix, int iy, int c) const;
  // The free freedoms of this rank's node columns and its ghost column are the consecutive
  // numbers firstLocalFree() + 1 .. firstLocalFree() + localFreeDofs().
  int firstLocalFree() const { return columnFree_[firstColumn()]; }
  int localFreeDofs() const;
  // The ranks whose slabs touch free freedom f (1-based): the owner of its node column and, for
  // the first node column of a slab, the rank to its left, whose ghost column it is.
  void ranksNeeding(int f, int& owner, int& left) const;

  // One value per element from the design slices to the element slabs and back.
  void toSlab(const double* slice, double* slab) const;
  void toSlice(const double* slab, double* slice) const;

  // The halo: the filter's element columns beyond the slab, reach() of them on either side
  // (fewer at the ends of the beam), held by the two neighbours.
  int haloLeft() const;
  int haloRight() const;
  // Collective: the slab's values (slabElements()) with those of the halo around them, element
  // columns firstColumn() - haloLeft() .. endColumn() + haloRight() - 1 in `extended`.
  void withHalo(const double* slab, double* extended) const;

 private:
  bool fixed(int ix, int iy, int c) const;
  void exchange(const double* from,
                const std::vector<long long>& fromBegin,
                double* to,
                const std::vector<long long>& toBegin) const;

  MPI_Comm comm_;
  int rank_ = 0, size_ = 1;
  int nelx_ = 0, nely_ = 0, reach_ = 0;
  std::vector<int> columnBegin_;       // size + 1
  std::vector<long long> sliceBegin_;  // size + 1
  std::vector<long long> slabBegin_;   // size + 1, in elements
  std::vector<int> columnFree_;        // free freedoms before node column ix, ix = 0 .. nelx + 1
  std::string refusal_;
};

}  // namespace mpi_topology

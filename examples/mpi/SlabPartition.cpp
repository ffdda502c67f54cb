// The element slabs, the design slices and the free numbering of the MBB beam across ranks.
#include "mpi/SlabPartition.h"

#include <algorithm>
#include <climits>

namespace mpi_topology {

SlabPartition::SlabPartition(MPI_Comm comm, int nelx, int nely, int reach)
    : comm_(comm), nelx_(nelx), nely_(nely), reach_(reach) {
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &size_);
  // Every rank reaches the same verdict from the same arguments; a refused partition is left
  // empty but consistent (one rank holds everything) so that nothing below reads out of range.
  const long long nel = static_cast<long long>(nelx) * nely;
  const long long chunks = (nel + kChunk - 1) / kChunk;
  const long long dofs = 2LL * (nelx + 1LL) * (nely + 1LL);
  if (nelx < 1 || nely < 1 || reach < 0) {
    refusal_ = "the mesh needs at least one element column and row";
  } else if (dofs >= INT_MAX) {
    refusal_ = "the beam has more freedoms than the solver's 32-bit indices can number";
  } else if (nelx < size_ || (size_ > 1 && nelx / size_ < reach)) {
    refusal_ = "the " + std::to_string(nelx) + " element columns cannot give each of the " +
               std::to_string(size_) + " ranks a slab of at least " +
               std::to_string(std::max(reach, 1)) + " columns (the filter's reach)";
  } else if (chunks < size_) {
    refusal_ = "the " + std::to_string(nel) + " elements fill " + std::to_string(chunks) +
               " chunks of " + std::to_string(kChunk) + " variables, fewer than the " +
               std::to_string(size_) + " ranks: every rank's design slice holds whole chunks";
  }
  columnBegin_.assign(static_cast<std::size_t>(size_) + 1, 0);
  sliceBegin_.assign(static_cast<std::size_t>(size_) + 1, 0);
  if (!refusal_.empty()) {
    nelx_ = nely_ = 0;
    columnFree_.assign(2, 0);
    slabBegin_.assign(static_cast<std::size_t>(size_) + 1, 0);
    return;
  }
  for (int r = 0; r <= size_; ++r) {
    columnBegin_[r] = static_cast<int>(static_cast<long long>(r) * nelx / size_);
    sliceBegin_[r] = std::min(nel, static_cast<long long>(r) * chunks / size_ * kChunk);
  }
  slabBegin_.resize(static_cast<std::size_t>(size_) + 1);
  for (int r = 0; r <= size_; ++r) slabBegin_[r] = slabBegin(r);
  // Free freedoms per node column: two per node, less the symmetry line's x freedoms and the
  // roller.
  columnFree_.assign(static_cast<std::size_t>(nelx) + 2, 0);
  for (int ix = 0; ix <= nelx; ++ix) {
    const int fixedHere = (ix == 0 ? nely + 1 : 0) + (ix == nelx ? 1 : 0);
    columnFree_[ix + 1] = columnFree_[ix] + 2 * (nely + 1) - fixedHere;
  }
}

bool SlabPartition::fixed(int ix, int iy, int c) const {
  return (ix == 0 && c == 0) || (ix == nelx_ && iy == nely_ && c == 1);
}

int SlabPartition::freeNumber(int ix, int iy, int c) const {
  if (fixed(ix, iy, c)) return 0;
  const int position = 2 * iy + c;  // within the node column
  // Fixed freedoms before it in its column: the x freedoms of the symmetry line (the roller's is
  // the last of its column).
  const int fixedBefore = ix == 0 ? (position + 1) / 2 : 0;
  return columnFree_[ix] + position - fixedBefore + 1;
}

int SlabPartition::localFreeDofs() const {
  return columnFree_[endColumn() + 1] - columnFree_[firstColumn()];
}

void SlabPartition::ranksNeeding(int f, int& owner, int& left) const {
  const int ix = static_cast<int>(std::upper_bound(columnFree_.begin(), columnFree_.end(), f - 1) -
                                  columnFree_.begin()) -
                 1;
  owner = static_cast<int>(std::upper_bound(columnBegin_.begin(), columnBegin_.end(), ix) -
                           columnBegin_.begin()) -
          1;
  owner = std::min(owner, size_ - 1);  // the right edge's node column
  left = (owner > 0 && ix == columnBegin_[owner]) ? owner - 1 : -1;
}

// Moves the values of one contiguous layout of the elements into another: rank r holds
// [fromBegin[r], fromBegin[r + 1]) and receives [toBegin[r], toBegin[r + 1]).
void SlabPartition::exchange(const double* from,
                             const std::vector<long long>& fromBegin,
                             double* to,
                             const std::vector<long long>& toBegin) const {
  std::vector<int> sendCounts(size_), sendAt(size_), recvCounts(size_), recvAt(size_);
  for (int r = 0; r < size_; ++r) {
    const long long sendLow = std::max(fromBegin[rank_], toBegin[r]);
    const long long sendHigh = std::min(fromBegin[rank_ + 1], toBegin[r + 1]);
    sendCounts[r] = static_cast<int>(std::max(0LL, sendHigh - sendLow));
    sendAt[r] = static_cast<int>(sendCounts[r] > 0 ? sendLow - fromBegin[rank_] : 0);
    const long long recvLow = std::max(fromBegin[r], toBegin[rank_]);
    const long long recvHigh = std::min(fromBegin[r + 1], toBegin[rank_ + 1]);
    recvCounts[r] = static_cast<int>(std::max(0LL, recvHigh - recvLow));
    recvAt[r] = static_cast<int>(recvCounts[r] > 0 ? recvLow - toBegin[rank_] : 0);
  }
  MPI_Alltoallv(from, sendCounts.data(), sendAt.data(), MPI_DOUBLE, to, recvCounts.data(),
                recvAt.data(), MPI_DOUBLE, comm_);
}

void SlabPartition::toSlab(const double* slice, double* slab) const {
  exchange(slice, sliceBegin_, slab, slabBegin_);
}

void SlabPartition::toSlice(const double* slab, double* slice) const {
  exchange(slab, slabBegin_, slice, sliceBegin_);
}

int SlabPartition::haloLeft() const {
  return rank_ > 0 ? reach_ : 0;
}

int SlabPartition::haloRight() const {
  return rank_ + 1 < size_ ? reach_ : 0;
}

void SlabPartition::withHalo(const double* slab, double* extended) const {
  const int band = reach_ * nely_;  // one halo's values
  const int own = slabElements();
  std::copy_n(slab, own, extended + haloLeft() * nely_);
  MPI_Request requests[4];
  int count = 0;
  constexpr int kToLeft = 1, kToRight = 2;
  if (band > 0 && rank_ > 0) {
    MPI_Irecv(extended, band, MPI_DOUBLE, rank_ - 1, kToRight, comm_, &requests[count++]);
    MPI_Isend(slab, band, MPI_DOUBLE, rank_ - 1, kToLeft, comm_, &requests[count++]);
  }
  if (band > 0 && rank_ + 1 < size_) {
    MPI_Irecv(extended + haloLeft() * nely_ + own, band, MPI_DOUBLE, rank_ + 1, kToLeft, comm_,
              &requests[count++]);
    MPI_Isend(slab + own - band, band, MPI_DOUBLE, rank_ + 1, kToRight, comm_, &requests[count++]);
  }
  MPI_Waitall(count, requests, MPI_STATUSES_IGNORE);
}

}  // namespace mpi_topology

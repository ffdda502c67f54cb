// Collective checks of a split design and the exchange of its chunk sums.
#include "distributed/ZorOzoDistributed.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "optcore/CoreRecords.h"
#include "optcore/dual/ChunkSums.h"

namespace zorozo::distributed {

namespace {

using core::dual::kChunk;

// The layout verdict, from every process's (first, localN, globalN) in rank order: the same
// data on every process, so the same verdict.
Verdict checkLayout(const std::vector<long long>& layout, int size) {
  const long long globalN = layout[2];
  long long next = 0;
  for (int r = 0; r < size; ++r) {
    const long long first = layout[3 * r], localN = layout[3 * r + 1], n = layout[3 * r + 2];
    const std::string who = "the slice of rank " + std::to_string(r);
    if (n != globalN) {
      return {kMismatch, "rank " + std::to_string(r) + " gives " + std::to_string(n) +
                             " variables in all where rank 0 gives " + std::to_string(globalN)};
    }
    if (localN < 1) return {kSliceRefused, who + " is empty"};
    if (first != next) {
      return {kSliceRefused, who + " starts at " + std::to_string(first) + ", not at " +
                                 std::to_string(next) + " where the previous slice ends"};
    }
    next = first + localN;
    if (r + 1 < size && (localN % kChunk) != 0) {
      return {kSliceRefused, who + " holds " + std::to_string(localN) +
                                 " variables, not whole chunks of " + std::to_string(kChunk)};
    }
  }
  if (next != globalN) {
    return {kSliceRefused, "the slices end at " + std::to_string(next) + ", not at the " +
                               std::to_string(globalN) + " variables in all"};
  }
  return {};
}

// The lowest rank whose `count` values differ in bits from rank 0's, or `size` when none.
int firstDiffering(MPI_Comm comm, int rank, int size, const void* values, int bytes) {
  std::vector<char> root(static_cast<std::size_t>(bytes));
  if (rank == 0 && bytes > 0) std::memcpy(root.data(), values, static_cast<std::size_t>(bytes));
  MPI_Bcast(root.data(), bytes, MPI_BYTE, 0, comm);
  int mine = (bytes > 0 && std::memcmp(root.data(), values, static_cast<std::size_t>(bytes)) != 0)
                 ? rank
                 : size;
  int lowest = size;
  MPI_Allreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, comm);
  return lowest;
}

}  // namespace

Verdict checkAgreement(MPI_Comm comm, const Slice& slice, const Replicated& replicated) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  const long long mine[3] = {slice.first, slice.localN, slice.globalN};
  std::vector<long long> layout(static_cast<std::size_t>(3) * size);
  MPI_Allgather(mine, 3, MPI_LONG_LONG, layout.data(), 3, MPI_LONG_LONG, comm);
  Verdict verdict = checkLayout(layout, size);
  if (verdict.code != kAgreed) return verdict;

  std::vector<int> rows(static_cast<std::size_t>(size));
  const int ownRows = std::max(replicated.rows, 0);
  MPI_Allgather(&ownRows, 1, MPI_INT, rows.data(), 1, MPI_INT, comm);
  for (int r = 1; r < size; ++r) {
    if (rows[r] != rows[0]) {
      return {kMismatch, "rank " + std::to_string(r) + " gives " + std::to_string(rows[r]) +
                             " constraints where rank 0 gives " + std::to_string(rows[0])};
    }
  }
  const int m = rows[0];
  const struct {
    const char* what;
    const void* values;
    int bytes;
  } items[] = {
      {"constraint kinds", replicated.kinds, m * static_cast<int>(sizeof(int))},
      {"constraint limits", replicated.limits, m * static_cast<int>(sizeof(double))},
      {"precision", &replicated.precision, static_cast<int>(sizeof(double))},
  };
  for (const auto& item : items) {
    const int r = firstDiffering(comm, rank, size, item.values, item.bytes);
    if (r != size) {
      return {kMismatch,
              "rank " + std::to_string(r) + " gives other " + item.what + " than rank 0"};
    }
  }
  return verdict;
}

ChunkExchangeScope::ChunkExchangeScope(MPI_Comm comm, const Slice& slice) : comm_(comm) {
  int size = 1, rank = 0;
  MPI_Comm_size(comm, &size);
  MPI_Comm_rank(comm, &rank);
  localChunks_ = core::dual::chunksOf(slice.localN);
  firstChunk_ = slice.first / kChunk;
  std::vector<int> chunksOfRank(static_cast<std::size_t>(size));
  MPI_Allgather(&localChunks_, 1, MPI_INT, chunksOfRank.data(), 1, MPI_INT, comm);
  totalChunks_ = std::accumulate(chunksOfRank.begin(), chunksOfRank.end(), 0LL);
  // Each slice [a, b) as the largest aligned nodes from its left end: a node may grow while it
  // stays aligned and inside the slice (the last slice's may pass the last chunk, clipped).
  nodesOfRank_.assign(static_cast<std::size_t>(size), 0);
  long long a = 0;
  for (int r = 0; r < size; ++r) {
    const long long b = a + chunksOfRank[r];
    if (r == rank) firstOwnNode_ = static_cast<int>(nodes_.size());
    for (long long at = a; at < b;) {
      int level = 0;
      for (;;) {
        const long long wider = 1LL << (level + 1);
        const bool inside = at + wider <= b || (b == totalChunks_ && at + wider / 2 < b);
        if (at % wider != 0 || !inside) break;
        ++level;
      }
      nodes_.push_back({at, level});
      ++nodesOfRank_[r];
      at += 1LL << level;
    }
    a = b;
  }
  counts_.resize(static_cast<std::size_t>(size));
  offsets_.resize(static_cast<std::size_t>(size));
  core::eaopchx.combine = &ChunkExchangeScope::combine;
  core::eaopchx.context = this;
  core::eaopchx.firstChunk = firstChunk_;
}

ChunkExchangeScope::~ChunkExchangeScope() {
  core::eaopchx = core::ChunkExchange{};
}

// The value of the tree's node (first, level) from the gathered nodes: a gathered node as it
// came, else the sum of its halves in the order of combineChunks (a half past the last chunk is
// absent). The finished nodes are kept in finish_, one row per level.
double* ChunkExchangeScope::nodeValue(long long first, int level, int width) {
  const auto found =
      std::lower_bound(nodes_.begin(), nodes_.end(), first,
                       [](const Node& node, long long at) { return node.first < at; });
  if (found != nodes_.end() && found->first == first && found->level == level) {
    return gathered_.data() + static_cast<std::size_t>(found - nodes_.begin()) * width;
  }
  const long long half = 1LL << (level - 1);
  double* into = nodeValue(first, level - 1, width);
  if (first + half >= totalChunks_) return into;
  double* sum = finish_.data() + static_cast<std::size_t>(level) * width;
  std::copy_n(into, width, sum);
  const double* second = nodeValue(first + half, level - 1, width);
  for (int q = 0; q < width; ++q) sum[q] += second[q];
  return sum;
}

// Each process combines its nodes in place and sends them with its verdict (one more double);
// every process lays the nodes out in chunk order and finishes the tree above them.
bool ChunkExchangeScope::combine(void* context, double* sums, int chunks, int width, bool failed) {
  auto& x = *static_cast<ChunkExchangeScope*>(context);
  const int size = static_cast<int>(x.nodesOfRank_.size());
  for (int r = 0; r < size; ++r) {
    x.counts_[r] = x.nodesOfRank_[r] * width + 1;
    x.offsets_[r] = r == 0 ? 0 : x.offsets_[r - 1] + x.counts_[r - 1];
  }
  // A block of another length than the slice cannot be placed: sent as a failure.
  const bool placed = chunks == x.localChunks_;
  int rank = 0;
  MPI_Comm_rank(x.comm_, &rank);
  const int mine = x.nodesOfRank_[rank];
  x.send_.assign(static_cast<std::size_t>(mine) * width + 1, 0.0);
  if (placed) {
    for (int i = 0; i < mine; ++i) {
      const Node& node = x.nodes_[x.firstOwnNode_ + i];
      const long long count = std::min(1LL << node.level, x.totalChunks_ - node.first);
      double* at = sums + static_cast<std::size_t>(node.first - x.firstChunk_) * width;
      core::dual::combineChunks(at, static_cast<int>(count), width);
      std::copy_n(at, width, x.send_.data() + static_cast<std::size_t>(i) * width);
    }
  }
  x.send_.back() = (failed || !placed) ? 1.0 : 0.0;
  std::vector<double>& all = x.received_;
  all.resize(static_cast<std::size_t>(x.offsets_[size - 1] + x.counts_[size - 1]));
  MPI_Allgatherv(x.send_.data(), static_cast<int>(x.send_.size()), MPI_DOUBLE, all.data(),
                 x.counts_.data(), x.offsets_.data(), MPI_DOUBLE, x.comm_);
  x.sent_ += static_cast<long long>(x.send_.size());
  bool anyFailed = false;
  x.gathered_.resize(x.nodes_.size() * static_cast<std::size_t>(width));
  double* into = x.gathered_.data();
  for (int r = 0; r < size; ++r) {
    const double* from = all.data() + x.offsets_[r];
    const std::size_t values = static_cast<std::size_t>(x.nodesOfRank_[r]) * width;
    into = std::copy_n(from, values, into);
    if (from[values] != 0.0) anyFailed = true;
  }
  if (anyFailed) return true;
  int levels = 0;
  while ((1LL << levels) < x.totalChunks_) ++levels;
  x.finish_.assign(static_cast<std::size_t>(levels + 1) * width, 0.0);
  std::copy_n(x.nodeValue(0, levels, width), width, sums);
  return false;
}

}  // namespace zorozo::distributed

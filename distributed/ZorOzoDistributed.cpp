// Collective checks of a split design and the exchange of its chunk sums.
#include "distributed/ZorOzoDistributed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <optional>

#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/ChunkSums.h"

// The distributed library's way into the object's collective.
struct ZorOzoCollectiveAccess {
  // Hands out a reference to the pointer itself, so attaching and detaching can replace or null
  // what the object holds. The pointer is raw and owning: whoever overwrites it must first delete
  // the old group.
  static zorozo::core::Collective*& group(ZorOzoOptimize& optimizer) {
    return optimizer._Collective;
  }
};

namespace zorozo::distributed {

namespace {

using core::dual::kChunk;

// The layout verdict, from every process's (first, localN, globalN) in rank order: the same
// data on every process, so the same verdict.
Verdict checkLayout(const std::vector<long long>& layout, int size) {
  // Rank 0's total is the reference for the others. With chunks of 4096, localN of 4096, 8192 and
  // 100 must come with first of 0, 4096 and 12288 and a total of 12388.
  const long long globalN = layout[2];
  long long next = 0;
  for (int r = 0; r < size; ++r) {
    const long long first = layout[3 * r], localN = layout[3 * r + 1], n = layout[3 * r + 2];
    const std::string who = "the slice of rank " + std::to_string(r);
    if (n != globalN) {
      return {kMismatch, "rank " + std::to_string(r) + " gives " + std::to_string(n) +
                             " variables in all where rank 0 gives " + std::to_string(globalN)};
    }
    // Refusing empty slices here means later code can count on at least one chunk per rank, and
    // that just the last slice ends at the last chunk.
    if (localN < 1) return {kSliceRefused, who + " is empty"};
    if (first != next) {
      return {kSliceRefused, who + " starts at " + std::to_string(first) + ", not at " +
                                 std::to_string(next) + " where the previous slice ends"};
    }
    next = first + localN;
    // Only the last slice may end inside a chunk. A partial chunk elsewhere would move the chunk
    // boundaries away from those of one process over the whole design.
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
  // The broadcast and the reduction run even for zero bytes, so every rank makes the same
  // collective calls. The byte guards keep memcpy and memcmp off pointers that may be null when
  // there is nothing to compare.
  std::vector<char> root(static_cast<std::size_t>(bytes));
  if (rank == 0 && bytes > 0) std::memcpy(root.data(), values, static_cast<std::size_t>(bytes));
  MPI_Bcast(root.data(), bytes, MPI_BYTE, 0, comm);
  // Bits are compared, not numbers: 0.0 and -0.0 differ, while two NaNs with the same bits agree.
  // Each rank offers its own number on a difference and `size` otherwise, so with 4 ranks where 2
  // and 3 differ the minimum of 4, 4, 2, 3 names rank 2.
  int mine = (bytes > 0 && std::memcmp(root.data(), values, static_cast<std::size_t>(bytes)) != 0)
                 ? rank
                 : size;
  int lowest = size;
  MPI_Allreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, comm);
  return lowest;
}

}  // namespace

// Each early return depends on gathered or reduced data alone, never on a purely local test. That
// keeps the ranks leaving at the same point; a local return would leave the others waiting in the
// next collective.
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
  // A negative count is taken as 0 before the exchange, so it agrees with a rank that gives 0 rows
  // and cannot produce a negative byte count below.
  const int ownRows = std::max(replicated.rows, 0);
  MPI_Allgather(&ownRows, 1, MPI_INT, rows.data(), 1, MPI_INT, comm);
  for (int r = 1; r < size; ++r) {
    if (rows[r] != rows[0]) {
      return {kMismatch, "rank " + std::to_string(r) + " gives " + std::to_string(rows[r]) +
                             " constraints where rank 0 gives " + std::to_string(rows[0])};
    }
  }
  // The row count has to be settled before any array is compared, because it sets the byte length
  // of the broadcasts and these must match on all ranks.
  const int m = rows[0];
  // A null array is compared as zeros, so that every process sends the same count.
  const std::vector<char> zeros(
      static_cast<std::size_t>(m) * sizeof(double) +
          static_cast<std::size_t>(std::max(replicated.settingCount, 0)) * sizeof(int),
      0);
  // The zero buffer has room for m doubles plus the settings, enough for the longest item below. A
  // rank passing null therefore agrees with one passing an array of plain zeros.
  const auto orZeros = [&](const void* values) -> const void* {
    return values != nullptr ? values : zeros.data();
  };
  std::vector<int> settingCounts(static_cast<std::size_t>(size));
  const int ownSettings = std::max(replicated.settingCount, 0);
  MPI_Allgather(&ownSettings, 1, MPI_INT, settingCounts.data(), 1, MPI_INT, comm);
  for (int r = 1; r < size; ++r) {
    if (settingCounts[r] != settingCounts[0]) {
      return {kMismatch, "rank " + std::to_string(r) + " gives other settings than rank 0"};
    }
  }
  // The order of the items decides which difference is reported when several exist. Lower and
  // upper limits are compared separately but share one wording.
  const struct {
    const char* what;
    const void* values;
    int bytes;
  } items[] = {
      {"constraint kinds", orZeros(replicated.kinds), m * static_cast<int>(sizeof(int))},
      {"constraint limits", orZeros(replicated.limits), m * static_cast<int>(sizeof(double))},
      {"constraint limits", orZeros(replicated.upperLimits), m * static_cast<int>(sizeof(double))},
      {"constraint values", orZeros(replicated.values), m * static_cast<int>(sizeof(double))},
      {"objective value", &replicated.objective, static_cast<int>(sizeof(double))},
      {"precision", &replicated.precision, static_cast<int>(sizeof(double))},
      {"settings", orZeros(replicated.settings), settingCounts[0] * static_cast<int>(sizeof(int))},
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

// Pure arithmetic on the gathered counts, so each rank derives the same node list and just
// firstOwnNode and localChunks depend on `rank`. For counts {3, 2} the nodes (first, level) are
// (0,1), (2,0) for rank 0 and (3,0), (4,0) for rank 1.
ChunkExchangeScope::Layout ChunkExchangeScope::layoutOf(const std::vector<int>& chunksOfRank,
                                                        int rank) {
  Layout layout;
  const int size = static_cast<int>(chunksOfRank.size());
  layout.totalChunks = std::accumulate(chunksOfRank.begin(), chunksOfRank.end(), 0LL);
  layout.localChunks = chunksOfRank[rank];
  // Each slice [a, b) as the largest aligned nodes from its left end: a node may grow while it
  // stays aligned and inside the slice (the last slice's may pass the last chunk, clipped).
  layout.nodesOfRank.assign(static_cast<std::size_t>(size), 0);
  long long a = 0;
  for (int r = 0; r < size; ++r) {
    const long long b = a + chunksOfRank[r];
    // Taken before this rank's nodes are appended, so it is the index of the first of them.
    if (r == rank) layout.firstOwnNode = static_cast<int>(layout.nodes.size());
    for (long long at = a; at < b;) {
      int level = 0;
      for (;;) {
        const long long wider = 1LL << (level + 1);
        // The second case lets a node at the design's end pass the last chunk, provided its right
        // half holds at least one chunk. With 7 chunks and a last slice starting at 4, width 4 is
        // allowed since 4 + 2 < 7, giving the one node (4,2) that covers chunks 4 to 6.
        const bool inside = at + wider <= b || (b == layout.totalChunks && at + wider / 2 < b);
        if (at % wider != 0 || !inside) break;
        ++level;
      }
      layout.nodes.push_back({at, level});
      ++layout.nodesOfRank[r];
      at += 1LL << level;
    }
    a = b;
  }
  return layout;
}

// Collective, as it gathers the chunk counts and broadcasts from the last rank. Both layouts are
// prepared here, so an evaluation only has to choose between them.
ChunkExchangeScope::ChunkExchangeScope(MPI_Comm comm,
                                       const Slice& slice,
                                       core::ChunkExchange& record)
    : comm_(comm), record_(record) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  MPI_Comm_rank(comm, &rank_);
  const int localChunks = core::dual::chunksOf(slice.localN);
  // The division is exact because an agreed slice starts on a chunk boundary.
  firstChunk_ = slice.first / kChunk;
  std::vector<int> chunksOfRank(static_cast<std::size_t>(size));
  MPI_Allgather(&localChunks, 1, MPI_INT, chunksOfRank.data(), 1, MPI_INT, comm);
  layouts_[0] = layoutOf(chunksOfRank, rank_);
  // The relaxation variable follows the last variable, on the last process: a chunk more when
  // that process's slice ends on a chunk boundary.
  const int lastN = slice.localN;
  // Just the last rank's value counts; the broadcast overwrites the others. A last slice of 8192
  // variables gains a third chunk, while one of 8193 already has a third chunk with room, so both
  // layouts are then equal.
  int lastExtends = rank_ == size - 1 && lastN % kChunk == 0 ? 1 : 0;
  MPI_Bcast(&lastExtends, 1, MPI_INT, size - 1, comm);
  chunksOfRank[size - 1] += lastExtends;
  layouts_[1] = layoutOf(chunksOfRank, rank_);
  counts_.resize(static_cast<std::size_t>(size));
  offsets_.resize(static_cast<std::size_t>(size));
  // The record keeps a raw pointer to this object, so the scope must stay at one address while the
  // record is filled; copying is deleted for that reason too.
  record_.combine = &ChunkExchangeScope::combine;
  record_.context = this;
  record_.firstChunk = firstChunk_;
  record_.extra = 0;
}

ChunkExchangeScope::~ChunkExchangeScope() {
  record_ = core::ChunkExchange{};
}

// The value of the tree's node (first, level) from the gathered nodes: a gathered node as it
// came, else the sum of its halves in the order of combineChunks (a half past the last chunk is
// absent). The finished nodes are kept in finish_, one row per level.
double* ChunkExchangeScope::nodeValue(const Layout& layout, long long first, int level, int width) {
  // The binary search relies on the nodes being in chunk order with distinct starts. The level
  // must match as well, since a smaller gathered node can start at the same chunk as the one
  // wanted.
  const auto found =
      std::lower_bound(layout.nodes.begin(), layout.nodes.end(), first,
                       [](const Node& node, long long at) { return node.first < at; });
  if (found != layout.nodes.end() && found->first == first && found->level == level) {
    return gathered_.data() + static_cast<std::size_t>(found - layout.nodes.begin()) * width;
  }
  const long long half = 1LL << (level - 1);
  double* into = nodeValue(layout, first, level - 1, width);
  // With no right half the left value passes up unchanged, without a copy. For 5 chunks, node
  // (4,2) is simply the gathered node (4,0).
  if (first + half >= layout.totalChunks) return into;
  double* sum = finish_.data() + static_cast<std::size_t>(level) * width;
  // The left value must be copied into this level's row before the right half is computed: it may
  // lie in a lower row of finish_, which the second recursive call overwrites.
  std::copy_n(into, width, sum);
  const double* second = nodeValue(layout, first + half, level - 1, width);
  for (int q = 0; q < width; ++q) sum[q] += second[q];
  return sum;
}

// Each process combines its nodes in place and sends them with its verdict (one more double);
// every process lays the nodes out in chunk order and finishes the tree above them.
bool ChunkExchangeScope::combine(void* context, double* sums, int chunks, int width, bool failed) {
  auto& x = *static_cast<ChunkExchangeScope*>(context);
  // All ranks must see the same `extra` here, because the layout fixes the message lengths they
  // expect from each other.
  const Layout& layout = x.layouts_[x.record_.extra > 0 ? 1 : 0];
  const int size = static_cast<int>(layout.nodesOfRank.size());
  for (int r = 0; r < size; ++r) {
    // The extra double is the verdict. With 2 nodes on each of two ranks and width 2, the counts
    // are 5 and 5 and the offsets 0 and 5.
    x.counts_[r] = layout.nodesOfRank[r] * width + 1;
    x.offsets_[r] = r == 0 ? 0 : x.offsets_[r - 1] + x.counts_[r - 1];
  }
  // A block of another length than the slice cannot be placed: sent as a failure.
  const bool placed = chunks == layout.localChunks;
  const int mine = layout.nodesOfRank[x.rank_];
  // The length follows from the layout even when the block cannot be placed; zeros then travel in
  // place of sums, so the gather still matches on every rank.
  x.send_.assign(static_cast<std::size_t>(mine) * width + 1, 0.0);
  if (placed) {
    for (int i = 0; i < mine; ++i) {
      const Node& node = layout.nodes[layout.firstOwnNode + i];
      // A node passing the last chunk is cut to the chunks that exist: (4,2) in a design of 7
      // chunks combines min(4, 3) = 3.
      const long long count = std::min(1LL << node.level, layout.totalChunks - node.first);
      // Node positions are global while `sums` starts at this slice's first chunk, hence the
      // subtraction. The combination overwrites the caller's block.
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
  // Packs the node values together without the verdicts between them, so that a node's index in
  // the layout times the width finds its value in nodeValue.
  x.gathered_.resize(layout.nodes.size() * static_cast<std::size_t>(width));
  double* into = x.gathered_.data();
  for (int r = 0; r < size; ++r) {
    const double* from = all.data() + x.offsets_[r];
    const std::size_t values = static_cast<std::size_t>(layout.nodesOfRank[r]) * width;
    into = std::copy_n(from, values, into);
    if (from[values] != 0.0) anyFailed = true;
  }
  // The verdicts are the same data on all ranks, so they give up together. The caller's sums may
  // already be partly combined by then.
  if (anyFailed) return true;
  // Finds the root's level, the smallest whose width covers all chunks: 5 chunks give 3. The
  // finished root then replaces the first `width` values of `sums`.
  int levels = 0;
  while ((1LL << levels) < layout.totalChunks) ++levels;
  x.finish_.assign(static_cast<std::size_t>(levels + 1) * width, 0.0);
  std::copy_n(x.nodeValue(layout, 0, levels, width), width, sums);
  return false;
}

namespace {

// Separate tags keep the running sums and the listing rows from being matched with each other on
// the shared communicator.
constexpr int kSumsTag = 1;
constexpr int kRowsTag = 2;

// The object's collective over a duplicate of the caller's communicator.
class CommunicatorGroup final : public core::Collective {
 public:
  CommunicatorGroup(MPI_Comm comm, long long first) : first_(first) {
    MPI_Comm_dup(comm, &comm_);
    MPI_Comm_rank(comm_, &rank_);
    MPI_Comm_size(comm_, &size_);
  }
  // The scope goes first, as it clears the core's record and uses this communicator. Freeing a
  // communicator after MPI_Finalize is not allowed, hence the test.
  ~CommunicatorGroup() override {
    exchange_.reset();
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (finalized == 0) MPI_Comm_free(&comm_);
  }
  CommunicatorGroup(const CommunicatorGroup&) = delete;
  CommunicatorGroup& operator=(const CommunicatorGroup&) = delete;

  bool root() const override { return rank_ == 0; }
  bool last() const override { return rank_ == size_ - 1; }
  long long globalN() const override { return globalN_; }
  long long first() const override { return first_; }
  int size() const override { return size_; }

  bool any(bool mine) override {
    int in = mine ? 1 : 0, out = 0;
    MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LOR, comm_);
    return out != 0;
  }
  void sumCounts(long long* values, int count) override {
    MPI_Allreduce(MPI_IN_PLACE, values, count, MPI_LONG_LONG, MPI_SUM, comm_);
  }
  // Gathers and compares in rank order rather than reducing with MPI_MAX, so ties such as 0.0
  // against -0.0, and NaNs, come out the same on every rank: the earlier value stays unless the
  // later one compares greater.
  void maxima(double* values, int count) override {
    std::vector<double> all(static_cast<std::size_t>(count) * size_);
    MPI_Allgather(values, count, MPI_DOUBLE, all.data(), count, MPI_DOUBLE, comm_);
    for (int q = 0; q < count; ++q) {
      double largest = all[static_cast<std::size_t>(q)];
      for (int r = 1; r < size_; ++r) {
        largest = std::max(largest, all[static_cast<std::size_t>(r) * count + q]);
      }
      values[q] = largest;
    }
  }
  // First half of a chain through the ranks: blocks until the previous rank hands on its running
  // sums, while rank 0 keeps the values it came with. It must be paired with handOnSums on every
  // rank, or the next rank waits forever.
  void continueSums(double* values, int count) override {
    if (rank_ > 0) {
      MPI_Recv(values, count, MPI_DOUBLE, rank_ - 1, kSumsTag, comm_, MPI_STATUS_IGNORE);
    }
  }
  // Passes the sums to the next rank, then waits for the last rank's totals, so `values` ends up
  // holding the full sums everywhere. Adding between the two calls runs strictly in rank order,
  // one rank after another.
  void handOnSums(double* values, int count) override {
    if (rank_ + 1 < size_) MPI_Send(values, count, MPI_DOUBLE, rank_ + 1, kSumsTag, comm_);
    fromLast(values, count);
  }
  void fromLast(double* values, int count) override {
    MPI_Bcast(values, count, MPI_DOUBLE, size_ - 1, comm_);
  }
  int fromRoot(int value) override {
    MPI_Bcast(&value, 1, MPI_INT, 0, comm_);
    return value;
  }

  // The lowest rank with a nonzero code decides: codes 0, 7, 3 return 7 with rank 1's message on
  // all ranks. When all are 0 the message is left alone. `capacity` must be at least 1 and equal
  // on every rank, as it is the broadcast length.
  int agreeRefusal(int code, char* message, std::size_t capacity) override {
    std::vector<int> codes(static_cast<std::size_t>(size_));
    MPI_Allgather(&code, 1, MPI_INT, codes.data(), 1, MPI_INT, comm_);
    int from = 0;
    while (from < size_ && codes[from] == 0) ++from;
    if (from == size_) return 0;
    std::vector<char> text(capacity, '\0');
    if (rank_ == from) std::snprintf(text.data(), capacity, "%s", message);
    MPI_Bcast(text.data(), static_cast<int>(capacity), MPI_CHAR, from, comm_);
    text[capacity - 1] = '\0';
    std::snprintf(message, capacity, "%s", text.data());
    return codes[from];
  }

  void sendRows(const double* rows, int count, int width) override {
    MPI_Send(rows, count * width, MPI_DOUBLE, 0, kRowsTag, comm_);
  }
  // `rows` needs room for kRowPiece rows, the most one message may carry. The number received
  // comes from the message itself: 12 doubles at width 3 are 4 rows.
  int receiveRows(int from, double* rows, int width) override {
    MPI_Status status;
    MPI_Recv(rows, kRowPiece * width, MPI_DOUBLE, from, kRowsTag, comm_, &status);
    int values = 0;
    MPI_Get_count(&status, MPI_DOUBLE, &values);
    return values / width;
  }

  // The total is summed from the local counts instead of being given, so a wrong `first` shows up
  // as a gap or overlap in the layout check. The sum is 64-bit, which lets a total beyond int be
  // seen and refused.
  int agree(const CallFacts& facts, char* message, std::size_t capacity) override {
    Slice slice;
    slice.first = first_;
    slice.localN = facts.n;
    long long n = facts.n;
    MPI_Allreduce(MPI_IN_PLACE, &n, 1, MPI_LONG_LONG, MPI_SUM, comm_);
    slice.globalN = n;
    Replicated replicated;
    replicated.rows = facts.m;
    replicated.kinds = facts.kinds;
    replicated.limits = facts.lowerLimits;
    replicated.upperLimits = facts.upperLimits;
    replicated.values = facts.values;
    replicated.objective = facts.objective;
    replicated.precision = facts.precision;
    replicated.settings = facts.settings;
    replicated.settingCount = facts.settingCount;
    Verdict verdict = checkAgreement(comm_, slice, replicated);
    if (verdict.code == kAgreed && n > std::numeric_limits<int>::max()) {
      verdict = {kSliceRefused, "the design's " + std::to_string(n) +
                                    " variables in all pass the largest count of one listing"};
    }
    if (verdict.code == kAgreed) {
      // Stored only after agreement, and beginCall builds its slice from them, so agree must
      // succeed before each beginCall.
      globalN_ = n;
      localN_ = facts.n;
      return 0;
    }
    const char* kind = verdict.code == kSliceRefused ? "Slices refused" : "Processes disagree";
    std::snprintf(message, capacity, "%s : %s", kind, verdict.message.c_str());
    return kZorOzoFail;
  }

  // Collective through the scope's constructor. emplace destroys a scope still held before
  // building the new one, so the old one's clearing of its record cannot wipe the new entries.
  void beginCall(core::ChunkExchange& record) override {
    Slice slice;
    slice.globalN = globalN_;
    slice.localN = localN_;
    slice.first = first_;
    exchange_.emplace(comm_, slice, record);
  }
  void endCall() override { exchange_.reset(); }

 private:
  MPI_Comm comm_ = MPI_COMM_NULL;
  int rank_ = 0;
  int size_ = 1;
  long long first_ = 0;
  long long globalN_ = 0;
  int localN_ = 0;
  // Engaged from beginCall to endCall; outside that span the core's record is not routed through
  // this group.
  std::optional<ChunkExchangeScope> exchange_;
};

}  // namespace

// The arguments are tested before any MPI call, so a refused rank has not joined the duplication;
// all ranks therefore need to pass acceptable arguments together.
int AttachCommunicator(ZorOzoOptimize& optimizer, MPI_Comm comm, long long first) {
  if (comm == MPI_COMM_NULL || first < 0) return kZorOzoInvalidArgument;
  auto* group = new (std::nothrow) CommunicatorGroup(comm, first);
  if (group == nullptr) return kZorOzoOutOfMemory;
  core::Collective*& held = ZorOzoCollectiveAccess::group(optimizer);
  // Freeing the earlier group is collective over its own duplicate, so the ranks that shared it
  // must replace it together. Deleting null does nothing on a first attachment.
  delete held;
  held = nullptr;
  optimizer.SetChunkedSums(true);  // before the group is held: from then on they stay on
  held = group;
  return 0;
}

void DetachCommunicator(ZorOzoOptimize& optimizer) {
  core::Collective*& held = ZorOzoCollectiveAccess::group(optimizer);
  delete held;
  // Nulling the pointer returns the object to its unattached state and keeps a second detach from
  // deleting the group again.
  held = nullptr;
}

}  // namespace zorozo::distributed

// Memory manager of the kernel services: a stack of allocation entries, one per request, each
// holding the 64-byte aligned blocks it handed out.
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

// Hands out 64-byte aligned blocks in groups and takes them back in reverse order of the requests.
// Both Allocation forms reduce their pairs to a list of targets and byte sizes, and commit turns
// that list into one stack entry or refuses it as a whole. The indices on the stack rise from
// bottom to top, which lets Desallocation free a whole tail by popping. The request counter, the
// byte count and the test limits are plain members changed without a lock.
const ZorOzoTypeEncapMemory EmptyEncapMem;

namespace {

constexpr std::int64_t kAlignment = 64;  // a cache line: the kernels stream through blocks
// Largest request the manager tries to serve (1 TiB). No host this runs on holds more, and above
// it the sanitizer's allocator aborts the process instead of failing the request.
constexpr std::int64_t kLargestRequest = std::int64_t{1} << 40;
constexpr int kPairCount = 11;
constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
// Blocks from 4 MiB on (a dense or skyline factor) are aligned to 2 MiB and offered to the kernel's
// transparent huge pages: the first touch of a fresh 72 MB factor then costs some 40 page faults
// instead of 18 000 (bench_skyline, Path/dense_factorize).
constexpr std::int64_t kHugeFrom = std::int64_t{4} << 20;
constexpr std::int64_t kHugePage = std::int64_t{2} << 20;

// An aligned block of rounded bytes (a multiple of kAlignment), or null; freed by std::free.
void* allocateBlock(std::int64_t rounded) {
  if (rounded < kHugeFrom) {
    return std::aligned_alloc(static_cast<std::size_t>(kAlignment),
                              static_cast<std::size_t>(rounded));
  }
  const std::int64_t pages = (rounded + kHugePage - 1) / kHugePage * kHugePage;
  void* block =
      std::aligned_alloc(static_cast<std::size_t>(kHugePage), static_cast<std::size_t>(pages));
#if defined(MADV_HUGEPAGE)
  if (block != nullptr) madvise(block, static_cast<std::size_t>(pages), MADV_HUGEPAGE);  // a hint
#endif
  return block;
}

}  // namespace

ZorOzoMemoryManager::ZorOzoMemoryManager(int blockCountHint) {
  // The hint sizes the stack of entries, one per request and not one per block; it is no limit,
  // and zero or less reserves nothing.
  if (blockCountHint > 0) stack_.reserve(static_cast<std::size_t>(blockCountHint));
}

ZorOzoMemoryManager::~ZorOzoMemoryManager() {
  // Index 1 is accepted even when nothing was allocated, so this empties the stack; pointers still
  // held by callers dangle afterwards.
  Desallocation(1);
}

bool ZorOzoMemoryManager::refuseThisRequest(std::int64_t extraBytes) {
  ++requests_;
  bool refuse = false;
  // The countdown fires once: after RefuseRequest(2) the first request here takes it from 2 to 1
  // and passes, the second reaches 0 and is refused, and later ones pass because 0 means off.
  if (refuseCountdown_ > 0 && --refuseCountdown_ == 0) refuse = true;
  if (byteBudget_ >= 0 && extraBytes > byteBudget_ - bytesHeld_) refuse = true;
  return refuse;
}

// Allocates every wanted block or none: on any failure the blocks already obtained are freed.
long ZorOzoMemoryManager::commit(int& index, const Wanted& wanted) {
  std::int64_t total = 0;
  for (const auto& [target, size] : wanted) {
    if (size < 0 || size > kLargestRequest - total) {
      ++requests_;
      return kZorOzoMemoryRefused;
    }
    total += size;
  }
  if (refuseThisRequest(total)) return kZorOzoMemoryRefused;

  // The bookkeeping first: room for the entry on the stack and for its blocks. Without it the
  // request is refused like one the heap cannot serve, with nothing set and nothing held.
  Entry entry{nextIndex_, {}};
  try {
    stack_.reserve(stack_.size() + 1);
    entry.blocks.reserve(wanted.size());
  } catch (const std::bad_alloc&) {
    return kZorOzoMemoryRefused;
  }
  for (const auto& [target, size] : wanted) {
    // A block of size 0 still gets one aligned line, so its address is distinct.
    const std::int64_t rounded =
        size == 0 ? kAlignment : (size + kAlignment - 1) / kAlignment * kAlignment;
    void* block = allocateBlock(rounded);
    if (block == nullptr) {
      for (const Block& b : entry.blocks) std::free(b.pointer);
      return kZorOzoMemoryRefused;
    }
    entry.blocks.push_back(Block{block, size});  // within the capacity reserved above
  }
  for (std::size_t k = 0; k < wanted.size(); ++k) *wanted[k].first = entry.blocks[k].pointer;
  stack_.push_back(std::move(entry));  // within the capacity reserved above
  bytesHeld_ += total;
  index = nextIndex_++;
  return 0;
}

long ZorOzoMemoryManager::Allocation(int count,
                                     int& index,
                                     char** p1,
                                     std::int64_t s1,
                                     char** p2,
                                     std::int64_t s2,
                                     char** p3,
                                     std::int64_t s3,
                                     char** p4,
                                     std::int64_t s4,
                                     char** p5,
                                     std::int64_t s5,
                                     char** p6,
                                     std::int64_t s6,
                                     char** p7,
                                     std::int64_t s7,
                                     char** p8,
                                     std::int64_t s8,
                                     char** p9,
                                     std::int64_t s9,
                                     char** p10,
                                     std::int64_t s10,
                                     char** p11,
                                     std::int64_t s11) {
  char** const pointers[kPairCount] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11};
  const std::int64_t sizes[kPairCount] = {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11};
  if (count < 1 || count > kPairCount) {
    ++requests_;
    return kZorOzoMemoryRefused;
  }
  Wanted wanted;
  for (int k = 0; k < count; ++k) {
    if (pointers[k] == nullptr) {
      ++requests_;
      return kZorOzoMemoryRefused;
    }
    wanted.add(reinterpret_cast<void**>(pointers[k]), sizes[k]);
  }
  return commit(index, wanted);
}

long ZorOzoMemoryManager::Allocation(int& index,
                                     ZorOzoTypeEncapMemory h1,
                                     int n1,
                                     ZorOzoTypeEncapMemory h2,
                                     int n2,
                                     ZorOzoTypeEncapMemory h3,
                                     int n3,
                                     ZorOzoTypeEncapMemory h4,
                                     int n4,
                                     ZorOzoTypeEncapMemory h5,
                                     int n5,
                                     ZorOzoTypeEncapMemory h6,
                                     int n6,
                                     ZorOzoTypeEncapMemory h7,
                                     int n7,
                                     ZorOzoTypeEncapMemory h8,
                                     int n8,
                                     ZorOzoTypeEncapMemory h9,
                                     int n9,
                                     ZorOzoTypeEncapMemory h10,
                                     int n10,
                                     ZorOzoTypeEncapMemory h11,
                                     int n11) {
  const ZorOzoTypeEncapMemory holders[kPairCount] = {h1, h2, h3, h4, h5, h6, h7, h8, h9, h10, h11};
  const int counts[kPairCount] = {n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11};
  Wanted wanted;
  for (int k = 0; k < kPairCount; ++k) {
    if (holders[k].IsEmpty()) continue;
    if (counts[k] < 0) {
      ++requests_;
      return kZorOzoMemoryRefused;
    }
    wanted.add(holders[k].Target(), std::int64_t{counts[k]} * holders[k].ElementSize());
  }
  return commit(index, wanted);
}

int ZorOzoMemoryManager::GetIndiceAllocation() const {
  return nextIndex_;
}

long ZorOzoMemoryManager::Desallocation(int index) {
  // An index equal to nextIndex_ is valid and frees nothing.
  if (index < 1 || index > nextIndex_) return kZorOzoMemoryBadIndex;
  // With entries 1, 2 and 3 held, index 2 frees 3, then 2, and keeps 1; the next request receives
  // 2 again, so an index identifies an allocation only until it is released.
  while (!stack_.empty() && stack_.back().index >= index) {
    for (const Block& b : stack_.back().blocks) {
      std::free(b.pointer);
      bytesHeld_ -= b.size;
    }
    stack_.pop_back();
  }
  nextIndex_ = index;
  return 0;
}

float ZorOzoMemoryManager::GetMemoryUsed() const {
  return static_cast<float>(static_cast<double>(bytesHeld_) / kBytesPerMegabyte);
}

void ZorOzoMemoryManager::SetModeWarning(int mode) {
  modeWarning_ = mode;
}

void ZorOzoMemoryManager::ResetModeWarning() {
  modeWarning_ = 0;
}

int ZorOzoMemoryManager::BlockCount() const {
  std::size_t blocks = 0;
  for (const Entry& e : stack_) blocks += e.blocks.size();
  return static_cast<int>(blocks);
}

std::int64_t ZorOzoMemoryManager::BytesHeld() const {
  return bytesHeld_;
}

void ZorOzoMemoryManager::RefuseRequest(int k) {
  refuseCountdown_ = k > 0 ? k : 0;
}

void ZorOzoMemoryManager::SetByteBudget(std::int64_t budget) {
  // A budget of 0 is a real limit that refuses any request for more than zero bytes; every
  // negative value is stored as -1, meaning no budget.
  byteBudget_ = budget < 0 ? -1 : budget;
}

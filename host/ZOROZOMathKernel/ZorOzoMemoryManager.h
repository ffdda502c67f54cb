// Memory manager of the kernel services: a stack of allocations, each identified by the
// allocation index it received. Desallocation(i) releases every allocation from index i on.
// Blocks are 64-byte aligned; a block of size 0 is valid (a distinct, unusable address).
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoKernelExport.h"

// Result of a refused request (the manager's own non-zero code, E_OUTOFMEMORY).
inline constexpr long kZorOzoMemoryRefused = 0x8007000EL;
// Result of Desallocation with an index that was never handed out.
inline constexpr long kZorOzoMemoryBadIndex = 0x80070057L;

// Typed pointer holder for the typed Allocation form: remembers which pointer to fill and the
// element size. EmptyEncapMem is the holder of an unused pair.
class ZOROZOKERNEL_API ZorOzoTypeEncapMemory {
 public:
  ZorOzoTypeEncapMemory() = default;
  ZorOzoTypeEncapMemory(int*& pointer)
      : target_(reinterpret_cast<void**>(&pointer)), elementSize_(sizeof(int)) {}
  ZorOzoTypeEncapMemory(double*& pointer)
      : target_(reinterpret_cast<void**>(&pointer)), elementSize_(sizeof(double)) {}
  bool IsEmpty() const { return target_ == nullptr; }
  void** Target() const { return target_; }
  std::int64_t ElementSize() const { return elementSize_; }

 private:
  void** target_ = nullptr;
  std::int64_t elementSize_ = 0;
};

ZOROZOKERNEL_API extern const ZorOzoTypeEncapMemory EmptyEncapMem;

class ZOROZOKERNEL_API ZorOzoMemoryManager {
 public:
  explicit ZorOzoMemoryManager(int blockCountHint = 100);
  virtual ~ZorOzoMemoryManager();
  ZorOzoMemoryManager(const ZorOzoMemoryManager&) = delete;
  ZorOzoMemoryManager& operator=(const ZorOzoMemoryManager&) = delete;

  // Raw form: count pairs (pointer to fill, size in bytes) are used, the others must be null/0.
  // 0: every pointer set, index := the allocation index of the request; other: refused, nothing
  // set and nothing held (also when the heap cannot hold the manager's own bookkeeping: nothing
  // is thrown). A negative size is refused.
  long Allocation(int count,
                  int& index,
                  char** p1,
                  std::int64_t s1,
                  char** p2 = nullptr,
                  std::int64_t s2 = 0,
                  char** p3 = nullptr,
                  std::int64_t s3 = 0,
                  char** p4 = nullptr,
                  std::int64_t s4 = 0,
                  char** p5 = nullptr,
                  std::int64_t s5 = 0,
                  char** p6 = nullptr,
                  std::int64_t s6 = 0,
                  char** p7 = nullptr,
                  std::int64_t s7 = 0,
                  char** p8 = nullptr,
                  std::int64_t s8 = 0,
                  char** p9 = nullptr,
                  std::int64_t s9 = 0,
                  char** p10 = nullptr,
                  std::int64_t s10 = 0,
                  char** p11 = nullptr,
                  std::int64_t s11 = 0);

  // Typed form: each non-empty holder receives a block of n elements. A negative count is refused.
  long Allocation(int& index,
                  ZorOzoTypeEncapMemory h1,
                  int n1,
                  ZorOzoTypeEncapMemory h2 = EmptyEncapMem,
                  int n2 = 0,
                  ZorOzoTypeEncapMemory h3 = EmptyEncapMem,
                  int n3 = 0,
                  ZorOzoTypeEncapMemory h4 = EmptyEncapMem,
                  int n4 = 0,
                  ZorOzoTypeEncapMemory h5 = EmptyEncapMem,
                  int n5 = 0,
                  ZorOzoTypeEncapMemory h6 = EmptyEncapMem,
                  int n6 = 0,
                  ZorOzoTypeEncapMemory h7 = EmptyEncapMem,
                  int n7 = 0,
                  ZorOzoTypeEncapMemory h8 = EmptyEncapMem,
                  int n8 = 0,
                  ZorOzoTypeEncapMemory h9 = EmptyEncapMem,
                  int n9 = 0,
                  ZorOzoTypeEncapMemory h10 = EmptyEncapMem,
                  int n10 = 0,
                  ZorOzoTypeEncapMemory h11 = EmptyEncapMem,
                  int n11 = 0);

  // Index that the next allocation receives (starts at 1).
  int GetIndiceAllocation() const;
  // Releases every allocation obtained from index on; the next index becomes index.
  // 0 on success; kZorOzoMemoryBadIndex when index < 1 or index > GetIndiceAllocation().
  long Desallocation(int index);

  // Megabytes currently held.
  float GetMemoryUsed() const;
  void SetModeWarning(int mode);
  void ResetModeWarning();

  // Host-side inspection and fault injection, for tests.
  int BlockCount() const;                         // blocks currently held
  std::int64_t BytesHeld() const;                 // bytes currently held (requested sizes)
  int RequestCount() const { return requests_; }  // Allocation calls since construction
  // Refuse the k-th Allocation request from now on (k >= 1; 0 turns it off).
  void RefuseRequest(int k);
  // Refuse every request that would make BytesHeld() exceed budget (negative: no budget).
  void SetByteBudget(std::int64_t budget);

 private:
  struct Block {
    void* pointer;
    std::int64_t size;
  };
  struct Entry {
    int index;
    std::vector<Block> blocks;
  };
  // The pairs of one request, on the stack: a request allocates nothing but its blocks and its
  // entry, so that a heap that is full refuses it instead of throwing.
  struct Wanted {
    std::pair<void**, std::int64_t> pairs[11];
    std::size_t count = 0;
    void add(void** target, std::int64_t size) { pairs[count++] = {target, size}; }
    const std::pair<void**, std::int64_t>* begin() const { return pairs; }
    const std::pair<void**, std::int64_t>* end() const { return pairs + count; }
    std::size_t size() const { return count; }
    const std::pair<void**, std::int64_t>& operator[](std::size_t k) const { return pairs[k]; }
  };
  bool refuseThisRequest(std::int64_t extraBytes);
  long commit(int& index, const Wanted& wanted);

  std::vector<Entry> stack_;
  int nextIndex_ = 1;
  int modeWarning_ = 0;
  int requests_ = 0;
  int refuseCountdown_ = 0;
  std::int64_t byteBudget_ = -1;
  std::int64_t bytesHeld_ = 0;
};

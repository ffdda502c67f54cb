// Memory manager of the host: the allocation stack, marks, both request forms, blocks of size 0
// and the fault-injection settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"

namespace {

constexpr std::uintptr_t kAlignment = 64;

bool aligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % kAlignment == 0;
}

class MemoryManagerTest : public ::testing::Test {
 protected:
  // One raw request of a single block; the index it received, or 0 when refused.
  int obtainRaw(char*& block, std::int64_t size) {
    int index = 0;
    return memory.Allocation(1, index, &block, size) == 0 ? index : 0;
  }

  ZorOzoMemoryManager memory{100};
};

TEST_F(MemoryManagerTest, IndicesCountRequestsAndDesallocationReleasesFromTheIndexOn) {
  EXPECT_EQ(memory.GetIndiceAllocation(), 1);
  char* a = nullptr;
  char* b = nullptr;
  char* c = nullptr;
  EXPECT_EQ(obtainRaw(a, 100), 1);
  EXPECT_EQ(obtainRaw(b, 200), 2);
  EXPECT_EQ(obtainRaw(c, 300), 3);
  EXPECT_EQ(memory.GetIndiceAllocation(), 4);
  EXPECT_EQ(memory.BlockCount(), 3);
  EXPECT_EQ(memory.BytesHeld(), 600);
  EXPECT_FLOAT_EQ(memory.GetMemoryUsed(), 600.0f / (1024.0f * 1024.0f));

  EXPECT_EQ(memory.Desallocation(2), 0);
  EXPECT_EQ(memory.GetIndiceAllocation(), 2);
  EXPECT_EQ(memory.BlockCount(), 1);
  EXPECT_EQ(memory.BytesHeld(), 100);
  std::memset(a, 0x5a, 100);  // the block below the index is still ours

  // The next request reuses the released index.
  EXPECT_EQ(obtainRaw(b, 8), 2);
  EXPECT_EQ(memory.Desallocation(1), 0);
  EXPECT_EQ(memory.BlockCount(), 0);
  EXPECT_EQ(memory.BytesHeld(), 0);
  EXPECT_EQ(memory.GetIndiceAllocation(), 1);
}

TEST_F(MemoryManagerTest, NestedMarksInnerReleaseLeavesOuterBlocksValid) {
  const int outerMark = memory.GetIndiceAllocation();
  double* x = nullptr;
  int* flags = nullptr;
  int index = 0;
  ASSERT_EQ(memory.Allocation(index, x, 50, flags, 20), 0);
  for (int i = 0; i < 50; ++i) x[i] = i;
  for (int i = 0; i < 20; ++i) flags[i] = -i;

  const int innerMark = memory.GetIndiceAllocation();
  double* scratch = nullptr;
  ASSERT_EQ(memory.Allocation(index, scratch, 1000), 0);
  std::memset(scratch, 0, 1000 * sizeof(double));
  ASSERT_EQ(memory.Desallocation(innerMark), 0);

  // Under AddressSanitizer any release of the outer blocks would show here.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(x[i], i);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(flags[i], -i);
  EXPECT_EQ(memory.BlockCount(), 2);

  ASSERT_EQ(memory.Desallocation(outerMark), 0);
  EXPECT_EQ(memory.BlockCount(), 0);
}

TEST_F(MemoryManagerTest, RawFormFillsElevenPointersInOneEntry) {
  char* p[11] = {};
  std::int64_t sizes[11] = {8, 16, 0, 24, 1, 64, 65, 7, 128, 3, 0};
  int index = 0;
  ASSERT_EQ(memory.Allocation(11, index, &p[0], sizes[0], &p[1], sizes[1], &p[2], sizes[2], &p[3],
                              sizes[3], &p[4], sizes[4], &p[5], sizes[5], &p[6], sizes[6], &p[7],
                              sizes[7], &p[8], sizes[8], &p[9], sizes[9], &p[10], sizes[10]),
            0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(memory.GetIndiceAllocation(), 2);
  EXPECT_EQ(memory.BlockCount(), 11);
  std::int64_t total = 0;
  for (int k = 0; k < 11; ++k) {
    ASSERT_NE(p[k], nullptr) << k;
    EXPECT_TRUE(aligned(p[k])) << k;
    std::memset(p[k], 0x11, static_cast<std::size_t>(sizes[k]));
    total += sizes[k];
  }
  EXPECT_EQ(memory.BytesHeld(), total);
  // Distinct blocks, also those of size 0.
  for (int k = 0; k < 11; ++k) {
    for (int l = k + 1; l < 11; ++l) EXPECT_NE(p[k], p[l]) << k << " " << l;
  }
}

TEST_F(MemoryManagerTest, TypedFormSizesBlocksByElementAndSkipsEmptyHolders) {
  int* ints = nullptr;
  double* reals = nullptr;
  int index = 0;
  ASSERT_EQ(memory.Allocation(index, ints, 5, reals, 7, EmptyEncapMem, 99), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(memory.BlockCount(), 2);
  EXPECT_EQ(memory.BytesHeld(), 5 * 4 + 7 * 8);
  EXPECT_TRUE(aligned(ints));
  EXPECT_TRUE(aligned(reals));
  for (int i = 0; i < 5; ++i) ints[i] = i;
  for (int i = 0; i < 7; ++i) reals[i] = 0.5 * i;
}

TEST_F(MemoryManagerTest, SizeZeroBlocksAreValidAndDistinct) {
  char* a = nullptr;
  char* b = nullptr;
  ASSERT_NE(obtainRaw(a, 0), 0);
  ASSERT_NE(obtainRaw(b, 0), 0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(memory.BytesHeld(), 0);
  EXPECT_EQ(memory.BlockCount(), 2);

  double* none = nullptr;
  int index = 0;
  ASSERT_EQ(memory.Allocation(index, none, 0), 0);
  EXPECT_NE(none, nullptr);
}

// Every refused request leaves nothing set and nothing held, and the index unchanged.
TEST_F(MemoryManagerTest, InvalidRequestsAreRefusedWhole) {
  char* first = nullptr;
  ASSERT_EQ(obtainRaw(first, 16), 1);

  char* a = nullptr;
  char* b = nullptr;
  int index = -7;
  EXPECT_NE(memory.Allocation(2, index, &a, 16, &b, -1), 0);      // a negative size
  EXPECT_NE(memory.Allocation(0, index, &a, 16), 0);              // no pair
  EXPECT_NE(memory.Allocation(12, index, &a, 16), 0);             // more pairs than there are
  EXPECT_NE(memory.Allocation(2, index, &a, 16, nullptr, 8), 0);  // a used pair without pointer
  EXPECT_NE(memory.Allocation(1, index, &a, std::int64_t{1} << 50), 0);  // beyond any host
  double* reals = nullptr;
  int* ints = nullptr;
  EXPECT_NE(memory.Allocation(index, ints, 4, reals, -3), 0);  // a negative count

  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(ints, nullptr);
  EXPECT_EQ(reals, nullptr);
  EXPECT_EQ(index, -7);
  EXPECT_EQ(memory.GetIndiceAllocation(), 2);
  EXPECT_EQ(memory.BlockCount(), 1);
  EXPECT_EQ(memory.BytesHeld(), 16);
}

TEST_F(MemoryManagerTest, DesallocationRefusesAnIndexNeverHandedOut) {
  char* a = nullptr;
  ASSERT_EQ(obtainRaw(a, 8), 1);
  EXPECT_EQ(memory.Desallocation(0), kZorOzoMemoryBadIndex);
  EXPECT_EQ(memory.Desallocation(-1), kZorOzoMemoryBadIndex);
  EXPECT_EQ(memory.Desallocation(3), kZorOzoMemoryBadIndex);
  EXPECT_EQ(memory.BlockCount(), 1);
  // The next index itself is a valid mark with nothing above it.
  EXPECT_EQ(memory.Desallocation(2), 0);
  EXPECT_EQ(memory.BlockCount(), 1);
}

// The refusal of the k-th request, for every k of a sequence of three requests, as the coverage
// tests of CHOLMOD do it: the refused request changes nothing and the others succeed.
TEST_F(MemoryManagerTest, RefuseRequestRefusesExactlyTheKthRequest) {
  for (int k = 1; k <= 4; ++k) {
    ZorOzoMemoryManager m(100);
    m.RefuseRequest(k);
    std::vector<long> results;
    for (int r = 1; r <= 3; ++r) {
      char* p = nullptr;
      int index = 0;
      const int indexBefore = m.GetIndiceAllocation();
      const int blocksBefore = m.BlockCount();
      const long result = m.Allocation(1, index, &p, 32);
      results.push_back(result);
      if (result != 0) {
        EXPECT_EQ(result, kZorOzoMemoryRefused);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(m.GetIndiceAllocation(), indexBefore);
        EXPECT_EQ(m.BlockCount(), blocksBefore);
      }
    }
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(results[r - 1] != 0, r == k) << "k=" << k << " r=" << r;
    EXPECT_EQ(m.RequestCount(), 3);
  }
}

TEST_F(MemoryManagerTest, RefuseRequestZeroTurnsTheRefusalOff) {
  memory.RefuseRequest(1);
  memory.RefuseRequest(0);
  char* p = nullptr;
  EXPECT_NE(obtainRaw(p, 8), 0);
}

TEST_F(MemoryManagerTest, ByteBudgetRefusesRequestsBeyondItWhole) {
  memory.SetByteBudget(100);
  char* a = nullptr;
  char* b = nullptr;
  char* c = nullptr;
  EXPECT_NE(obtainRaw(a, 60), 0);
  int index = 0;
  // Two blocks that together pass the budget: neither is obtained.
  EXPECT_EQ(memory.Allocation(2, index, &b, 20, &c, 30), kZorOzoMemoryRefused);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(memory.BytesHeld(), 60);
  EXPECT_NE(obtainRaw(b, 40), 0);  // exactly at the budget
  EXPECT_EQ(memory.BytesHeld(), 100);
  // Released bytes count again towards the budget; a negative budget removes it.
  ASSERT_EQ(memory.Desallocation(1), 0);
  EXPECT_NE(obtainRaw(c, 100), 0);
  memory.SetByteBudget(-1);
  EXPECT_NE(obtainRaw(a, 1000), 0);
}

// Deleting a manager that still holds blocks releases them (the leak checker of the sanitizer
// build would report them otherwise).
TEST(MemoryManagerLifetime, DeletingTheManagerReleasesEveryBlock) {
  auto* m = new ZorOzoMemoryManager(100);
  double* x = nullptr;
  int index = 0;
  ASSERT_EQ(m->Allocation(index, x, 1000), 0);
  char* p = nullptr;
  ASSERT_EQ(m->Allocation(1, index, &p, 4096), 0);
  EXPECT_EQ(m->BlockCount(), 2);
  delete m;
}

}  // namespace

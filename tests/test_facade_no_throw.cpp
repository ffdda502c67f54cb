// ZorOzoOptimize when the heap refuses: nothing is thrown across the interface. The program's
// global operator new is replaced so that a test can make it refuse: the throwing forms throw
// std::bad_alloc and the nothrow forms answer null, as a full heap does. A constructor or an
// assignment that cannot make its manager leaves an object whose calls fail with 0x80004005; a
// global iteration that cannot obtain its result array keeps the previous result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "ListingCapture.h"
#include "OptimizeAccess.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"

namespace {

// Which allocations are refused while a test asks for it.
enum class Refuse { kNothing, kEverything, kNothrowOnly };
Refuse gRefuse = Refuse::kNothing;

void* allocate(std::size_t size, bool nothrow) {
  const bool refused =
      gRefuse == Refuse::kEverything || (nothrow && gRefuse == Refuse::kNothrowOnly);
  void* p = refused ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

// Refuses what the scope asks for, from construction to destruction.
class HeapRefusal {
 public:
  explicit HeapRefusal(Refuse what) { gRefuse = what; }
  ~HeapRefusal() { gRefuse = Refuse::kNothing; }
  HeapRefusal(const HeapRefusal&) = delete;
  HeapRefusal& operator=(const HeapRefusal&) = delete;
};

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size, false);
}
void* operator new[](std::size_t size) {
  return allocate(size, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, true);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using Access = ZorOzoOptimizeTestAccess;
using listing_test::ListingFile;

constexpr double kPrecision = 1e-8;
const std::string kHeading = " \nOPTIMIZATION Computation";

// One parameter under its bounds only, f = x: the new point is the lower move limit 0.2 x.
struct OneParameter {
  std::vector<double> x{5.0}, lower{0.001}, upper{10.0}, grad{1.0};
  void set(ZorOzoOptimize& o) {
    o.SetParameters(1, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(x[0], grad.data());
  }
};

TEST(FacadeWithoutMemory, ConstructorWithoutAManagerThrowsNothingAndEveryCallFails) {
  ListingFile listing;
  OneParameter p;
  ZorOzoOptimize* o = nullptr;
  alignas(ZorOzoOptimize) unsigned char place[sizeof(ZorOzoOptimize)];
  {
    HeapRefusal refusal(Refuse::kEverything);
    EXPECT_NO_THROW(o = new (place) ZorOzoOptimize());
  }
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Access::memory(*o), nullptr);
  p.set(*o);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(o->ComputeOptimization(kPrecision), kZorOzoFail);
    EXPECT_EQ(Access::globalIteration(*o), 0);
    EXPECT_EQ(Access::finalParameters(*o), nullptr);
  }
  EXPECT_EQ(listing.text(), kHeading + kHeading);
  o->~ZorOzoOptimize();
}

// Assignment that can make neither the manager nor the copies: the target is left without
// result and without manager, its calls fail; the source goes on as before.
TEST(FacadeWithoutMemory, AssignmentWithoutMemoryThrowsNothingAndLeavesACallThatFails) {
  ListingFile listing;
  OneParameter p;
  ZorOzoOptimize source;
  p.set(source);
  ASSERT_EQ(source.ComputeOptimization(kPrecision), 0);
  ZorOzoOptimize target;
  {
    HeapRefusal refusal(Refuse::kEverything);
    EXPECT_NO_THROW(target = source);
  }
  EXPECT_EQ(Access::memory(target), nullptr);
  EXPECT_EQ(Access::finalParameters(target), nullptr);
  EXPECT_EQ(Access::previousParameters(target), nullptr);
  EXPECT_EQ(Access::globalIteration(target), 1);
  EXPECT_EQ(target.ComputeOptimization(kPrecision), kZorOzoFail);
  EXPECT_EQ(source.ComputeOptimization(kPrecision), 0);
  EXPECT_EQ(Access::globalIteration(source), 2);
}

// After SetParameters changed n, a call that cannot obtain the new result array (or the new
// previous-point copy) fails and keeps the previous result; the next call goes through.
TEST(FacadeWithoutMemory, ANewResultArrayThatCannotBeHadKeepsThePreviousResult) {
  ListingFile listing;
  std::vector<double> x{2.0, 3.0}, lower{0.5, 0.5}, upper{10.0, 10.0}, grad{1.0, 1.0};
  ZorOzoOptimize o;
  o.SetParameters(2, x.data(), lower.data(), upper.data());
  o.SetObjectiveFunction(5.0, grad.data());
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  const double* result = Access::finalParameters(o);
  const std::vector<double> two(result, result + 2);

  OneParameter p;
  p.set(o);
  int answer = 0;
  {
    HeapRefusal refusal(Refuse::kNothrowOnly);
    answer = o.ComputeOptimization(kPrecision);
  }
  EXPECT_EQ(answer, kZorOzoFail);
  ASSERT_EQ(Access::finalCount(o), 2);
  EXPECT_EQ(std::vector<double>(Access::finalParameters(o), Access::finalParameters(o) + 2), two);
  EXPECT_EQ(Access::globalIteration(o), 1);

  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  EXPECT_EQ(Access::finalCount(o), 1);
  EXPECT_NEAR(Access::finalParameters(o)[0], 1.0, 1e-12);
  EXPECT_EQ(Access::globalIteration(o), 2);
}

}  // namespace

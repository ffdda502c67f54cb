// Nothing is thrown across the interface when the heap refuses: every allocation made through
// the global operator new inside one exported call is made to fail in turn (the throwing forms
// throw std::bad_alloc, the nothrow forms answer null), for calls of the problem object, the
// built-in check and the skyline object. Each trial either gives the answer of a call without
// faults, bit for bit, or a refusal code with the object as it was, and the next call without
// faults goes through. Threads that cannot be started leave the library on the caller's thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "ListingCapture.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace {

// The allocation refused in a trial: the k-th one made inside the library's calls of the
// trial (counted only while gArmed), once; 0: none.
long gRefuseAt = 0;
long gSeen = 0;
bool gRefused = false;
bool gArmed = false;

void* allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  bool refuse = false;
  if (gArmed && gRefuseAt > 0 && ++gSeen == gRefuseAt) {
    refuse = true;
    gRefused = true;
  }
  void* p = nullptr;
  if (!refuse) {
    const std::size_t bytes = size == 0 ? 1 : size;
    p = alignment <= alignof(std::max_align_t)
            ? std::malloc(bytes)
            : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
  }
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size, 0, false);
}
void* operator new[](std::size_t size) {
  return allocate(size, 0, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a), false);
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
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
// The forms a nothrow new-expression calls when its constructor throws: without them the
// sanitizer's own would free what this file's malloc gave.
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a), true);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

constexpr double kPrecision = 1e-8;
constexpr long kMostTrials = 5000;

// One exported call of the library, the only place where allocations are counted and refused.
template <class Call>
auto faulty(Call&& call) {
  struct Disarm {
    ~Disarm() { gArmed = false; }
  } disarm;
  gArmed = true;
  return call();
}

// Runs trial with the k-th allocation of its faulty calls refused for k = 1, 2, ... until a
// trial refuses none. check sees each answer and whether an allocation was refused in it; an
// exception is a failure.
void refuseEachInTurn(const std::function<int()>& call,
                      const std::function<void(int answer, bool refused)>& check) {
  for (long k = 1; k <= kMostTrials; ++k) {
    SCOPED_TRACE(k);
    int answer = 0;
    bool thrown = false;
    gSeen = 0;
    gRefused = false;
    gRefuseAt = k;
    try {
      answer = call();
    } catch (...) {
      thrown = true;
    }
    gRefuseAt = 0;
    ASSERT_FALSE(thrown) << "an exception left the call";
    check(answer, gRefused);
    if (!gRefused) return;
  }
  FAIL() << "the call never ran without a refusal";
}

// Two parameters, four constraints of every kind, the second violated at the start (so the
// relaxation phase runs); and a wide design whose dual work is shared out over the library's
// threads.
struct Design {
  int n = 2, m = 4;
  std::vector<double> x{2.0, 3.0}, lower{0.5, 0.5}, upper{10.0, 10.0};
  double f = 5.0;
  std::vector<double> grad{1.0, 1.0};
  std::vector<double> g{6.0, 9.0, -1.0, 0.0};
  std::vector<double> dg{3.0, 2.0, 1.0, 1.0, 1.0, -1.0, 0.0, 0.0};
  std::vector<double> gLower{4.0, 0.0, -3.0, 0.0};
  std::vector<double> gUpper{100.0, 8.0, 3.0, 0.0};
  std::vector<int> kinds{1, 2, 3, 0};

  // Minimise the sum of n parameters with their mean held at 1 or above (active) and a second
  // row that does not hold the design: one multiplier to find, quickly.
  static Design wide(int n) {
    Design d;
    d.n = n;
    d.m = 2;
    d.x.assign(n, 1.0);
    d.lower.assign(n, 0.1);
    d.upper.assign(n, 4.0);
    d.f = n;
    d.grad.assign(n, 1.0);
    d.dg.assign(static_cast<std::size_t>(n) * 2, 1.0 / n);
    for (int i = 0; i < n; ++i) d.dg[i] = (1.0 + i % 3) / (2.0 * n);
    d.g = {1.0, 1.0};
    d.gLower = {1.0, 0.0};
    d.gUpper = {0.0, 3.0};
    d.kinds = {1, 2};
    return d;
  }
  void set(ZorOzoOptimize& o) {
    o.SetParameters(n, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(f, grad.data());
    o.SetConstraints(m, g.data(), dg.data(), gLower.data(), gUpper.data(), kinds.data());
  }
};

struct Result {
  double objective = 0.0;
  std::vector<double> x;
  int iteration = 0;
  double precision = 0.0;
  bool operator==(const Result& o) const {
    return std::memcmp(&objective, &o.objective, sizeof objective) == 0 && x == o.x &&
           iteration == o.iteration && std::memcmp(&precision, &o.precision, sizeof precision) == 0;
  }
};

Result resultOf(ZorOzoOptimize& o, int n) {
  Result r;
  r.x.assign(n, -7.0);
  double* p = r.x.data();
  o.GetResults(r.objective, p);
  o.GetAccuracy(r.iteration, r.precision);
  return r;
}

class AllocationFaults : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ZorOzoThreadServices::SetThreadCount(GetParam()); }
  void TearDown() override { ZorOzoThreadServices::SetThreadCount(1); }
  listing_test::ListingFile listing;
};

// A sound global iteration, twice in a row on one object (the second reuses the object's
// arrays); small and wide designs.
TEST_P(AllocationFaults, GlobalIterationGivesItsResultOrARefusalThatChangesNothing) {
  for (const Design& base : {Design{}, Design::wide(30000)}) {
    Design d = base;
    SCOPED_TRACE(d.n);
    ZorOzoOptimize reference;
    d.set(reference);
    ASSERT_EQ(reference.ComputeOptimization(kPrecision), 0);
    const Result first = resultOf(reference, d.n);
    ASSERT_EQ(reference.ComputeOptimization(kPrecision), 0);
    const Result second = resultOf(reference, d.n);

    for (int call = 1; call <= 2; ++call) {
      SCOPED_TRACE(call);
      refuseEachInTurn(
          [&] {
            ZorOzoOptimize o;
            d.set(o);
            if (call == 2) {
              EXPECT_EQ(o.ComputeOptimization(kPrecision), 0);
            }
            const Result before = resultOf(o, d.n);
            // A thread count that changes every trial makes the pool start its threads anew.
            ZorOzoThreadServices::SetThreadCount(GetParam() + static_cast<int>(gSeen % 2));
            const int answer = faulty([&] { return o.ComputeOptimization(kPrecision); });
            ZorOzoThreadServices::SetThreadCount(GetParam());
            if (answer != 0) {
              EXPECT_TRUE(resultOf(o, d.n) == before) << "a refused call changed the result";
              EXPECT_EQ(o.ComputeOptimization(kPrecision), 0) << "the next call failed";
            }
            EXPECT_TRUE(resultOf(o, d.n) == (call == 1 ? first : second));
            return answer;
          },
          [&](int answer, bool refused) {
            if (!refused) {
              EXPECT_EQ(answer, 0);
            }
            if (answer != 0) {
              EXPECT_TRUE(answer == kZorOzoOutOfMemory || answer == kZorOzoFail) << answer;
            }
          });
    }
  }
}

// A call refused by the input checks (a lower bound above its upper bound) stays refused.
TEST_P(AllocationFaults, RefusedCallStaysRefused) {
  Design d;
  d.lower[1] = 20.0;
  refuseEachInTurn(
      [&] {
        ZorOzoOptimize o;
        d.set(o);
        return faulty([&] { return o.ComputeOptimization(kPrecision); });
      },
      [&](int answer, bool) {
        EXPECT_TRUE(answer == kZorOzoFail || answer == kZorOzoOutOfMemory) << answer;
      });
}

TEST_P(AllocationFaults, BuiltInCheckAndReportAnswerWithCodes) {
  refuseEachInTurn(
      [] { return faulty(ComputeBatchOptimization); },
      [](int answer, bool refused) {
        if (!refused) {
          EXPECT_EQ(answer, 0);
        }
        EXPECT_TRUE(answer == 0 || answer == kZorOzoFail || answer == kZorOzoOutOfMemory) << answer;
      });
  Design d;
  ZorOzoOptimize o;
  d.set(o);
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  refuseEachInTurn(
      [&] {
        faulty([&] { o.OptimizationReport(); });
        return 0;
      },
      [](int, bool) {});
}

// A tridiagonal matrix of order n (diagonal 4, off-diagonal -1): skyline path below 3001, sparse
// above; and the full triangle of order 3 (dense path).
struct Matrix {
  int n = 0;
  std::vector<int> colptr, rows;
  std::vector<double> values;
  static Matrix tridiagonal(int n) {
    Matrix a;
    a.n = n;
    a.colptr.push_back(0);
    for (int j = 1; j <= n; ++j) {
      if (j > 1) {
        a.rows.push_back(j - 1);
        a.values.push_back(-1.0);
      }
      a.rows.push_back(j);
      a.values.push_back(4.0);
      a.colptr.push_back(static_cast<int>(a.rows.size()));
    }
    return a;
  }
  static Matrix full3() {
    Matrix a;
    a.n = 3;
    a.colptr = {0, 1, 3, 6};
    a.rows = {1, 1, 2, 1, 2, 3};
    a.values = {4.0, 1.0, 5.0, 0.5, 1.0, 6.0};
    return a;
  }
  int nnz() const { return static_cast<int>(rows.size()); }
};

TEST_P(AllocationFaults, SkylineCallsAnswerWithCodesAndKeepNoHalfFactor) {
  for (const Matrix& a : {Matrix::full3(), Matrix::tridiagonal(40), Matrix::tridiagonal(3001)}) {
    SCOPED_TRACE(a.n);
    Matrix m = a;
    std::vector<double> b1(m.n), b2(m.n);
    for (int i = 0; i < m.n; ++i) {
      b1[i] = 1.0 + i % 5;
      b2[i] = 2.0 - i % 3;
    }
    const auto solve = [&](ZorOzoSkyLine& s, std::vector<double>& x1, std::vector<double>& x2) {
      x1 = b1;
      x2 = b2;
      char* vectors[2] = {reinterpret_cast<char*>(x1.data()), reinterpret_cast<char*>(x2.data())};
      char** rhs = vectors;
      return faulty([&] { return s.MultiSolve(m.n, 2, rhs); });
    };
    std::vector<double> expected1, expected2;
    {
      ZorOzoSkyLine s;
      ASSERT_EQ(s.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()), 0);
      ASSERT_EQ(solve(s, expected1, expected2), 0);
    }
    const auto solvesRight = [&](ZorOzoSkyLine& s) {
      std::vector<double> x1, x2;
      const int answer = solve(s, x1, x2);
      if (answer == 0) {
        EXPECT_EQ(x1, expected1);
        EXPECT_EQ(x2, expected2);
      }
      return answer;
    };
    refuseEachInTurn(
        [&] {
          ZorOzoSkyLine s;
          const int answer = faulty([&] {
            return s.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data());
          });
          if (answer == 0) {
            const int solved = solvesRight(s);
            if (solved != 0) return solved;
            ZorOzoSkyLine copy;
            faulty([&] { copy = s; });
            const int again = faulty([&] { return copy.Refactorize(m.values.data()); });
            if (again != 0) return again;
            return solvesRight(copy);
          }
          // Not factorised: the solves say so, and a Factorize without faults goes through.
          std::vector<double> x = b1;
          double* p = x.data();
          EXPECT_EQ(s.Solve(m.n, p), kZorOzoSkyLineRefused);
          gRefuseAt = 0;  // no more refusals in this trial
          EXPECT_EQ(s.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()), 0);
          EXPECT_EQ(solvesRight(s), 0);
          return answer;
        },
        [](int answer, bool refused) {
          if (!refused) {
            EXPECT_EQ(answer, 0);
          }
          EXPECT_TRUE(answer == 0 || answer == kZorOzoSkyLineOutOfMemory || answer == kZorOzoFail)
              << answer;
        });
  }
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, AllocationFaults, ::testing::Values(1, 2));

// Threads that cannot be started (here: no memory for their stacks) leave the work on the
// caller's thread: no exception, the same result as on one thread.
TEST(ThreadCreation, ThreadsThatCannotStartLeaveTheWorkOnTheCallersThread) {
  listing_test::ListingFile listing;
  Design d = Design::wide(30000);
  ZorOzoOptimize one;
  d.set(one);
  ASSERT_EQ(one.ComputeOptimization(kPrecision), 0);
  const Result expected = resultOf(one, d.n);

  pthread_attr_t saved, huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  ASSERT_EQ(pthread_attr_init(&huge), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 46), 0);  // 64 TiB each
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  ZorOzoThreadServices::SetThreadCount(3);
  ZorOzoOptimize o;
  d.set(o);
  int answer = -1;
  EXPECT_NO_THROW(answer = o.ComputeOptimization(kPrecision));
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(resultOf(o, d.n) == expected);
  // Threads start again once they can (the pool is made anew for another count).
  ZorOzoThreadServices::SetThreadCount(2);
  EXPECT_EQ(o.ComputeOptimization(kPrecision), 0);
  ZorOzoThreadServices::SetThreadCount(1);
}

// The library's threads are capped at a multiple of the cores the process may run on.
TEST(ThreadCount, AboveTheLimitIsRefusedAndTheCountKept) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  const int limit = ZorOzoThreadServices::GetThreadLimit();
  EXPECT_EQ(limit, std::max(ZorOzoThreadServices::kFewestThreadLimit,
                            ZorOzoThreadServices::kThreadsPerCore * CPU_COUNT(&cores)));
  EXPECT_EQ(ZorOzoThreadServices::SetThreadCount(limit), 0);
  EXPECT_EQ(ZorOzoThreadServices::GetThreadCount(), limit);
  for (const int count : {limit + 1, 500 * limit, INT_MAX}) {
    EXPECT_EQ(ZorOzoThreadServices::SetThreadCount(count), -1) << count;
    EXPECT_EQ(ZorOzoThreadServices::GetThreadCount(), limit);
  }
  EXPECT_EQ(ZorOzoThreadServices::SetThreadCount(0), 0);  // taken as 1
  EXPECT_EQ(ZorOzoThreadServices::GetThreadCount(), 1);
}

}  // namespace

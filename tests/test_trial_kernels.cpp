// The trial kernels give the same bits at every width and on every thread count: the two-wide
// (SSE2), four-wide (AVX2) and eight-wide (AVX-512, or two AVX2 registers) kernels on blocks that
// reach every case of the primal solve (interior values, bounds, missing bounds, failures, lengths
// that leave remainder lanes), and whole global iterations of a large design problem on 1, 2, 3 and
// 7 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ReciprocalFamily.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/ChunkSums.h"
#include "optcore/dual/TrialKernel.h"

namespace {

std::vector<std::uint64_t> bitsOf(const double* v, std::size_t n) {
  std::vector<std::uint64_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::bit_cast<std::uint64_t>(v[i]);
  return out;
}

using reciprocal::Uniform;

// An approximation block with every kind of variable: most interior, some pushed onto a bound,
// some with one bound missing, some with sums of either sign; rows with both term kinds.
struct Block {
  int N, M, P = 0;
  std::vector<int> flags, reserved, T, freeList;
  std::vector<double> bounds, coef, G, c, r, lambda, u;
  double f0 = 0.5;

  Block(std::uint64_t seed, int n, int m, bool sometimesUnbounded)
      : N(n),
        M(m),
        flags(2 * (n + 1), 1),
        reserved(n + 1, 0),
        T((n + 1) * m, 2),
        freeList(m),
        bounds(2 * (n + 1)),
        coef(2 * (n + 1)),
        G((n + 1) * m),
        c(m),
        r(m, 0.1),
        lambda(m),
        u(m) {
    Uniform rnd(seed);
    for (int j = 0; j <= n; ++j) {
      bounds[2 * j] = rnd(0.01, 0.5);
      bounds[2 * j + 1] = rnd(2.0, 10.0);
      coef[2 * j] = rnd.chance(0.1) ? rnd(-0.5, 0.0) : rnd(0.1, 2.0);
      coef[2 * j + 1] = rnd.chance(0.2) ? 0.0 : rnd(0.0, 0.5);
      if (sometimesUnbounded && rnd.chance(0.05)) flags[2 * j + (rnd.chance(0.5) ? 1 : 0)] = 0;
    }
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j <= n; ++j) {
        G[j + i * (n + 1)] = rnd.chance(0.1) ? 0.0 : rnd(-0.2, 1.0);
        T[j + i * (n + 1)] = rnd.chance(0.3) ? 1 : 2;
      }
      c[i] = rnd(-2.0, 1.0);
      lambda[i] = rnd.chance(0.2) ? 0.0 : rnd(0.0, 2.0);
      u[i] = rnd(-1.0, 1.0);
      freeList[i] = m - i;  // every row, in an order that is not increasing
    }
  }
};

// Everything the primal solve, a line-search trial and the gradient give back.
struct Results {
  int xxAnswer = 0, xxError = 0, nprim = 0, slAnswer = 0, slError = 0, drAnswer = 0;
  std::vector<int> interior;
  std::vector<std::uint64_t> A, B, Y, trialY, fs, g;
};

Results evaluate(Block& b, int nfree, int width) {
  zorozo::core::dual::trialWidth = width;
  const int K = b.N + b.P;
  Results out;
  std::vector<double> A(K + 1, -7.0), B(K + 1, -7.0), Y(2 * (K + 1), -7.0);
  std::vector<int> interior(K + 1, -9);
  out.xxAnswer = eaoplxx(&b.N, &b.M, &b.P, b.flags.data(), b.bounds.data(), b.coef.data(),
                         b.reserved.data(), b.G.data(), b.c.data(), b.T.data(), b.r.data(),
                         b.lambda.data(), &nfree, b.freeList.data(), A.data(), B.data(), Y.data(),
                         interior.data(), &out.nprim, &out.xxError);
  out.A = bitsOf(A.data(), A.size());
  out.B = bitsOf(B.data(), B.size());
  out.Y = bitsOf(Y.data(), Y.size());
  out.interior = interior;

  // The trial at another point than the primal solve's, so that none of its values is left
  // over from the solve.
  double f = 0.0, s = 0.0;
  std::vector<double> point(b.lambda);
  for (double& p : point) p *= 1.25;
  out.slAnswer = eaopl1s(&b.N, &b.M, &b.P, b.flags.data(), b.bounds.data(), b.coef.data(), &b.f0,
                         b.reserved.data(), b.G.data(), b.c.data(), b.T.data(), b.r.data(),
                         point.data(), &nfree, b.freeList.data(), A.data(), B.data(),
                         interior.data(), b.u.data(), Y.data(), &f, &s, &out.slError);
  out.trialY = bitsOf(Y.data(), Y.size());
  const double fsv[2] = {f, s};
  out.fs = bitsOf(fsv, 2);

  ZorOzoMemoryManager mm;
  std::vector<double> g(b.M, -7.0);
  int all = 1, error = 0;
  out.drAnswer =
      eaopldr(&mm, &all, &b.N, &b.M, &b.P, b.flags.data(), b.bounds.data(), b.coef.data(),
              b.reserved.data(), b.G.data(), b.c.data(), b.T.data(), b.r.data(), b.lambda.data(),
              &nfree, b.freeList.data(), A.data(), B.data(), interior.data(), g.data(), &error);
  out.g = bitsOf(g.data(), g.size());
  zorozo::core::dual::trialWidth = 0;
  return out;
}

void expectSame(const Results& a, const Results& b) {
  EXPECT_EQ(a.xxAnswer, b.xxAnswer);
  EXPECT_EQ(a.xxError, b.xxError);
  EXPECT_EQ(a.nprim, b.nprim);
  EXPECT_EQ(a.interior, b.interior);
  EXPECT_EQ(a.A, b.A);
  EXPECT_EQ(a.B, b.B);
  EXPECT_EQ(a.Y, b.Y);
  EXPECT_EQ(a.slAnswer, b.slAnswer);
  EXPECT_EQ(a.slError, b.slError);
  // A failing trial's point is work: only a successful one is compared.
  if (a.slAnswer == 0) {
    EXPECT_EQ(a.trialY, b.trialY);
  }
  EXPECT_EQ(a.fs, b.fs);
  EXPECT_EQ(a.drAnswer, b.drAnswer);
  EXPECT_EQ(a.g, b.g);
}

// Each of the thread counts gives the bits of `one`, the results of b on one thread.
void expectSameOnThreadCounts(Block& b,
                              int nfree,
                              const Results& one,
                              std::initializer_list<int> counts) {
  for (const int threads : counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ZorOzoThreadServices::SetThreadCount(threads);
    const Results many = evaluate(b, nfree, 0);
    ZorOzoThreadServices::SetThreadCount(1);
    expectSame(one, many);
  }
}

struct KernelCase {
  int n, m, P;
  bool unbounded;  // some variables miss a bound: some solves fail
};

// The last two have 33 rows and more than 2^20 terms: the sequential sums then share a trial
// over the threads.
constexpr KernelCase kKernelCases[] = {
    {1, 1, 0, false},     {3, 2, 1, false},   {7, 3, 0, false},   {64, 1, 0, false},
    {255, 5, 1, false},   {1001, 9, 0, true}, {4099, 4, 1, true}, {20011, 3, 0, false},
    {40009, 2, 1, true},  {130, 8, 0, true},  {517, 17, 1, true}, {32771, 33, 1, false},
    {32771, 33, 0, true},
};

TEST(TrialKernels, TwoFourAndEightWideGiveTheSameBits) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  int failures = 0, solves = 0;
  for (const KernelCase& kc : kKernelCases) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      for (const int nfree : {-1, 0, 1, kc.m}) {
        SCOPED_TRACE("n " + std::to_string(kc.n) + " m " + std::to_string(kc.m) + " seed " +
                     std::to_string(seed) + " nfree " + std::to_string(nfree));
        Block b(seed * 7919 + static_cast<std::uint64_t>(kc.n), kc.n, kc.m, kc.unbounded);
        b.P = kc.P;
        const Results two = evaluate(b, nfree, 2);
        const Results four = evaluate(b, nfree, 4);
        const Results eight = evaluate(b, nfree, 8);
        expectSame(two, four);
        expectSame(two, eight);
        ++solves;
        if (two.xxAnswer != 0) ++failures;
      }
    }
  }
  // Both outcomes of the primal solve are among the cases.
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, solves);
}

// One row whose groups of lanes are mostly common (sums positive, both bounds), with chosen
// variables of another kind among them: the one-row trial (its pipelined sweep) gives the bits
// of the primal solve followed by the dual value of eaoplcl (other kernels: the sums of the
// objective and of the row in passes of their own), at every width, wherever the other
// variables sit (first, last, in the pipeline's first three groups, in runs) and whatever the
// row's kinds.
struct OneRowCase {
  const char* name;
  int n;
  int kinds;            // 2: every term of kind 2; 1: every term of kind 1; 0: both kinds
  std::vector<int> at;  // variables (0-based) given the case's other kind
  int other;            // 0: A < 0 (to a bound); 1: B = 0 (to a bound); 2: no lower bound with
                        // A > 0, B = 0 (the trial fails there); 3: no upper bound (vector path);
                        // 4: A = -0 (to the upper bound, where the lanes' root is not a number);
                        // 5: B = 0 with a lower bound below 0 (to it, where the root is 0)
  double lambda = 0.5;  // 0: no variable's row term enters its sums
};

const OneRowCase kOneRowCases[] = {
    {"every group common, every length to 41", 41, 2, {}, 0},
    {"every group common, kind 1", 37, 1, {}, 0},
    {"every group common, both kinds", 1003, 0, {}, 0},
    {"a variable on a bound first", 40, 2, {0}, 0},
    {"in the second and in the third group", 40, 2, {5, 9}, 1},
    {"at the end of the whole groups and last", 39, 2, {31, 38}, 0},
    {"a run of others amid common groups", 1001, 2, {100, 104, 108, 112, 116, 120, 124, 500}, 1},
    {"variables without an upper bound", 203, 1, {3, 64, 65, 199}, 3},
    {"A = -0 amid positive lanes", 64, 2, {1, 22, 63}, 4},
    {"B = 0 amid positive lanes, lower bound below 0", 64, 2, {0, 13, 40}, 5},
    {"a failure in the first group", 40, 2, {2}, 2},
    {"a failure deep in the sweep", 1001, 2, {13, 777}, 2},
    {"a failure in the second pipelined group", 64, 0, {7}, 2},
    {"no row term: every group other", 4099, 2, {}, 1, 0.0},
};

struct OneRowBits {
  int answer = 0, error = 0;
  std::vector<int> interior;
  std::vector<std::uint64_t> A, B, Y, value;
};

OneRowBits oneRowTrial(const OneRowCase& tc, int width, bool trial) {
  const int n = tc.n, m = 1, P = 0, nfree = 1;
  Uniform rnd(static_cast<std::uint64_t>(n) * 31 + static_cast<std::uint64_t>(tc.other));
  std::vector<int> flags(2 * (n + 1), 1), reserved(n + 1, 0), T(n + 1, 2), freeList = {1};
  std::vector<double> bounds(2 * (n + 1)), coef(2 * (n + 1)), G(n + 1),
      c = {-0.3}, r = {0.0}, lambda = {tc.lambda}, u = {1.0};
  for (int j = 0; j <= n; ++j) {
    bounds[2 * j] = rnd(0.01, 0.5);
    bounds[2 * j + 1] = rnd(1.0, 10.0);
    coef[2 * j] = rnd(0.1, 2.0);
    coef[2 * j + 1] = tc.lambda == 0.0 && !rnd.chance(0.5) ? 0.0 : rnd(0.0, 0.5);
    G[j] = rnd(0.1, 1.0);
    T[j] = tc.kinds == 0 ? (rnd.chance(0.4) ? 1 : 2) : tc.kinds;
  }
  for (const int j : tc.at) {
    T[j] = 2;
    if (tc.other == 0) coef[2 * j] = -0.25;
    if (tc.other == 4) coef[2 * j] = -0.0;
    if (tc.other == 5) bounds[2 * j] = -0.5;
    if (tc.other == 1 || tc.other == 2 || tc.other == 5) {
      coef[2 * j + 1] = 0.0;
      G[j] = 0.0;
    }
    if (tc.other == 2) flags[2 * j] = 0;
    if (tc.other == 3) {
      // The missing upper bound below the minimiser: applied, it would move the value.
      flags[2 * j + 1] = 0;
      bounds[2 * j] = 0.01;
      bounds[2 * j + 1] = 0.011;
    }
  }
  zorozo::core::dual::trialWidth = width;
  std::vector<double> A(n + 1, -7.0), B(n + 1, -7.0), Y(2 * (n + 1), -7.0);
  std::vector<int> interior(n + 1, -9);
  double f0 = 0.25, value = 0.0, slope = 0.0;
  int nprim = 0;
  OneRowBits out;
  if (trial) {
    out.answer = eaopl1s(&n, &m, &P, flags.data(), bounds.data(), coef.data(), &f0, reserved.data(),
                         G.data(), c.data(), T.data(), r.data(), lambda.data(), &nfree,
                         freeList.data(), A.data(), B.data(), interior.data(), u.data(), Y.data(),
                         &value, &slope, &out.error);
  } else {
    out.answer =
        eaoplcl(&n, &m, &P, flags.data(), bounds.data(), coef.data(), &f0, reserved.data(),
                G.data(), c.data(), T.data(), r.data(), lambda.data(), &nfree, freeList.data(),
                A.data(), B.data(), &nprim, interior.data(), Y.data(), &value, &out.error);
  }
  zorozo::core::dual::trialWidth = 0;
  out.A = bitsOf(A.data(), A.size());
  out.B = bitsOf(B.data(), B.size());
  // A failed trial's point, list and value are work: only the sums are compared then.
  if (out.answer == 0) {
    out.interior = interior;
    out.Y = bitsOf(Y.data(), Y.size());
    out.value = bitsOf(&value, 1);
  }
  return out;
}

TEST(TrialKernels, OneRowTrialGivesTheBitsOfTheDualValue) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  listing_test::ListingFile listing;  // the failing trials' lines
  for (const OneRowCase& tc : kOneRowCases) {
    const int shortest = tc.at.empty() && tc.n <= 41 ? 1 : tc.n;
    for (int n = shortest; n <= tc.n; ++n) {
      OneRowCase sized = tc;
      sized.n = n;
      const OneRowBits reference = oneRowTrial(sized, 2, false);
      for (const int width : {2, 4, 8}) {
        SCOPED_TRACE(std::string(tc.name) + ", n " + std::to_string(n) + ", width " +
                     std::to_string(width));
        const OneRowBits got = oneRowTrial(sized, width, true);
        EXPECT_EQ(got.answer, reference.answer);
        EXPECT_EQ(got.error, reference.error);
        EXPECT_EQ(got.A, reference.A);
        EXPECT_EQ(got.B, reference.B);
        EXPECT_EQ(got.interior, reference.interior);
        EXPECT_EQ(got.Y, reference.Y);
        EXPECT_EQ(got.value, reference.value);
      }
      // The case's failure is reached (or none is).
      EXPECT_EQ(reference.answer != 0, tc.other == 2 && !tc.at.empty() && tc.at[0] < n) << tc.name;
    }
  }
}

struct RunBits {
  std::vector<int> codes, iterations;
  std::vector<std::uint64_t> design, objective, precision;
  std::string listing;
};

RunBits globalIterations(int threads, int n, int m, int calls, bool chunked = false) {
  ZorOzoThreadServices::SetThreadCount(threads);
  listing_test::ListingFile listing;
  reciprocal::Family p(n, m, 12345, false);
  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();
  optimizer.SetChunkedSums(chunked);
  RunBits out;
  std::vector<double> next(n);
  for (int call = 0; call < calls; ++call) {
    optimizer.SetParameters(p.n, p.x.data(), p.lower.data(), p.upper.data());
    optimizer.SetObjectiveFunction(p.f, p.df.data());
    optimizer.SetConstraints(p.m, p.g.data(), p.dg.data(), p.gLower.data(), p.gUpper.data(),
                             p.kinds.data());
    out.codes.push_back(optimizer.ComputeOptimization(1e-8));
    double objective = 0.0;
    double* into = next.data();
    optimizer.GetResults(objective, into);
    int iterations = 0;
    double precision = 0.0;
    optimizer.GetAccuracy(iterations, precision);
    out.iterations.push_back(iterations);
    const std::vector<std::uint64_t> bits = bitsOf(next.data(), next.size());
    out.design.insert(out.design.end(), bits.begin(), bits.end());
    out.objective.push_back(std::bit_cast<std::uint64_t>(objective));
    out.precision.push_back(std::bit_cast<std::uint64_t>(precision));
    p.x = next;
    p.analyse();
  }
  ZorOzoThreadServices::SetThreadCount(1);
  out.listing = listing_test::maskedTimings(listing.text());
  return out;
}

// Large enough that the primal point is shared out over ranges of variables and the row values
// over rows; every thread count gives the bits of one thread.
TEST(WorkThreads, GlobalIterationsAreTheSameOnEveryThreadCount) {
  const RunBits one = globalIterations(1, 16000, 4, 2);
  ASSERT_EQ(one.codes, (std::vector<int>{0, 0}));
  for (const int threads : {2, 3, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const RunBits many = globalIterations(threads, 16000, 4, 2);
    EXPECT_EQ(many.codes, one.codes);
    EXPECT_EQ(many.iterations, one.iterations);
    EXPECT_EQ(many.objective, one.objective);
    EXPECT_EQ(many.precision, one.precision);
    EXPECT_EQ(many.design, one.design);
    EXPECT_EQ(many.listing, one.listing);
  }
}

// Blocks with enough rows in use (32 or more) and terms for the sequential sums to share the
// primal point over ranges of variables and the row values over groups of rows.
constexpr KernelCase kWideCases[] = {{24001, 48, 0, true}, {9001, 120, 1, false}};

// The kernels on their own, with failures among the cases, on several threads, with the
// sequential sums and with the chunked ones (whose bits do not depend on the width either).
TEST(WorkThreads, KernelsAreTheSameOnEveryThreadCount) {
  std::vector<KernelCase> cases(std::begin(kKernelCases), std::end(kKernelCases));
  cases.insert(cases.end(), std::begin(kWideCases), std::end(kWideCases));
  for (const bool chunked : {false, true}) {
    zorozo::core::chunkedSums = chunked;
    for (const KernelCase& kc : cases) {
      if (kc.n < 4096) continue;
      for (const int nfree : {-1, kc.m}) {
        SCOPED_TRACE("n " + std::to_string(kc.n) + " nfree " + std::to_string(nfree) +
                     (chunked ? " chunked" : ""));
        Block b(99 + static_cast<std::uint64_t>(kc.n), kc.n, kc.m, kc.unbounded);
        b.P = kc.P;
        const Results one = evaluate(b, nfree, 0);
        expectSameOnThreadCounts(b, nfree, one, {2, 3, 4, 7});
        if (chunked) expectSame(one, evaluate(b, nfree, 2));
      }
    }
  }
  zorozo::core::chunkedSums = false;
}

// A primal solve that fails deep in the eighth chunk: the lists of the chunks before it are
// joined and the list ends in the failing chunk, on every thread count, as the sequential sums
// end it (only the values of the other chunks, work on failure, may differ between the modes).
TEST(WorkThreads, AFailureInALateChunkEndsTheJoinedListThere) {
  Block b(4242, 40009, 2, false);
  for (int j = 30000; j < 30200; ++j) {
    b.flags[2 * j] = 0;
    b.flags[2 * j + 1] = 0;
    b.coef[2 * j] = -0.25;  // a negative sum: the minimiser needs the missing upper bound
  }
  const int nfree = 2;
  zorozo::core::chunkedSums = false;
  const Results sequential = evaluate(b, nfree, 0);
  ASSERT_EQ(sequential.xxAnswer, 1);
  ASSERT_GT(sequential.nprim, 7 * zorozo::core::dual::kChunk / 2);  // fails late, in chunk 7
  zorozo::core::chunkedSums = true;
  const Results one = evaluate(b, nfree, 0);
  EXPECT_EQ(one.xxAnswer, sequential.xxAnswer);
  EXPECT_EQ(one.nprim, sequential.nprim);
  EXPECT_EQ(one.interior, sequential.interior);
  EXPECT_EQ(one.A, sequential.A);
  EXPECT_EQ(one.B, sequential.B);
  EXPECT_EQ(one.slAnswer, sequential.slAnswer);
  expectSameOnThreadCounts(b, nfree, one, {2, 3, 4, 7});
  zorozo::core::chunkedSums = false;
}

// A variable whose sum of one kind is exactly 0 while the other is positive: its minimiser lies on
// the side without a bound, so the primal solve fails there; a block wide enough to be shared
// over threads finds that failure, on every thread count, where one thread finds it.
TEST(WorkThreads, AZeroSumOnTheSideWithoutABoundFailsOnEveryThreadCount) {
  constexpr int kFailing = 20000;  // 0-based, in the fifth range of variables
  for (const bool linearZero : {true, false}) {
    SCOPED_TRACE(linearZero ? "A = 0, B > 0, no upper bound" : "A > 0, B = 0, no lower bound");
    Block b(4711, 24001, 48, false);
    const int ld = b.N + 1;
    b.coef[2 * kFailing] = linearZero ? 0.0 : 1.0;
    b.coef[2 * kFailing + 1] = linearZero ? 1.0 : 0.0;
    for (int i = 0; i < b.M; ++i) {
      b.T[kFailing + i * ld] = linearZero ? 2 : 1;  // no term into the sum that is 0
      b.G[kFailing + i * ld] = 0.5;
      b.lambda[i] = 0.5;
    }
    EXPECT_EQ(evaluate(b, b.M, 0).xxAnswer, 0) << "with both bounds the block is solved";
    b.flags[2 * kFailing + (linearZero ? 1 : 0)] = 0;
    const Results one = evaluate(b, b.M, 0);
    EXPECT_EQ(one.xxAnswer, 1);
    ASSERT_GT(one.nprim, 0);
    EXPECT_LE(one.interior[one.nprim - 1], kFailing) << "the list ends before the failure";
    expectSameOnThreadCounts(b, b.M, one, {2, 3, 7});
  }
}

// A sum exactly 0 (or -0) in a group of lanes whose other sums are positive, with both bounds:
// the variable goes to its bound by the scalar rule (A = -0, B > 0: the upper bound; A > 0, B = 0:
// the lower bound, here below 0), where the lanes' square root would give another value, on
// every thread count; also as the last variable, which no group of lanes holds.
TEST(WorkThreads, AZeroSumAmongPositiveLanesTakesItsBoundOnEveryThreadCount) {
  struct Case {
    const char* name;
    double a, b, lower;
    int kind;  // of every row term of the variable
    bool atUpper;
  };
  constexpr Case kCases[] = {{"A = -0, B > 0", -0.0, 1.0, 0.5, 2, true},
                             {"A > 0, B = 0, lower bound below 0", 1.0, 0.0, -1.0, 1, false}};
  for (const int kZero : {20001, 24000}) {  // 0-based: inside a group of lanes; the last
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(kZero));
      Block b(4712, 24001, 48, false);
      const int ld = b.N + 1;
      for (int j = kZero - 8; j < std::min(kZero + 8, b.N); ++j) {
        b.coef[2 * j] = 1.0;
        b.coef[2 * j + 1] = 1.0;
        for (int i = 0; i < b.M; ++i) {
          b.T[j + i * ld] = 1 + i % 2;
          b.G[j + i * ld] = 0.5;
        }
      }
      for (int i = 0; i < b.M; ++i) {
        b.lambda[i] = 0.5;
        b.T[kZero + i * ld] = c.kind;
      }
      b.coef[2 * kZero] = c.a;
      b.coef[2 * kZero + 1] = c.b;
      b.bounds[2 * kZero] = c.lower;
      const Results one = evaluate(b, b.M, 0);
      ASSERT_EQ(one.xxAnswer, 0);
      const double bound = b.bounds[2 * kZero + (c.atUpper ? 1 : 0)];
      EXPECT_EQ(one.Y[2 * kZero], std::bit_cast<std::uint64_t>(bound));
      expectSameOnThreadCounts(b, b.M, one, {2, 3, 7});
    }
  }
}

// A block of one chunk gives the bits of the sequential sums in the chunked mode too, with any
// number of rows: up to eight summed in registers during the sweep, more after each block of
// variables.
TEST(ChunkSums, OneChunkGivesTheSequentialBits) {
  for (const KernelCase& kc : kKernelCases) {
    if (kc.n > 4096) continue;
    for (const int nfree : {-1, 1, kc.m}) {
      SCOPED_TRACE("n " + std::to_string(kc.n) + " m " + std::to_string(kc.m) + " nfree " +
                   std::to_string(nfree));
      Block b(7 + static_cast<std::uint64_t>(kc.n), kc.n, kc.m, kc.unbounded);
      b.P = kc.P;
      const Results sequential = evaluate(b, nfree, 0);
      zorozo::core::chunkedSums = true;
      const Results chunked = evaluate(b, nfree, 0);
      zorozo::core::chunkedSums = false;
      expectSame(sequential, chunked);
    }
  }
}

// The chunk sums are combined by the pairwise tree over the chunk index, whatever the width:
// chunks (a, b, c, d, e) give ((a + b) + (c + d)) + e, which differs from the sums in order when
// rounding matters, and each column of a width is combined on its own.
TEST(ChunkSums, CombinedByThePairwiseTreeOverTheChunkIndex) {
  const double a = 1e16, b = 1.0, c = -1e16, d = 1.0, e = 0.5;
  double sums[] = {a, 1.0, b, 2.0, c, 3.0, d, 4.0, e, 5.0};  // width 2: (value, count)
  zorozo::core::dual::combineChunks(sums, 5, 2);
  EXPECT_EQ(sums[0], ((a + b) + (c + d)) + e);
  EXPECT_NE(sums[0], (((a + b) + c) + d) + e);
  EXPECT_EQ(sums[1], 15.0);
  double one[] = {3.25};
  zorozo::core::dual::combineChunks(one, 1, 1);
  EXPECT_EQ(one[0], 3.25);
}

// With the chunked sums every thread count gives the bits of one thread, even with one row
// (where the sequential sums cannot be shared); the results stay within rounding of the
// sequential sums, and a problem of one chunk gives their very bits.
TEST(WorkThreads, ChunkedSumsGiveTheSameBitsOnEveryThreadCount) {
  for (const int m : {1, 4}) {
    SCOPED_TRACE("m " + std::to_string(m));
    const RunBits one = globalIterations(1, 36000, m, 2, true);
    ASSERT_EQ(one.codes, (std::vector<int>{0, 0}));
    for (const int threads : {2, 3, 4, 7}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const RunBits many = globalIterations(threads, 36000, m, 2, true);
      EXPECT_EQ(many.codes, one.codes);
      EXPECT_EQ(many.iterations, one.iterations);
      EXPECT_EQ(many.objective, one.objective);
      EXPECT_EQ(many.precision, one.precision);
      EXPECT_EQ(many.design, one.design);
      EXPECT_EQ(many.listing, one.listing);
    }
    const RunBits sequential = globalIterations(1, 36000, m, 2, false);
    ASSERT_EQ(sequential.objective.size(), one.objective.size());
    for (std::size_t call = 0; call < one.objective.size(); ++call) {
      const double chunked = std::bit_cast<double>(one.objective[call]);
      const double plain = std::bit_cast<double>(sequential.objective[call]);
      EXPECT_NEAR(chunked, plain, 1e-9 * std::abs(plain));
    }
    EXPECT_NE(one.design, sequential.design);  // the mode does change the sums' rounding
  }
  const RunBits small = globalIterations(1, 3000, 2, 2, true);
  const RunBits smallSequential = globalIterations(1, 3000, 2, 2, false);
  EXPECT_EQ(small.design, smallSequential.design);
  EXPECT_EQ(small.objective, smallSequential.objective);
}

}  // namespace

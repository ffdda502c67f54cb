// The inner minimiser's exit at a fixed point: a run that stalls (its searches leave the
// multipliers unchanged bit for bit) ends with exactly the outputs of the run that repeats its
// iterations to the end, and only the repeats are skipped. Every block here is run with the exit
// off (the loop as written, repeating to its limit) and on, and every output is compared bit for
// bit: the answer, the error code, the count, the ratio, the multipliers, the trial multipliers,
// the free list and the work arrays A, B and the interior list as the run leaves them. The
// problem that used to run for most of an hour (a sum of reciprocals, one row, n = 8 000) runs
// through the facade.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "OuterStep.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"

namespace {

using steptest::DualBlock;

std::vector<std::uint64_t> bitsOf(const std::vector<double>& v) {
  std::vector<std::uint64_t> out;
  for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
  return out;
}

// Everything one run of the inner minimiser hands back.
struct Outputs {
  int answer = 0, errorCode = 0, iterations = 0, skipped = 0;
  std::uint64_t ratio = 0;
  std::vector<std::uint64_t> lambda, lambdaNew, A, B;
  std::vector<int> freeList, interior;
  int allocationIndex = 0;
};

Outputs run(DualBlock blk, bool exitOn) {
  zorozo::core::fixedPointExit = exitOn;
  ZorOzoMemoryManager mm;
  Outputs out;
  zorozo::core::fixedPointSkipped = 0;
  out.answer = blk.solve(&mm);
  zorozo::core::fixedPointExit = true;
  out.skipped = zorozo::core::fixedPointSkipped;
  out.errorCode = blk.errorCode;
  out.iterations = blk.iterations;
  out.ratio = std::bit_cast<std::uint64_t>(blk.ratio);
  out.lambda = bitsOf(blk.lambda);
  out.lambdaNew = bitsOf(blk.lambdaNew);
  out.A = bitsOf(blk.A);
  out.B = bitsOf(blk.B);
  out.freeList = blk.freeList;
  out.interior = blk.interior;
  out.allocationIndex = mm.GetIndiceAllocation();
  return out;
}

// Runs the block both ways and compares every output; returns the iterations the exit skipped.
int sameBothWays(const DualBlock& blk, const std::string& label) {
  SCOPED_TRACE(label);
  const Outputs repeating = run(blk, false);
  const Outputs exiting = run(blk, true);
  EXPECT_EQ(repeating.skipped, 0);
  EXPECT_EQ(exiting.answer, repeating.answer);
  EXPECT_EQ(exiting.errorCode, repeating.errorCode);
  EXPECT_EQ(exiting.iterations, repeating.iterations);
  EXPECT_EQ(exiting.ratio, repeating.ratio);
  EXPECT_EQ(exiting.lambda, repeating.lambda);
  EXPECT_EQ(exiting.lambdaNew, repeating.lambdaNew);
  EXPECT_EQ(exiting.freeList, repeating.freeList);
  EXPECT_EQ(exiting.A, repeating.A);
  EXPECT_EQ(exiting.B, repeating.B);
  EXPECT_EQ(exiting.interior, repeating.interior);
  EXPECT_EQ(exiting.allocationIndex, repeating.allocationIndex);
  return exiting.skipped;
}

DualBlock randomBlock(std::uint64_t seed, double eps, int limit) {
  DualBlock blk = steptest::approximate(steptest::randomStep(seed, seed % 2 == 0));
  blk.eps = eps;
  blk.iterLimit = limit;
  return blk;
}

// The design family of the optimiser's kind (linear objective, reciprocal rows, wide bounds) as
// one block: at the optimum every variable is strictly inside its bounds, so the directions use
// the Cholesky factor of the free set.
DualBlock interiorBlock(std::uint64_t seed, int n, int m, double eps, int limit) {
  steptest::Rng rng(seed);
  DualBlock blk(n, m);
  for (int j = 1; j <= n; ++j) blk.setVariable(j, rng.uniform(0.5, 2.0), 0.0, 0.01, 100.0);
  for (int i = 1; i <= m; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      const double gji = rng.uniform(0.1, 1.0);
      blk.setTerm(j, i, gji, 2);
      sum += gji;
    }
    blk.c[i - 1] = -sum * rng.uniform(0.8, 1.2);
  }
  blk.eps = eps;
  blk.iterLimit = limit;
  return blk;
}

TEST(FixedPointExit, InteriorBlocksGiveTheRepeatingRunsOutputs) {
  int fired = 0, runs = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    for (const int limit : {300, 301, 302, 303, 304}) {
      const int n = 5 + static_cast<int>(seed) * 3, m = 1 + static_cast<int>(seed % 4);
      const DualBlock blk = interiorBlock(seed, n, m, 1e-300, limit);
      const int skipped =
          sameBothWays(blk, "seed " + std::to_string(seed) + " limit " + std::to_string(limit));
      ++runs;
      if (skipped > 0) ++fired;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(fired, runs / 2);
}

// A seeded family with a precision no double can reach: most runs come to a fixed point and
// then repeat until their limit. The limits take every residue modulo 5 and cut the runs at
// every phase of the repeats.
TEST(FixedPointExit, SeededFamilyGivesTheRepeatingRunsOutputs) {
  int fired = 0, runs = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    for (const int limit : {200, 201, 202, 203, 204}) {
      const DualBlock blk = randomBlock(seed, 1e-300, limit);
      const int skipped =
          sameBothWays(blk, "seed " + std::to_string(seed) + " limit " + std::to_string(limit));
      ++runs;
      if (skipped > 0) ++fired;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(fired, runs / 2);
}

// Blocks with linear rows: the primal point jumps between bounds at a kink of the dual, and the
// ascent stalls there with a gradient too large for the conjugation to refuse. The fixed point's
// cycle then runs through zero directions (a restart, then in turn 0 and the fixed point's own
// direction, until the budget of nfree conjugations is spent): its period is nfree + 1, here 2, 3
// and 7, none a multiple of 5, so the phases that repeat are those at the same count modulo 5.
// The limits take every residue modulo 15.
TEST(FixedPointExit, CyclesThroughZeroDirectionsGiveTheRepeatingRunsOutputs) {
  for (const std::uint64_t seed : {13, 115, 140, 149, 197}) {
    steptest::OuterStep step = steptest::randomStep(seed, seed % 2 == 0);
    step.mLinear = std::min(step.M, 1 + static_cast<int>(seed % 3));
    DualBlock blk = steptest::approximate(step);
    blk.eps = 1e-300;
    int fired = 0;
    for (int limit = 200; limit < 215; ++limit) {
      blk.iterLimit = limit;
      const int skipped =
          sameBothWays(blk, "seed " + std::to_string(seed) + " limit " + std::to_string(limit));
      if (skipped > 0) ++fired;
      if (HasFailure()) return;
    }
    EXPECT_EQ(fired, 15) << "seed " << seed;
  }
}

}  // namespace

namespace {

// minimise sum x_i subject to sum a_i / x_i <= 1 (kind 2, limits 0 and 1), 0.01 <= x <= 10,
// x0 = 1, damping on, precision 1e-8, a_i = 2·(k_i mod 1000)/(1000·n) with k_i the successive
// values of rand() after srand(1).
struct ReciprocalSum {
  int n;
  std::vector<double> a, x, lower, upper, df, g, dg, gLower, gUpper;
  std::vector<int> kinds;
  double f = 0.0;

  explicit ReciprocalSum(int nv)
      : n(nv),
        a(nv),
        x(nv, 1.0),
        lower(nv, 0.01),
        upper(nv, 10.0),
        df(nv, 1.0),
        g(1),
        dg(nv),
        gLower(1, 0.0),
        gUpper(1, 1.0),
        kinds(1, 2) {
    std::srand(1);
    for (int i = 0; i < n; ++i) a[i] = 2.0 * (std::rand() % 1000) / (1000.0 * n);
    analyse();
  }
  void analyse() {
    f = 0.0;
    g[0] = 0.0;
    for (int i = 0; i < n; ++i) {
      f += x[i];
      g[0] += a[i] / x[i];
      dg[i] = -a[i] / (x[i] * x[i]);
    }
  }
};

struct FacadeOutputs {
  std::vector<int> codes, designIterations, skipped;
  std::vector<std::uint64_t> objective, precision, design;
  std::string listing;  // its timing lines masked
};

FacadeOutputs runFacade(int n, int calls, bool exitOn) {
  zorozo::core::fixedPointExit = exitOn;
  listing_test::ListingFile listing;
  ReciprocalSum p(n);
  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();
  FacadeOutputs out;
  for (int call = 0; call < calls; ++call) {
    optimizer.SetParameters(p.n, p.x.data(), p.lower.data(), p.upper.data());
    optimizer.SetObjectiveFunction(p.f, p.df.data());
    optimizer.SetConstraints(1, p.g.data(), p.dg.data(), p.gLower.data(), p.gUpper.data(),
                             p.kinds.data());
    out.codes.push_back(optimizer.ComputeOptimization(1e-8));
    out.skipped.push_back(zorozo::core::fixedPointSkipped);
    double objective = 0.0;
    std::vector<double> next(p.n);
    double* into = next.data();
    optimizer.GetResults(objective, into);
    int iterations = 0;
    double precision = 0.0;
    optimizer.GetAccuracy(iterations, precision);
    out.designIterations.push_back(iterations);
    out.objective.push_back(std::bit_cast<std::uint64_t>(objective));
    out.precision.push_back(std::bit_cast<std::uint64_t>(precision));
    const std::vector<std::uint64_t> bits = bitsOf(next);
    out.design.insert(out.design.end(), bits.begin(), bits.end());
    p.x = next;
    p.analyse();
  }
  zorozo::core::fixedPointExit = true;
  out.listing = listing_test::maskedTimings(listing.text());
  return out;
}

// The problem's second and later global iterations enter the relaxation phase, whose dual is
// one-dimensional; at these sizes some of them stall and repeat to their limit. Five global
// iterations with the exit off and on give the same calls, designs and listings, bit for bit.
TEST(FixedPointExit, ReciprocalSumGlobalIterationsAreTheSame) {
  for (const int n : {40, 60, 80}) {
    SCOPED_TRACE("n " + std::to_string(n));
    zorozo::core::fixedPointSkipped = 0;
    const FacadeOutputs repeating = runFacade(n, 5, false);
    EXPECT_EQ(zorozo::core::fixedPointSkipped, 0);
    const FacadeOutputs exiting = runFacade(n, 5, true);
    EXPECT_GT(exiting.skipped.back(), 0) << "no global iteration stalled";
    EXPECT_EQ(exiting.codes, repeating.codes);
    EXPECT_EQ(exiting.designIterations, repeating.designIterations);
    EXPECT_EQ(exiting.objective, repeating.objective);
    EXPECT_EQ(exiting.precision, repeating.precision);
    EXPECT_EQ(exiting.design, repeating.design);
    EXPECT_EQ(exiting.listing, repeating.listing);
  }
}

// The size at which a global iteration used to run for about 45 minutes (the fourth here): its
// relaxation phase reaches a fixed point after two iterations and would repeat to its limit
// max(10·r·n, 1000) = 80 000; the exit skips all but the first few.
TEST(FixedPointExit, ReciprocalSumAtEightThousandEnds) {
  zorozo::core::fixedPointSkipped = 0;
  const FacadeOutputs out = runFacade(8000, 4, true);
  EXPECT_EQ(out.codes, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(out.skipped[2], 0);
  EXPECT_GT(out.skipped[3], 79000) << "the fourth call's relaxation repeats from early on";
}

}  // namespace

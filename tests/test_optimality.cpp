// Optimality of the outer step, checked independently of the code: on a seeded family of random
// convex subproblems (N 1..40, M 1..20, feasible and infeasible starts, precision 1e-8) the point
// of the design phase must satisfy the optimality conditions of the approximate problem, built
// here from its definition: every approximate row met, multipliers non-negative, active rows
// tight, the point inside its bounds and minimising the Lagrangian there. The multipliers come
// from the inner minimiser on the block built here; the conditions themselves hold for any
// multipliers or for none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "OuterStep.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

using steptest::DualBlock;
using steptest::OuterStep;

constexpr double kPrecision = 1e-8;
constexpr double kConditionTolerance = 1e-6;  // relative to the rows' violation at lambda = 0

struct FamilyTally {
  int runs = 0;
  int converged = 0;
  int relaxed = 0;  // infeasible starts that went through a relaxation phase to the design phase
};

// The optimality conditions of the design phase's approximate problem at the step's new point.
::testing::AssertionResult satisfiesOptimality(const OuterStep& s,
                                               const DualBlock& approx,
                                               const std::vector<double>& lambda) {
  const int n = s.N;
  std::vector<double> x(n + 1, 0.0);
  for (int j = 1; j <= n; ++j) x[j] = s.xNew[j - 1];
  const double scale = std::max(1.0, approx.startNorm());
  const double tol = kConditionTolerance * scale;

  for (int j = 1; j <= n; ++j) {
    if (!(x[j] >= approx.lower(j) && x[j] <= approx.upper(j))) {
      return ::testing::AssertionFailure() << "x" << j << " = " << x[j] << " outside ("
                                           << approx.lower(j) << ", " << approx.upper(j) << ")";
    }
  }
  for (int i = 1; i <= s.M; ++i) {
    const double h = approx.row(i, x);
    const double lam = lambda[i - 1];
    if (h > tol) return ::testing::AssertionFailure() << "row " << i << " = " << h << " > 0";
    if (lam < 0.0) return ::testing::AssertionFailure() << "lambda" << i << " = " << lam;
    if (lam > 0.0 && std::abs(h) > tol) {
      return ::testing::AssertionFailure()
             << "row " << i << " = " << h << " with lambda " << lam << " (not complementary)";
    }
  }
  // x minimises the Lagrangian within the bounds: the derivative A - B/x² vanishes inside and
  // points out of the box on a bound.
  for (int j = 1; j <= n; ++j) {
    double sa = 0.0, sb = 0.0;
    approx.sums(j, lambda, &sa, &sb);
    const double slope = sa - sb / (x[j] * x[j]);
    const double size = std::abs(sa) + std::abs(sb) / (x[j] * x[j]);
    const double slack = kConditionTolerance * size + 1e-12;
    const bool atLower = x[j] == approx.lower(j);
    const bool atUpper = x[j] == approx.upper(j);
    const bool ok =
        (atLower && slope >= -slack) || (atUpper && slope <= slack) || std::abs(slope) <= slack;
    if (!ok) {
      return ::testing::AssertionFailure()
             << "Lagrangian slope " << slope << " at x" << j << " = " << x[j]
             << (atLower   ? " (lower bound)"
                 : atUpper ? " (upper bound)"
                           : "");
    }
  }
  const double value = approx.objective(x);
  if (std::abs(s.approxObjective - value) > 1e-12 * (1.0 + std::abs(value))) {
    return ::testing::AssertionFailure()
           << "approximate objective " << s.approxObjective << " against " << value;
  }
  return ::testing::AssertionSuccess();
}

void checkStep(std::uint64_t seed, bool feasibleStart, FamilyTally* tally) {
  SCOPED_TRACE(::testing::Message()
               << "seed " << seed << (feasibleStart ? " feasible" : " infeasible") << " start");
  OuterStep s = steptest::randomStep(seed, feasibleStart);
  s.eps = kPrecision;
  s.iterLimit = std::max(1000, 10 * s.N * s.M);
  const bool violated =
      std::any_of(s.g.begin(), s.g.begin() + s.M, [](double v) { return v > 0.0; });

  ZorOzoMemoryManager mm;
  const int before = mm.GetIndiceAllocation();
  ASSERT_EQ(s.run(&mm), 0) << "error code " << s.errorCode;
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(mm.GetIndiceAllocation(), before);
  if (violated) {
    // The approximation is met with a margin inside the bounds: the relaxation reaches 1.
    ASSERT_GE(s.relaxIterations, 0);
    ASSERT_LE(s.relaxValue, 1.0);
    ++tally->relaxed;
  } else {
    EXPECT_EQ(s.relaxIterations, -1);
  }
  ASSERT_GE(s.designIterations, 0);

  ++tally->runs;
  if (s.designRatio > kPrecision) {
    // Not converged within the limit: only the bounds can be asked for.
    for (int j = 1; j <= s.N; ++j) {
      EXPECT_GE(s.xNew[j - 1], s.lower(j));
      EXPECT_LE(s.xNew[j - 1], s.upper(j));
    }
    return;
  }
  ++tally->converged;

  DualBlock approx = steptest::approximate(s);
  approx.eps = kPrecision;
  approx.iterLimit = s.iterLimit;
  ASSERT_EQ(approx.solve(&mm), 0);
  const std::vector<double> lambda(approx.lambda.begin(), approx.lambda.begin() + s.M);
  EXPECT_TRUE(satisfiesOptimality(s, approx, lambda));
}

TEST(OuterOptimality, DesignPhaseSatisfiesTheOptimalityConditions) {
  FamilyTally tally;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    checkStep(seed, true, &tally);
    checkStep(seed, false, &tally);
  }
  EXPECT_GT(tally.relaxed, 20);
  // Nearly every subproblem reaches the precision within the limit (the negative conjugation
  // factor makes a few converge slowly).
  EXPECT_GE(tally.converged, tally.runs * 95 / 100);
}

}  // namespace

// The caller's loop on the five-segment cantilever: with the oscillation damping the design
// settles on the known optimum with the constraint met; without it, plain convex linearisation
// falls into a two-point cycle on this problem and never settles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ListingCapture.h"
#include "tools/Cantilever.h"
#include "tools/OptimizationLoop.h"

namespace {

using zorozo::tools::Cantilever;
using zorozo::tools::LoopOptions;
using zorozo::tools::LoopOutcome;
using zorozo::tools::LoopResult;

// Published optimum design of the problem (to the digits given).
const std::vector<double> kOptimumX{6.016, 5.309, 4.494, 3.502, 2.153};

LoopResult run(bool smooth, int maxIterations) {
  // The listing of each global iteration goes to a file, not to the test's output.
  listing_test::ListingFile listing;
  Cantilever beam;
  LoopOptions options;
  options.smooth = smooth;
  options.maxIterations = maxIterations;
  return zorozo::tools::runOptimization(beam, options);
}

double relativeDistance(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::fmax(d, std::fabs(a[i] - b[i]) / b[i]);
  return d;
}

TEST(CantileverLoop, WithDampingReachesTheOptimumWithTheConstraintMet) {
  const LoopResult r = run(true, 100);
  ASSERT_EQ(r.outcome, LoopOutcome::kConverged);
  EXPECT_LE(r.iterations, 15);  // 9 with the current core
  EXPECT_NEAR(r.objective, Cantilever::kOptimum, 1e-3 * Cantilever::kOptimum);
  EXPECT_LE(r.maxViolation, 1e-6);
  EXPECT_LT(relativeDistance(r.x, kOptimumX), 1e-3);
  for (double xi : r.x) {
    EXPECT_GE(xi, Cantilever::kMinHeight);
    EXPECT_LE(xi, Cantilever::kMaxHeight);
  }
}

// Without damping the designs alternate between two points, each far from the optimum and
// violating the constraint: every other design is the same, consecutive ones differ widely.
TEST(CantileverLoop, WithoutDampingFallsIntoATwoPointCycle) {
  constexpr int kIterations = 60;
  const LoopResult r = run(false, kIterations);
  ASSERT_EQ(r.outcome, LoopOutcome::kIterationLimit);
  ASSERT_EQ(r.history.size(), static_cast<std::size_t>(kIterations));
  const auto& last = r.history[kIterations - 1];
  const auto& before = r.history[kIterations - 2];
  const auto& twoBefore = r.history[kIterations - 3];
  EXPECT_LT(relativeDistance(last.x, twoBefore.x), 1e-5);
  EXPECT_GT(relativeDistance(last.x, before.x), 0.5);
  EXPECT_GT(last.maxViolation, 1.0);
  EXPECT_GT(before.maxViolation, 1.0);
  EXPECT_GT(std::fabs(last.objective - Cantilever::kOptimum), 0.2);
}

}  // namespace

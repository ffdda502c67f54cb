// The ten-bar truss designed end to end: the optimize command's loop of global iterations over
// the truss analysis, with and without displacement limits, and the road of a global iteration
// whose relaxation cannot meet the approximate constraints (the host's message on the listing,
// the loop going on from the least infeasible design the library returns).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "examples/truss/Truss10.h"
#include "tools/HostErrors.h"
#include "tools/OptimizationLoop.h"
#include "tools/Truss10Problem.h"

namespace {

using truss::Truss10;
using zorozo::tools::IterationRecord;
using zorozo::tools::LoopOptions;
using zorozo::tools::LoopOutcome;
using zorozo::tools::LoopResult;
using zorozo::tools::Truss10Problem;

constexpr double kFeasible = Truss10Problem::kFeasibility;  // 1e-4 of each limit
constexpr int kHostErrorSeverityNotFatal = 2;

// Each run of the loop writes its listing to a temporary file and collects the host's messages
// after every global iteration, as the optimize command does.
struct DesignRun {
  LoopResult result;
  std::vector<std::vector<std::string>> hostErrors;  // per global iteration
  std::vector<std::string> hostErrorsOfFailure;      // of a global iteration that failed
  std::string listing;
};

DesignRun design(Truss10Problem& problem, int maxIterations = 200) {
  ZorOzoErrorLog::Clear();
  DesignRun run;
  listing_test::ListingFile listing;
  LoopOptions options;
  options.maxIterations = maxIterations;
  options.feasibility = kFeasible;  // as the optimize command runs truss10
  run.result = zorozo::tools::runOptimization(problem, options, [&](const IterationRecord&) {
    run.hostErrors.push_back(zorozo::tools::reportHostErrors());
  });
  run.hostErrorsOfFailure = zorozo::tools::reportHostErrors();
  run.listing = listing.text();
  return run;
}

TEST(Truss10Design, WithDisplacementLimitsReachesThePublishedOptimum) {
  Truss10Problem problem(/*displacementLimits=*/true);
  const DesignRun run = design(problem);
  ASSERT_EQ(run.result.outcome, LoopOutcome::kConverged);
  const double weight = run.result.objective;
  std::printf(
      "truss10 with displacement limits: %.3f lb after %d analyses (published %.2f lb, "
      "local optimum near %.1f lb)\n",
      weight, problem.truss().analyses(), Truss10::kBestWeightDisplacements,
      Truss10::kLocalWeightDisplacements);
  EXPECT_NEAR(weight, Truss10::kBestWeightDisplacements, 0.005 * Truss10::kBestWeightDisplacements);
  EXPECT_LE(run.result.maxViolation, kFeasible);
  // The design of the result is the one analysed last, and the listing holds every report.
  for (int e = 1; e <= Truss10::kMembers; ++e) {
    EXPECT_EQ(problem.truss().area(e), run.result.x[e - 1]);
  }
  EXPECT_NE(run.listing.find("OPTIMIZATION Computation"), std::string::npos);
}

TEST(Truss10Design, StressOnlyEndsFeasible) {
  Truss10Problem problem(/*displacementLimits=*/false);
  const DesignRun run = design(problem);
  ASSERT_EQ(run.result.outcome, LoopOutcome::kConverged);
  const double weight = run.result.objective;
  std::printf("truss10 with stress limits only: %.3f lb after %d analyses (published %.1f lb)\n",
              weight, problem.truss().analyses(), Truss10::kBestWeightStressOnly);
  EXPECT_LE(run.result.maxViolation, kFeasible);
  // No feasible design is lighter than the published optimum (beyond the feasibility slack):
  // a lighter one would mean a wrong analysis.
  EXPECT_GE(weight, Truss10::kBestWeightStressOnly * (1.0 - 1e-3));
}

// From the minimum areas every member is overstressed many times over, more than one global
// iteration's move limits can mend: the relaxation cannot meet the approximate constraints. The
// host's message reaches the listing, and the library returns the least infeasible design of
// the approximation, from which the loop goes on until the design is feasible.
TEST(Truss10Design, StalledRelaxationIsReportedAndTheLoopGoesOn) {
  ZorOzoErrorLog::SetSeverity(kHostErrorSeverityNotFatal);
  Truss10Problem problem(/*displacementLimits=*/true, /*startArea=*/Truss10::kMinArea);
  const DesignRun run = design(problem);
  ASSERT_FALSE(run.hostErrors.empty());
  ASSERT_EQ(run.hostErrors[0].size(), 1u);
  const std::string message = ZorOzoErrorLog::CatalogMessage("ZorOzoaniOptiError", "ERR_0003");
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(run.hostErrors[0][0], " *** ZorOzoaniOptiError ERR_0003: " + message);
  EXPECT_NE(run.listing.find(run.hostErrors[0][0] + "\n"), std::string::npos);

  // The stalled iterations come first and each one still moved the design (towards feasibility:
  // the violation falls); afterwards the design phase runs and the loop ends feasible.
  int stalled = 0;
  while (stalled < static_cast<int>(run.hostErrors.size()) && !run.hostErrors[stalled].empty()) {
    ++stalled;
  }
  ASSERT_LT(stalled, static_cast<int>(run.result.history.size()));
  std::printf(
      "truss10 from the minimum areas: %d stalled global iterations, then %.3f lb after "
      "%d analyses\n",
      stalled, run.result.objective, problem.truss().analyses());
  double violation = 1e300;
  for (int k = 0; k < stalled; ++k) {
    const IterationRecord& r = run.result.history[k];
    EXPECT_EQ(r.designIterations, -1) << "global iteration " << r.iteration;  // no design phase
    EXPECT_GT(r.designChange, 0.0);
    EXPECT_LT(r.maxViolation, violation);
    violation = r.maxViolation;
  }
  EXPECT_EQ(run.result.outcome, LoopOutcome::kConverged);
  EXPECT_LE(run.result.maxViolation, kFeasible);
  EXPECT_TRUE(run.hostErrorsOfFailure.empty());
}

// When the host rates the same error as fatal, the global iteration fails: the loop stops there,
// and the host's message is still shown.
TEST(Truss10Design, StalledRelaxationRatedFatalStopsTheLoopWithTheHostMessage) {
  constexpr long kFatal = 3;
  ZorOzoErrorLog::SetSeverity(kFatal);
  Truss10Problem problem(/*displacementLimits=*/false, /*startArea=*/Truss10::kMinArea);
  const DesignRun run = design(problem);
  ZorOzoErrorLog::SetSeverity(kHostErrorSeverityNotFatal);
  EXPECT_EQ(run.result.outcome, LoopOutcome::kOptimizerFailed);
  EXPECT_EQ(run.result.code, kZorOzoFail);
  EXPECT_EQ(run.result.iterations, 0);
  ASSERT_EQ(run.hostErrorsOfFailure.size(), 1u);
  EXPECT_NE(run.hostErrorsOfFailure[0].find("ERR_0003"), std::string::npos);
  EXPECT_NE(run.listing.find(run.hostErrorsOfFailure[0]), std::string::npos);
}

}  // namespace

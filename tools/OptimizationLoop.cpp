// The caller's loop of global iterations around a design problem.
#include "tools/OptimizationLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ZOROZOOptimization/ZorOzoOptimize.h"

namespace zorozo::tools {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes of the system time, so the difference cannot be
// negative.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Largest change of a parameter, relative to its size above 1 and absolute below.
double relativeChange(const std::vector<double>& before, const std::vector<double>& after) {
  // A parameter going from 200 to 202 counts as 0.01, one going from 0.5 to 0.6 as 0.1. Without
  // parameters the result is 0.
  double change = 0.0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    change = std::max(change, std::abs(after[i] - before[i]) / std::max(1.0, std::abs(before[i])));
  }
  return change;
}

}  // namespace

// The start point is analysed first, because each optimiser call works on the values of the latest
// analysis. Each pass then optimises, takes the new design, analyses it and tests for the end.
LoopResult runOptimization(DesignProblem& problem,
                           const LoopOptions& options,
                           const std::function<void(const IterationRecord&)>& onIteration) {
  const int n = problem.nbParameters();
  LoopResult result;
  std::vector<double> x(static_cast<std::size_t>(n));
  std::vector<double> next(static_cast<std::size_t>(n));
  problem.startPoint(x.data());

  // One object serves all global iterations; it is set up once, and only the objective is handed
  // over again in each pass.
  ZorOzoOptimize optimize;
  if (options.smooth) optimize.OptimizationSmooth();
  if (options.movingPoles) optimize.SetApproximation(ZorOzoApproximation::MovingPoles);
  if (options.interiorPoint) optimize.SetSubproblemSolver(ZorOzoSubproblemSolver::InteriorPoint);
  // The problem's arrays stay the same; every analysis writes new values into them.
  optimize.SetParameters(n, x.data(), problem.lowerBounds(), problem.upperBounds());
  optimize.SetConstraints(problem.nbConstraints(), problem.constraintValues(),
                          problem.constraintGradients(), problem.lowerLimits(),
                          problem.upperLimits(), problem.constraintKinds());

  // Reports x as it stands: after an optimiser failure that is the last analysed design, after a
  // failed analysis the design that analysis was given.
  auto finish = [&](LoopOutcome outcome, int code) {
    result.outcome = outcome;
    result.code = code;
    result.x = x;
    result.objective = problem.objective();
    result.maxViolation = problem.maxViolation();
    return result;
  };

  // Every analysis and every global iteration is timed; the clock does not touch the results.
  auto analyse = [&] {
    const Clock::time_point start = Clock::now();
    const int code = problem.analyse(x.data());
    result.analysisSeconds += secondsSince(start);
    return code;
  };
  if (const int code = analyse(); code != 0) {
    return finish(LoopOutcome::kAnalysisFailed, code);
  }
  // With maxIterations at 0 the body is skipped and the analysed start point is returned as
  // kIterationLimit.
  for (int k = 1; k <= options.maxIterations; ++k) {
    const Clock::time_point start = Clock::now();
    optimize.SetObjectiveFunction(problem.objective(), problem.objectiveGradient());
    const int computed = optimize.ComputeOptimization(options.precision);
    double approxObjective = 0.0;
    double* target = next.data();
    if (computed == 0) optimize.GetResults(approxObjective, target);
    // Added before the failure return, so the time of a failed call is counted too.
    result.optimizerSeconds += secondsSince(start);
    if (computed != 0) return finish(LoopOutcome::kOptimizerFailed, computed);

    IterationRecord record;
    record.iteration = k;
    optimize.GetAccuracy(record.designIterations, record.reachedPrecision);
    // Must precede the copy below, after which x and next would be equal and the change 0.
    record.designChange = relativeChange(x, next);
    std::copy(next.begin(), next.end(), x.begin());  // x keeps its storage: the object holds it
    // Set before the analysis, so if that fails, iterations is one more than the records in
    // history.
    result.iterations = k;
    if (const int code = analyse(); code != 0) {
      return finish(LoopOutcome::kAnalysisFailed, code);
    }
    record.objective = problem.objective();
    record.maxViolation = problem.maxViolation();
    record.x = x;
    result.history.push_back(record);
    // Calling an empty std::function would throw, and the default argument is empty.
    if (onIteration) onIteration(record);

    // A negative answer leaves the decision to the design change; otherwise only 1 counts as
    // settled.
    const int own = problem.settled(options.tolerance);
    const bool still = own < 0 ? record.designChange < options.tolerance : own == 1;
    // A settled design that still violates a constraint goes on: a change of 5e-5 passes the
    // default tolerance, but a violation of 1e-3 does not pass 1e-6.
    if (still && record.maxViolation <= options.feasibility) {
      return finish(LoopOutcome::kConverged, 0);
    }
    // Reached only when the loop has not converged. A changed problem is analysed again at the
    // same x, so the next pass, or the final result after the last one, uses its new values.
    if (problem.advance(options.tolerance)) {
      if (const int code = analyse(); code != 0) {
        return finish(LoopOutcome::kAnalysisFailed, code);
      }
    }
  }
  return finish(LoopOutcome::kIterationLimit, 0);
}

}  // namespace zorozo::tools

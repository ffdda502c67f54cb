// The loop of global iterations around a design problem: analyse, hand the results to
// ZorOzoOptimize, take the new design, and stop when the design no longer moves and every
// constraint is met (or, for a problem with a stopping test of its own, when that test is met
// with every constraint), or at the iteration limit. A problem that changes itself between
// global iterations (DesignProblem::advance) is analysed again at the same design. The library
// applies no test across global iterations; this loop is the caller's side of the contract.
#pragma once
#include <functional>
#include <vector>

#include "tools/DesignProblem.h"

namespace zorozo::tools {

struct LoopOptions {
  double precision = 1e-8;     // requested precision of each global iteration
  int maxIterations = 100;     // global iterations at most
  double tolerance = 1e-4;     // largest relative design change that counts as settled
  double feasibility = 1e-6;   // largest relative constraint violation that counts as met
  bool smooth = true;          // OptimizationSmooth: halve a step that swings back
  bool movingPoles = false;    // SetApproximation(MovingPoles) instead of the fixed poles
  bool interiorPoint = false;  // SetSubproblemSolver(InteriorPoint) instead of the dual ascent
};

// One global iteration as the progress line shows it: the objective and the violation at the
// new design (analysed), the largest relative change of a parameter, and the accuracy of the
// design phase.
struct IterationRecord {
  int iteration = 0;
  double objective = 0.0;
  double maxViolation = 0.0;
  double designChange = 0.0;
  int designIterations = 0;
  double reachedPrecision = 0.0;
  std::vector<double> x;
};

enum class LoopOutcome { kConverged, kIterationLimit, kAnalysisFailed, kOptimizerFailed };

struct LoopResult {
  LoopOutcome outcome = LoopOutcome::kIterationLimit;
  int code = 0;  // the failing call's code for the two failure outcomes
  int iterations = 0;
  std::vector<double> x;  // final design
  double objective = 0.0;
  double maxViolation = 0.0;
  std::vector<IterationRecord> history;
  // Wall time spent in the problem's analyses and in the optimiser's global iterations.
  double analysisSeconds = 0.0;
  double optimizerSeconds = 0.0;
};

// Calls onIteration after every global iteration (before the next one starts).
LoopResult runOptimization(DesignProblem& problem,
                           const LoopOptions& options,
                           const std::function<void(const IterationRecord&)>& onIteration = {});

}  // namespace zorozo::tools

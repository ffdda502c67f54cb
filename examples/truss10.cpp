// The ten-bar truss designed for least weight: the analysis loop a solver developer writes
// around ZorOzoOptimize. Each pass analyses the current areas (stiffness factorised once, stresses,
// displacements and their derivatives from the same factor), hands the weight, the stresses and
// the displacements with their gradients to the optimiser, and takes the next areas from one
// global iteration. The program exits 0 when the design settles within 0.5 % of the published
// optimum, 5060.85 lb, with every constraint met.
#include "truss/Truss10.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "ZOROZOOptimization/ZorOzoOptimize.h"

int main() {
  using truss::Truss10;
  constexpr int kMaxGlobalIterations = 100;
  constexpr double kPrecision = 1e-8;     // stationarity asked of each global iteration
  constexpr double kDesignChange = 1e-4;  // settled: no area moves by more than this fraction
  constexpr double kFeasible = 1e-4;      // every constraint met to this fraction of its limit
  constexpr double kAccept = 0.005;       // within 0.5 % of the published optimum

  Truss10 truss(/*displacementLimits=*/true);
  constexpr int n = Truss10::kMembers;
  std::array<double, n> areas, minArea, maxArea, next;
  areas.fill(Truss10::kStartArea);
  minArea.fill(Truss10::kMinArea);
  maxArea.fill(Truss10::kMaxArea);

  // The optimiser references these arrays: the analysis rewrites them in place every pass.
  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();  // halve a step that turns back on the previous one
  optimizer.SetParameters(n, areas.data(), minArea.data(), maxArea.data());
  optimizer.SetConstraints(truss.nbConstraints(), truss.constraintValues(),
                           truss.constraintGradients(), truss.lowerLimits(), truss.upperLimits(),
                           truss.constraintKinds());

  bool settled = false;
  int iteration = 0;
  while (iteration < kMaxGlobalIterations) {
    ++iteration;
    if (const int code = truss.analyse(areas.data()); code != 0) {
      std::printf("truss10: the analysis failed with code %d\n", code);
      return 1;
    }
    optimizer.SetObjectiveFunction(truss.weight(), truss.weightGradient());
    if (optimizer.ComputeOptimization(kPrecision) != 0) {
      std::printf("truss10: global iteration %d failed\n", iteration);
      return 1;
    }
    double approximateWeight = 0.0;
    double* nextAreas = next.data();
    optimizer.GetResults(approximateWeight, nextAreas);

    double change = 0.0;
    for (int i = 0; i < n; ++i) change = std::max(change, std::fabs(next[i] - areas[i]) / areas[i]);
    std::printf("truss10: iteration %3d  weight %10.3f lb  violation %9.2e  change %9.2e\n",
                iteration, truss.weight(), truss.maxViolation(), change);
    std::fflush(stdout);  // the library writes its listing on descriptor 1 directly
    if (change < kDesignChange && truss.maxViolation() <= kFeasible) {
      settled = true;  // the analysed design is the answer
      break;
    }
    areas = next;
  }

  const double gap = truss.weight() / Truss10::kBestWeightDisplacements - 1.0;
  std::printf(
      "truss10: %s after %d analyses: weight %.3f lb (%+.3f %% from %.2f lb), "
      "largest violation %.2e\n",
      settled ? "settled" : "not settled", truss.analyses(), truss.weight(), 100.0 * gap,
      Truss10::kBestWeightDisplacements, truss.maxViolation());
  for (int e = 1; e <= n; ++e) std::printf("  A%-2d = %8.4f in2\n", e, areas[e - 1]);
  return settled && std::fabs(gap) <= kAccept && truss.maxViolation() <= kFeasible ? 0 : 1;
}

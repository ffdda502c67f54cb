// The smallest caller loop: optimise the five-segment cantilever beam with ZorOzoOptimize.
//
//   minimise   0.0624 (x1 + x2 + x3 + x4 + x5)
//   subject to 61/x1^3 + 37/x2^3 + 19/x3^3 + 7/x4^3 + 1/x5^3 <= 1,   0.001 <= xi <= 10
//
// Each global iteration: analyse the current design into the arrays the object references, call
// ComputeOptimization, read the next design into the same parameter array. The library applies
// no convergence test across global iterations; the loop below stops when no parameter moves by
// more than 1e-4 and the constraint is met. Exit status 0 only when it converged to the known
// optimum 1.339956.
#include <cmath>
#include <cstdio>

#include "ZOROZOOptimization/ZorOzoOptimize.h"

int main() {
  constexpr int n = 5;
  const double compliance[n] = {61.0, 37.0, 19.0, 7.0, 1.0};
  double x[n] = {5.0, 5.0, 5.0, 5.0, 5.0};
  double lower[n] = {0.001, 0.001, 0.001, 0.001, 0.001};
  double upper[n] = {10.0, 10.0, 10.0, 10.0, 10.0};
  double weight = 0.0, weightGradient[n];
  double tip = 0.0, tipGradient[n];  // one constraint: its n derivatives
  double tipLower = 0.0, tipUpper = 1.0;
  int tipKind = 2;  // upper limit only

  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();  // halve a step that swings back: no two-point cycle
  optimizer.SetParameters(n, x, lower, upper);
  optimizer.SetConstraints(1, &tip, tipGradient, &tipLower, &tipUpper, &tipKind);

  for (int iteration = 1; iteration <= 50; ++iteration) {
    // Analysis at x.
    weight = tip = 0.0;
    for (int i = 0; i < n; ++i) {
      weight += 0.0624 * x[i];
      weightGradient[i] = 0.0624;
      tip += compliance[i] / (x[i] * x[i] * x[i]);
      tipGradient[i] = -3.0 * compliance[i] / (x[i] * x[i] * x[i] * x[i]);
    }
    optimizer.SetObjectiveFunction(weight, weightGradient);

    // One global iteration: the next design.
    if (optimizer.ComputeOptimization(1e-8) != 0) return 1;
    double start[n], approxWeight = 0.0;
    for (int i = 0; i < n; ++i) start[i] = x[i];
    double* next = x;
    optimizer.GetResults(approxWeight, next);

    double change = 0.0;
    for (int i = 0; i < n; ++i) change = std::fmax(change, std::fabs(x[i] - start[i]) / start[i]);
    std::printf("iteration %2d: weight %.6f, tip %.6f, change %.2e\n", iteration, weight, tip,
                change);
    if (change < 1e-4 && tip <= 1.0 + 1e-6) {
      const bool optimum = std::fabs(weight - 1.339956) <= 1e-3 * 1.339956;
      std::printf("converged: weight %.6f after %d global iterations\n", weight, iteration);
      return optimum ? 0 : 1;
    }
  }
  std::printf("not converged\n");
  return 1;
}

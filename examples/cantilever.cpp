// A complete caller loop: optimise the five-segment cantilever beam with ZorOzoOptimize.
//
//   minimise   weight = 0.0624 (x1 + x2 + x3 + x4 + x5)
//   subject to tip = 61/x1^3 + 37/x2^3 + 19/x3^3 + 7/x4^3 + 1/x5^3 <= 1,   0.001 <= xi <= 10
//
// Each global iteration: analyse the current design into the arrays the optimizer references,
// call ComputeOptimization, read the next design into the same parameter array. The library has
// no convergence test across global iterations: the loop below stops when no parameter moves by
// more than 1e-4 (relative) and the constraint is met, then says why the design is what it is.
#include <cmath>
#include <cstdio>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"

constexpr int n = 5;  // design parameters
constexpr int m = 1;  // constraints

// The analysis at x: the objective and the constraint with their derivatives.
void analyse(const double* x, double& weight, double* dWeight, double& tip, double* dTip) {
  const double compliance[n] = {61.0, 37.0, 19.0, 7.0, 1.0};
  weight = tip = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x3 = x[i] * x[i] * x[i];
    weight += 0.0624 * x[i];
    dWeight[i] = 0.0624;
    tip += compliance[i] / x3;
    dTip[i] = -3.0 * compliance[i] / (x3 * x[i]);
  }
}

int main() {
  double x[n] = {5.0, 5.0, 5.0, 5.0, 5.0};  // start design, then each new design
  double lower[n] = {0.001, 0.001, 0.001, 0.001, 0.001};
  double upper[n] = {10.0, 10.0, 10.0, 10.0, 10.0};
  double weight = 0.0, dWeight[n];
  double tip[m], dTip[n * m];  // constraint j's n derivatives at dTip[j*n] .. dTip[j*n + n-1]
  // Kind 1: value >= its lower limit (reads tipLower); kind 2: value <= its upper limit (reads
  // tipUpper); kind 3: both. Both arrays hold m values whatever the kinds.
  double tipLower[m] = {0.0}, tipUpper[m] = {1.0};
  int tipKind[m] = {2};

  // Each global iteration writes a report of some 160 lines to the listing: here, nowhere
  // (OpenListing("design.lst") would keep them in a file; standard output is the default).
  ZorOzoListingServices::Discard();

  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();  // halve a step that swings back; cannot be switched off
  optimizer.SetParameters(n, x, lower, upper);
  optimizer.SetConstraints(m, tip, dTip, tipLower, tipUpper, tipKind);

  for (int iteration = 1; iteration <= 50; ++iteration) {
    analyse(x, weight, dWeight, tip[0], dTip);
    optimizer.SetObjectiveFunction(weight, dWeight);
    const int code = optimizer.ComputeOptimization(1e-8);  // writes its report to the listing
    if (code != kZorOzoOk) {
      std::printf("ComputeOptimization failed: 0x%08x (see the listing)\n", code);
      return 1;
    }
    double start[n], approxWeight = 0.0;
    for (int i = 0; i < n; ++i) start[i] = x[i];
    double* next = x;
    optimizer.GetResults(approxWeight, next);  // the next design, into x

    // The stop test: the design no longer moves and the constraint is met.
    double change = 0.0;
    for (int i = 0; i < n; ++i) change = std::fmax(change, std::fabs(x[i] - start[i]) / start[i]);
    std::printf("iteration %2d: weight %.6f, tip %.6f, change %.2e\n", iteration, weight, tip[0],
                change);
    if (change < 1e-4 && tip[0] <= tipUpper[0] + 1e-6) {
      // Why this design: which limits hold it, what each is worth, and how well the last
      // approximate problem was solved.
      double dLower[m], dUpper[m];  // d(weight)/d(limit): >= 0 lower side, <= 0 upper side
      int active[m];                // 0 none, 1 lower limit, 2 upper limit, 3 both
      double stationarity = 0.0, feasibility = 0.0, complementarity = 0.0;
      if (optimizer.GetMultipliers(m, dLower, dUpper) != kZorOzoOk ||
          optimizer.GetActiveSet(m, active) != kZorOzoOk ||
          optimizer.GetOptimalityResidual(stationarity, feasibility, complementarity) !=
              kZorOzoOk) {
        return 1;
      }
      const bool solved = optimizer.GetOutcome() == ZorOzoOutcome::Converged;
      std::printf("converged: weight %.6f after %d global iterations\n", weight, iteration);
      std::printf("tip limit: active %d, d(weight)/d(limit) = %.6f\n", active[0], dUpper[0]);
      std::printf("last dual solve %s; residuals %.1e %.1e %.1e\n",
                  solved ? "converged" : "did not converge", stationarity, feasibility,
                  complementarity);
      const bool optimum = std::fabs(weight - 1.339956) <= 1e-3 * 1.339956;
      return optimum && solved && active[0] == 2 ? 0 : 1;
    }
  }
  std::printf("not converged\n");
  return 1;
}

// The ten-bar truss behind the optimize command's design-problem interface.
#include "tools/Truss10Problem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorozo::tools {

Truss10Problem::Truss10Problem(bool displacementLimits, double startArea)
    : truss_(displacementLimits), startArea_(startArea) {
  lower_.fill(truss::Truss10::kMinArea);
  upper_.fill(truss::Truss10::kMaxArea);
}

void Truss10Problem::startPoint(double* x) const {
  std::fill_n(x, truss::Truss10::kMembers, startArea_);
}

double Truss10Problem::knownOptimum() const {
  return truss_.displacementLimits() ? truss::Truss10::kBestWeightDisplacements
                                     : truss::Truss10::kBestWeightStressOnly;
}

// Weight, the analyses spent, the constraints within kActiveBand of a limit with the value each
// one has reached, and the members held at the minimum area.
void Truss10Problem::printSummary() const {
  std::printf(
      "truss10: weight %.3f lb after %d analyses (%s)\n", truss_.weight(), truss_.analyses(),
      truss_.displacementLimits() ? "stress and displacement limits" : "stress limits only");
  std::printf("active constraints (within %.1f %% of the limit):", 100.0 * kActiveBand);
  int active = 0;
  for (int j = 1; j <= truss_.nbConstraints(); ++j) {
    if (truss_.relativeViolation(j) < -kActiveBand) continue;
    std::printf("%s %s = %.6g", active == 0 ? "" : ",", truss_.constraintName(j).c_str(),
                truss_.constraintValue(j));
    ++active;
  }
  std::printf("%s\n", active == 0 ? " none" : "");
  std::printf("members at the minimum area of %.1f in2:", truss::Truss10::kMinArea);
  int atMinimum = 0;
  for (int e = 1; e <= truss::Truss10::kMembers; ++e) {
    if (truss_.area(e) > truss::Truss10::kMinArea * (1.0 + kActiveBand)) continue;
    std::printf(" %d", e);
    ++atMinimum;
  }
  std::printf("%s\n", atMinimum == 0 ? " none" : "");
  // Two optima are known with the displacement limits; say which one the design is near.
  if (truss_.displacementLimits() &&
      std::fabs(truss_.weight() / truss::Truss10::kLocalWeightDisplacements - 1.0) < kActiveBand &&
      truss_.area(6) <= truss::Truss10::kMinArea * (1.0 + kActiveBand)) {
    std::printf(
        "this is the local optimum near %.1f lb with member 6 at its minimum area; the "
        "best known design weighs %.2f lb\n",
        truss::Truss10::kLocalWeightDisplacements, truss::Truss10::kBestWeightDisplacements);
  }
}

}  // namespace zorozo::tools

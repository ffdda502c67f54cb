// The ten-bar truss of examples/truss as a design problem of the optimize command: ten member
// areas, the weight, a stress limit per member and, unless switched off, a limit on every free
// displacement. The summary names the constraints that hold the design and counts the analyses.
#pragma once
#include <array>

#include "examples/truss/Truss10.h"
#include "tools/DesignProblem.h"

namespace zorozo::tools {

class Truss10Problem final : public DesignProblem {
 public:
  // A constraint is called active when its value lies within this fraction of its limit.
  static constexpr double kActiveBand = 1e-3;
  // A design counts as feasible when no constraint exceeds its limit by more than this fraction.
  static constexpr double kFeasibility = 1e-4;

  explicit Truss10Problem(bool displacementLimits = true,
                          double startArea = truss::Truss10::kStartArea);

  const char* name() const override { return "truss10"; }
  int nbParameters() const override { return truss::Truss10::kMembers; }
  int nbConstraints() const override { return truss_.nbConstraints(); }
  void startPoint(double* x) const override;
  double* lowerBounds() override { return lower_.data(); }
  double* upperBounds() override { return upper_.data(); }

  int analyse(const double* x) override { return truss_.analyse(x); }
  double objective() const override { return truss_.weight(); }
  double* objectiveGradient() override { return truss_.weightGradient(); }
  double* constraintValues() override { return truss_.constraintValues(); }
  double* constraintGradients() override { return truss_.constraintGradients(); }
  double* lowerLimits() override { return truss_.lowerLimits(); }
  double* upperLimits() override { return truss_.upperLimits(); }
  int* constraintKinds() override { return truss_.constraintKinds(); }
  double maxViolation() const override { return truss_.maxViolation(); }
  double knownOptimum() const override;
  void printSummary() const override;

  const truss::Truss10& truss() const { return truss_; }

 private:
  truss::Truss10 truss_;
  double startArea_;
  std::array<double, truss::Truss10::kMembers> lower_{}, upper_{};
};

}  // namespace zorozo::tools

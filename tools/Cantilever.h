// The five-segment cantilever beam of the structural optimisation literature: the heights x1..x5
// of five hollow square segments, weight 0.0624 * (x1 + ... + x5) to minimise, one tip
// displacement constraint 61/x1^3 + 37/x2^3 + 19/x3^3 + 7/x4^3 + 1/x5^3 <= 1, start 5, bounds
// 0.001..10. The optimum is 1.339956 at x ~ (6.016, 5.309, 4.494, 3.502, 2.153).
#pragma once
#include <array>

#include "tools/DesignProblem.h"

namespace zorozo::tools {

class Cantilever final : public DesignProblem {
 public:
  static constexpr int kSegments = 5;
  static constexpr double kWeightPerHeight = 0.0624;
  static constexpr std::array<double, kSegments> kCompliance = {61.0, 37.0, 19.0, 7.0, 1.0};
  static constexpr double kDisplacementLimit = 1.0;
  static constexpr double kStart = 5.0;
  static constexpr double kMinHeight = 0.001;
  static constexpr double kMaxHeight = 10.0;
  static constexpr double kOptimum = 1.339956;

  Cantilever();

  const char* name() const override { return "cantilever"; }
  int nbParameters() const override { return kSegments; }
  int nbConstraints() const override { return 1; }
  void startPoint(double* x) const override;
  double* lowerBounds() override { return lower_.data(); }
  double* upperBounds() override { return upper_.data(); }

  // Fails (3) for a height that is not positive and finite.
  int analyse(const double* x) override;
  double objective() const override { return weight_; }
  double* objectiveGradient() override { return weightGradient_.data(); }
  double* constraintValues() override { return &displacement_; }
  double* constraintGradients() override { return displacementGradient_.data(); }
  double* lowerLimits() override { return &lowerLimit_; }
  double* upperLimits() override { return &upperLimit_; }
  int* constraintKinds() override { return &kind_; }
  double maxViolation() const override;
  double knownOptimum() const override { return kOptimum; }

 private:
  std::array<double, kSegments> lower_{};
  std::array<double, kSegments> upper_{};
  double weight_ = 0.0;
  std::array<double, kSegments> weightGradient_{};
  double displacement_ = 0.0;
  std::array<double, kSegments> displacementGradient_{};
  double lowerLimit_ = 0.0;  // not used by the kind; read only to scale a zero value
  double upperLimit_ = kDisplacementLimit;
  int kind_ = 2;  // upper limit only
};

}  // namespace zorozo::tools

// The five-segment cantilever: weight and tip displacement with their exact derivatives.
#include "tools/Cantilever.h"

#include <algorithm>
#include <cmath>

namespace zorozo::tools {

namespace {

// Evaluates a beam in closed form: analyse fills the weight, the displacement and their gradients
// in members that the header's accessors expose, so maxViolation means something only after a
// successful analyse.
constexpr int kBadDesign = 3;

}  // namespace

Cantilever::Cantilever() {
  lower_.fill(kMinHeight);
  upper_.fill(kMaxHeight);
}

void Cantilever::startPoint(double* x) const {
  std::fill_n(x, kSegments, kStart);
}

int Cantilever::analyse(const double* x) {
  for (int i = 0; i < kSegments; ++i) {
    // The negated test also refuses NaN, and checking all heights before the first write leaves
    // the previous results intact on failure.
    if (!(x[i] > 0.0) || !std::isfinite(x[i])) return kBadDesign;
  }
  weight_ = 0.0;
  displacement_ = 0.0;
  for (int i = 0; i < kSegments; ++i) {
    const double x3 = x[i] * x[i] * x[i];
    weight_ += kWeightPerHeight * x[i];
    weightGradient_[i] = kWeightPerHeight;
    displacement_ += kCompliance[i] / x3;
    displacementGradient_[i] = -3.0 * kCompliance[i] / (x3 * x[i]);
  }
  return 0;
}

double Cantilever::maxViolation() const {
  return std::max(0.0, (displacement_ - upperLimit_) / upperLimit_);
}

}  // namespace zorozo::tools

// The pole distances of the moving-pole approximation, one global iteration after the other
// (rule in PoleDistances.h).
#include "optcore/PoleDistances.h"

#include <algorithm>
#include <cmath>

namespace zorozo::core {

PoleRecord eaoppol;

namespace {

// The range of a parameter that takes a moving pole, or 0 when it keeps its fixed one.
double movingRange(double l, double u) {
  const double range = u - l;
  return std::isfinite(range) && range > 0.0 ? range : 0.0;
}

}  // namespace

signed char stepSign(double step, double range) {
  if (!(std::fabs(step) >= kStepDeadBand * range) || range == 0.0) return 0;
  return step > 0.0 ? 1 : -1;
}

void nextPoleDistances(int n,
                       const double* x,
                       const double* lower,
                       const double* upper,
                       int known,
                       const double* previous,
                       const double* previousDistance,
                       const signed char* previousStep,
                       double* distance,
                       signed char* step) {
  for (int i = 0; i < n; ++i) {
    const double range = movingRange(lower[i], upper[i]);
    step[i] = known >= 1 ? stepSign(x[i] - previous[i], range) : 0;
    if (range == 0.0) {
      distance[i] = 0.0;
    } else if (known < 2 || previousDistance[i] == 0.0) {
      distance[i] = kPoleStartShare * range;
    } else {
      const int turn = previousStep[i] * step[i];
      const double factor = turn < 0 ? kPoleNarrow : (turn > 0 ? kPoleWiden : 1.0);
      distance[i] = std::clamp(previousDistance[i] * factor, kPoleLeast * range, kPoleMost * range);
    }
  }
}

}  // namespace zorozo::core

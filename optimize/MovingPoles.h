// The run's record of the moving poles, kept by ZorOzoOptimize between global iterations: the
// pole distances of the latest successful call, its start point and the signs of the step into
// it. From these and the next start point the next call's distances follow
// (optcore/PoleDistances.h).
#pragma once
#include <memory>

struct ZorOzoPoles {
  int n = 0;
  int known = 0;  // start points seen: 1, or 2 for two or more
  std::unique_ptr<double[]> distance;
  std::unique_ptr<double[]> start;
  std::unique_ptr<signed char[]> step;
};

namespace zorozo::facade {

// The record of this call: its distances from the run so far (run null or of another n: the
// first iteration), its start point x and its step signs; null when memory is refused.
ZorOzoPoles* nextPoles(
    const ZorOzoPoles* run, int n, const double* x, const double* lower, const double* upper);

// A copy, or null (no record, or memory refused).
ZorOzoPoles* copyPoles(const ZorOzoPoles* poles);

}  // namespace zorozo::facade

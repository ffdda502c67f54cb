// The agreement rule shared by the result comparisons: two reals agree when they are equal or when
// their absolute difference is at most kAgreementTolerance. A NaN on either side disagrees (it is
// neither equal to anything nor within any distance of it); equal infinities agree.
#pragma once
#include <cmath>

namespace zorozo::refcheck {

// Absolute tolerance of the comparisons, a 64-bit value with no relative part.
inline constexpr double kAgreementTolerance = 1e-10;

inline bool disagree(double a, double b) {
  return !(a == b || std::fabs(a - b) <= kAgreementTolerance);
}

}  // namespace zorozo::refcheck

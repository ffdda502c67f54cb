// Moving poles of the convex approximation. With fixed poles the entry scaling shifts a
// parameter by s = 0 (positive lower bound) or 1 - l, so every reciprocal term of the
// approximation has its pole at -s whatever the design. With moving poles the shift of
// parameter i is sigma_i - x_i: the pole sits at the distance sigma_i below the current value,
// and sigma_i follows the run, narrowing where a parameter swings back and widening where it
// keeps its direction (the rule of the method of moving asymptotes, lower asymptote only).
//
// The rule, per parameter with range R = u - l:
//  - while fewer than two steps are known (the first two global iterations), sigma = R / 2;
//  - then sigma := 0.7 sigma when the last two steps have opposite signs, 1.2 sigma when they
//    have the same sign, unchanged when one of them is no step; held to [0.01 R, 10 R];
//  - a step shorter than 1e-9 R is no step, so that rounding cannot flip the test (the design of
//    an objective multiplied by a constant differs from the other by rounding only);
//  - a parameter whose range is not a finite positive number (an infinite upper bound, equal
//    bounds) keeps its fixed pole: sigma = 0 stands for "the fixed shift" in the entry scaling.
#pragma once

namespace zorozo::core {

inline constexpr double kPoleStartShare = 0.5;  // sigma of the first two iterations, times R
inline constexpr double kPoleNarrow = 0.7;      // after two steps of opposite signs
inline constexpr double kPoleWiden = 1.2;       // after two steps of the same sign
inline constexpr double kPoleLeast = 0.01;      // sigma at least this times R
inline constexpr double kPoleMost = 10.0;       // and at most this times R
inline constexpr double kStepDeadBand = 1e-9;   // a step below this times R is no step

// The pole distances of the current global iteration, read by the entry scaling (eaopti1): null
// for the fixed poles; else n distances, 0 for a parameter that keeps its fixed pole. Set by the
// driver for the length of one call; process-wide like the trace level (one global iteration at
// a time per process).
struct PoleRecord {
  const double* distance = nullptr;
};
extern PoleRecord eaoppol;

// Sign of a step of a parameter with range R: -1, 0 (no step, or a range that keeps the fixed
// pole) or +1.
signed char stepSign(double step, double range);

// This global iteration's pole distances from the run so far.
//   n, x, lower, upper   in: the current start point and its bounds (0-based, n of each)
//   known                in: earlier start points of the run: 0, 1, or 2 for two or more
//   previous             in: the start point of the previous iteration (read when known >= 1)
//   previousDistance     in: the distances of the previous iteration (read when known >= 2)
//   previousStep         in: the signs of the step into the previous start point (known >= 2)
//   distance             out: n distances (0: the fixed pole)
//   step                 out: n signs of the step from the previous start point to x
void nextPoleDistances(int n,
                       const double* x,
                       const double* lower,
                       const double* upper,
                       int known,
                       const double* previous,
                       const double* previousDistance,
                       const signed char* previousStep,
                       double* distance,
                       signed char* step);

}  // namespace zorozo::core

// The checks of a global iteration on the caller's data and on the design it computes. Each check
// that fails writes one listing line saying what is wrong and where, and the call is refused
// before the object changes; a sound call passes them without any value being touched.
#pragma once

namespace zorozo::facade {

// The caller's data that a global iteration reads.
struct DesignInputs {
  int parametersSet;  // SetParameters was called
  int objectiveSet;   // SetObjectiveFunction was called
  int n;
  const double* x;
  const double* lower;
  const double* upper;
  double f;
  const double* objGradient;
  int m;
  const double* g;
  const double* conGradients;  // n per constraint
  const double* gLower;
  const double* gUpper;
  const int* kinds;
  // The 0-based global index of the first parameter (a slice of a design split across
  // processes), added to the parameter index a refusal names; 0 for one process.
  long long firstIndex = 0;
};

// The requested precision lies between kSmallestPrecision and kLargestPrecision; otherwise
// "Invalid requested precision".
bool precisionValid(double precision);

// Above kLargestPrecision the stationarity test is met at zero multipliers, whatever the rows
// (a precision of 1e300 gave a design ten times beyond its limit as converged); below
// kSmallestPrecision the step tolerance of the line searches, precision / 1000, is no longer a
// normal number and no search moves.
inline constexpr double kSmallestPrecision = 1e-300;
inline constexpr double kLargestPrecision = 0.1;

// In this order: every required input given ("Missing data : ..." naming the inputs whose setter
// was not called or whose array is null although its count is positive), counts not negative
// ("Invalid number of ..."), no value that cannot be computed with ("Non-finite value in ..."),
// bounds in order and the start point within them up to kBoundSlack ("Invalid bounds",
// "Invalid start point"), the limits of a kind-3 constraint in order ("Invalid limits").
bool designInputsSound(const DesignInputs& in);

// The new design as the caller will read it: a finite objective, finite parameters, each within
// its bounds up to kBoundSlack ("Result refused : ...").
bool newDesignSound(const DesignInputs& in, const double* z, double objective);

// The line of the latest check that failed on this thread, written or not (the listing may be
// discarded); "" before any.
const char* lastRefusal();

// A parameter, new or given as the start point, may pass its bound by this fraction of the
// magnitude of the computation (the largest of its bounds, its start value and the scaling's
// shift 1 - l of a lower bound l <= 0): the rounding of the scaling and back, which a design left
// on its bound carries. Such a value is taken and returned as it is.
inline constexpr double kBoundSlack = 1e-12;

}  // namespace zorozo::facade

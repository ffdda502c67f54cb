// A link-time wrapper of the optimiser's method switch (-Wl,--wrap=eaopsh, static twin): every
// call runs the test's hooks around the real routine. Include it in one file of a test program.
#pragma once
#include <functional>

#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace method_switch_wrap {

struct Hooks {
  std::function<void(const int* iterLimit)> before;  // with the limit the driver hands over
  std::function<void()> after;
};

inline Hooks& hooks() {
  static Hooks h;
  return h;
}

}  // namespace method_switch_wrap

extern "C" {
decltype(eaopsh) __real_eaopsh, __wrap_eaopsh;

int __wrap_eaopsh(ZorOzoMemoryManager* handle,
                  const int* method,
                  const int* iteration,
                  const int* n,
                  double* y,
                  int* boundFlags,
                  double* bounds,
                  const double* f,
                  const double* objGradient,
                  const int* m,
                  const int* mLinear,
                  const double* rowValues,
                  const double* rowGradients,
                  const double* real1,
                  const double* real2,
                  const double* real3,
                  const int* rowFlags,
                  const int* iterLimit,
                  const double* precision,
                  double* xNew,
                  double* approxObjective,
                  int* designIterations,
                  double* designRatio,
                  int* relaxIterations,
                  double* relaxRatio,
                  double* relaxValue,
                  int* status) {
  auto& hooks = method_switch_wrap::hooks();
  if (hooks.before) hooks.before(iterLimit);
  const int answer = __real_eaopsh(
      handle, method, iteration, n, y, boundFlags, bounds, f, objGradient, m, mLinear, rowValues,
      rowGradients, real1, real2, real3, rowFlags, iterLimit, precision, xNew, approxObjective,
      designIterations, designRatio, relaxIterations, relaxRatio, relaxValue, status);
  if (hooks.after) hooks.after();
  return answer;
}
}

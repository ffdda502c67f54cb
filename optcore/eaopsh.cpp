// Method switch of the optimiser: switches the core's traces off, computes the new point with
// the outer iteration (or, from the second global iteration on, with the empty second method
// when it is selected), and marks the design-phase iteration count negative when the requested
// precision was not reached.
//
// in:      handle, method, iteration (1 for the first global iteration), n, y (n+1), boundFlags,
//          bounds (n+1 pairs), f, objGradient (n), m, mLinear, rowValues (m), rowGradients (n by
//          m), real1..real3 (second method only), rowFlags (m), iterLimit, precision
// out:     xNew (n), approxObjective, designIterations (negative when not converged),
//          designRatio, relaxIterations, relaxRatio, relaxValue, status
// returns  0, or 1 with the status the method left (1, 2 or 3)
#include "optcore/CoreRecords.h"

namespace {
constexpr int kSecondMethod = 2;
}  // namespace

extern "C" ZOROZO_API int eaopsh(ZorOzoMemoryManager* handle,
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
  *status = 0;
  zorozo::core::eaoptrc = 0;

  int scratch = 0;  // step outcome of the outer iteration, not read here
  int failed = 0;
  if (*method == kSecondMethod && *iteration >= 2) {
    failed = eaopg0(n, y, boundFlags, bounds, f, objGradient, m, rowValues, rowGradients, real1,
                    real2, real3, rowFlags, iterLimit, precision, xNew, approxObjective, &scratch,
                    designIterations, designRatio, status);
  } else {
    failed = eaopl0(handle, n, y, boundFlags, bounds, f, objGradient, m, mLinear, rowValues,
                    rowGradients, rowFlags, iterLimit, precision, xNew, approxObjective, &scratch,
                    designIterations, designRatio, relaxIterations, relaxRatio, relaxValue, status);
  }
  if (failed != 0) return 1;

  if (*designRatio > *precision) *designIterations = -*designIterations;
  return 0;
}

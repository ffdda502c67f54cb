// Compares two arrays of reals: they agree when every pair is equal or within the absolute
// tolerance 1e-10. A NaN on either side makes its pair disagree. Prints nothing.
//
// in:      n, a (n), b (n)
// returns  1 when some pair disagrees, 0 otherwise (also for n <= 0)
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "refcheck/Agreement.h"

extern "C" int tstidr(const int* n, const double* a, const double* b) {
  const auto as = zorozo::core::vec(a);
  const auto bs = zorozo::core::vec(b);
  for (int i = 1; i <= *n; ++i) {
    if (zorozo::refcheck::disagree(as(i), bs(i))) return 1;
  }
  return 0;
}

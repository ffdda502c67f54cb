// eaoplim: adds to r the number of optimiser rows of m constraints: one per constraint of kind
// 1 (lower limit) or 2 (upper limit), two per kind 3 (both), none for any other kind.
// r is not cleared first; m < 1 leaves it unchanged.
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/ConstraintRows.h"
#include "optcore/CoreRecords.h"

extern "C" void eaoplim(const int* m, const int* kinds, int* r) {
  const auto kind = zorozo::core::vec(kinds);
  for (int j = 1; j <= *m; ++j) *r += zorozo::core::rowsOfKind(kind(j));
}

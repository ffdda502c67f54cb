// Solves L·Lᵀ·z = b on the listed entries, L the lower Cholesky factor of order n stored column by
// column with leading dimension n: row and column k belong to entry list(k) of b and z. The
// forward solution is held in z and overwritten by the backward one.
//
// in:      M (not read), n, list (n), L (n·n, lower triangle), b (indexed through the list)
// out:     z (indexed through the list)
#include "optcore/CoreRecords.h"

using namespace zorozo::core;

extern "C" ZOROZO_API void eaoplcz(
    const int* M, const int* n, const int* list, const double* L, const double* b, double* z) {
  const int order = *n;
  if (order < 1) return;
  const auto index = vec(list);
  const auto factor = matrix(L, order);
  const auto rhs = vec(b);
  const auto sol = vec(z);

  // Forward: L·y = b.
  for (int k = 1; k <= order; ++k) {
    double s = rhs(index(k));
    for (int l = 1; l < k; ++l) s -= factor(k, l) * sol(index(l));
    sol(index(k)) = s / factor(k, k);
  }
  // Backward: Lᵀ·z = y.
  for (int k = order; k >= 1; --k) {
    double s = sol(index(k));
    for (int l = k + 1; l <= order; ++l) s -= factor(l, k) * sol(index(l));
    sol(index(k)) = s / factor(k, k);
  }
}

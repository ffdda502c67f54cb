// Stationarity measures of the dual at the multipliers lambda: the dual value ℓ (which refreshes
// the primal point, the sums and the interior list), the gradient norm ‖g‖ over every row, and
// the projected-gradient norm ‖Pg‖ over the feasible directions of λ ≥ 0: every row with a
// positive component, plus the free rows with a negative one.
//
// in:      approximation block (N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r),
//          nfree, freeList (nfree), lambda (M), g (M, computed for every row)
// out:     A, B (K), nprim, interior (K), Y (2K) at lambda; ell, gNorm, pgNorm; errorCode
// returns  0, or 1 with errorCode 1 when the primal solve fails
#include <cmath>

#include "optcore/CoreRecords.h"

using namespace zorozo::core;

extern "C" ZOROZO_API int eaoplcv(const int* N,
                                  const int* M,
                                  const int* P,
                                  const int* boundFlags,
                                  const double* bounds,
                                  const double* objCoef,
                                  const double* f0,
                                  const int* reserved,
                                  const double* G,
                                  const double* c,
                                  const int* T,
                                  const double* r,
                                  const int* nfree,
                                  const int* freeList,
                                  double* A,
                                  double* B,
                                  int* nprim,
                                  int* interior,
                                  const double* lambda,
                                  const double* g,
                                  double* Y,
                                  double* ell,
                                  double* gNorm,
                                  double* pgNorm,
                                  int* errorCode) {
  if (eaoplcl(N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, lambda, nfree,
              freeList, A, B, nprim, interior, Y, ell, errorCode) != 0) {
    return 1;
  }
  // With tracing on, the approximation check also runs at the point; its outputs are not used.
  if (eaoptrc > 0) {
    double approxObjective = 0.0;
    int violation = 0;
    eaoplfc(N, M, objCoef, f0, reserved, G, c, T, Y, &approxObjective, &violation);
  }

  const auto grad = vec(g);
  const auto freeSet = vec(freeList);

  double sumAll = 0.0;
  double sumProjected = 0.0;
  for (int i = 1; i <= *M; ++i) {
    sumAll += grad(i) * grad(i);
    if (grad(i) > 0.0) sumProjected += grad(i) * grad(i);
  }
  // A free multiplier may also move down.
  for (int q = 1; q <= *nfree; ++q) {
    const int i = freeSet(q);
    if (grad(i) < 0.0) sumProjected += grad(i) * grad(i);
  }
  *gNorm = std::sqrt(sumAll);
  *pgNorm = std::sqrt(sumProjected);
  return 0;
}

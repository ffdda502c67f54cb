// Dual value of the separable approximation at the multipliers lambda: the primal minimiser x(λ)
// from the primal solve, then ℓ = f0 + Σ_j (a_j·x_j + b_j/x_j) + Σ_i λ_i·c~_i over the selected
// rows (every row with λ_i ≠ 0 when nfree = −1, the free list when nfree > 0, none otherwise).
//
// in:      approximation block (N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r),
//          lambda (M), nfree, freeList (nfree)
// out:     A, B (K), nprim, interior (K), Y (2K): the primal point at lambda; ell; errorCode
// returns  0, or 1 with errorCode 1 when the primal solve fails
#include "optcore/CoreRecords.h"
#include "optcore/dual/ApproxRows.h"

using namespace zorozo::core;

extern "C" ZOROZO_API int eaoplcl(const int* N,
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
                                  const double* lambda,
                                  const int* nfree,
                                  const int* freeList,
                                  double* A,
                                  double* B,
                                  int* nprim,
                                  int* interior,
                                  double* Y,
                                  double* ell,
                                  int* errorCode) {
  *errorCode = 0;
  if (eaoplxx(N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r, lambda, nfree, freeList,
              A, B, Y, interior, nprim, errorCode) != 0) {
    return 1;
  }

  *ell = dual::dualValue(*N, *M, *P, objCoef, *f0, G, vec(c), T, vec(r), vec(lambda), *nfree,
                         vec(freeList), Y, [](int, double) {});
  return 0;
}

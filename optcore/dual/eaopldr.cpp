// Dual gradient of the separable approximation at the multipliers lambda: g_i = c~_i(x(λ)), the
// approximate row values at the primal minimiser, over every row (range 1) or over the rows of the
// free list only (any other range; the other entries of g keep their values). The primal point
// lives in a work array of its own; the length of the interior list is not handed back.
//
// in:      handle, range, short approximation block (N, M, P, boundFlags, bounds, objCoef,
//          reserved, G, c, T, r), lambda (M), nfree, freeList (nfree)
// out:     A, B (K), interior (K) at lambda; g (M, selected rows); errorCode
// returns  0, or 1 with errorCode 1 (primal solve) or 2 (work array)
#include "optcore/CoreRecords.h"
#include "optcore/dual/ApproxRows.h"

using namespace zorozo::core;

extern "C" ZOROZO_API int eaopldr(ZorOzoMemoryManager* handle,
                                  const int* range,
                                  const int* N,
                                  const int* M,
                                  const int* P,
                                  const int* boundFlags,
                                  const double* bounds,
                                  const double* objCoef,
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
                                  int* interior,
                                  double* g,
                                  int* errorCode) {
  *errorCode = 0;
  int mark = 0;
  eaopalr(handle, &mark);
  double* Y = obtainWork<double>(handle, 2 * *N + 2, errorCode);
  if (Y == nullptr) return 1;

  int nprim = 0;  // not handed back
  if (eaoplxx(N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r, lambda, nfree, freeList,
              A, B, Y, interior, &nprim, errorCode) != 0) {
    return 1;
  }

  const int K = *N + *P;
  const auto y = pairs(static_cast<const double*>(Y));
  const auto coefG = matrix(G, *N + 1);
  const auto kindT = matrix(T, *N + 1);
  const auto rowConst = vec(c);
  const auto relaxCoef = vec(r);
  const auto grad = vec(g);
  const auto freeSet = vec(freeList);

  if (*range == 1) {
    for (int i = 1; i <= *M; ++i) {
      grad(i) = dual::approxRow(i, K, *P, coefG, rowConst, kindT, relaxCoef, y);
    }
  } else {
    for (int q = 1; q <= *nfree; ++q) {
      const int i = freeSet(q);
      grad(i) = dual::approxRow(i, K, *P, coefG, rowConst, kindT, relaxCoef, y);
    }
  }

  return releaseWork(handle, &mark, errorCode);
}

// Dual gradient of the separable approximation at the multipliers lambda: g_i = c~_i(x(λ)), the
// approximate row values at the primal minimiser, over every row (range 1) or over the rows of the
// free list only (any other range; the other entries of g keep their values). The primal point
// lives in a work array of its own; the length of the interior list is not handed back.
//
// in:      handle, range, short approximation block (N, M, P, boundFlags, bounds, objCoef,
//          reserved, G, c, T, r), lambda (M), nfree, freeList (nfree)
// out:     A, B (K), interior (K) at lambda; g (M, selected rows); errorCode
// returns  0, or 1 with errorCode 1 (primal solve) or 2 (work array)
#include <cstdint>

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
  double* Y = nullptr;
  if (!obtainWorkArrays(handle, errorCode, workSlot(Y, 2 * std::int64_t{*N} + 2))) return 1;

  int nprim = 0;  // not handed back
  if (eaoplxx(N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r, lambda, nfree, freeList,
              A, B, Y, interior, &nprim, errorCode) != 0) {
    return 1;
  }

  dual::RowScratch& rows = dual::rowScratch();
  rows.rows.clear();
  if (*range == 1) {
    for (int i = 1; i <= *M; ++i) rows.rows.push_back(i);
  } else {
    for (int q = 1; q <= *nfree; ++q) rows.rows.push_back(freeList[q - 1]);
  }
  const int n = static_cast<int>(rows.rows.size());
  rows.values.resize(rows.rows.size());
  dual::approxRows(*N, *P, objCoef, false, 0.0, G, vec(c), T, vec(r), Y, rows.rows.data(), n,
                   rows.values.data());
  for (int q = 0; q < n; ++q) g[rows.rows[q] - 1] = rows.values[q];

  return releaseWork(handle, &mark, errorCode);
}

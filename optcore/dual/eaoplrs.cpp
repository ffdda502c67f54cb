// Restart of the conjugate directions: a new cycle begins with the preconditioned gradient as
// its direction, with a conjugation budget of nfree further directions.
//
// in:      dirMode (0 plain gradient, 1 diagonal D, 2 Cholesky factor L), M (passed on),
//          nfree, freeList (nfree), D (M), L (nfree·nfree), g (M)
// in/out:  restartCount (+1)
// out:     budget := nfree, count := 0; d and z on the free rows (z untouched in mode 0; d and z
//          untouched for any other mode)
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/CoreRecords.h"

using namespace zorozo::core;

extern "C" ZOROZO_API void eaoplrs(int* budget,
                                   int* count,
                                   int* restartCount,
                                   const int* dirMode,
                                   const int* M,
                                   const int* nfree,
                                   const int* freeList,
                                   const double* D,
                                   const double* L,
                                   const double* g,
                                   double* d,
                                   double* z) {
  static constexpr char kRestartTrace[] = "<<< eaoplrs >>>    Restart";
  if (eaoptrc > 0) eaoprnt(kRestartTrace, 26);
  *restartCount += 1;
  *budget = *nfree;
  *count = 0;

  const auto freeSet = vec(freeList);
  const auto diag = vec(D);
  const auto grad = vec(g);
  const auto dir = vec(d);
  const auto pre = vec(z);
  switch (*dirMode) {
    case 0:
      for (int q = 1; q <= *nfree; ++q) dir(freeSet(q)) = grad(freeSet(q));
      break;
    case 1:
      for (int q = 1; q <= *nfree; ++q) {
        const int i = freeSet(q);
        pre(i) = grad(i) / diag(i);
        dir(i) = pre(i);
      }
      break;
    case 2:
      eaoplcz(M, nfree, freeList, L, g, z);
      for (int q = 1; q <= *nfree; ++q) dir(freeSet(q)) = pre(freeSet(q));
      break;
    default:
      break;
  }
}

// Primal solve of the separable approximation: for given multipliers lambda, the point that
// minimises the Lagrangian within the bounds. The Lagrangian splits into A_j*x_j + B_j/x_j per
// primal variable; each is minimised in closed form.
//
// in:      N, M, P, boundFlags (K pairs), bounds (K pairs), objCoef (K pairs), G, T (N+1 by M),
//          lambda (M), nfree (-1: every row with lambda_i != 0; else the first nfree of freeList)
// out:     A, B (K), Y (K pairs: x_j, 1/x_j), interior (the first nprim entries), nprim, errorCode
// returns  0, or 1 with errorCode 1 when a variable needs a bound that does not apply
// (K = N + P; reserved, c and r are not read)
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/ApproxRows.h"

extern "C" ZOROZO_API int eaoplxx(const int* N,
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
                                  double* Y,
                                  int* interior,
                                  int* nprim,
                                  int* errorCode) {
  using namespace zorozo::core;
  *errorCode = 0;
  // The rows whose multiplier terms enter the sums, in order.
  dual::RowScratch& scratch = dual::rowScratch();
  dual::selectRows(*M, vec(lambda), *nfree, vec(freeList), scratch.rows);
  const dual::TrialBlock k =
      dual::primalBlock(*N, *P, boundFlags, bounds, objCoef, G, T, lambda, scratch.rows, A, B, Y);
  bool failed = false;
  if (dual::primalPoint(k, interior, nprim) != 0) {
    failed = true;
  }
  // Across processes a failure on any slice fails the solve on every one; the first writes the
  // message.
  if (anyProcess(failed)) {
    if (writesListing()) eaoprnt(dual::kInfiniteValue, dual::kInfiniteValueLength);
    *errorCode = kNumericalFailure;
    return 1;
  }
  return 0;
}

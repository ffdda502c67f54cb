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
#include "optcore/CoreRecords.h"
#include "optcore/dual/ApproxRows.h"

namespace {

// Message of a variable whose minimiser lies on a side without a bound: 23 characters, padded
// with blanks to the 40 that the print routine is given.
constexpr char kInfiniteValue[] = " >>> INFINITE VALUE <<<                 ";
constexpr int kInfiniteValueLength = 40;
static_assert(sizeof(kInfiniteValue) - 1 == kInfiniteValueLength);

}  // namespace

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
  const int m = *M;
  const auto lam = vec(lambda);

  // The rows whose multiplier terms enter the sums, in order.
  dual::RowScratch& scratch = dual::rowScratch();
  scratch.rows.clear();
  if (*nfree == -1) {
    for (int i = 1; i <= m; ++i) {
      if (lam(i) != 0.0) scratch.rows.push_back(i);
    }
  } else {
    for (int q = 1; q <= *nfree; ++q) scratch.rows.push_back(freeList[q - 1]);
  }

  dual::TrialBlock k;
  k.K = *N + *P;
  k.ld = *N + 1;
  k.flags = boundFlags;
  k.bounds = bounds;
  k.coef = objCoef;
  k.G = G;
  k.T = T;
  k.lambda = lambda;
  k.rows = scratch.rows.data();
  k.nrows = static_cast<int>(scratch.rows.size());
  k.A = A;
  k.B = B;
  k.Y = Y;
  if (dual::primalPoint(k, interior, nprim) != 0) {
    eaoprnt(kInfiniteValue, kInfiniteValueLength);
    *errorCode = kNumericalFailure;
    return 1;
  }
  return 0;
}

// One trial point of the line search: the dual value f at the point λ(t) with the free list, and
// the slope s of the dual along the unit direction u. With one free multiplier s is the plain
// directional derivative gᵀu; with two or more it is the cosine gᵀu/(‖g_F‖·‖u_F‖) between the
// free part of the gradient and the direction (0 when either is zero); with none it is 0.
//
// in:      approximation block (N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r),
//          point (M), nfree, freeList (nfree), u (M)
// work:    A, B (K), interior (K), Y (2K): left at the primal point of the trial
// out:     f, s, errorCode
// returns  0, or 1 with errorCode 1 when the dual evaluation fails
#include <cmath>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/ApproxRows.h"

using namespace zorozo::core;

extern "C" ZOROZO_API int eaopl1s(const int* N,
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
                                  const double* point,
                                  const int* nfree,
                                  const int* freeList,
                                  double* A,
                                  double* B,
                                  int* interior,
                                  const double* u,
                                  double* Y,
                                  double* f,
                                  double* s,
                                  int* errorCode) {
  // The dual value of eaoplcl (primal solve, then the value) in one sweep, with the free rows'
  // values taken as they are formed for the slope.
  *errorCode = 0;
  const auto lam = vec(point);
  const auto unit = vec(u);
  dual::RowScratch& scratch = dual::rowScratch();
  dual::selectRows(*M, lam, *nfree, vec(freeList), scratch.rows);
  const int n = static_cast<int>(scratch.rows.size());
  scratch.values.resize(scratch.rows.size());
  for (int q = 0; q < n; ++q) {
    const int i = scratch.rows[q];
    double h = c[i - 1];
    if (*P != 0) h -= *P * r[i - 1];
    scratch.values[q] = h;
  }
  const dual::TrialBlock k =
      dual::primalBlock(*N, *P, boundFlags, bounds, objCoef, G, T, point, scratch.rows, A, B, Y);
  int nprim = 0;  // not handed back
  double value = 0.0;
  if (dual::dualTrial(k, *f0, scratch.values.data(), interior, &nprim, &value) != 0) {
    if (writesListing()) eaoprnt(dual::kInfiniteValue, dual::kInfiniteValueLength);
    *errorCode = kNumericalFailure;
    return 1;
  }
  double sumGG = 0.0;
  double sumGU = 0.0;
  double sumUU = 0.0;
  for (int q = 0; q < n; ++q) {
    const int i = scratch.rows[q];
    const double gi = scratch.values[q];
    if (*nfree == -1) {
      value += lam(i) * gi;
    } else {
      sumGG += gi * gi;
      sumGU += gi * unit(i);
      sumUU += unit(i) * unit(i);
      value += gi * lam(i);
    }
  }
  *f = value;
  if (*nfree <= 0) {
    *s = 0.0;
    return 0;
  }
  if (*nfree == 1) {
    *s = sumGU;
  } else if (sumGG != 0.0 && sumUU != 0.0) {
    *s = sumGU / std::sqrt(sumGG * sumUU);
  } else {
    *s = 0.0;
  }
  return 0;
}

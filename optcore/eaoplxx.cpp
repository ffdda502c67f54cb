// Primal solve of the separable approximation: for given multipliers lambda, the point that
// minimises the Lagrangian within the bounds. The Lagrangian splits into A_j*x_j + B_j/x_j per
// primal variable; each is minimised in closed form.
//
// in:      N, M, P, boundFlags (K pairs), bounds (K pairs), objCoef (K pairs), G, T (N+1 by M),
//          lambda (M), nfree (-1: every row with lambda_i != 0; else the first nfree of freeList)
// out:     A, B (K), Y (K pairs: x_j, 1/x_j), interior (the first nprim entries), nprim, errorCode
// returns  0, or 1 with errorCode 1 when a variable needs a bound that does not apply
// (K = N + P; reserved, c and r are not read)
#include <cmath>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/CoreRecords.h"

namespace {

// Message of a variable whose minimiser lies on a side without a bound: 23 characters, padded
// with blanks to the 40 that the print routine is given.
constexpr char kInfiniteValue[] = " >>> INFINITE VALUE <<<                 ";
constexpr int kInfiniteValueLength = 40;
static_assert(sizeof(kInfiniteValue) - 1 == kInfiniteValueLength);

// Minimiser of a*x + b/x over the bounds that apply. Returns false when it lies on a side
// without a bound (or the sums are not numbers); sets interior when the unconstrained minimiser
// sqrt(b/a) lies strictly inside the applying bounds.
bool chooseValue(double a,
                 double b,
                 bool hasLower,
                 bool hasUpper,
                 double l,
                 double u,
                 double& x,
                 bool& interior) {
  interior = false;
  if (a > 0.0 && b > 0.0) {
    const double t = std::sqrt(b / a);
    x = t;
    if (hasLower) x = (l > x) ? l : x;
    if (hasUpper) x = (u < x) ? u : x;
    interior = (!hasLower || t > l) && (!hasUpper || t < u);
    return true;
  }
  if ((a > 0.0 && b <= 0.0) || (a == 0.0 && b < 0.0)) {  // increasing: lower bound
    if (!hasLower) return false;
    x = l;
    return true;
  }
  if ((a <= 0.0 && b > 0.0) || (a < 0.0 && b == 0.0)) {  // decreasing: upper bound
    if (!hasUpper) return false;
    x = u;
    return true;
  }
  if (a < 0.0 && b < 0.0) {  // concave: the better end, u on a tie
    if (!hasLower || !hasUpper) return false;
    x = (a * u + b / u > a * l + b / l) ? l : u;
    return true;
  }
  if (a == 0.0 && b == 0.0) {  // flat: midpoint of the applying bounds
    if (hasLower && hasUpper) {
      x = (l + u) / 2.0;
    } else if (hasLower) {
      x = l;
    } else if (hasUpper) {
      x = u;
    } else {
      return false;
    }
    return true;
  }
  return false;  // a NaN sum: no value can be chosen
}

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
  const int n = *N;
  const int k = n + *P;
  const auto flags = pairs(boundFlags);
  const auto bnd = pairs(bounds);
  const auto coef = pairs(objCoef);
  const auto g = matrix(G, n + 1);
  const auto kind = matrix(T, n + 1);
  const auto lam = vec(lambda);
  const auto rows = vec(freeList);
  const auto linSum = vec(A);
  const auto recSum = vec(B);
  const auto y = pairs(Y);
  const auto inner = vec(interior);

  for (int j = 1; j <= k; ++j) {
    linSum(j) = coef.first(j);
    recSum(j) = coef.second(j);
  }

  // Multiplier-weighted row terms, split by term kind.
  const auto addRow = [&](int i) {
    const double li = lam(i);
    for (int j = 1; j <= k; ++j) {
      const double t = g(j, i) * li;
      if (kind(j, i) == 1) {
        linSum(j) += t;
      } else {
        recSum(j) += t;
      }
    }
  };
  if (*nfree == -1) {
    for (int i = 1; i <= *M; ++i) {
      if (lam(i) != 0.0) addRow(i);
    }
  } else {
    for (int q = 1; q <= *nfree; ++q) addRow(rows(q));
  }

  int count = 0;
  for (int j = 1; j <= k; ++j) {
    bool isInterior = false;
    if (!chooseValue(linSum(j), recSum(j), flags.first(j) == 1, flags.second(j) == 1, bnd.first(j),
                     bnd.second(j), y.first(j), isInterior)) {
      *nprim = count;
      eaoprnt(kInfiniteValue, kInfiniteValueLength);
      *errorCode = kNumericalFailure;
      return 1;
    }
    if (isInterior) inner(++count) = j;
  }
  *nprim = count;
  for (int j = 1; j <= k; ++j) y.second(j) = 1.0 / y.first(j);
  return 0;
}

// Preconditioner of the dual ascent for the current free set, from the primal point: with every
// design variable interior (nprim = N) and at most Q free multipliers, the Cholesky factor L of
// H(k,l) = Σ_m v(j_m,F_k)·v(j_m,F_l)/w_{j_m} over the interior list (mode 2); otherwise, or when
// H has a zero diagonal entry or a non-positive pivot, the diagonal D_i = Σ_m v(j_m,i)²/w_{j_m},
// 1.0 where that is not positive (mode 1). Here v(j,i) = G(j,i)·Y(T(j,i), j) is the term of
// variable j in row i and w_j = x_j·2·A_j.
//
// in:      short approximation block (N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T,
//          r), Y (2K), nfree, freeList (nfree), A (K), B (not read), interior (nprim), nprim, Q
// out:     dirMode (1 or 2); D (M, free rows, mode 1); L (nfree·nfree within Q·Q, mode 2)
#include <cmath>
#include <cstddef>
#include <vector>

#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/ApproxRows.h"

using namespace zorozo::core;

namespace {

// The Lagrangian's curvature in x_j is 2·B_j/x_j³ = 2·A_j/x_j at its interior minimiser.
constexpr double kCurvatureFactor = 2.0;
constexpr double kUnitScale = 1.0;  // diagonal entry of a row no interior variable touches
// Free rows up to which the sums are formed in one pass over the interior list (their terms on
// the stack); above it one pass per sum.
constexpr int kOnePassRows = 64;

// w_j = x_j·2.0·A_j: x_j² times that curvature, matching v, which carries one factor x_j.
double weight(Pairs<const double> Y, Vec<const double> A, int j) {
  return Y.first(j) * kCurvatureFactor * A(j);
}

// Across the processes of a split design every sum over the interior list continues the running
// sums of the previous process (sumInOrder, Collective.h): the lower triangle of L from where
// the previous process ended (zeros on the first, and with one process), and handed on to the
// next once this process's terms are in.
void continueTriangle(Matrix<double> L, int nfree) {
  for (int l = 1; l <= nfree; ++l) {
    for (int k = l; k <= nfree; ++k) L(k, l) = 0.0;
  }
  if (eaopcol == nullptr) return;
  std::vector<double>& packed = dual::rowScratch().values;
  packed.assign(static_cast<std::size_t>(nfree) * (nfree + 1) / 2, 0.0);
  eaopcol->continueSums(packed.data(), static_cast<int>(packed.size()));
  const double* h = packed.data();
  for (int l = 1; l <= nfree; ++l) {
    for (int k = l; k <= nfree; ++k) L(k, l) = *h++;
  }
}
void handOnTriangle(Matrix<double> L, int nfree) {
  if (eaopcol == nullptr) return;
  std::vector<double>& packed = dual::rowScratch().values;
  double* h = packed.data();
  for (int l = 1; l <= nfree; ++l) {
    for (int k = l; k <= nfree; ++k) *h++ = L(k, l);
  }
  eaopcol->handOnSums(packed.data(), static_cast<int>(packed.size()));
  h = packed.data();
  for (int l = 1; l <= nfree; ++l) {
    for (int k = l; k <= nfree; ++k) L(k, l) = *h++;
  }
}

// H(k,l) into L, row by row, then its Cholesky factor in place. false when a diagonal entry of H
// or a pivot is not positive.
bool choleskyOfFreeSet(int nfree,
                       Vec<const int> freeSet,
                       int nprim,
                       Vec<const int> interior,
                       Matrix<const double> G,
                       Matrix<const int> T,
                       Pairs<const double> Y,
                       Vec<const double> A,
                       Matrix<double> L) {
  using zorozo::core::dual::rowTerm;
  if (nfree <= kOnePassRows) {
    // Every entry of the lower triangle in one pass over the interior list, each still summed
    // in list order from 0.
    double v[kOnePassRows + 1];
    continueTriangle(L, nfree);
    for (int m = 1; m <= nprim; ++m) {
      const int j = interior(m);
      const double w = weight(Y, A, j);
      for (int k = 1; k <= nfree; ++k) v[k] = rowTerm(G, T, Y, j, freeSet(k));
      for (int l = 1; l <= nfree; ++l) {
        double* column = L.column(l);
        for (int k = l; k <= nfree; ++k) column[k - 1] += v[k] * v[l] / w;
      }
    }
    handOnTriangle(L, nfree);
    for (int k = 1; k <= nfree; ++k) {
      if (L(k, k) <= 0.0) return false;
    }
  } else {
    // Row by row; across processes every row is summed before any is tested.
    continueTriangle(L, nfree);
    for (int k = 1; k <= nfree; ++k) {
      for (int l = 1; l <= k; ++l) {
        double h = L(k, l);
        for (int m = 1; m <= nprim; ++m) {
          const int j = interior(m);
          h += rowTerm(G, T, Y, j, freeSet(k)) * rowTerm(G, T, Y, j, freeSet(l)) / weight(Y, A, j);
        }
        L(k, l) = h;
      }
      if (eaopcol == nullptr && L(k, k) <= 0.0) return false;
    }
    handOnTriangle(L, nfree);
    for (int k = 1; k <= nfree; ++k) {
      if (L(k, k) <= 0.0) return false;
    }
  }
  for (int k = 1; k <= nfree; ++k) {
    for (int l = 1; l < k; ++l) {
      double s = L(k, l);
      for (int m = 1; m < l; ++m) s -= L(k, m) * L(l, m);
      L(k, l) = s / L(l, l);
    }
    double p = L(k, k);
    for (int m = 1; m < k; ++m) p -= L(k, m) * L(k, m);
    if (p <= 0.0) return false;
    L(k, k) = std::sqrt(p);
  }
  return true;
}

}  // namespace

extern "C" ZOROZO_API void eaoplpc(const int* N,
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
                                   const double* Y,
                                   const int* nfree,
                                   const int* freeList,
                                   const double* A,
                                   const double* B,
                                   const int* interior,
                                   const int* nprim,
                                   const int* Q,
                                   int* dirMode,
                                   double* D,
                                   double* L) {
  const auto y = pairs(Y);
  const auto coefG = matrix(G, *N + 1);
  const auto kindT = matrix(T, *N + 1);
  const auto sumA = vec(A);
  const auto freeSet = vec(freeList);
  const auto inner = vec(interior);

  // Every design variable interior: counted over the whole design when it is split.
  long long counts[2] = {*nprim, *N};
  if (eaopcol != nullptr) eaopcol->sumCounts(counts, 2);
  *dirMode = (counts[0] != counts[1]) ? 1 : (*nfree <= *Q ? 2 : 1);
  if (*dirMode == 2) {
    if (*nfree <= 0) return;
    if (choleskyOfFreeSet(*nfree, freeSet, *nprim, inner, coefG, kindT, y, sumA,
                          matrix(L, *nfree))) {
      return;
    }
    *dirMode = 1;  // the free-set matrix is not positive definite: fall back to the diagonal
  }

  const auto diag = vec(D);
  if (*nfree <= kOnePassRows) {
    // Every free row's sum in one pass over the interior list, each in list order from 0.
    double s[kOnePassRows + 1] = {};
    if (eaopcol != nullptr) eaopcol->continueSums(s + 1, *nfree);
    for (int m = 1; m <= *nprim; ++m) {
      const int j = inner(m);
      const double w = weight(y, sumA, j);
      for (int q = 1; q <= *nfree; ++q) {
        const double v = dual::rowTerm(coefG, kindT, y, j, freeSet(q));
        s[q] += v * v / w;
      }
    }
    if (eaopcol != nullptr) eaopcol->handOnSums(s + 1, *nfree);
    for (int q = 1; q <= *nfree; ++q) diag(freeSet(q)) = s[q] > 0.0 ? s[q] : kUnitScale;
    return;
  }
  // Across processes the sums start where the previous process ended and are handed on.
  std::vector<double>& start = dual::rowScratch().values;
  start.assign(static_cast<std::size_t>(*nfree), 0.0);
  if (eaopcol != nullptr) eaopcol->continueSums(start.data(), *nfree);
  for (int q = 1; q <= *nfree; ++q) {
    const int i = freeSet(q);
    double s = start[static_cast<std::size_t>(q - 1)];
    for (int m = 1; m <= *nprim; ++m) {
      const int j = inner(m);
      const double v = dual::rowTerm(coefG, kindT, y, j, i);
      s += v * v / weight(y, sumA, j);
    }
    start[static_cast<std::size_t>(q - 1)] = s;
  }
  if (eaopcol != nullptr) eaopcol->handOnSums(start.data(), *nfree);
  for (int q = 1; q <= *nfree; ++q) {
    const double s = start[static_cast<std::size_t>(q - 1)];
    diag(freeSet(q)) = s > 0.0 ? s : kUnitScale;
  }
}

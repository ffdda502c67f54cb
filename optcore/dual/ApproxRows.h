// Row values of the separable approximation at a primal point, shared by the dual evaluations,
// the one-dimensional search and the preconditioner of the inner minimiser.
#pragma once
#include "optcore/CoreRecords.h"

namespace zorozo::core::dual {

// Y(T(j,i), j): x_j for a linear term (kind 1), 1/x_j for a reciprocal one. A kind other than 1
// is read as reciprocal, as the primal solve files it into the reciprocal sum.
inline double termFactor(Pairs<const double> Y, int kind, int j) {
  return kind == 1 ? Y.first(j) : Y.second(j);
}

// v(j,i) = G(j,i)·Y(T(j,i), j): the term of primal variable j in row i at the point Y.
inline double rowTerm(
    Matrix<const double> G, Matrix<const int> T, Pairs<const double> Y, int j, int i) {
  return G(j, i) * termFactor(Y, T(j, i), j);
}

// c~_i = c_i - P·r_i + sum_{j=1..K} G(j,i)·Y(T(j,i), j), the approximate value of row i and the
// dual gradient component g_i. r is read only when the row is relaxed (P != 0).
inline double approxRow(int i,
                        int K,
                        int P,
                        Matrix<const double> G,
                        Vec<const double> c,
                        Matrix<const int> T,
                        Vec<const double> r,
                        Pairs<const double> Y) {
  double h = c(i);
  if (P != 0) h -= P * r(i);
  for (int j = 1; j <= K; ++j) h += rowTerm(G, T, Y, j, i);
  return h;
}

// The dual value at the primal point Y of the latest primal solve at lambda:
// f0 + sum_j (a_j·x_j + b_j/x_j) + sum lambda_i·c~_i over the rows nfree selects (every row with
// lambda_i != 0 for -1, the free list for nfree > 0, none for 0). onFreeRow(i, c~_i) sees each
// row of the free list as its value is formed, so a caller that also needs those row values
// (the slope of the line search) does not compute them a second time.
template <class OnFreeRow>
double dualValue(int N,
                 int M,
                 int P,
                 Pairs<const double> coef,
                 double f0,
                 Matrix<const double> G,
                 Vec<const double> c,
                 Matrix<const int> T,
                 Vec<const double> r,
                 Vec<const double> lambda,
                 int nfree,
                 Vec<const int> freeList,
                 Pairs<const double> Y,
                 OnFreeRow onFreeRow) {
  const int K = N + P;
  double value = f0;
  for (int j = 1; j <= K; ++j) value += coef.first(j) * Y.first(j) + coef.second(j) * Y.second(j);
  if (nfree == -1) {
    for (int i = 1; i <= M; ++i) {
      if (lambda(i) != 0.0) value += lambda(i) * approxRow(i, K, P, G, c, T, r, Y);
    }
  } else {
    for (int q = 1; q <= nfree; ++q) {
      const int i = freeList(q);
      const double row = approxRow(i, K, P, G, c, T, r, Y);
      onFreeRow(i, row);
      value += row * lambda(i);
    }
  }
  return value;
}

}  // namespace zorozo::core::dual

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

}  // namespace zorozo::core::dual

// Row values of the separable approximation at a primal point, shared by the dual evaluations,
// the one-dimensional search and the preconditioner of the inner minimiser.
#pragma once
#include <vector>

#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/TrialKernel.h"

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

// The rows and values of one evaluation, kept on the calling thread between evaluations.
struct RowScratch {
  std::vector<int> rows;
  std::vector<double> values;
};
inline RowScratch& rowScratch() {
  thread_local RowScratch s;
  return s;
}

// The rows whose multiplier terms enter an evaluation at lambda, in order: every row with
// lambda_i != 0 for nfree = -1, else the first nfree of the free list (none for 0).
inline void selectRows(
    int M, Vec<const double> lambda, int nfree, Vec<const int> freeList, std::vector<int>& rows) {
  rows.clear();
  if (nfree != -1) {
    for (int q = 1; q <= nfree; ++q) rows.push_back(freeList(q));
    return;
  }
  for (int i = 1; i <= M; ++i) {
    if (lambda(i) != 0.0) rows.push_back(i);
  }
}

// The primal solve of one evaluation: the K = N + P variables (N alone on a process that does
// not hold the relaxation variable, ownedVariables) at lambda over the selected rows,
// with A, B and Y as its outputs.
inline TrialBlock primalBlock(int N,
                              int P,
                              const int* boundFlags,
                              const double* bounds,
                              const double* objCoef,
                              const double* G,
                              const int* T,
                              const double* lambda,
                              const std::vector<int>& rows,
                              double* A,
                              double* B,
                              double* Y) {
  TrialBlock k;
  k.K = ownedVariables(N, P);
  k.ld = N + 1;
  k.flags = boundFlags;
  k.bounds = bounds;
  k.coef = objCoef;
  k.G = G;
  k.T = T;
  k.lambda = lambda;
  k.rows = rows.data();
  k.nrows = static_cast<int>(rows.size());
  k.A = A;
  k.B = B;
  k.Y = Y;
  return k;
}

// The message of a primal solve in which a variable's minimiser lies on a side without a bound:
// 23 characters, padded with blanks to the 40 that the print routine is given.
inline constexpr char kInfiniteValue[] = " >>> INFINITE VALUE <<<                 ";
inline constexpr int kInfiniteValueLength = 40;
static_assert(sizeof(kInfiniteValue) - 1 == kInfiniteValueLength);

// c~_i = c_i - P·r_i + sum_{j=1..K} G(j,i)·Y(T(j,i), j), the approximate value of row i and the
// dual gradient component g_i, for the n rows rows[q] (1-based) into values[q]; with
// `objective`, also returns f0 + sum_j (a_j·x_j + b_j/x_j) (else f0). r is read only when the
// row is relaxed (P != 0). The sums run in increasing j (TrialKernel.h).
inline double approxRows(int N,
                         int P,
                         const double* objCoef,
                         bool objective,
                         double f0,
                         const double* G,
                         Vec<const double> c,
                         const int* T,
                         Vec<const double> r,
                         const double* Y,
                         const int* rows,
                         int n,
                         double* values) {
  for (int q = 0; q < n; ++q) {
    double h = c(rows[q]);
    if (P != 0) h -= P * r(rows[q]);
    values[q] = h;
  }
  TrialBlock k;
  k.K = ownedVariables(N, P);
  k.ld = N + 1;
  k.coef = objCoef;
  k.G = G;
  k.T = T;
  k.Y = const_cast<double*>(Y);  // read only by these kernels
  return dualParts(k, objective, f0, rows, n, values);
}

// The dual value at the primal point Y of the latest primal solve at lambda:
// f0 + sum_j (a_j·x_j + b_j/x_j) + sum lambda_i·c~_i over the rows nfree selects (every row with
// lambda_i != 0 for -1, the free list for nfree > 0, none for 0). onFreeRow(i, c~_i) sees each
// row of the free list in list order, so that a caller that also needs those row values (the
// slope of the line search) does not compute them a second time.
template <class OnFreeRow>
double dualValue(int N,
                 int M,
                 int P,
                 const double* objCoef,
                 double f0,
                 const double* G,
                 Vec<const double> c,
                 const int* T,
                 Vec<const double> r,
                 Vec<const double> lambda,
                 int nfree,
                 Vec<const int> freeList,
                 const double* Y,
                 OnFreeRow onFreeRow) {
  RowScratch& s = rowScratch();
  selectRows(M, lambda, nfree, freeList, s.rows);
  const int n = static_cast<int>(s.rows.size());
  s.values.resize(s.rows.size());
  double value =
      approxRows(N, P, objCoef, true, f0, G, c, T, r, Y, s.rows.data(), n, s.values.data());
  for (int q = 0; q < n; ++q) {
    const int i = s.rows[q];
    const double row = s.values[q];
    if (nfree == -1) {
      value += lambda(i) * row;
    } else {
      onFreeRow(i, row);
      value += row * lambda(i);
    }
  }
  return value;
}

}  // namespace zorozo::core::dual

// eafaskd: finishes column j of the skyline factorisation A = U^T D U. The reduced entries of the
// column become entries of U (scaled by the inverse pivots of their rows), the pivot d_j is formed
// and tested, and when right-hand sides are given (count in integer option 25) row j of their
// forward reduction U^T y = b is carried out with the finished column.
//
// in:      j, skylinePointers (n + 1), intOptions 4, 25 (the count: the grouping of the sides
//          follows from it, whatever integer option 24 holds), realOptions 1, 25, ldb
// in/out:  factor (column j: u(r, j) above the diagonal, 1/d_j on it), inversePivots (entry j),
//          intOptions 16, 17, realOptions 16, rhs (ldb x count, row j of every side)
// returns  0 when the column is finished; 1 when the pivot is below real option 1 (kind 1 in
//          integer option 17) or the diagonal ratio a_jj / d_j exceeds real option 25 (kind 2)
#include <cmath>
#include <cstddef>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "skyline/SkylineKernels.h"

using zorozo::core::vec;
using zorozo::skyline::Profile;

extern "C" int eafaskd(const int* j,
                       const int* skylinePointers,
                       double* factor,
                       double* inversePivots,
                       int* intOptions,
                       double* realOptions,
                       double* rhs,
                       const int* ldb) {
  const int col = *j;
  const Profile sky{skylinePointers, factor};
  const auto io = vec(intOptions);
  const auto ro = vec(realOptions);
  double* diag = sky.column(col);
  const int m = sky.height(col) - 1;  // entries above the diagonal
  const int top = col - m;
  const double ajj = *diag;

  // u(r, j) := reduced(r, j) / d_r for r = j - 1 .. top;  d_j := a_jj - sum u(r, j) reduced(r, j)
  double d = ajj;
  if (m > 0) d -= zorozo::skyline::scaleReversed(diag + 1, inversePivots + (top - 1), m);

  if (ro(1) > d) {  // pivot refused (zero and negative pivots whenever real option 1 > 0)
    io(16) = col;
    io(17) = 1;
    ro(16) = d;
    *diag = d;
    return 1;
  }
  if (d == 0.0) d = 1.0;  // reachable only when real option 1 <= 0
  const double v = 1.0 / d;
  const double q = ajj * v;  // diagonal ratio a_jj / d_j
  if (q > std::fabs(ro(16))) {
    io(16) = col;
    ro(16) = q;
    if (io(4) != 0 && std::fabs(q) > ro(25)) {
      io(17) = 2;
      return 1;
    }
  }
  *diag = v;
  inversePivots[col - 1] = v;

  // Row j of the forward reduction: b(j, k) -= sum over r = top .. j - 1 of u(r, j) b(r, k).
  const int count = io(25);
  if (count <= 0 || m == 0) return 0;
  const std::ptrdiff_t ld = *ldb;
  zorozo::skyline::forEachRhsGroup(count, [&]<int K>(int first) {
    zorozo::skyline::forwardRow<K>(diag + 1, col, m, rhs, ld, first);
  });
  return 0;
}

// eafask: factorises in place a symmetric matrix held in skyline storage as A = U^T D U (U unit
// upper triangular, D diagonal), column by column in the active-column (Crout) order. The first
// (c mod 3) columns still to do are taken one at a time, the rest three at a time: the rows above
// a block of three are reduced for its three columns together, so that every earlier column is
// read once per block. Each column is finished by eafaskd, which also carries out the forward
// reduction of the right-hand sides, when some are given.
//
// in:      n, profileLength (tested for >= 0), skylinePointers (n + 1), ldb, count
//          intOptions 3 (columns already finished), 4 (diagonal-ratio test), realOptions 1, 2
// in/out:  factor (profile: the matrix on entry; u(r, j) and 1/d_j on success),
//          intOptions 16, 17, 18, 24, 25, realOptions 16, 25, rhs (ldb x count, forward-reduced)
// out:     inversePivots (n), errorCode (0, 1 refused pivot, -1 bad argument)
// returns  0 on success, 1 on failure
#include <algorithm>
#include <cmath>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "skyline/SkylineKernels.h"

using zorozo::core::vec;
using zorozo::skyline::Profile;

namespace {

// The dot-product kernels of the reductions: two-wide, or four-wide where the processor allows.
struct TwoWide {
  static double dot(const double* a, const double* b, int m) {
    return zorozo::skyline::dot(a, b, m);
  }
  static void dot3(const double* a,
                   const double* b0,
                   const double* b1,
                   const double* b2,
                   int m,
                   double& s0,
                   double& s1,
                   double& s2) {
    zorozo::skyline::dot3(a, b0, b1, b2, m, s0, s1, s2);
  }
};
struct FourWide {
  static double dot(const double* a, const double* b, int m) {
    return zorozo::skyline::dotWide(a, b, m);
  }
  static void dot3(const double* a,
                   const double* b0,
                   const double* b1,
                   const double* b2,
                   int m,
                   double& s0,
                   double& s1,
                   double& s2) {
    zorozo::skyline::dot3Wide(a, b0, b1, b2, m, s0, s1, s2);
  }
};

// reduced(r, c) := a(r, c) - sum over k = max(top_r, top_c) .. r - 1 of u(k, r) reduced(k, c):
// row r of column c (r < c) with the finished column r.
template <class Kernels>
void reduceRow(const Profile& sky, int r, int c) {
  const int topC = sky.top(c);
  if (topC >= r) return;  // the row is the column top, or lies above it
  double* colR = sky.column(r);
  double* colC = sky.column(c);
  const int len = r - std::max(sky.top(r), topC);
  colC[c - r] -= Kernels::dot(colR + 1, colC + (c - r) + 1, len);
}

// Reduces the rows first .. j - 1 of column j, in ascending order.
template <class Kernels>
void reduceColumn(const Profile& sky, int j, int first) {
  for (int r = first; r < j; ++r) reduceRow<Kernels>(sky, r, j);
}

// Reduces the rows above row j of the columns j, j + 1, j + 2. Rows at or below the lowest of the
// three column tops (the largest top row number) are shared by the three columns: each earlier
// column r is read once for the three dot products. Rows above it belong to some of the columns
// only and are reduced for each column alone.
template <class Kernels>
void reduceBlockAbove(const Profile& sky, int j) {
  const int tops[3] = {sky.top(j), sky.top(j + 1), sky.top(j + 2)};
  const int shared = std::max({tops[0], tops[1], tops[2]});
  const int last = std::min(shared, j) - 1;
  for (int b = 0; b < 3; ++b) {
    for (int r = tops[b] + 1; r <= last; ++r) reduceRow<Kernels>(sky, r, j + b);
  }
  double* col[3] = {sky.column(j), sky.column(j + 1), sky.column(j + 2)};
  for (int r = shared; r < j; ++r) {
    const double* colR = sky.column(r);
    const int topR = sky.top(r);
    const int lo = std::max(topR, shared);  // rows lo .. r - 1 are in all four columns
    const int len = r - lo;
    double* b[3];
    for (int c = 0; c < 3; ++c) b[c] = col[c] + (j + c - r) + 1;
    double s[3];
    Kernels::dot3(colR + 1, b[0], b[1], b[2], len, s[0], s[1], s[2]);
    for (int c = 0; c < 3; ++c) {
      // rows max(top_r, top_c) .. shared - 1: above the shared part, in column c and column r
      const int tailLo = std::max(topR, tops[c]);
      if (tailLo < lo) s[c] += Kernels::dot(colR + len + 1, b[c] + len, lo - tailLo);
      b[c][-1] -= s[c];
    }
  }
}

// Steps 5 to 7 of eafask: the single columns, then the blocks of three. Returns 0, or 1 when
// eafaskd refuses a pivot.
template <class Kernels>
int factorColumns(int order,
                  double* factor,
                  double* inversePivots,
                  const int* skylinePointers,
                  int* intOptions,
                  double* realOptions,
                  double* rhs,
                  const int* ldb) {
  const Profile sky{skylinePointers, factor};
  const auto io = vec(intOptions);
  const int done = io(3);
  auto finish = [&](int j) {
    return eafaskd(&j, skylinePointers, factor, inversePivots, intOptions, realOptions, rhs, ldb);
  };
  const int remaining = order - done;
  const int singles = io(18) != 0 ? remaining % 6 : remaining % 3;
  int j = done + 1;
  for (; j <= done + singles; ++j) {
    reduceColumn<Kernels>(sky, j, std::max(sky.top(j), io(18)) + 1);
    if (io(18) <= j) io(18) = 0;
    if (finish(j) == 1) return 1;
  }
  for (; j + 2 <= order; j += 3) {
    reduceBlockAbove<Kernels>(sky, j);
    io(18) = j + 2;
    if (finish(j) == 1) return 1;
    reduceRow<Kernels>(sky, j, j + 1);
    reduceRow<Kernels>(sky, j, j + 2);
    if (finish(j + 1) == 1) return 1;
    reduceRow<Kernels>(sky, j + 1, j + 2);
    if (finish(j + 2) == 1) return 1;
    io(18) = 0;
  }
  return 0;
}

}  // namespace

extern "C" int eafask(const int* n,
                      double* factor,
                      double* inversePivots,
                      const int* profileLength,
                      const int* skylinePointers,
                      int* intOptions,
                      double* realOptions,
                      const double* /*unused8*/,
                      const int* /*unused9*/,
                      double* rhs,
                      const int* ldb,
                      const int* count,
                      int* errorCode) {
  const int order = *n;
  const auto io = vec(intOptions);
  const auto ro = vec(realOptions);
  if (order < 0 || *profileLength < 0 || io(3) < 0 || io(3) > order) {
    *errorCode = -1;
    return 1;
  }
  if (io(4) == 1) {
    if (ro(2) == 0.0) {
      *errorCode = -1;
      return 1;
    }
    ro(25) = std::fabs(1.0 / ro(2));
  }
  *errorCode = 0;
  io(24) = *count % 4;
  io(25) = *count;
  ro(16) = 1.0;

  const Profile sky{skylinePointers, factor};
  const int done = io(3);
  // Finished columns hold 1/d_j on their diagonal (column done + 1 is copied too, and later
  // overwritten when it is finished).
  for (int k = 1; k <= std::min(done + 1, order); ++k) inversePivots[k - 1] = *sky.column(k);
  if (io(18) <= done) io(18) = 0;

  static const bool fourWide = zorozo::skyline::wideKernelsAvailable();
  const int refused = fourWide
                          ? factorColumns<FourWide>(order, factor, inversePivots, skylinePointers,
                                                    intOptions, realOptions, rhs, ldb)
                          : factorColumns<TwoWide>(order, factor, inversePivots, skylinePointers,
                                                   intOptions, realOptions, rhs, ldb);
  if (refused != 0) {
    *errorCode = 1;
    return 1;
  }
  return 0;
}

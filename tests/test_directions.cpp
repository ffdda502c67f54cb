// Preconditioned search directions of the inner minimiser: the preconditioner (eaoplpc), the
// Cholesky solve (eaoplcz), the restart (eaoplrs) and the conjugation (eaoplcj), with their
// traces.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "PrintRecorder.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

using printrec::calls;
using printrec::TraceLevel;
// Outputs are filled with this value before a call, so finding it afterwards shows that an entry
// was not written. It is exactly representable as a double, which makes the EXPECT_EQ checks
// against it reliable, and it lies far from the expected results in the tables.
constexpr double kSentinel = -777.0;
// The case tables below copy this vector while they are initialised. Within one translation unit
// that happens in order of definition, so it must stay above them.
const std::vector<double> kNone(3, kSentinel);  // three entries not read, or left untouched

// Inputs of the preconditioner: a primal point with its linear sums, the rows of G and T, the
// interior list and the free list. Only items read by eaoplpc are filled.
struct Preconditioner {
  // Variables j and rows i are numbered from 1 while the vectors are indexed from 0, hence the
  // many j - 1 and i - 1. Arrays over variables have N + 1 slots, the last one for the relaxation
  // variable.
  int N, M, P = 0;
  std::vector<int> flags, reserved, T;
  std::vector<double> bounds, coef, G, c, r, Y, A, B;
  std::vector<int> interior, freeList;
  int nfree = 0, nprim = 0, Q = 0, dirMode = -1;
  std::vector<double> D, L;

  // G starts at zero and T at 1, so a term that is not set adds nothing to H. L has room for M by
  // M entries, enough for a free set of all rows; a smaller set fills just the first nfree *
  // nfree.
  Preconditioner(int n, int m)
      : N(n),
        M(m),
        flags(2 * (n + 1), 0),
        reserved(n + 1, 0),
        T((n + 1) * m, 1),
        bounds(2 * (n + 1), 0.0),
        coef(2 * (n + 1), 0.0),
        G((n + 1) * m, 0.0),
        c(m, 0.0),
        r(m, 0.0),
        Y(2 * (n + 1), 0.0),
        A(n + 1, 0.0),
        B(n + 1, 0.0),
        interior(n + 1, 0),
        freeList(m, 0),
        D(m, kSentinel),
        L(m * m, kSentinel) {}

  // Stores x and its reciprocal as a pair, the layout in which a term kind of 1 or 2 selects the
  // factor. x must not be zero. Variables that are not given a value keep 0 and must therefore
  // stay out of the interior list.
  void setX(int j, double x) {
    Y[2 * (j - 1)] = x;
    Y[2 * (j - 1) + 1] = 1.0 / x;
  }
  // The storage is column-major with N + 1 entries per row i. With N = 3, term (2, 3) lands at
  // index 1 + 2 * 4 = 9.
  void setTerm(int j, int i, double value, int kind) {
    G[(j - 1) + (i - 1) * (N + 1)] = value;
    T[(j - 1) + (i - 1) * (N + 1)] = kind;
  }
  // The counts nfree, nprim and Q and both lists must be set before this call. The tests then read
  // dirMode, D and L, which start at -1 and at the sentinel.
  void run() {
    eaoplpc(&N, &M, &P, flags.data(), bounds.data(), coef.data(), reserved.data(), G.data(),
            c.data(), T.data(), r.data(), Y.data(), &nfree, freeList.data(), A.data(), B.data(),
            interior.data(), &nprim, &Q, &dirMode, D.data(), L.data());
  }
  // Reference: v(j,i) = G(j,i)·Y(T(j,i), j), w_j = 2·x_j·A_j, H(k,l) over the interior list.
  double v(int j, int i) const {
    const double x = Y[2 * (j - 1)];
    const int kind = T[(j - 1) + (i - 1) * (N + 1)];
    return G[(j - 1) + (i - 1) * (N + 1)] * (kind == 1 ? x : 1.0 / x);
  }
  // Sums over the interior list, dividing by w_j, so each listed variable needs a nonzero x and A.
  // For the shared three-row set-up with variables 1 to 3 interior, H(1,1) = 1.5²/2.1 +
  // 0.625²/1.92 + 0.6²/3.6, about 1.375.
  double h(int row1, int row2) const {
    double s = 0.0;
    for (int m = 0; m < nprim; ++m) {
      const int j = interior[m];
      s += v(j, row1) * v(j, row2) / (2.0 * Y[2 * (j - 1)] * A[j - 1]);
    }
    return s;
  }
  // k and l are positions in the free list, not row numbers, and the leading dimension is nfree
  // rather than M. Row numbers have to be looked up in the list before comparing with h.
  double factor(int k, int l) const { return L[(k - 1) + (l - 1) * nfree]; }
};

// Three design variables plus a relaxation variable, three rows with mixed term kinds.
Preconditioner makePreconditioner() {
  Preconditioner pc(3, 3);
  const double xs[] = {1.5, 0.8, 2.0, 1.25};
  const double as[] = {0.7, 1.2, 0.9, 1.1};
  for (int j = 1; j <= 4; ++j) {
    pc.setX(j, xs[j - 1]);
    pc.A[j - 1] = as[j - 1];
  }
  // Variable 2 has no term in row 3, and variable 4 has one in row 3 alone. The three rows are
  // still linearly independent over variables 1 to 3, so H is positive definite and the
  // factorisation can succeed even with all three rows free.
  pc.setTerm(1, 1, 1.0, 1);
  pc.setTerm(2, 1, 0.5, 2);
  pc.setTerm(3, 1, -0.3, 1);
  pc.setTerm(1, 2, 0.4, 2);
  pc.setTerm(2, 2, 2.0, 1);
  pc.setTerm(3, 2, 0.6, 2);
  pc.setTerm(1, 3, -1.2, 1);
  pc.setTerm(3, 3, 0.8, 1);
  pc.setTerm(4, 3, 0.5, 1);
  return pc;
}

struct ModeCase {
  const char* name;
  std::vector<int> interior;
  std::vector<int> freeList;
  int Q;
  int mode;
};

// Mode 2, the Cholesky factor, is expected when the interior list has exactly N entries and the
// free list has at most Q; otherwise mode 1, the diagonal. With N = 3, lists of 2 and of 4
// interior variables both give mode 1, and Q = 3 still admits three free rows.
const ModeCase kModeCases[] = {
    {"every design variable interior, free set within Q", {1, 2, 3}, {3, 1}, 2, 2},
    {"one design variable on a bound", {1, 3}, {3, 1}, 2, 1},
    {"relaxation variable interior too (N + 1 interior)", {1, 2, 3, 4}, {3, 1}, 2, 1},
    {"free set larger than Q", {1, 2, 3}, {3, 1, 2}, 2, 1},
    {"free set of exactly Q", {1, 2, 3}, {3, 1, 2}, 3, 2},
};

TEST(Preconditioner, ChoosesCholeskyOrDiagonal) {
  for (const ModeCase& tc : kModeCases) {
    SCOPED_TRACE(tc.name);
    Preconditioner pc = makePreconditioner();
    pc.nprim = static_cast<int>(tc.interior.size());
    // Copying into the front of the vectors keeps their full size; entries past nprim and nfree
    // stay 0, which is not a valid 1-based index.
    for (int m = 0; m < pc.nprim; ++m) pc.interior[m] = tc.interior[m];
    pc.nfree = static_cast<int>(tc.freeList.size());
    for (int q = 0; q < pc.nfree; ++q) pc.freeList[q] = tc.freeList[q];
    pc.Q = tc.Q;
    pc.run();
    // A fatal check, because the mode decides whether L or D holds results. A mismatch ends the
    // whole test, so later cases are not run.
    ASSERT_EQ(pc.dirMode, tc.mode);
    if (tc.mode == 2) {
      // L·Lᵀ = H on the free set, L lower with a positive diagonal, leading dimension nfree.
      for (int k = 1; k <= pc.nfree; ++k) {
        EXPECT_GT(pc.factor(k, k), 0.0);
        // Just the lower triangle is compared, since H is symmetric and the entries of L above the
        // diagonal are not part of the factor. For the list (3, 1), position (2, 1) is checked
        // against H(1,3).
        for (int l = 1; l <= k; ++l) {
          double s = 0.0;
          for (int m = 1; m <= l; ++m) s += pc.factor(k, m) * pc.factor(l, m);
          EXPECT_NEAR(s, pc.h(tc.freeList[k - 1], tc.freeList[l - 1]), 1e-13) << k << "," << l;
        }
      }
      for (double d : pc.D) EXPECT_EQ(d, kSentinel) << "D is not computed in mode 2";
    } else {
      for (int i = 1; i <= pc.M; ++i) {
        bool isFree = false;
        for (int f : tc.freeList) isFree = isFree || f == i;
        if (isFree) {
          // D is indexed by row number, unlike L, which follows list order. With the list (3, 1),
          // rows 1 and 3 get values and row 2 must keep the sentinel.
          EXPECT_NEAR(pc.D[i - 1], pc.h(i, i), 1e-14) << "row " << i;
        } else {
          EXPECT_EQ(pc.D[i - 1], kSentinel) << "row " << i;
        }
      }
    }
  }
}

TEST(Preconditioner, EmptyFreeSetComputesNothing) {
  // nfree keeps its default of 0. The mode starts at -1, so the expected 2 shows that it is set
  // even when there is nothing to factor.
  Preconditioner pc = makePreconditioner();
  pc.nprim = 3;
  pc.interior = {1, 2, 3, 0};
  pc.Q = 2;
  pc.run();
  EXPECT_EQ(pc.dirMode, 2);
  for (double v : pc.L) EXPECT_EQ(v, kSentinel);
  for (double v : pc.D) EXPECT_EQ(v, kSentinel);
}

// A zero diagonal entry of H, or a zero pivot, turns to the diagonal in the same call; a row that
// no interior variable touches gets D = 1.0.
TEST(Preconditioner, FallsBackToTheDiagonal) {
  {
    SCOPED_TRACE("zero diagonal entry: row 2 touches only variable 3, which is not interior");
    // Two interior variables for N = 2 and two free rows for Q = 2 meet the conditions for
    // Cholesky, so mode 1 can come just from the matrix itself. H(1,1) = 1.5²/6 + 2²/1 = 4.375 and
    // H(2,2) = 0.
    Preconditioner pc(2, 2);
    pc.setX(1, 1.5);
    pc.setX(2, 0.5);
    pc.A = {2.0, 1.0, 0.0};
    pc.setTerm(1, 1, 1.0, 1);
    pc.setTerm(2, 1, 1.0, 2);
    pc.setTerm(3, 2, 4.0, 1);
    pc.nprim = 2;
    pc.interior = {1, 2, 0};
    pc.nfree = 2;
    pc.freeList = {1, 2};
    pc.Q = 2;
    pc.run();
    EXPECT_EQ(pc.dirMode, 1);
    EXPECT_NEAR(pc.D[0], pc.h(1, 1), 1e-15);
    EXPECT_EQ(pc.D[1], 1.0);
  }
  {
    SCOPED_TRACE("zero pivot: two equal rows, H = [[4, 4], [4, 4]] exactly");
    // The first pivot gives 2 and the entry below it 4/2 = 2, so the second pivot is 4 - 2² = 0.
    // All these numbers are exact in binary, which is why D can be compared with EXPECT_EQ.
    Preconditioner pc(1, 2);
    pc.setX(1, 2.0);
    pc.A = {1.0, 0.0};
    pc.setTerm(1, 1, 2.0, 1);  // v = 4, w = 4: v²/w = 4
    pc.setTerm(1, 2, 2.0, 1);
    pc.nprim = 1;
    pc.interior = {1, 0};
    pc.nfree = 2;
    pc.freeList = {2, 1};
    pc.Q = 2;
    pc.run();
    EXPECT_EQ(pc.dirMode, 1);
    EXPECT_EQ(pc.D[0], 4.0);
    EXPECT_EQ(pc.D[1], 4.0);
  }
  {
    SCOPED_TRACE(
        "more free rows than one pass over the interior list forms: the last row untouched");
    constexpr int kRows = 70;
    Preconditioner pc(2, kRows);
    pc.setX(1, 1.5);
    pc.setX(2, 0.5);
    pc.A = {2.0, 1.0, 0.0};
    for (int i = 1; i < kRows; ++i) {
      pc.setTerm(1, i, 0.1 * i, 1);
      pc.setTerm(2, i, 1.0 / i, 2);
    }
    pc.setTerm(3, kRows, 4.0, 1);  // only the variable that is not interior
    pc.nprim = 2;
    pc.interior = {1, 2, 0};
    pc.nfree = kRows;
    // The list runs backwards, from row 70 to row 1, so list position and row number differ and
    // the row without interior terms comes first. Q = 2 is well below 70, so the size of the free
    // set alone already calls for the diagonal.
    for (int q = 0; q < kRows; ++q) pc.freeList[q] = kRows - q;
    pc.Q = 2;
    pc.run();
    EXPECT_EQ(pc.dirMode, 1);
    // The tolerance scales with the entry because the diagonal varies widely, from about 0.25 at
    // row 6 to about 17.9 at row 69.
    for (int i = 1; i < kRows; ++i) EXPECT_NEAR(pc.D[i - 1], pc.h(i, i), 1e-14 * pc.h(i, i)) << i;
    EXPECT_EQ(pc.D[kRows - 1], 1.0);
  }
}

// Random lower factors with a positive diagonal on a scattered index list; the solve of eaoplcz
// must reproduce z from b = L·Lᵀ·z, and leave the entries outside the list alone.
TEST(CholeskySolve, MatchesADenseProduct) {
  // The fixed seed repeats the same draws on each run with a given standard library. The
  // distributions are implementation-defined, so another library may produce other numbers; the
  // checks do not depend on particular values.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> offDiag(-1.0, 1.0), diag(0.5, 2.0), value(-3.0, 3.0);
  const int M = 7;
  const std::vector<std::vector<int>> lists = {
      {4}, {4, 1, 6}, {7, 2, 5, 1, 3}, {1, 2, 3, 4, 5, 6, 7}};
  for (const auto& list : lists) {
    const int n = static_cast<int>(list.size());
    SCOPED_TRACE(n);
    // Entries above the diagonal keep the sentinel, so a solve that used them would miss the
    // expected z by a wide margin. The diagonal is drawn from 0.5 to 2, which keeps the divisions
    // away from zero.
    std::vector<double> L(n * n, kSentinel);
    for (int k = 0; k < n; ++k) {
      for (int l = 0; l < k; ++l) L[k + l * n] = offDiag(rng);
      L[k + k * n] = diag(rng);
    }
    // b holds the sentinel outside the list for the same reason: such an entry must not enter the
    // solve.
    std::vector<double> zTrue(M, 0.0), b(M, kSentinel), z(M, kSentinel);
    for (int i : list) zTrue[i - 1] = value(rng);
    // b = L·(Lᵀ·z) in list coordinates.
    std::vector<double> t(n, 0.0);
    for (int k = 0; k < n; ++k) {
      // Row k of Lᵀ is column k of L, so the sum starts at the diagonal and reads L(l, k) for l >=
      // k. The second product below runs along row k of L up to the diagonal.
      for (int l = k; l < n; ++l) t[k] += L[l + k * n] * zTrue[list[l] - 1];
    }
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int l = 0; l <= k; ++l) s += L[k + l * n] * t[l];
      b[list[k] - 1] = s;
    }
    eaoplcz(&M, &n, list.data(), L.data(), b.data(), z.data());
    for (int i = 1; i <= M; ++i) {
      bool listed = false;
      for (int e : list) listed = listed || e == i;
      if (listed) {
        EXPECT_NEAR(z[i - 1], zTrue[i - 1], 1e-12) << "entry " << i;
      } else {
        EXPECT_EQ(z[i - 1], kSentinel) << "entry " << i;
      }
    }
  }
  // n < 1: nothing happens.
  const int zero = 0;
  const int one = 1;
  std::vector<double> z(1, kSentinel), b(1, 2.0), L(1, 1.0);
  eaoplcz(&one, &zero, &one, L.data(), b.data(), z.data());
  EXPECT_EQ(z[0], kSentinel);
}

// The factor from eaoplpc and the solve of eaoplcz together invert H on the free set.
TEST(CholeskySolve, InvertsThePreconditionerMatrix) {
  Preconditioner pc = makePreconditioner();
  pc.nprim = 3;
  pc.interior = {1, 2, 3, 0};
  pc.nfree = 3;
  // The factor follows the list order 2, 3, 1, while g and z are indexed by row. A mix-up of the
  // two orders would show as a wrong product H·z.
  pc.freeList = {2, 3, 1};
  pc.Q = 3;
  pc.run();
  ASSERT_EQ(pc.dirMode, 2);
  const std::vector<double> g = {0.3, -1.1, 0.7};
  std::vector<double> z(3, kSentinel);
  eaoplcz(&pc.M, &pc.nfree, pc.freeList.data(), pc.L.data(), g.data(), z.data());
  for (int i = 1; i <= 3; ++i) {
    double s = 0.0;
    // Summing over all three rows gives the complete product because the free set contains each of
    // them. With a smaller set the sum would have to run over the free rows.
    for (int l = 1; l <= 3; ++l) s += pc.h(i, l) * z[l - 1];
    EXPECT_NEAR(s, g[i - 1], 1e-12) << "row " << i;
  }
}

// Free set {3, 1} of M = 3; entry 2 is never touched.
struct RestartCase {
  const char* name;
  int mode;
  std::vector<double> d;  // expected
  std::vector<double> z;  // expected
};

const RestartCase kRestartCases[] = {
    {"mode 0: the gradient, z untouched", 0, {2.0, kSentinel, -3.0}, kNone},
    {"mode 1: g / D", 1, {0.5, kSentinel, -1.5}, {0.5, kSentinel, -1.5}},
    // L = [[2, 0], [1, 1]] on (3, 1): L·Lᵀ = [[4, 2], [2, 2]], (g3, g1) = (-3, 2) gives
    // (z3, z1) = (-2.5, 3.5).
    {"mode 2: the Cholesky solve", 2, {3.5, kSentinel, -2.5}, {3.5, kSentinel, -2.5}},
    {"any other mode: nothing", 4, kNone, kNone},
};

TEST(Restart, StartsANewCycle) {
  for (const RestartCase& tc : kRestartCases) {
    SCOPED_TRACE(tc.name);
    TraceLevel quiet(0);
    // Nonzero starting values separate assignment from counting: budget must become 2, which
    // matches nfree and not M, count must be cleared, and restarts must go up by one. This holds
    // for the unknown mode 4 as well.
    int budget = -5, count = 9, restarts = 3;
    const int M = 3, nfree = 2;
    const std::vector<int> freeList = {3, 1, 0};
    const std::vector<double> D = {4.0, kSentinel, 2.0};
    const std::vector<double> L = {2.0, 1.0, 0.0, 1.0};
    const std::vector<double> g = {2.0, kSentinel, -3.0};
    std::vector<double> d(3, kSentinel), z(3, kSentinel);
    eaoplrs(&budget, &count, &restarts, &tc.mode, &M, &nfree, freeList.data(), D.data(), L.data(),
            g.data(), d.data(), z.data());
    EXPECT_EQ(budget, 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(restarts, 4);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(d[i], tc.d[i], 1e-15) << "d " << i + 1;
      EXPECT_NEAR(z[i], tc.z[i], 1e-15) << "z " << i + 1;
    }
    EXPECT_TRUE(calls().empty()) << "no trace at level 0";
  }
}

TEST(Restart, TracesWhenTheLevelIsAboveZero) {
  TraceLevel on(1);
  int budget = 0, count = 0, restarts = 0;
  // The constant one doubles as the free list, whose single entry is row 1.
  const int mode = 0, M = 1, nfree = 1, one = 1;
  const double g = 1.0;
  double d = 0.0, z = 0.0, D = 1.0, L = 1.0;
  eaoplrs(&budget, &count, &restarts, &mode, &M, &nfree, &one, &D, &L, &g, &d, &z);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].routine, "eaoprnt");
  EXPECT_EQ(calls()[0].text, "<<< eaoplrs >>>    Restart");
  // The length is that of the text without a terminating null: 19 characters up to the end of the
  // blanks, plus 7 for the last word.
  EXPECT_EQ(calls()[0].length, 26);
}

// One conjugation on the free set {2, 1} of M = 3 (entry 3 never touched).
struct ConjugationCase {
  // Vectors are indexed by row number, not by list position. The result is 0 when the direction is
  // accepted and 1 when the caller must restart; dIn is what d holds before the call.
  const char* name;
  int mode;
  int nfree;
  std::vector<double> D, gOld, dOld, zOld, g, dIn;
  int result;
  std::vector<double> d;  // expected on return
  std::vector<double> z;  // expected on return
};

// L for mode 2: [[2, 0], [1, 1]] on the list (2, 1), so L·Lᵀ = [[4, 2], [2, 2]].
const std::vector<double> kFactor = {2.0, 1.0, 0.0, 1.0};
// Marks entry 3, which lies outside the free set, and in the one-row cases entry 1 too. As an
// input it would spoil the sums if it were read.
constexpr double S = kSentinel;

// In modes 0 to 2, d = β·dOld + z with β = −(z·g)/(zOld·gOld), where mode 0 uses g for z and gOld
// for zOld. The case at the floor has β = −4e20, harmless because dOld is 0. A refused denominator
// leaves d alone though z is already computed, whereas a refused slope leaves the new d in place.
// An empty free set makes the denominator 0 and is refused in the same way.
const ConjugationCase kConjugationCases[] = {
    // β = −(1² + 2²)/(1² + 2²) = −1.
    {"mode 0: negative factor on g",
     0,
     2,
     kNone,
     {1, 2, S},
     {1, 0.5, S},
     kNone,
     {2, 1, S},
     kNone,
     0,
     {1.0, 0.5, S},
     kNone},
    // z = g/D = (0.5, 0.5); β = −(0.5·1 + 0.5·2)/(1·2 + 1·2) = −0.375.
    {"mode 1: negative factor on z",
     1,
     2,
     {2, 4, S},
     {2, 2, S},
     {-2, 1, S},
     {1, 1, S},
     {1, 2, S},
     kNone,
     0,
     {1.25, 0.125, S},
     {0.5, 0.5, S}},
    // (g2, g1) = (6, 4): z = (1, 1); β = −(6 + 4)/1 = −10; d = (−10·0.1 + 1, −10·(−0.05) + 1).
    {"mode 2: negative factor on the Cholesky solve",
     2,
     2,
     kNone,
     {0, 1, S},
     {-0.05, 0.1, S},
     {0, 1, S},
     {4, 6, S},
     kNone,
     0,
     {1.5, 0.0, S},
     {1, 1, S}},
    // |den| = 1e-20 is not below the floor; just under it the caller must restart.
    {"den exactly 1e-20 is accepted",
     1,
     1,
     {S, 1, S},
     {S, 1, S},
     {S, 0, S},
     {S, 1e-20, S},
     {S, 2, S},
     kNone,
     0,
     {S, 2, S},
     {S, 2, S}},
    {"den below 1e-20 refuses, d untouched",
     1,
     1,
     {S, 1, S},
     {S, 1, S},
     {S, 0, S},
     {S, 0.99e-20, S},
     {S, 2, S},
     kNone,
     1,
     kNone,
     {S, 2, S}},
    // Mode 0, one free multiplier: β = −1, d = 1 − dOld, dᵀg = 1 − dOld.
    {"dᵀg = 0 is accepted",
     0,
     1,
     kNone,
     {S, 1, S},
     {S, 1, S},
     kNone,
     {S, 1, S},
     kNone,
     0,
     {S, 0, S},
     kNone},
    {"dᵀg < 0 is refused",
     0,
     1,
     kNone,
     {S, 1, S},
     {S, 2, S},
     kNone,
     {S, 1, S},
     kNone,
     1,
     {S, -1, S},
     kNone},
    {"empty free set, mode 0", 0, 0, kNone, kNone, kNone, kNone, kNone, kNone, 1, kNone, kNone},
    {"empty free set, mode 1", 1, 0, kNone, kNone, kNone, kNone, kNone, kNone, 1, kNone, kNone},
    {"empty free set, mode 2", 2, 0, kNone, kNone, kNone, kNone, kNone, kNone, 1, kNone, kNone},
    // Any other mode keeps d and only tests its slope.
    {"other mode, ascent",
     3,
     2,
     kNone,
     kNone,
     kNone,
     kNone,
     {1, 1, S},
     {-1, 2, S},
     0,
     {-1, 2, S},
     kNone},
    {"other mode, descent",
     3,
     2,
     kNone,
     kNone,
     kNone,
     kNone,
     {1, 1, S},
     {-2, 1, S},
     1,
     {-2, 1, S},
     kNone},
};

TEST(Conjugation, DirectionAndVerdict) {
  for (const ConjugationCase& tc : kConjugationCases) {
    SCOPED_TRACE(tc.name);
    TraceLevel quiet(0);
    int count = 4;
    const int M = 3;
    // Position 1 is row 2, matching the order in which kFactor was laid out. That factor has
    // leading dimension 2, so a mode 2 case with a nonempty free set needs nfree = 2.
    const std::vector<int> freeList = {2, 1, 0};
    // d is both input and output, so each case works on its own copy. In modes 0 to 2 it starts as
    // the sentinel, which is how an untouched d is recognised.
    std::vector<double> d = tc.dIn, z(3, kSentinel);
    const int result =
        eaoplcj(&count, &tc.mode, &M, &tc.nfree, freeList.data(), tc.D.data(), kFactor.data(),
                tc.gOld.data(), tc.dOld.data(), tc.zOld.data(), tc.g.data(), d.data(), z.data());
    EXPECT_EQ(result, tc.result);
    EXPECT_EQ(count, 5) << "counted also when refused";
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(d[i], tc.d[i], 1e-15) << "d " << i + 1;
      EXPECT_NEAR(z[i], tc.z[i], 1e-15) << "z " << i + 1;
    }
    EXPECT_TRUE(calls().empty());
  }
}

TEST(Conjugation, TracesEntryAndSlope) {
  const int M = 3, mode = 0, nfree = 2;
  const std::vector<int> freeList = {2, 1, 0};
  const std::vector<double> gOld = {1, 2, S}, dOld = {1, 0.5, S}, g = {2, 1, S};
  {
    TraceLevel on(1);
    int count = 0;
    std::vector<double> d(3, S), z(3, S);
    // D, L and zOld are null here, so mode 0 has to get by with the gradients and the old
    // direction. β is −5/5 = −1, as in the first table case.
    EXPECT_EQ(eaoplcj(&count, &mode, &M, &nfree, freeList.data(), nullptr, nullptr, gOld.data(),
                      dOld.data(), nullptr, g.data(), d.data(), z.data()),
              0);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].routine, "eaoprnt");
    EXPECT_EQ(calls()[0].text, "<<< eaoplcj >>>    Conjugaison");
    EXPECT_EQ(calls()[0].length, 30);
    EXPECT_EQ(calls()[1].routine, "eaoprntr");
    EXPECT_EQ(calls()[1].text, "<<< eaoplcj >>>    pscal=S2.G2=");
    EXPECT_EQ(calls()[1].length, 31);
    EXPECT_EQ(calls()[1].number, "2.5");  // d = (1.0, 0.5) on (1, 2): 1·2 + 0.5·1
  }
  {
    SCOPED_TRACE("a refused denominator ends before the slope trace");
    TraceLevel on(1);
    int count = 0;
    // A zero old gradient makes the denominator 0, below the 1e-20 floor, so the call returns 1
    // with the entry trace as its sole record.
    const std::vector<double> zeroOld = {0, 0, S};
    std::vector<double> d(3, S), z(3, S);
    EXPECT_EQ(eaoplcj(&count, &mode, &M, &nfree, freeList.data(), nullptr, nullptr, zeroOld.data(),
                      dOld.data(), nullptr, g.data(), d.data(), z.data()),
              1);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].text, "<<< eaoplcj >>>    Conjugaison");
  }
}

}  // namespace

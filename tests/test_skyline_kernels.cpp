// The skyline routines called directly: eafapsk (profile and scatter), eafask / eafaskd (U^T D U
// in three-column blocks, pivot and diagonal-ratio tests, forward reduction of right-hand sides)
// and eagadsk / eagarsk (the solves), against the plain column-by-column reference.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "tests/SkylineHarness.h"

using namespace skytest;

namespace {

// A matrix in skyline storage with the option arrays set as ZorOzoSkyLine::Factorize sets them.
struct Sky {
  int n = 0;
  int profile = 0;
  std::vector<int> p;
  std::vector<double> a, inv;
  int io[25] = {};
  double ro[25] = {};

  explicit Sky(const Csc& m) : n(m.n), p(m.n + 1) {
    const int profileMode = 1, scatterMode = 2;
    const int nnz = m.nnz();
    eafapsk(&profileMode, &n, &nnz, m.colptr.data(), m.rows.data(), m.values.data(), &profile,
            p.data(), nullptr);
    a.assign(profile, 0.0);
    eafapsk(&scatterMode, &n, &nnz, m.colptr.data(), m.rows.data(), m.values.data(), &profile,
            p.data(), a.data());
    inv.assign(n, 0.0);
    io[4 - 1] = 1;
    ro[1 - 1] = 1e-20;
    ro[2 - 1] = 1e-12;
  }
  int top(int j) const { return j - (p[j] - p[j - 1]) + 1; }
  double at(int r, int j) const { return a[p[j - 1] + (j - r)]; }
  int& opt(int slot) { return io[slot - 1]; }
  double& real(int slot) { return ro[slot - 1]; }

  int factor(double* rhs = nullptr, int count = 0, int* errorCode = nullptr) {
    int err = 0;
    const int notRead = 0;
    const int ldb = n;
    const int r = eafask(&n, a.data(), inv.data(), &profile, p.data(), io, ro, nullptr, &notRead,
                         rhs, &ldb, &count, &err);
    if (errorCode != nullptr) *errorCode = err;
    return r;
  }
};

// Every stored entry of the factor against the reference: u(r, j) above the diagonals, 1/d_j on
// them and in the inverse pivots, for columns 1 .. upTo.
void expectFactorMatches(const Sky& s, const DenseLdl& ref, int upTo, double tol = 1e-13) {
  for (int j = 1; j <= upTo; ++j) {
    EXPECT_NEAR(s.at(j, j), 1.0 / ref.d[j], tol * std::fabs(1.0 / ref.d[j])) << "column " << j;
    EXPECT_NEAR(s.inv[j - 1], 1.0 / ref.d[j], tol * std::fabs(1.0 / ref.d[j])) << "column " << j;
    for (int r = s.top(j); r < j; ++r) {
      EXPECT_NEAR(s.at(r, j), ref.U(r, j), tol * (1.0 + std::fabs(ref.U(r, j))))
          << "entry " << r << ", " << j;
    }
    for (int r = 1; r < s.top(j); ++r) EXPECT_EQ(ref.U(r, j), 0.0) << "outside the profile";
  }
}

TEST(Eafapsk, ProfileAndScatterKeepTheLaterValue) {
  // Column 3 has top 1 and a gap at row 2; column 4 gives row 3 twice.
  Csc m;
  m.n = 4;
  m.colptr = {0, 1, 3, 5, 8};
  m.rows = {1, 1, 2, 1, 3, 3, 4, 3};
  m.values = {10, 1, 20, 2, 30, 5, 40, 6};
  Sky s(m);
  EXPECT_EQ(s.p, (std::vector<int>{0, 1, 3, 6, 8}));
  EXPECT_EQ(s.profile, 8);
  // column 1: 10 | column 2: 20, 1 | column 3: 30, 0 (gap), 2 | column 4: 40, 6 (later value)
  EXPECT_EQ(s.a, (std::vector<double>{10, 20, 1, 30, 0, 2, 40, 6}));
  int other = 3, profile = -5;
  std::vector<int> p(5, -1);
  const int nnz = m.nnz();
  eafapsk(&other, &m.n, &nnz, m.colptr.data(), m.rows.data(), m.values.data(), &profile, p.data(),
          nullptr);
  EXPECT_EQ(profile, -5);  // any other mode does nothing
  EXPECT_EQ(p, std::vector<int>(5, -1));
}

// Orders below 2: the profile length is 1 whatever n is, p(1) = 0 and p(2) = 1 are written only
// where the pointer array (n + 1 entries) has them. The array here is guarded on both sides.
TEST(Eafapsk, OrdersBelowTwoGiveProfileOneAndWriteOnlyTheirPointers) {
  struct Case {
    int n;
    std::vector<int> pointers;  // the n + 1 entries after the call (none for n < 0)
  };
  const Case cases[] = {{1, {0, 1}}, {0, {0}}, {-1, {}}, {-3, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n));
    const int mode = 1, nnz = 1;
    const std::vector<int> colptr = {0, 1};
    const std::vector<int> rows = {1};
    const std::vector<double> values = {4.0};
    const int entries = c.n + 1 > 0 ? c.n + 1 : 0;
    std::vector<int> guarded(entries + 2, -7);  // guard, n + 1 pointers, guard
    int profile = -5;
    const int n = c.n;
    eafapsk(&mode, &n, &nnz, colptr.data(), rows.data(), values.data(), &profile,
            guarded.data() + 1, nullptr);
    EXPECT_EQ(profile, 1);
    EXPECT_EQ(guarded.front(), -7);
    EXPECT_EQ(guarded.back(), -7);
    EXPECT_EQ(std::vector<int>(guarded.begin() + 1, guarded.end() - 1), c.pointers);
  }
}

// The blocks of three against the plain column-by-column factorisation, for orders that start
// with 0, 1 or 2 single columns and profiles with gaps, including n = 4 (one single column, then
// one block) and n = 6 (two blocks), two blocks swept together or a block alone at the end, and
// short columns whose tops in the second block of two lie at or below the first block's rows.
TEST(Eafask, BlocksMatchThePlainColumnByColumnFactor) {
  struct Case {
    int n, maxHeight;
    double fill;
  };
  const Case cases[] = {{1, 1, 1.0},   {2, 2, 1.0},   {3, 3, 1.0},   {4, 4, 1.0},    {4, 3, 0.0},
                        {5, 5, 0.5},   {6, 6, 1.0},   {6, 4, 0.3},   {7, 7, 0.5},    {8, 3, 1.0},
                        {9, 9, 0.2},   {10, 6, 0.6},  {11, 11, 1.0}, {13, 5, 0.4},   {30, 30, 0.7},
                        {31, 12, 0.5}, {32, 32, 1.0}, {97, 40, 0.6}, {200, 80, 0.9}, {12, 2, 1.0},
                        {15, 4, 1.0},  {18, 5, 0.5},  {22, 7, 0.8}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    for (int repeat = 0; repeat < 3; ++repeat, ++seed) {
      SCOPED_TRACE("n " + std::to_string(c.n) + " seed " + std::to_string(seed));
      const Csc m = randomProfile(c.n, c.maxHeight, c.fill, seed);
      Sky s(m);
      const DenseLdl ref = denseLdl(toDense(m), m.n);
      ASSERT_TRUE(ref.ok);
      int err = -7;
      ASSERT_EQ(s.factor(nullptr, 0, &err), 0);
      EXPECT_EQ(err, 0);
      EXPECT_EQ(s.opt(18), 0);
      expectFactorMatches(s, ref, m.n);
    }
  }
}

// Row 9 of column 10, the first column of the second block of 7 .. 12, is the block's one shared
// row; the eight rows 1 .. 8 above it are column 10's own tail. Their products with column 9 are
// 1 (row 8), 2^-53 (rows 7 and 1) and 0: summed on their own, as the column by itself sums its
// rows, the two half ulps make one and the reduced entry -(1 + 2^-52) is exact; added one by one
// after the 1 of row 8 they would be lost. The pivot of row 9 is 5 - 3 = 2.
TEST(Eafask, ATailOfEightRowsIsSummedOnItsOwn) {
  const double half = std::ldexp(1.0, -53);
  Csc m;
  m.n = 12;
  m.colptr = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 18, 20};
  m.rows = {1, 2, 3, 4, 5, 6, 7, 8, 1, 7, 8, 9, 1, 7, 8, 10, 9, 11, 9, 12};
  m.values = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, half, half, 1, 16, 1, 16, 1, 16};
  Sky s(m);
  ASSERT_EQ(s.top(10), 1);
  ASSERT_EQ(s.factor(), 0);
  EXPECT_EQ(s.at(9, 9), 0.5);
  EXPECT_EQ(s.at(9, 10), -(1.0 + 2.0 * half) / 2.0);
}

TEST(Eafask, GapIsFilledByTheFactorisation) {
  // Column 4 has top 1 and gaps at rows 2 and 3, which the factorisation fills.
  Csc m;
  m.n = 4;
  m.colptr = {0, 1, 3, 5, 7};
  m.rows = {1, 1, 2, 2, 3, 1, 4};
  m.values = {4, 1, 4, 1, 4, 1, 4};
  Sky s(m);
  ASSERT_EQ(s.at(2, 4), 0.0);
  ASSERT_EQ(s.at(3, 4), 0.0);
  ASSERT_EQ(s.factor(), 0);
  const DenseLdl ref = denseLdl(toDense(m), m.n);
  EXPECT_NE(s.at(2, 4), 0.0);
  EXPECT_NE(s.at(3, 4), 0.0);
  expectFactorMatches(s, ref, 4);
}

TEST(Eafask, OrderOnePivotTests) {
  struct Case {
    double a11;
    int result, kind;
  };
  const Case cases[] = {{4.0, 0, 0}, {1e-20, 0, 0}, {1e-21, 1, 1}, {0.0, 1, 1}, {-3.0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a11);
    Sky s(diagonal({c.a11}));
    int err = 0;
    EXPECT_EQ(s.factor(nullptr, 0, &err), c.result);
    EXPECT_EQ(err, c.result);
    if (c.result == 0) {
      EXPECT_EQ(s.a[0], 1.0 / c.a11);  // a pivot equal to real option 1 is accepted
      EXPECT_EQ(s.inv[0], 1.0 / c.a11);
    } else {
      EXPECT_EQ(s.opt(17), c.kind);
      EXPECT_EQ(s.opt(16), 1);
      EXPECT_EQ(s.real(16), c.a11);
      EXPECT_EQ(s.a[0], c.a11);  // the refused pivot stays on the diagonal
    }
  }
}

TEST(Eafask, DiagonalMatrixKeepsOptionSixteen) {
  for (int onEntry : {0, 77}) {
    Sky s(diagonal({2.0, 8.0, 0.5, 3.0, 1.0}));
    s.opt(16) = onEntry;
    ASSERT_EQ(s.factor(), 0);
    EXPECT_EQ(s.opt(16), onEntry);
    EXPECT_EQ(s.real(16), 1.0);
    EXPECT_EQ(s.a, (std::vector<double>{0.5, 0.125, 2.0, 1.0 / 3.0, 1.0}));
  }
}

TEST(Eafask, RatioCaseIsKindTwoAtColumnTwo) {
  Csc m;
  m.n = 2;
  m.colptr = {0, 1, 3};
  m.rows = {1, 1, 2};
  m.values = {1.0, 1.0, 1.0 + 1e-13};
  Sky s(m);
  int err = 0;
  EXPECT_EQ(s.factor(nullptr, 0, &err), 1);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(s.opt(17), 2);
  EXPECT_EQ(s.opt(16), 2);
  EXPECT_NEAR(s.real(16), 1e13, 1e11);  // the ratio, about 1e13
  EXPECT_EQ(s.real(25), 1e12);
  EXPECT_EQ(s.at(2, 2), 1.0 + 1e-13);  // the diagonal keeps a_jj
  EXPECT_EQ(s.at(1, 2), 1.0);          // the column's entries are finished
}

TEST(Eafask, RatioEqualToTheLimitIsAccepted) {
  // [[1, 0.5], [0.5, 1]]: d_2 = 0.75 and the ratio a_22 / d_2 = 1 * (1 / 0.75).
  Csc m;
  m.n = 2;
  m.colptr = {0, 1, 3};
  m.rows = {1, 1, 2};
  m.values = {1.0, 0.5, 1.0};
  const double ratio = 1.0 * (1.0 / 0.75);
  for (const bool atLimit : {true, false}) {
    Sky s(m);
    s.opt(4) = 2;  // test on, real option 25 taken as given
    s.real(25) = atLimit ? ratio : std::nextafter(ratio, 0.0);
    EXPECT_EQ(s.factor(), atLimit ? 0 : 1);
    EXPECT_EQ(s.opt(16), 2);
    EXPECT_EQ(s.real(16), ratio);
    if (!atLimit) {
      EXPECT_EQ(s.opt(17), 2);
    }
  }
}

// Not positive definite: the first failing column in column order is refused with kind 1,
// wherever it falls (single column, first, second or third column of a block).
TEST(Eafask, FirstFailingColumnIsRefused) {
  for (int n : {7, 8, 9}) {
    for (int bad = 1; bad <= n; ++bad) {
      SCOPED_TRACE("n " + std::to_string(n) + " column " + std::to_string(bad));
      Csc m = randomProfile(n, n, 0.8, 500 + n * 10 + bad);
      // make column bad fail: its diagonal becomes small against its column
      for (int k = m.colptr[bad - 1]; k < m.colptr[bad]; ++k) {
        if (m.rows[k] == bad) m.values[k] = bad == 1 ? -1.0 : 1e-3;
      }
      const DenseLdl ref = denseLdl(toDense(m), m.n);
      if (ref.ok) continue;  // the random column was not enough to break it
      Sky s(m);
      int err = 0;
      EXPECT_EQ(s.factor(nullptr, 0, &err), 1);
      EXPECT_EQ(err, 1);
      const int j = ref.failedColumn;
      EXPECT_EQ(s.opt(16), j);
      EXPECT_EQ(s.opt(17), 1);
      EXPECT_NEAR(s.real(16), ref.d[j], 1e-12 * (1.0 + std::fabs(ref.d[j])));
      EXPECT_EQ(s.at(j, j), s.real(16));
      const int singles = n % 3;
      EXPECT_EQ(s.opt(18), j <= singles ? 0 : j + 2 - (j - singles - 1) % 3);
      expectFactorMatches(s, ref, j - 1);
      for (int r = s.top(j); r < j; ++r) {
        EXPECT_NEAR(s.at(r, j), ref.U(r, j), 1e-13 * (1.0 + std::fabs(ref.U(r, j))));
      }
    }
  }
}

// Two blocks of three are swept together: a pivot refused in the first of them leaves the second
// block's columns reduced by every row above the first block (as the factor of the matrix whose
// pivot is sound has them there) and their rows from the first block's column on as given.
TEST(Eafask, RefusalInTheFirstOfTwoBlocksLeavesTheNextBlockReducedAboveIt) {
  const Csc sound = fullTriangle(12, 970);  // blocks at 1, 4, 7, 10: swept as 1 + 4, 7 + 10
  const DenseLdl ref = denseLdl(toDense(sound), sound.n);
  ASSERT_TRUE(ref.ok);
  for (int bad : {7, 8, 9}) {
    SCOPED_TRACE(bad);
    Csc m = sound;
    m.values[m.colptr[bad] - 1] = -1.0;  // the diagonal, the last entry of its column
    Sky s(m);
    const Sky given(m);
    ASSERT_EQ(s.factor(), 1);
    EXPECT_EQ(s.opt(16), bad);
    EXPECT_EQ(s.opt(18), 9);
    for (int c = 10; c <= 12; ++c) {
      for (int r = 1; r < 7; ++r) {
        const double reduced = ref.U(r, c) * ref.d[r];
        EXPECT_NEAR(s.at(r, c), reduced, 1e-13 * (1.0 + std::fabs(reduced))) << r << ", " << c;
      }
      for (int r = 7; r <= c; ++r) EXPECT_EQ(s.at(r, c), given.at(r, c)) << r << ", " << c;
    }
  }
}

TEST(Eafask, BadArgumentsGiveMinusOne) {
  struct Case {
    const char* name;
    int n, profile, option3, option4;
    double real2;
  };
  const Case cases[] = {{"negative_order", -1, 1, 0, 1, 1e-12},
                        {"negative_profile", 3, -1, 0, 1, 1e-12},
                        {"option3_negative", 3, 6, -1, 1, 1e-12},
                        {"option3_above_n", 3, 6, 4, 1, 1e-12},
                        {"ratio_limit_zero", 3, 6, 0, 1, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sky s(band(3, 2, 3));
    const std::vector<double> before = s.a;
    s.opt(3) = c.option3;
    s.opt(4) = c.option4;
    s.real(2) = c.real2;
    int err = 0, count = 0;
    const int notRead = 0;
    const int ldb = 3;
    EXPECT_EQ(eafask(&c.n, s.a.data(), s.inv.data(), &c.profile, s.p.data(), s.io, s.ro, nullptr,
                     &notRead, nullptr, &ldb, &count, &err),
              1);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(s.a, before);
  }
}

// Right-hand sides given to eafask are forward-reduced (U^T y = b) while the factorisation runs,
// for counts 1 to 9 (groups of count mod 4, then four); a negative count reduces nothing.
TEST(Eafask, RightHandSidesAreForwardReduced) {
  const Csc m = randomProfile(23, 12, 0.6, 900);
  const DenseLdl ref = denseLdl(toDense(m), m.n);
  ASSERT_TRUE(ref.ok);
  for (int count = -2; count <= 9; ++count) {
    SCOPED_TRACE(count);
    const int sides = std::max(count, 0);
    const Problem p = knownSolutions(m, std::max(sides, 2), 901);
    std::vector<double> block;
    for (int k = 0; k < std::max(sides, 2); ++k)
      block.insert(block.end(), p.b[k].begin(), p.b[k].end());
    const std::vector<double> original = block;
    Sky s(m);
    ASSERT_EQ(s.factor(block.data(), count), 0);
    EXPECT_EQ(s.opt(25), count);
    EXPECT_EQ(s.opt(24), count % 4);
    if (count <= 0) {
      EXPECT_EQ(block, original);
      continue;
    }
    for (int k = 0; k < sides; ++k) {
      std::vector<double> y = p.b[k];
      for (int j = 1; j <= m.n; ++j) {
        for (int r = 1; r < j; ++r) y[j - 1] -= ref.U(r, j) * y[r - 1];
      }
      for (int i = 0; i < m.n; ++i) {
        EXPECT_NEAR(block[k * m.n + i], y[i], 1e-12 * (1.0 + std::fabs(y[i]))) << "side " << k;
      }
    }
  }
}

// eafaskd called on its own takes the grouping of the sides from the count in integer option 25,
// whatever integer option 24 holds: each of five sides gets row 2 of its forward reduction, and
// the three sides past the count, in the same block, are not touched.
TEST(Eafaskd, GroupsTheSidesByTheCountAlone) {
  // [[4, 2], [2, 5]]: column 2 needs no reduction before it is finished; u(1, 2) = 2 / 4.
  Csc m;
  m.n = 2;
  m.colptr = {0, 1, 3};
  m.rows = {1, 1, 2};
  m.values = {4.0, 2.0, 5.0};
  constexpr int kCount = 5, kBlockSides = 8;
  for (int remainder : {1, 2, 3, -2, 7}) {
    SCOPED_TRACE(remainder);
    Sky s(m);
    s.opt(25) = kCount;
    s.opt(24) = remainder;
    s.real(16) = 1.0;
    s.real(25) = 1e12;
    std::vector<double> block;
    for (int k = 1; k <= kBlockSides; ++k) block.insert(block.end(), {1.0 * k, 10.0 * k});
    const int ldb = 2;
    for (int j = 1; j <= 2; ++j) {
      ASSERT_EQ(eafaskd(&j, s.p.data(), s.a.data(), s.inv.data(), s.io, s.ro, block.data(), &ldb),
                0);
    }
    for (int k = 1; k <= kBlockSides; ++k) {
      EXPECT_EQ(block[2 * k - 2], 1.0 * k) << "side " << k;
      // 10 k - (2 / 4) k within the count, 10 k past it
      EXPECT_EQ(block[2 * k - 1], k <= kCount ? 9.5 * k : 10.0 * k) << "side " << k;
    }
  }
}

// eagadsk then eagarsk solve every side, whatever the grouping: each side's result is the same
// for every count, and agrees with the dense reference.
TEST(EagadskEagarsk, CountsOneToNineSolveEverySide) {
  const Csc m = randomProfile(61, 20, 0.5, 950);
  Sky s(m);
  ASSERT_EQ(s.factor(), 0);
  const DenseLdl ref = denseLdl(toDense(m), m.n);
  const Problem p = knownSolutions(m, 9, 951);
  std::vector<std::vector<double>> alone;
  for (int count = 1; count <= 9; ++count) {
    SCOPED_TRACE(count);
    std::vector<double> block;
    for (int k = 0; k < count; ++k) block.insert(block.end(), p.b[k].begin(), p.b[k].end());
    eagadsk(&s.n, &s.profile, s.p.data(), s.a.data(), s.inv.data(), &count, block.data());
    eagarsk(&s.n, &s.profile, s.p.data(), s.a.data(), &count, block.data());
    for (int k = 0; k < count; ++k) {
      const std::vector<double> x(block.begin() + k * m.n, block.begin() + (k + 1) * m.n);
      if (count == 1 || k >= static_cast<int>(alone.size())) {
        // the first time side k is solved: against the reference, then kept
        const std::vector<double> expected = denseSolve(ref, p.b[k]);
        EXPECT_LT(distance(x, expected) / norm(expected), 1e-13);
        EXPECT_LT(distance(x, p.x[k]) / norm(p.x[k]), 1e-12);
        alone.push_back(x);
      } else {
        EXPECT_EQ(x, alone[k]) << "side " << k;
      }
    }
  }
  for (int count : {0, -3}) {  // nothing changes
    std::vector<double> b = p.b[0];
    eagadsk(&s.n, &s.profile, s.p.data(), s.a.data(), s.inv.data(), &count, b.data());
    eagarsk(&s.n, &s.profile, s.p.data(), s.a.data(), &count, b.data());
    EXPECT_EQ(b, p.b[0]);
  }
}

// The edges of the argument checks are accepted: an empty matrix (order 0, profile 0) has
// nothing to factorise.
TEST(Eafask, EmptyMatrixIsAccepted) {
  const int n = 0, profile = 0, notRead = 0, ldb = 1;
  int p[1] = {0}, io[25] = {}, count = 0, err = -7;
  double ro[25] = {}, a[1] = {5.0}, inv[1] = {5.0};
  ro[0] = 1e-20;
  EXPECT_EQ(eafask(&n, a, inv, &profile, p, io, ro, nullptr, &notRead, nullptr, &ldb, &count, &err),
            0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(a[0], 5.0);
}

// A factorisation resumed after its first s columns (integer option 3 = s) ends with the factor
// of a factorisation done in one call.
TEST(Eafask, ResumedFactorisationMatchesOneCall) {
  const Csc m = randomProfile(20, 9, 0.7, 960);
  Sky whole(m);
  ASSERT_EQ(whole.factor(), 0);
  // Every column already finished (integer option 3 = n): nothing to do, and nothing is read
  // past the last column.
  Sky finished = whole;
  finished.opt(3) = m.n;
  ASSERT_EQ(finished.factor(), 0);
  EXPECT_EQ(finished.a, whole.a);
  EXPECT_EQ(finished.inv, whole.inv);
  for (int s = 1; s < m.n; ++s) {
    SCOPED_TRACE(s);
    Sky part(m);
    int err = 0, count = 0;
    const int notRead = 0;
    const int lead = s;  // the leading s columns are a skyline of their own
    ASSERT_EQ(eafask(&lead, part.a.data(), part.inv.data(), &part.p[s], part.p.data(), part.io,
                     part.ro, nullptr, &notRead, nullptr, &lead, &count, &err),
              0);
    part.opt(3) = s;
    // A block mark at or below the finished columns belongs to an earlier call: it is cleared,
    // and column s + 1 is reduced by every row above it.
    part.opt(18) = s;
    ASSERT_EQ(part.factor(), 0);
    for (std::size_t k = 0; k < whole.a.size(); ++k) {
      EXPECT_NEAR(part.a[k], whole.a[k], 1e-13 * (1.0 + std::fabs(whole.a[k])));
    }
  }
}

// A block mark above the finished columns (here 2, with none finished) spares the single columns
// the rows up to it, and is cleared once a column reaches it. On a full triangle the rows it
// spares are the column tops, which need no reduction: the factor is the one of a new
// factorisation, bit for bit, and column 3 onwards is reduced by every row again.
TEST(Eafask, BlockMarkIsClearedAtItsColumn) {
  const Csc m = fullTriangle(4, 961);
  Sky fresh(m);
  ASSERT_EQ(fresh.factor(), 0);
  Sky marked(m);
  marked.opt(18) = 2;
  ASSERT_EQ(marked.factor(), 0);
  EXPECT_EQ(marked.opt(18), 0);
  EXPECT_EQ(marked.a, fresh.a);
  EXPECT_EQ(marked.inv, fresh.inv);
}

}  // namespace

// ZorOzoSkyLine through its public operations: the choice of path, accuracy on every path with one
// and many right-hand sides, argument errors that leave a previous factor usable, refused
// factorisations, a second Factorize on another path, assignment, and the solve rules.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/SkylineHarness.h"

using namespace skytest;

namespace {

// ---- paths and accuracy -------------------------------------------------------------------------

struct PathCase {
  const char* name;
  std::function<Csc()> build;
  Path path;
  double residualBound;
};

Csc indefiniteTridiagonal(int n, int negativeFrom) {
  // 2 on the diagonal, -1 beside it, and a diagonal of -1 from column negativeFrom on.
  Csc a;
  a.n = n;
  a.colptr.assign(1, 0);
  for (int j = 1; j <= n; ++j) {
    if (j > 1) {
      a.rows.push_back(j - 1);
      a.values.push_back(-1.0);
    }
    a.rows.push_back(j);
    a.values.push_back(j >= negativeFrom ? -1.0 : 2.0);
    a.colptr.push_back(a.nnz());
  }
  return a;
}

const PathCase kPathCases[] = {
    {"n1_full_dense", [] { return diagonal({4.0}); }, Path::Dense, 1e-15},
    {"n2_full_dense", [] { return fullTriangle(2, 1); }, Path::Dense, 1e-14},
    {"n2_diagonal_skyline",
     [] {
       return diagonal({2.0, 5.0});
     },
     Path::Skyline, 1e-15},
    {"full_200_dense", [] { return fullTriangle(200, 2); }, Path::Dense, 1e-12},
    {"band_200_skyline", [] { return band(200, 17, 3); }, Path::Skyline, 1e-12},
    {"gaps_301_skyline", [] { return randomProfile(301, 60, 0.3, 4); }, Path::Skyline, 1e-12},
    {"shuffled_rows_skyline", [] { return shuffledRows(randomProfile(250, 40, 0.5, 5), 6); },
     Path::Skyline, 1e-12},
    {"plane_grid_30x30_skyline", [] { return zorozo::tools::gridStiffness(30, 30); }, Path::Skyline,
     1e-12},
    {"order_3000_band_skyline", [] { return band(3000, 12, 7); }, Path::Skyline, 1e-12},
    {"order_3001_band_sparse", [] { return band(3001, 12, 8); }, Path::Sparse, 1e-12},
    {"order_3001_full_dense", [] { return fullTriangle(3001, 9); }, Path::Dense, 1e-12},
    // A full triangle is placed by row number, not by position.
    {"shuffled_rows_dense", [] { return shuffledRows(fullTriangle(120, 12), 13); }, Path::Dense,
     1e-12},
    {"shuffled_rows_sparse", [] { return shuffledRows(randomProfile(3500, 30, 0.4, 10), 11); },
     Path::Sparse, 1e-12},
    {"plane_grid_60x60_sparse", [] { return zorozo::tools::gridStiffness(60, 60); }, Path::Sparse,
     1e-12},
    {"solid_grid_12x12x22_sparse", [] { return zorozo::tools::gridStiffness(12, 12, 22); },
     Path::Sparse, 1e-12},
    {"order_65536_diagonal_sparse", [] { return diagonal(std::vector<double>(65536, 3.0)); },
     Path::Sparse, 1e-15},
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class SkylinePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(SkylinePaths, TakesThePathAndSolvesWithOneAndManySides) {
  Csc a = GetParam().build();
  const Csc original = a;
  ZorOzoSkyLine s;
  ASSERT_EQ(factorize(s, a), 0);
  EXPECT_EQ(ZorOzoSkyLineProbe::path(s), GetParam().path);
  EXPECT_EQ(a.colptr, original.colptr);  // the caller's arrays are only read
  EXPECT_EQ(a.rows, original.rows);
  EXPECT_EQ(a.values, original.values);
  expectSolves(s, a, 5, GetParam().residualBound);  // one side alone, then four
}

INSTANTIATE_TEST_SUITE_P(Table,
                         SkylinePaths,
                         ::testing::ValuesIn(kPathCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The same matrix through the dense and the skyline path: a full count of entries in which
// column 10 gives row 3 twice (the later value holds) and leaves row 2 out (0) goes to the dense
// path, the same entries without the doubled one to the skyline path; the solutions agree.
TEST(SkylinePaths, AFullTriangleIsReadByRowNumberLikeAProfile) {
  const Csc a = fullTriangle(40, 14);
  const int k = a.colptr[9];  // column 10, rows 1 .. 10 from position k
  Csc twice = a;
  twice.rows[k + 1] = 3;
  twice.values[k + 1] = 1e3;  // overwritten by the later (3, 10)
  Csc without = a;
  without.rows.erase(without.rows.begin() + k + 1);
  without.values.erase(without.values.begin() + k + 1);
  for (int j = 10; j <= a.n; ++j) without.colptr[j] -= 1;

  ZorOzoSkyLine dense, skyline;
  ASSERT_EQ(factorize(dense, twice), 0);
  ASSERT_EQ(factorize(skyline, without), 0);
  ASSERT_EQ(ZorOzoSkyLineProbe::path(dense), Path::Dense);
  ASSERT_EQ(ZorOzoSkyLineProbe::path(skyline), Path::Skyline);
  std::vector<double> x(a.n), y(a.n);
  for (int i = 0; i < a.n; ++i) x[i] = y[i] = std::sin(i + 1.0);
  double* px = x.data();
  double* py = y.data();
  ASSERT_EQ(dense.Solve(a.n, px), 0);
  ASSERT_EQ(skyline.Solve(a.n, py), 0);
  EXPECT_LT(distance(x, y) / norm(y), 1e-12);
  expectSolves(skyline, without, 2);
}

// Entry 0 of the column pointers is not read: whatever it holds, every path gives the solution it
// gives with 0 there, bit for bit.
TEST(SkylinePaths, TheFirstColumnPointerIsNotRead) {
  const Csc bases[] = {fullTriangle(12, 15), band(60, 5, 16), band(3001, 3, 17)};
  for (const Csc& base : bases) {
    SCOPED_TRACE(base.n);
    std::vector<double> expected(base.n, 1.0);
    ZorOzoSkyLine reference;
    Csc a = base;
    ASSERT_EQ(factorize(reference, a), 0);
    double* pe = expected.data();
    ASSERT_EQ(reference.Solve(base.n, pe), 0);
    for (int first : {-3, 7, INT_MIN}) {
      Csc b = base;
      b.colptr[0] = first;
      ZorOzoSkyLine s;
      ASSERT_EQ(factorize(s, b), 0) << first;
      std::vector<double> x(base.n, 1.0);
      double* px = x.data();
      ASSERT_EQ(s.Solve(base.n, px), 0);
      EXPECT_EQ(x, expected) << first;
    }
  }
}

TEST(SkylinePaths, DiagonalMatrixIsOnlyScaled) {
  Csc a = diagonal({2.0, 5.0, 0.25, 7.0});
  ZorOzoSkyLine s;
  ASSERT_EQ(factorize(s, a), 0);
  ASSERT_EQ(ZorOzoSkyLineProbe::path(s), Path::Skyline);
  std::vector<double> x = {1.0, 3.0, -2.0, 0.5};
  const std::vector<double> b = x;
  double* px = x.data();
  ASSERT_EQ(s.Solve(4, px), 0);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(x[i], b[i] / a.values[i]);
  EXPECT_EQ(ZorOzoSkyLineProbe::intOption(s, 16), 0);  // no diagonal ratio above 1.0
  EXPECT_EQ(ZorOzoSkyLineProbe::realOption(s, 16), 1.0);
}

TEST(SkylinePaths, ProfileLengthCountsTheSkyline) {
  // Column tops 1, 1, 2, 4: heights 1, 2, 2, 1.
  Csc a;
  a.n = 4;
  a.colptr = {0, 1, 3, 5, 6};
  a.rows = {1, 1, 2, 2, 3, 4};
  a.values = {4, 1, 4, 1, 4, 4};
  ZorOzoSkyLine s;
  ASSERT_EQ(factorize(s, a), 0);
  EXPECT_EQ(ZorOzoSkyLineProbe::profileLength(s), 1 + 2 + 2 + 1);
  expectSolves(s, a, 2);
}

// ---- argument errors ----------------------------------------------------------------------------

struct BadInput {
  const char* name;
  void (*mutate)(Csc&);                         // the fault in the arrays, if any
  int (*call)(ZorOzoSkyLine&, Csc&) = nullptr;  // a faulty call; plain Factorize when null
};

void unchanged(Csc&) {}

const BadInput kBadInputs[] = {
    {"order_0", unchanged,
     [](ZorOzoSkyLine& s, Csc& a) {
       return s.Factorize(0, a.nnz(), a.colptr.data(), a.rows.data(), a.values.data());
     }},
    {"nnz_0", unchanged,
     [](ZorOzoSkyLine& s, Csc& a) {
       return s.Factorize(a.n, 0, a.colptr.data(), a.rows.data(), a.values.data());
     }},
    {"null_pointers", unchanged,
     [](ZorOzoSkyLine& s, Csc& a) {
       return s.Factorize(a.n, a.nnz(), nullptr, a.rows.data(), a.values.data());
     }},
    {"null_rows", unchanged,
     [](ZorOzoSkyLine& s, Csc& a) {
       return s.Factorize(a.n, a.nnz(), a.colptr.data(), nullptr, a.values.data());
     }},
    {"null_values", unchanged,
     [](ZorOzoSkyLine& s, Csc& a) {
       return s.Factorize(a.n, a.nnz(), a.colptr.data(), a.rows.data(), nullptr);
     }},
    // An order near 2^31 with short arrays: refused before its n + 1 pointers are read or
    // n (n + 1) / 2 is formed (more columns than entries leaves a column empty).
    {"order_2147483647", unchanged,
     [](ZorOzoSkyLine& s, Csc& a) {
       return s.Factorize(INT_MAX, a.nnz(), a.colptr.data(), a.rows.data(), a.values.data());
     }},
    {"order_above_nnz", unchanged,
     [](ZorOzoSkyLine& s, Csc& a) {
       return s.Factorize(a.nnz() + 1, a.nnz(), a.colptr.data(), a.rows.data(), a.values.data());
     }},
    {"nnz_below_last_pointer", unchanged,
     [](ZorOzoSkyLine& s, Csc& a) {
       return s.Factorize(a.n, a.nnz() - 1, a.colptr.data(), a.rows.data(), a.values.data());
     }},
    {"decreasing_pointers", [](Csc& a) { std::swap(a.colptr[3], a.colptr[4]); }},
    {"last_pointer_not_nnz", [](Csc& a) { a.colptr[a.n] -= 1; }},
    {"empty_column", [](Csc& a) { a.colptr[2] = a.colptr[1]; }},
    {"row_0", [](Csc& a) { a.rows[a.colptr[4]] = 0; }},
    {"row_below_diagonal", [](Csc& a) { a.rows[a.colptr[5] - 1] = 6; }},  // in column 5
    {"first_entry_not_top",
     [](Csc& a) {
       const int k = a.colptr[4];  // column 5: its first two entries swapped
       std::swap(a.rows[k], a.rows[k + 1]);
       std::swap(a.values[k], a.values[k + 1]);
     }},
    {"nan_value", [](Csc& a) { a.values[a.nnz() / 2] = std::nan(""); }},
    {"infinite_value", [](Csc& a) { a.values[1] = -std::numeric_limits<double>::infinity(); }},
};

bool sameArrays(const Csc& a, const Csc& b) {
  return a.colptr == b.colptr && a.rows == b.rows && a.values.size() == b.values.size() &&
         std::memcmp(a.values.data(), b.values.data(), sizeof(double) * a.values.size()) == 0;
}

// Every bad input gives 3 on every path, changes nothing in the caller's arrays, and leaves the
// previous factor usable on its path.
TEST(SkylineArguments, CodeThreeLeavesThePreviousFactorUsable) {
  struct Base {
    const char* name;
    Csc a;
    Path path;
  };
  const Base bases[] = {{"skyline", band(40, 6, 21), Path::Skyline},
                        {"sparse", band(3001, 6, 22), Path::Sparse},
                        {"dense", fullTriangle(30, 24), Path::Dense}};
  for (const Base& base : bases) {
    ZorOzoSkyLine s;
    Csc good = base.a;
    ASSERT_EQ(factorize(s, good), 0);
    for (const BadInput& bad : kBadInputs) {
      SCOPED_TRACE(std::string(base.name) + " / " + bad.name);
      Csc faulty = base.a;
      bad.mutate(faulty);
      const Csc before = faulty;
      EXPECT_EQ(bad.call != nullptr ? bad.call(s, faulty) : factorize(s, faulty), 3);
      EXPECT_TRUE(sameArrays(faulty, before));
      EXPECT_EQ(ZorOzoSkyLineProbe::path(s), base.path);
      expectSolves(s, base.a, 2);
    }
  }
}

TEST(SkylineArguments, NonFiniteValueRefusedOnTheDensePath) {
  Csc a = fullTriangle(12, 23);
  ZorOzoSkyLine s;
  ASSERT_EQ(factorize(s, a), 0);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    Csc b = a;
    b.values[5] = bad;
    EXPECT_EQ(factorize(s, b), 3);
    EXPECT_EQ(ZorOzoSkyLineProbe::path(s), Path::Dense);
    expectSolves(s, a, 1);
  }
}

// ---- refused factorisations ---------------------------------------------------------------------

struct RefusedCase {
  const char* name;
  std::function<Csc()> build;
  int kind;    // integer option 17 on the skyline path, 0 when not read
  int column;  // integer option 16 on the skyline path, 0 when not read
};

Csc withoutDiagonal(Csc a, int column) {
  Csc b;
  b.n = a.n;
  b.colptr.assign(1, 0);
  for (int j = 1; j <= a.n; ++j) {
    for (int k = a.colptr[j - 1]; k < a.colptr[j]; ++k) {
      if (j == column && a.rows[k] == j) continue;
      b.rows.push_back(a.rows[k]);
      b.values.push_back(a.values[k]);
    }
    b.colptr.push_back(b.nnz());
  }
  return b;
}

const RefusedCase kRefusedCases[] = {
    {"skyline_missing_diagonal", [] { return withoutDiagonal(band(30, 4, 31), 6); }, 1, 6},
    {"skyline_indefinite", [] { return indefiniteTridiagonal(20, 11); }, 1, 11},
    // rows (1, 1), (1, 1 + 1e-13) and a third diagonal column, so the triangle is not full
    {"skyline_ratio_2x2",
     [] {
       Csc a;
       a.n = 3;
       a.colptr = {0, 1, 3, 4};
       a.rows = {1, 1, 2, 3};
       a.values = {1.0, 1.0, 1.0 + 1e-13, 1.0};
       return a;
     },
     2, 2},
    {"sparse_missing_diagonal", [] { return withoutDiagonal(band(3001, 4, 32), 1500); }, 0, 0},
    {"sparse_indefinite", [] { return indefiniteTridiagonal(3100, 2000); }, 0, 0},
    {"dense_indefinite",
     [] {
       Csc a = fullTriangle(40, 33);
       a.values[2] = -a.values[2];  // (2, 2)
       return a;
     },
     0, 0},
};

TEST(SkylineRefused, CodeOneAndNotFactorised) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.name);
    Csc a = c.build();
    ZorOzoSkyLine s;
    EXPECT_EQ(factorize(s, a), 1);
    EXPECT_EQ(ZorOzoSkyLineProbe::path(s), Path::None);
    if (c.kind != 0) {
      EXPECT_EQ(ZorOzoSkyLineProbe::intOption(s, 17), c.kind);
      EXPECT_EQ(ZorOzoSkyLineProbe::intOption(s, 16), c.column);
    }
    std::vector<double> x(a.n, 1.0);
    double* px = x.data();
    EXPECT_EQ(s.Solve(a.n, px), 1);
    char* one[1] = {reinterpret_cast<char*>(x.data())};
    char** rhs = one;
    EXPECT_EQ(s.MultiSolve(a.n, 1, rhs), 1);
    EXPECT_EQ(x, std::vector<double>(a.n, 1.0));
    // A good matrix afterwards factorises again.
    Csc good = band(a.n, 3, 34);
    ASSERT_EQ(factorize(s, good), 0);
    expectSolves(s, good, 1);
  }
}

// The limits Factorize hands to the factorisation, at their edges: a pivot of exactly 1e-20 is
// accepted and the next double below it refused (kind 1); a diagonal ratio just below 1e12 is
// accepted and one just above refused (kind 2). Rows (1, 1), (1, 1 + x) give the ratio about
// 1/x; a third diagonal column keeps the triangle from being full.
TEST(SkylineLimits, SmallestPivotAndLargestDiagonalRatio) {
  struct Case {
    const char* name;
    Csc a;
    int code;
    int kind;  // integer option 17 after a refusal
  };
  auto diagonal = [](double second) {
    Csc a;
    a.n = 2;
    a.colptr = {0, 1, 2};
    a.rows = {1, 2};
    a.values = {1.0, second};
    return a;
  };
  auto nearlySingular = [](double x) {
    Csc a;
    a.n = 3;
    a.colptr = {0, 1, 3, 4};
    a.rows = {1, 1, 2, 3};
    a.values = {1.0, 1.0, 1.0 + x, 1.0};
    return a;
  };
  const Case cases[] = {
      {"pivot 1e-20", diagonal(1e-20), 0, 0},
      {"pivot below 1e-20", diagonal(std::nextafter(1e-20, 0.0)), 1, 1},
      {"ratio 9.95e11", nearlySingular(1.005e-12), 0, 0},
      {"ratio 1.005e12", nearlySingular(0.995e-12), 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Csc a = c.a;
    ZorOzoSkyLine s;
    EXPECT_EQ(factorize(s, a), c.code);
    if (c.code == 0) {
      EXPECT_EQ(ZorOzoSkyLineProbe::path(s), Path::Skyline);
    } else {
      EXPECT_EQ(ZorOzoSkyLineProbe::intOption(s, 17), c.kind);
      EXPECT_EQ(ZorOzoSkyLineProbe::intOption(s, 16), 2);
    }
  }
}

// A column may give its top row twice: the later value is kept, as for any row given twice.
// Column 2 gives (1, 2) as 5 and then as 1; the matrix is ((4, 1, 0), (1, 3, 0), (0, 0, 2)).
TEST(SkylineLimits, TopRowGivenTwiceKeepsTheLaterValue) {
  Csc a;
  a.n = 3;
  a.colptr = {0, 1, 4, 5};
  a.rows = {1, 1, 1, 2, 3};
  a.values = {4.0, 5.0, 1.0, 3.0, 2.0};
  ZorOzoSkyLine s;
  ASSERT_EQ(factorize(s, a), 0);
  EXPECT_EQ(ZorOzoSkyLineProbe::path(s), Path::Skyline);
  std::vector<double> x = {5.0, 4.0, 2.0};  // A·(1, 1, 1)
  double* px = x.data();
  ASSERT_EQ(s.Solve(3, px), 0);
  for (double v : x) EXPECT_NEAR(v, 1.0, 1e-14);
}

TEST(SkylineRefused, FirstFailingColumnMatchesTheReference) {
  for (int negativeFrom : {2, 3, 7, 8, 9}) {
    SCOPED_TRACE(negativeFrom);
    Csc a = indefiniteTridiagonal(12, negativeFrom);
    const DenseLdl ref = denseLdl(toDense(a), a.n);
    ASSERT_FALSE(ref.ok);
    ZorOzoSkyLine s;
    EXPECT_EQ(factorize(s, a), 1);
    EXPECT_EQ(ZorOzoSkyLineProbe::intOption(s, 17), 1);
    EXPECT_EQ(ZorOzoSkyLineProbe::intOption(s, 16), ref.failedColumn);
    EXPECT_NEAR(ZorOzoSkyLineProbe::realOption(s, 16), ref.d[ref.failedColumn], 1e-12);
  }
}

// ---- a second Factorize on another path ---------------------------------------------------------

TEST(SkylineRefactorize, SolvesFollowTheNewPath) {
  struct Step {
    Csc a;
    Path path;
  };
  std::vector<Step> steps = {
      {band(500, 9, 41), Path::Skyline}, {fullTriangle(60, 42), Path::Dense},
      {band(3200, 9, 43), Path::Sparse}, {randomProfile(700, 30, 0.5, 44), Path::Skyline},
      {band(3300, 5, 45), Path::Sparse}, {fullTriangle(10, 46), Path::Dense}};
  ZorOzoSkyLine s;
  for (Step& step : steps) {
    ASSERT_EQ(factorize(s, step.a), 0);
    EXPECT_EQ(ZorOzoSkyLineProbe::path(s), step.path);
    expectSolves(s, step.a, 3);
  }
}

// ---- assignment ---------------------------------------------------------------------------------

TEST(SkylineAssignment, CopyOutlivesTheSourceOnEveryPath) {
  Csc matrices[] = {band(300, 8, 51), fullTriangle(50, 52), band(3100, 8, 53)};
  for (Csc& a : matrices) {
    SCOPED_TRACE(a.n);
    auto source = std::make_unique<ZorOzoSkyLine>();
    ASSERT_EQ(factorize(*source, a), 0);
    ZorOzoSkyLine copy;
    copy = *source;
    expectSolves(*source, a, 2);
    source.reset();  // destroying the source leaves the copy's factor alive
    expectSolves(copy, a, 5);
  }  // and destroying the copy releases it once
}

TEST(SkylineAssignment, AssignedObjectsStayIndependentOfLaterFactorize) {
  Csc a = band(400, 10, 54), b = fullTriangle(30, 55), c = band(3050, 4, 56);
  ZorOzoSkyLine first, second, third;
  ASSERT_EQ(factorize(first, a), 0);
  ASSERT_EQ(factorize(second, b), 0);
  second = first;  // second drops its own dense factor and shares first's
  third = second;
  third = third;  // self-assignment changes nothing
  expectSolves(second, a, 2);
  ASSERT_EQ(factorize(first, c), 0);  // first moves on; the others keep the old factor
  expectSolves(first, c, 2);
  expectSolves(second, a, 2);
  expectSolves(third, a, 2);
  ZorOzoSkyLine empty;
  third = empty;  // assigning an empty object releases the share
  std::vector<double> x(a.n, 1.0);
  double* px = x.data();
  EXPECT_EQ(third.Solve(0, px), 1);
  expectSolves(second, a, 1);
}

// ---- solve rules --------------------------------------------------------------------------------

TEST(SkylineSolveRules, ArgumentsAreTestedBeforeTheState) {
  ZorOzoSkyLine fresh;
  std::vector<double> x(5, 1.0);
  double* px = x.data();
  EXPECT_EQ(fresh.Solve(0, px), 1);  // order 0 after construction: not factorised
  EXPECT_EQ(fresh.Solve(5, px), 3);  // wrong order, whatever the state
  char* one[1] = {reinterpret_cast<char*>(x.data())};
  char** rhs = one;
  EXPECT_EQ(fresh.MultiSolve(0, 1, rhs), 1);
  EXPECT_EQ(fresh.MultiSolve(5, 1, rhs), 3);
}

// Only a wrong order, a count of 0 and a null array are argument errors before the state: the
// counts and vectors that are refused on a factor get 1 from an object without one, and nothing
// is read or written.
TEST(SkylineSolveRules, UnfactorisedObjectAnswersOneToWhatOnlyAFactorRefuses) {
  Csc bad = indefiniteTridiagonal(20, 11);
  ZorOzoSkyLine failed;
  ASSERT_EQ(factorize(failed, bad), 1);  // order 20, not factorised
  std::vector<double> x(bad.n, 1.0);
  char* one[1] = {reinterpret_cast<char*>(x.data())};
  char* withNull[2] = {reinterpret_cast<char*>(x.data()), nullptr};
  char** rhs = one;
  char** holes = withNull;
  char** nothing = nullptr;
  struct Call {
    const char* name;
    int n, nrhs;
    char*** rhs;
    int code;
  };
  const Call calls[] = {{"negative_count", bad.n, -3, &rhs, 1},
                        {"block_above_int", bad.n, INT_MAX / bad.n + 1, &rhs, 1},
                        {"null_vector", bad.n, 2, &holes, 1},
                        {"no_sides", bad.n, 0, &rhs, 3},
                        {"null_array", bad.n, 1, &nothing, 3},
                        {"wrong_order", bad.n + 1, -3, &rhs, 3}};
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failed.MultiSolve(c.n, c.nrhs, *c.rhs), c.code);
    EXPECT_EQ(x, std::vector<double>(bad.n, 1.0));
  }
}

TEST(SkylineSolveRules, BadSolveArgumentsGiveThreeAndChangeNothing) {
  Csc a = band(50, 5, 61);
  ZorOzoSkyLine s;
  ASSERT_EQ(factorize(s, a), 0);
  std::vector<double> x(a.n, 1.0), y(a.n, 2.0);
  double* px = x.data();
  double* none = nullptr;
  EXPECT_EQ(s.Solve(a.n + 1, px), 3);
  EXPECT_EQ(s.Solve(a.n, none), 3);
  char* two[2] = {reinterpret_cast<char*>(x.data()), reinterpret_cast<char*>(y.data())};
  char* withNull[2] = {reinterpret_cast<char*>(x.data()), nullptr};
  char** rhs = two;
  char** holes = withNull;
  char** nothing = nullptr;
  struct Call {
    const char* name;
    int n, nrhs;
    char*** rhs;
  };
  const Call calls[] = {
      {"wrong_order", a.n - 1, 2, &rhs}, {"no_sides", a.n, 0, &rhs},
      {"negative_count", a.n, -3, &rhs}, {"block_above_int", a.n, INT_MAX / a.n + 1, &rhs},
      {"null_array", a.n, 2, &nothing},  {"null_vector", a.n, 2, &holes}};
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.MultiSolve(c.n, c.nrhs, *c.rhs), 3);
    EXPECT_EQ(x, std::vector<double>(a.n, 1.0));
    EXPECT_EQ(y, std::vector<double>(a.n, 2.0));
  }
}

TEST(SkylineSolveRules, MultiSolveMatchesSolveForCountsOneToNine) {
  Csc matrices[] = {randomProfile(157, 25, 0.6, 62), fullTriangle(33, 63), band(3020, 7, 64)};
  for (Csc& a : matrices) {
    ZorOzoSkyLine s;
    ASSERT_EQ(factorize(s, a), 0);
    const Path path = ZorOzoSkyLineProbe::path(s);
    for (int count = 1; count <= 9; ++count) {
      SCOPED_TRACE(std::to_string(a.n) + " sides " + std::to_string(count));
      const Problem p = knownSolutions(a, count, 100 + count);
      std::vector<std::vector<double>> multi = p.b;
      std::vector<char*> pointers;
      for (auto& v : multi) pointers.push_back(reinterpret_cast<char*>(v.data()));
      char** rhs = pointers.data();
      ASSERT_EQ(s.MultiSolve(a.n, count, rhs), 0);
      EXPECT_EQ(ZorOzoSkyLineProbe::rhsBlock(s), nullptr);
      if (path != Path::Sparse) {
        EXPECT_EQ(ZorOzoSkyLineProbe::rhsCount(s), count);
      }
      for (int k = 0; k < count; ++k) {
        std::vector<double> single = p.b[k];
        double* px = single.data();
        ASSERT_EQ(s.Solve(a.n, px), 0);
        std::vector<double> again = p.b[k];
        double* pa = again.data();
        ASSERT_EQ(s.Solve(a.n, pa), 0);
        EXPECT_EQ(single, again);  // same factor, same side: same solution
        if (path == Path::Skyline) {
          EXPECT_EQ(multi[k], single);  // the grouping of the sides changes nothing
        } else {
          EXPECT_LT(distance(multi[k], single) / norm(single), 1e-14);
        }
        EXPECT_LT(relativeResidual(a, multi[k], p.b[k]), 1e-12);
      }
    }
  }
}

// The object's manager of solve blocks refuses the block of MultiSolve: code 2, the caller's
// vectors unchanged, and the next MultiSolve works with the manager's counts back where they
// were. (The refusals inside Factorize cannot be reached from outside: its manager is created by
// the call itself.)
TEST(SkylineSolveRules, RefusedBlockGivesTwo) {
  Csc matrices[] = {band(80, 6, 71), fullTriangle(20, 72)};
  for (Csc& a : matrices) {
    ZorOzoSkyLine s;
    ASSERT_EQ(factorize(s, a), 0);
    ZorOzoMemoryManager* memory = ZorOzoSkyLineProbe::solveMemory(s);
    ASSERT_NE(memory, nullptr);
    const int blocks = memory->BlockCount();
    const Problem p = knownSolutions(a, 3, 73);
    std::vector<std::vector<double>> xs = p.b;
    std::vector<char*> pointers;
    for (auto& v : xs) pointers.push_back(reinterpret_cast<char*>(v.data()));
    char** rhs = pointers.data();
    memory->RefuseRequest(1);
    EXPECT_EQ(s.MultiSolve(a.n, 3, rhs), 2);
    EXPECT_EQ(xs, p.b);
    EXPECT_EQ(memory->BlockCount(), blocks);
    ASSERT_EQ(s.MultiSolve(a.n, 3, rhs), 0);
    EXPECT_EQ(memory->BlockCount(), blocks);
    for (int k = 0; k < 3; ++k) EXPECT_LT(relativeResidual(a, xs[k], p.b[k]), 1e-12);
  }
}

}  // namespace

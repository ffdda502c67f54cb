// ZorOzoSkyLine::Refactorize, GetFailedColumn and GetPath: new values on the pattern of the last
// Factorize give the bits of a fresh Factorize on every path (also after a refused
// factorisation, and when the factor is shared by assignment); the errors of Refactorize; the
// column of a refused pivot on every path; the path of the last factorisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/SkylineHarness.h"

using namespace skytest;

namespace {

using Probe = ZorOzoSkyLineProbe;

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

// The same pattern with other values: every off-diagonal entry times a factor in [-1, 1], so that
// the diagonals (1 + the absolute sums of the original) still dominate.
Csc revalued(Csc a, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> factor(-1.0, 1.0);
  for (int j = 1; j <= a.n; ++j) {
    for (int k = a.colptr[j - 1]; k < a.colptr[j]; ++k) {
      if (a.rows[k] != j) a.values[k] *= factor(gen);
    }
  }
  return a;
}

// The value of every diagonal entry of column j (an entry given twice: both copies).
Csc withDiagonal(Csc a, int j, double value) {
  for (int k = a.colptr[j - 1]; k < a.colptr[j]; ++k) {
    if (a.rows[k] == j) a.values[k] = value;
  }
  return a;
}

// The pattern with, in every column of two entries or more, its second entry given again at the
// end of the column with another value: the later value holds.
Csc withRepeatedEntries(const Csc& a) {
  Csc b;
  b.n = a.n;
  b.colptr.assign(1, 0);
  for (int j = 1; j <= a.n; ++j) {
    const int begin = a.colptr[j - 1], end = a.colptr[j];
    for (int k = begin; k < end; ++k) {
      b.rows.push_back(a.rows[k]);
      b.values.push_back(k == begin + 1 ? 1e3 : a.values[k]);  // overwritten below
    }
    if (end - begin >= 2) {
      b.rows.push_back(a.rows[begin + 1]);
      b.values.push_back(a.values[begin + 1]);
    }
    b.colptr.push_back(b.nnz());
  }
  return b;
}

// Solutions of count fixed right-hand sides, through Solve for the first and MultiSolve for all.
std::vector<std::vector<double>> solutions(ZorOzoSkyLine& s, const Csc& a, int count) {
  std::vector<std::vector<double>> xs = knownSolutions(a, count, 5).b;
  double* first = xs[0].data();
  EXPECT_EQ(s.Solve(a.n, first), 0);
  std::vector<std::vector<double>> many = knownSolutions(a, count, 5).b;
  std::vector<char*> pointers;
  for (auto& v : many) pointers.push_back(reinterpret_cast<char*>(v.data()));
  char** rhs = pointers.data();
  EXPECT_EQ(s.MultiSolve(a.n, count, rhs), 0);
  xs.insert(xs.end(), many.begin(), many.end());
  return xs;
}

// The object's factor holds the bits of a fresh Factorize of a: same factor arrays (dense and
// skyline paths) and same solutions (every path).
void expectFreshBits(ZorOzoSkyLine& s, Csc& a) {
  ZorOzoSkyLine fresh;
  ASSERT_EQ(factorize(fresh, a), 0);
  EXPECT_EQ(Probe::path(s), Probe::path(fresh));
  EXPECT_TRUE(sameBits(Probe::factorValues(s), Probe::factorValues(fresh)));
  EXPECT_TRUE(sameBits(Probe::inversePivots(s), Probe::inversePivots(fresh)));
  const auto mine = solutions(s, a, 3), theirs = solutions(fresh, a, 3);
  for (std::size_t k = 0; k < mine.size(); ++k) {
    EXPECT_TRUE(sameBits(mine[k], theirs[k])) << "solution " << k;
  }
}

struct PatternCase {
  const char* name;
  std::function<Csc()> build;
  ZorOzoSkyLinePath path;
  int badColumn;  // a diagonal made negative here makes the matrix indefinite
};

const PatternCase kPatterns[] = {
    {"dense_1", [] { return diagonal({3.0}); }, ZorOzoSkyLinePath::kDense, 1},
    {"dense_12_packed", [] { return fullTriangle(12, 1); }, ZorOzoSkyLinePath::kDense, 7},
    {"dense_200_unpacked", [] { return fullTriangle(200, 2); }, ZorOzoSkyLinePath::kDense, 150},
    {"skyline_band", [] { return band(500, 9, 3); }, ZorOzoSkyLinePath::kSkyline, 250},
    {"skyline_gaps", [] { return randomProfile(700, 30, 0.4, 4); }, ZorOzoSkyLinePath::kSkyline, 9},
    {"skyline_repeated_entries", [] { return withRepeatedEntries(band(300, 5, 5)); },
     ZorOzoSkyLinePath::kSkyline, 100},
    {"skyline_plane_grid", [] { return zorozo::tools::gridStiffness(40, 40); },
     ZorOzoSkyLinePath::kSkyline, 800},
    {"sparse_band", [] { return band(3200, 9, 6); }, ZorOzoSkyLinePath::kSparse, 1600},
    {"sparse_shuffled_repeated",
     [] { return withRepeatedEntries(shuffledRows(randomProfile(3500, 30, 0.4, 7), 8)); },
     ZorOzoSkyLinePath::kSparse, 3000},
    {"sparse_plane_grid", [] { return zorozo::tools::gridStiffness(70, 70); },
     ZorOzoSkyLinePath::kSparse, 2},
};

void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << c.name;
}

class Refactorize : public ::testing::TestWithParam<PatternCase> {};

// Factorize, then two Refactorize calls with other values: each gives the fresh bits.
TEST_P(Refactorize, GivesTheBitsOfAFreshFactorize) {
  Csc a = GetParam().build();
  ZorOzoSkyLine s;
  ASSERT_EQ(factorize(s, a), 0);
  EXPECT_EQ(s.GetPath(), GetParam().path);
  for (unsigned seed : {11u, 12u}) {
    Csc b = revalued(a, seed);
    ASSERT_EQ(s.Refactorize(b.values.data()), 0);
    EXPECT_EQ(s.GetPath(), GetParam().path);
    EXPECT_EQ(s.GetFailedColumn(), 0);
    expectFreshBits(s, b);
  }
}

// A refused matrix, then values that are positive definite: the analysis of the refused
// factorisation serves, and Refactorize refuses (and names the column) as Factorize does.
TEST_P(Refactorize, RefusedValuesThenGoodOnes) {
  const PatternCase& c = GetParam();
  Csc a = c.build();
  Csc bad = withDiagonal(a, c.badColumn, -1e3);
  ZorOzoSkyLine s;
  ASSERT_EQ(factorize(s, bad), 1);
  EXPECT_EQ(s.GetFailedColumn(), c.badColumn);
  EXPECT_EQ(s.GetPath(), c.path);
  ASSERT_EQ(s.Refactorize(a.values.data()), 0);
  EXPECT_EQ(s.GetFailedColumn(), 0);
  expectFreshBits(s, a);

  EXPECT_EQ(s.Refactorize(bad.values.data()), 1);
  EXPECT_EQ(s.GetFailedColumn(), c.badColumn);
  std::vector<double> x(a.n, 1.0);
  double* px = x.data();
  EXPECT_EQ(s.Solve(a.n, px), 1);  // not factorised after the refusal
  Csc b = revalued(a, 13);
  ASSERT_EQ(s.Refactorize(b.values.data()), 0);
  expectFreshBits(s, b);
}

// Assignment shares the factor: Refactorize of one object leaves the other's factor as it was.
TEST_P(Refactorize, SharedFactorStaysWithTheOtherObject) {
  Csc a = GetParam().build();
  ZorOzoSkyLine s, copy;
  ASSERT_EQ(factorize(s, a), 0);
  copy = s;
  Csc b = revalued(a, 14);
  ASSERT_EQ(s.Refactorize(b.values.data()), 0);
  expectFreshBits(s, b);
  expectFreshBits(copy, a);
  Csc c = revalued(a, 15);
  ASSERT_EQ(copy.Refactorize(c.values.data()), 0);
  expectFreshBits(copy, c);
  expectFreshBits(s, b);
}

// Factorize again on the same object: with other values, with the rows of each dense column in
// another order, after a refused matrix, and back, while an assigned copy holds the first factor.
// Each gives the fresh bits (the dense path writes into the array of its own factor of that order);
// the copy keeps its own.
TEST_P(Refactorize, FactorizeAgainGivesTheBitsOfAFreshFactorize) {
  const PatternCase& p = GetParam();
  Csc a = p.build();
  ZorOzoSkyLine s, copy;
  ASSERT_EQ(factorize(s, a), 0);
  copy = s;
  Csc b = revalued(a, 16);
  ASSERT_EQ(factorize(s, b), 0);
  expectFreshBits(s, b);
  expectFreshBits(copy, a);
  // On the dense path a full triangle in order is placed without its rows, shuffled rows by row
  // number (elsewhere shuffling would change which of an entry given twice holds).
  Csc c = revalued(a, 17);
  if (p.path == ZorOzoSkyLinePath::kDense) c = shuffledRows(c, 18);
  ASSERT_EQ(factorize(s, c), 0);
  expectFreshBits(s, c);
  Csc bad = withDiagonal(b, p.badColumn, -1e3);
  EXPECT_EQ(factorize(s, bad), 1);
  EXPECT_EQ(s.GetFailedColumn(), p.badColumn);
  ASSERT_EQ(factorize(s, b), 0);
  EXPECT_EQ(s.GetFailedColumn(), 0);
  expectFreshBits(s, b);
  expectFreshBits(copy, a);
}

INSTANTIATE_TEST_SUITE_P(Table, Refactorize, ::testing::ValuesIn(kPatterns), [](const auto& param) {
  return std::string(param.param.name);
});

TEST(RefactorizeErrors, NoPatternGivesFour) {
  Csc a = band(50, 4, 21);
  ZorOzoSkyLine s;
  EXPECT_EQ(s.Refactorize(a.values.data()), 4);
  EXPECT_EQ(s.GetPath(), ZorOzoSkyLinePath::kNone);
  EXPECT_EQ(s.Factorize(0, a.nnz(), a.colptr.data(), a.rows.data(), a.values.data()), 3);
  EXPECT_EQ(s.Refactorize(a.values.data()), 4);  // a refused argument check leaves no pattern
  EXPECT_EQ(s.GetPath(), ZorOzoSkyLinePath::kNone);
}

// Null or non-finite values give 3 and leave the factor usable, with its bits, on every path.
TEST(RefactorizeErrors, BadValuesGiveThreeAndChangeNothing) {
  Csc matrices[] = {fullTriangle(20, 22), band(60, 5, 23), band(3100, 5, 24)};
  for (Csc& a : matrices) {
    SCOPED_TRACE(a.n);
    ZorOzoSkyLine s;
    ASSERT_EQ(factorize(s, a), 0);
    EXPECT_EQ(s.Refactorize(nullptr), 3);
    Csc nan = revalued(a, 25), inf = revalued(a, 26);
    nan.values[a.nnz() / 2] = std::nan("");
    inf.values[0] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(s.Refactorize(nan.values.data()), 3);
    EXPECT_EQ(s.Refactorize(inf.values.data()), 3);
    expectFreshBits(s, a);
  }
}

// ---- the failing column and the path ------------------------------------------------------------

struct FailedCase {
  const char* name;
  std::function<Csc()> build;
  ZorOzoSkyLinePath path;
  int column;
};

Csc ratio2x2() {
  // rows (1, 1) and (1, 1 + 1e-13) and a third diagonal column (the triangle is not full): the
  // pivot 1e-13 passes, the diagonal ratio about 1e13 does not.
  Csc a;
  a.n = 3;
  a.colptr = {0, 1, 3, 4};
  a.rows = {1, 1, 2, 3};
  a.values = {1.0, 1.0, 1.0 + 1e-13, 1.0};
  return a;
}

const FailedCase kFailedCases[] = {
    {"skyline_negative_pivot", [] { return withDiagonal(band(40, 6, 31), 17, -5.0); },
     ZorOzoSkyLinePath::kSkyline, 17},
    {"skyline_zero_diagonal",
     [] {
       return withDiagonal(diagonal({1, 2, 3, 4, 5}), 4, 0.0);
     },
     ZorOzoSkyLinePath::kSkyline, 4},
    {"skyline_ratio", ratio2x2, ZorOzoSkyLinePath::kSkyline, 2},
    {"dense_first_column", [] { return withDiagonal(fullTriangle(30, 32), 1, -1.0); },
     ZorOzoSkyLinePath::kDense, 1},
    {"dense_column_23", [] { return withDiagonal(fullTriangle(40, 33), 23, -1.0); },
     ZorOzoSkyLinePath::kDense, 23},
    {"sparse_diagonal",
     [] { return withDiagonal(diagonal(std::vector<double>(4000, 2.0)), 2718, -2.0); },
     ZorOzoSkyLinePath::kSparse, 2718},
    {"sparse_band", [] { return withDiagonal(band(3500, 8, 34), 1234, -1e3); },
     ZorOzoSkyLinePath::kSparse, 1234},
};

// The column is named after a refused Factorize and after a refused Refactorize; it goes back to
// 0 with a successful one; the path is the one taken, refused or not.
TEST(FailedColumn, NamesTheRefusedColumnOnEveryPath) {
  for (const FailedCase& c : kFailedCases) {
    SCOPED_TRACE(c.name);
    Csc bad = c.build();
    ZorOzoSkyLine s;
    EXPECT_EQ(s.GetFailedColumn(), 0);
    EXPECT_EQ(factorize(s, bad), 1);
    EXPECT_EQ(s.GetFailedColumn(), c.column);
    EXPECT_EQ(s.GetPath(), c.path);
    if (c.path != ZorOzoSkyLinePath::kSparse && std::strstr(c.name, "ratio") == nullptr) {
      EXPECT_EQ(denseLdl(toDense(bad), bad.n).failedColumn, c.column);  // the plain reference
    }
    Csc good = withDiagonal(bad, c.column, 1e4);
    ASSERT_EQ(s.Refactorize(good.values.data()), 0);
    EXPECT_EQ(s.GetFailedColumn(), 0);
    EXPECT_EQ(s.Refactorize(bad.values.data()), 1);
    EXPECT_EQ(s.GetFailedColumn(), c.column);
    ASSERT_EQ(factorize(s, good), 0);
    EXPECT_EQ(s.GetFailedColumn(), 0);
  }
}

// The path follows the last accepted Factorize.
TEST(FailedColumn, PathFollowsTheLastFactorize) {
  struct Step {
    Csc a;
    ZorOzoSkyLinePath path;
  };
  std::vector<Step> steps = {{band(100, 3, 41), ZorOzoSkyLinePath::kSkyline},
                             {fullTriangle(30, 42), ZorOzoSkyLinePath::kDense},
                             {band(3100, 3, 43), ZorOzoSkyLinePath::kSparse},
                             {diagonal({1.0, 2.0}), ZorOzoSkyLinePath::kSkyline}};
  ZorOzoSkyLine s;
  for (Step& step : steps) {
    ASSERT_EQ(factorize(s, step.a), 0);
    EXPECT_EQ(s.GetPath(), step.path);
  }
  // Refused arguments change nothing, a refused matrix still names its path.
  Csc sparse = band(3100, 3, 44);
  sparse.values[0] = std::nan("");
  EXPECT_EQ(factorize(s, sparse), 3);
  EXPECT_EQ(s.GetPath(), ZorOzoSkyLinePath::kSkyline);
  Csc dense = withDiagonal(fullTriangle(5, 45), 3, -1.0);
  EXPECT_EQ(factorize(s, dense), 1);
  EXPECT_EQ(s.GetPath(), ZorOzoSkyLinePath::kDense);
}

}  // namespace

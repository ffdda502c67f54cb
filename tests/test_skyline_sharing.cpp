// Skyline objects that share a factor through assignment share nothing else: on every path, two
// of them solve on two threads at once, and copies are made and destroyed on one thread while
// another solves, with the answers of one object alone, bit for bit. Run under ThreadSanitizer
// by make test-tsan; the plain and sanitizer builds check the answers and the memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace {

constexpr int kRounds = 60;

struct Matrix {
  int n = 0;
  std::vector<int> colptr{0}, rows;
  std::vector<double> values;
  int nnz() const { return static_cast<int>(rows.size()); }
};

// Diagonal 4, the first `band` superdiagonals -1 (band = n - 1: the full triangle, dense path).
Matrix banded(int n, int band) {
  Matrix a;
  a.n = n;
  for (int j = 1; j <= n; ++j) {
    for (int r = std::max(1, j - band); r <= j; ++r) {
      a.rows.push_back(r);
      a.values.push_back(r == j ? 4.0 + band : -1.0);
    }
    a.colptr.push_back(a.nnz());
  }
  return a;
}

// Solves for three right-hand sides with MultiSolve; false when it does not answer 0.
bool multiSolve(ZorOzoSkyLine& s, int n, std::vector<std::vector<double>>& x) {
  x.assign(3, std::vector<double>(n));
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < n; ++i) x[k][i] = 1.0 + (i + k) % 7;
  }
  char* vectors[3] = {reinterpret_cast<char*>(x[0].data()), reinterpret_cast<char*>(x[1].data()),
                      reinterpret_cast<char*>(x[2].data())};
  char** rhs = vectors;
  return s.MultiSolve(n, 3, rhs) == 0;
}

struct PathCase {
  const char* name;
  int n, band;
  ZorOzoSkyLinePath path;
};

class SharedFactor : public ::testing::TestWithParam<PathCase> {};

TEST_P(SharedFactor, TwoObjectsSolveAtOnceAndCopiesComeAndGo) {
  const PathCase c = GetParam();
  Matrix m = banded(c.n, c.band);
  ZorOzoSkyLine a;
  ASSERT_EQ(a.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()), 0);
  ASSERT_EQ(a.GetPath(), c.path);
  std::vector<std::vector<double>> expected;
  ASSERT_TRUE(multiSolve(a, m.n, expected));

  ZorOzoSkyLine b;
  b = a;
  int wrongA = 0, wrongB = 0, wrongCopies = 0;
  std::thread first([&] {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::vector<double>> x;
      if (!multiSolve(a, m.n, x) || x != expected) ++wrongA;
    }
  });
  std::thread second([&] {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::vector<double>> x;
      if (!multiSolve(b, m.n, x) || x != expected) ++wrongB;
      // A copy of b made, used and dropped while the first thread solves on a.
      ZorOzoSkyLine copy;
      copy = b;
      std::vector<double> y(expected[0].size());
      for (int i = 0; i < m.n; ++i) y[i] = 1.0 + i % 7;
      double* p = y.data();
      if (copy.Solve(m.n, p) != 0) ++wrongCopies;
    }
  });
  first.join();
  second.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
  EXPECT_EQ(wrongCopies, 0);
  // The factor outlives the object it came from: b still solves once a has a new one.
  ASSERT_EQ(a.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()), 0);
  std::vector<std::vector<double>> x;
  ASSERT_TRUE(multiSolve(b, m.n, x));
  EXPECT_EQ(x, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths,
                         SharedFactor,
                         ::testing::Values(PathCase{"dense", 30, 29, ZorOzoSkyLinePath::kDense},
                                           PathCase{"skyline", 400, 3, ZorOzoSkyLinePath::kSkyline},
                                           PathCase{"sparse", 3001, 2, ZorOzoSkyLinePath::kSparse}),
                         [](const ::testing::TestParamInfo<PathCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace

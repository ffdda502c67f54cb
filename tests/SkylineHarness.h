// Shared harness of the linear-solver tests: symmetric test matrices in the upper-triangle
// compressed-column layout, a dense reference (plain column-by-column U^T D U), condition bounds,
// and a runner that solves through ZorOzoSkyLine with one and with many right-hand sides and
// checks the result against the reference with a tolerance scaled by the condition number.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"
#include "tools/GridStiffness.h"

// White-box access to ZorOzoSkyLine (declared a friend by the class).
struct ZorOzoSkyLineProbe {
  enum class Path { None, Dense, Skyline, Sparse };
  static Path path(const ZorOzoSkyLine& s) {
    if (s._Factorized == 0) return Path::None;
    if (s._Sparse != nullptr) return Path::Sparse;
    return s._Dense != 0 ? Path::Dense : Path::Skyline;
  }
  static int intOption(const ZorOzoSkyLine& s, int slot) { return s._IntOptions[slot - 1]; }
  static double realOption(const ZorOzoSkyLine& s, int slot) { return s._RealOptions[slot - 1]; }
  static ZorOzoMemoryManager* memory(const ZorOzoSkyLine& s) { return s._Memory; }
  // The object's own manager of the MultiSolve block (not shared by assignment).
  static ZorOzoMemoryManager* solveMemory(const ZorOzoSkyLine& s) { return s._SolveMemory; }
  static const double* rhsBlock(const ZorOzoSkyLine& s) { return s._RhsBlock; }
  static int rhsCount(const ZorOzoSkyLine& s) { return s._RhsCount; }
  static int profileLength(const ZorOzoSkyLine& s) { return s._ProfileLength; }
  // The factor's values (dense: the packed triangle, or from order 16 on the upper triangle of the
  // full storage packed column by column;
  // skyline: the profile) and, on the skyline path, the inverse pivots; empty on the sparse path.
  static std::vector<double> factorValues(const ZorOzoSkyLine& s) {
    if (s._Factor == nullptr || s._Sparse != nullptr) return {};
    if (s._Dense == 0) return std::vector<double>(s._Factor, s._Factor + s._ProfileLength);
    const std::size_t n = static_cast<std::size_t>(s._Order);
    if (n < 16) return std::vector<double>(s._Factor, s._Factor + n * (n + 1) / 2);  // packed
    std::vector<double> packed;
    for (std::size_t j = 0; j < n; ++j) {
      packed.insert(packed.end(), s._Factor + j * n, s._Factor + j * n + j + 1);
    }
    return packed;
  }
  static std::vector<double> inversePivots(const ZorOzoSkyLine& s) {
    if (s._InversePivots == nullptr || s._Dense != 0 || s._Sparse != nullptr) return {};
    return std::vector<double>(s._InversePivots, s._InversePivots + s._Order);
  }
};
using Path = ZorOzoSkyLineProbe::Path;

namespace skytest {

using Csc = zorozo::tools::UpperCsc;
using zorozo::tools::multiply;  // y = A x from the upper triangle
constexpr double kEps = std::numeric_limits<double>::epsilon();

inline std::int64_t fullCount(int n) {
  return static_cast<std::int64_t>(n) * (n + 1) / 2;
}

// Random symmetric matrix with a given profile: column j spans rows top_j .. j with top_j at most
// maxHeight - 1 rows above j (exactly that many, or up to row 1, when exactHeight); the top and the
// diagonal are always given, the rows between with probability fill (the others are gaps).
// Off-diagonals uniform in [-1, 1]; the diagonal is 1 + the absolute sum of its row and column, so
// that every Gershgorin disc lies in [1, inf).
inline Csc randomProfile(
    int n, int maxHeight, double fill, unsigned seed, bool exactHeight = false) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0), coin(0.0, 1.0);
  std::uniform_int_distribution<int> reach(0, std::max(0, maxHeight - 1));
  Csc a;
  a.n = n;
  a.colptr.assign(1, 0);
  std::vector<double> absSum(n + 1, 0.0);
  std::vector<int> diagPos(n + 1);
  for (int j = 1; j <= n; ++j) {
    const int top = std::max(1, j - (exactHeight ? maxHeight - 1 : reach(gen)));
    for (int r = top; r < j; ++r) {
      if (r != top && coin(gen) >= fill) continue;
      const double v = value(gen);
      a.rows.push_back(r);
      a.values.push_back(v);
      absSum[r] += std::fabs(v);
      absSum[j] += std::fabs(v);
    }
    diagPos[j] = static_cast<int>(a.rows.size());
    a.rows.push_back(j);
    a.values.push_back(0.0);
    a.colptr.push_back(static_cast<int>(a.rows.size()));
  }
  for (int j = 1; j <= n; ++j) a.values[diagPos[j]] = 1.0 + absSum[j];
  return a;
}

inline Csc band(int n, int halfBandwidth, unsigned seed) {
  return randomProfile(n, halfBandwidth + 1, 1.0, seed, true);
}
inline Csc fullTriangle(int n, unsigned seed) {
  return randomProfile(n, n, 1.0, seed, true);
}
inline Csc diagonal(const std::vector<double>& d) {
  Csc a;
  a.n = static_cast<int>(d.size());
  a.colptr.assign(1, 0);
  for (int j = 1; j <= a.n; ++j) {
    a.rows.push_back(j);
    a.values.push_back(d[j - 1]);
    a.colptr.push_back(j);
  }
  return a;
}

// Shuffles the entries after the first of every column (the layout allows any order there).
inline Csc shuffledRows(Csc a, unsigned seed) {
  std::mt19937 gen(seed);
  for (int j = 0; j < a.n; ++j) {
    const int b = a.colptr[j] + 1, e = a.colptr[j + 1];
    for (int k = e - 1; k > b; --k) {
      std::uniform_int_distribution<int> pick(b, k);
      const int s = pick(gen);
      std::swap(a.rows[k], a.rows[s]);
      std::swap(a.values[k], a.values[s]);
    }
  }
  return a;
}

// Upper bound of the 2-norm condition number from the Gershgorin discs (needs every disc to lie
// on the positive side, as the matrices above do).
inline double gershgorinCondition(const Csc& a) {
  std::vector<double> diag(a.n, 0.0), off(a.n, 0.0);
  for (int j = 0; j < a.n; ++j) {
    for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
      const int r = a.rows[k] - 1;
      if (r == j) {
        diag[j] = a.values[k];
      } else {
        off[r] += std::fabs(a.values[k]);
        off[j] += std::fabs(a.values[k]);
      }
    }
  }
  double lo = std::numeric_limits<double>::infinity(), hi = 0.0;
  for (int i = 0; i < a.n; ++i) {
    lo = std::min(lo, diag[i] - off[i]);
    hi = std::max(hi, diag[i] + off[i]);
  }
  return lo > 0.0 ? hi / lo : std::numeric_limits<double>::infinity();
}

// Dense symmetric matrix (column-major n x n) of the triangle; an entry given twice keeps the later
// value.
inline std::vector<double> toDense(const Csc& a) {
  const std::size_t n = a.n;
  std::vector<double> d(n * n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
      const std::size_t r = a.rows[k] - 1;
      d[r + j * n] = a.values[k];
      d[j + r * n] = a.values[k];
    }
  }
  return d;
}

// Plain column-by-column U^T D U of a dense symmetric matrix, without pivoting: for column j,
// w_r = a_rj - sum_{k<r} u(k, r) w_k, u(r, j) = w_r / d_r, d_j = a_jj - sum_r u(r, j) w_r.
// Stops at the first pivot that is not positive (ok false, failedColumn set).
struct DenseLdl {
  int n = 0;
  std::vector<double> u;  // column-major, unit upper triangle (diagonal unused)
  std::vector<double> d;
  bool ok = true;
  int failedColumn = 0;
  double& U(int r, int j) { return u[(r - 1) + static_cast<std::size_t>(j - 1) * n]; }
  double U(int r, int j) const { return u[(r - 1) + static_cast<std::size_t>(j - 1) * n]; }
};

inline DenseLdl denseLdl(const std::vector<double>& a, int n) {
  DenseLdl f;
  f.n = n;
  f.u.assign(static_cast<std::size_t>(n) * n, 0.0);
  f.d.assign(n + 1, 0.0);
  std::vector<double> w(n + 1);
  for (int j = 1; j <= n; ++j) {
    for (int r = 1; r < j; ++r) {
      double s = a[(r - 1) + static_cast<std::size_t>(j - 1) * n];
      for (int k = 1; k < r; ++k) s -= f.U(k, r) * w[k];
      w[r] = s;
    }
    double dj = a[(j - 1) + static_cast<std::size_t>(j - 1) * n];
    for (int r = 1; r < j; ++r) {
      f.U(r, j) = w[r] / f.d[r];
      dj -= f.U(r, j) * w[r];
    }
    f.d[j] = dj;
    if (!(dj > 0.0) && f.ok) {
      f.ok = false;
      f.failedColumn = j;
      return f;
    }
  }
  return f;
}

inline std::vector<double> denseSolve(const DenseLdl& f, std::vector<double> b) {
  const int n = f.n;
  for (int j = 1; j <= n; ++j) {
    for (int r = 1; r < j; ++r) b[j - 1] -= f.U(r, j) * b[r - 1];
  }
  for (int j = 1; j <= n; ++j) b[j - 1] /= f.d[j];
  for (int j = n; j >= 1; --j) {
    for (int r = 1; r < j; ++r) b[r - 1] -= f.U(r, j) * b[j - 1];
  }
  return b;
}

inline double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}
inline double distance(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(s);
}
inline double relativeResidual(const Csc& a,
                               const std::vector<double>& x,
                               const std::vector<double>& b) {
  return distance(multiply(a, x), b) / norm(b);
}

// Right-hand sides with known solutions: columns of random x, b = A x.
struct Problem {
  std::vector<std::vector<double>> x, b;
};
inline Problem knownSolutions(const Csc& a, int count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Problem p;
  for (int k = 0; k < count; ++k) {
    std::vector<double> x(a.n);
    for (double& v : x) v = value(gen);
    p.b.push_back(multiply(a, x));
    p.x.push_back(std::move(x));
  }
  return p;
}

inline int factorize(ZorOzoSkyLine& s, Csc& a) {
  return s.Factorize(a.n, a.nnz(), a.colptr.data(), a.rows.data(), a.values.data());
}

// Solves b = A x for count known x through Solve (one side at a time) and through MultiSolve
// (all at once) on a factorised object and checks every solution: relative residual below
// residualBound, error against the known x within a tolerance scaled by the condition bound, and,
// for small orders, agreement with the dense reference solution.
inline void expectSolves(
    ZorOzoSkyLine& s, const Csc& a, int count, double residualBound = 1e-12, unsigned seed = 7) {
  const Problem p = knownSolutions(a, count, seed);
  const double cond = gershgorinCondition(a);
  const double tol = std::max(1e-14, 32.0 * std::sqrt(static_cast<double>(a.n)) * kEps * cond);
  std::vector<std::vector<double>> reference;
  if (a.n <= 400) {
    const DenseLdl f = denseLdl(toDense(a), a.n);
    ASSERT_TRUE(f.ok);
    for (const auto& b : p.b) reference.push_back(denseSolve(f, b));
  }
  auto check = [&](const std::vector<double>& x, int k, const char* how) {
    EXPECT_LT(relativeResidual(a, x, p.b[k]), residualBound) << how << " side " << k;
    if (!std::isfinite(cond)) return;  // no condition bound: the residual is the check
    EXPECT_LT(distance(x, p.x[k]) / norm(p.x[k]), tol) << how << " side " << k;
    if (!reference.empty()) {
      EXPECT_LT(distance(x, reference[k]) / norm(reference[k]), tol) << how << " side " << k;
    }
  };
  for (int k = 0; k < count; ++k) {
    std::vector<double> x = p.b[k];
    double* px = x.data();
    ASSERT_EQ(s.Solve(a.n, px), 0);
    check(x, k, "Solve");
  }
  std::vector<std::vector<double>> xs = p.b;
  std::vector<char*> pointers;
  for (auto& v : xs) pointers.push_back(reinterpret_cast<char*>(v.data()));
  char** rhs = pointers.data();
  ASSERT_EQ(s.MultiSolve(a.n, count, rhs), 0);
  for (int k = 0; k < count; ++k) check(xs[k], k, "MultiSolve");
}

}  // namespace skytest

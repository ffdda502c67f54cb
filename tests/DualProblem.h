// Small separable approximations for the tests of the inner minimiser's building blocks: the
// approximation block in the layout the dual routines take, and an independent reference for
// the primal point, the row values and the dual value.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

namespace dualtest {

inline constexpr double kSentinel = -777.0;
inline constexpr int kIntSentinel = -9;

// The approximation block and the arrays that travel beside it, sized for N+1 variables and
// max(M, 1) rows. Outputs start at sentinels.
struct ApproxBlock {
  int N = 0, M = 0, P = 0;
  std::vector<int> flags, reserved, T;
  std::vector<double> bounds, coef, G, c, r;
  double f0 = 0.0;
  std::vector<double> A, B;
  std::vector<int> interior;

  ApproxBlock(int n, int m, int p = 0)
      : N(n),
        M(m),
        P(p),
        flags(2 * (n + 1), 0),
        reserved(n + 1, 0),
        T((n + 1) * std::max(m, 1), 1),
        bounds(2 * (n + 1), 0.0),
        coef(2 * (n + 1), 0.0),
        G((n + 1) * std::max(m, 1), 0.0),
        c(std::max(m, 1), 0.0),
        r(std::max(m, 1), 0.0),
        A(n + 1, kSentinel),
        B(n + 1, kSentinel),
        interior(n + 1, kIntSentinel) {}

  int K() const { return N + P; }
  double& g(int j, int i) { return G[(j - 1) + (i - 1) * (N + 1)]; }
  int& t(int j, int i) { return T[(j - 1) + (i - 1) * (N + 1)]; }
  double gAt(int j, int i) const { return G[(j - 1) + (i - 1) * (N + 1)]; }
  int tAt(int j, int i) const { return T[(j - 1) + (i - 1) * (N + 1)]; }
  double a(int j) const { return coef[2 * (j - 1)]; }
  double b(int j) const { return coef[2 * (j - 1) + 1]; }
  double lower(int j) const { return bounds[2 * (j - 1)]; }
  double upper(int j) const { return bounds[2 * (j - 1) + 1]; }

  void setTerm(int j, int i, double value, int kind) {
    g(j, i) = value;
    t(j, i) = kind;
  }
  // Linear and reciprocal sums of variable j at the multipliers lam (every row entering).
  void sums(int j, const std::vector<double>& lam, double* sa, double* sb) const {
    *sa = a(j);
    *sb = b(j);
    for (int i = 1; i <= M; ++i) (tAt(j, i) == 1 ? *sa : *sb) += lam[i - 1] * gAt(j, i);
  }
  // Approximate value of row i at the point x (1-based, K entries).
  double row(int i, const std::vector<double>& x) const {
    double h = c[i - 1] - P * r[i - 1];
    for (int j = 1; j <= K(); ++j) h += gAt(j, i) * (tAt(j, i) == 1 ? x[j] : 1.0 / x[j]);
    return h;
  }
  double objective(const std::vector<double>& x) const {
    double value = f0;
    for (int j = 1; j <= K(); ++j) value += a(j) * x[j] + b(j) / x[j];
    return value;
  }
};

// A block with the primal point Y and the outputs of the dual evaluations.
struct DualProblem : ApproxBlock {
  std::vector<double> Y;
  int nprim = -1;
  int errorCode = -1;

  DualProblem(int n, int m, int p = 0) : ApproxBlock(n, m, p), Y(2 * (n + 1), kSentinel) {}

  double x(int j) const { return Y[2 * (j - 1)]; }

  void setVariable(int j,
                   double aj,
                   double bj,
                   int lowerFlag = 0,
                   int upperFlag = 0,
                   double l = 0.0,
                   double u = 0.0) {
    coef[2 * (j - 1)] = aj;
    coef[2 * (j - 1) + 1] = bj;
    flags[2 * (j - 1)] = lowerFlag;
    flags[2 * (j - 1) + 1] = upperFlag;
    bounds[2 * (j - 1)] = l;
    bounds[2 * (j - 1) + 1] = u;
  }

  // Reference primal point at the multipliers used (lam holds 0 for every row not in use):
  // the minimiser of A_j·x + B_j/x, for positive sums only, clipped into the applying bounds.
  std::vector<double> referenceX(const std::vector<double>& lam) const {
    std::vector<double> xs(K() + 1, 0.0);
    for (int j = 1; j <= K(); ++j) {
      double sa = 0.0, sb = 0.0;
      sums(j, lam, &sa, &sb);
      double v = std::sqrt(sb / sa);
      if (flags[2 * (j - 1)] == 1) v = std::max(v, lower(j));
      if (flags[2 * (j - 1) + 1] == 1) v = std::min(v, upper(j));
      xs[j] = v;
    }
    return xs;
  }
  // Dual value at lam, every row entering with its multiplier.
  double referenceDual(const std::vector<double>& lam) const {
    const std::vector<double> xs = referenceX(lam);
    double ell = objective(xs);
    for (int i = 1; i <= M; ++i) ell += lam[i - 1] * row(i, xs);
    return ell;
  }
  // Dual gradient component i at lam.
  double referenceGrad(int i, const std::vector<double>& lam) const {
    return row(i, referenceX(lam));
  }
};

}  // namespace dualtest

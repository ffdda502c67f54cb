// Fixtures for the outer iteration and the inner minimiser: the arguments of one outer step
// (eaopl0), a convex approximation built here from its definition (terms linear in x_j for a
// non-negative derivative, in 1/x_j for a negative one, the regularising pair for a flat
// objective term, linear rows copied), the approximation block in the layout the dual routines
// take, and a seeded generator of random steps with a known strictly feasible approximation.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "DualProblem.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace steptest {

using dualtest::kIntSentinel;
using dualtest::kSentinel;
inline constexpr double kSingleTenth10 = 1.000000013351432e-10;  // 1e-10 held in single precision

// Deterministic uniform numbers from a seed (the same on every standard library).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  double uniform(double lo, double hi) {
    const double u = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * u;
  }
  int integer(int lo, int hi) {  // lo..hi inclusive
    return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }

 private:
  std::mt19937_64 engine_;
};

// The 23 arguments of eaopl0; outputs start as sentinels.
struct OuterStep {
  int N = 0, M = 0, mLinear = 0;
  std::vector<double> x0, bounds, objGradient, g, D;  // D: N rows by M columns
  std::vector<int> boundFlags, rowFlags;
  double f = 0.0;
  int iterLimit = 1000;
  double eps = 1e-8;

  std::vector<double> xNew;
  double approxObjective = kSentinel;
  int outcome = kIntSentinel;
  int designIterations = kIntSentinel;
  double designRatio = kSentinel;
  int relaxIterations = kIntSentinel;
  double relaxRatio = kSentinel;
  double relaxValue = kSentinel;
  int errorCode = kIntSentinel;

  OuterStep(int n, int m)
      : N(n),
        M(m),
        x0(n + 1, 1.0),
        bounds(2 * (n + 1), 0.0),
        objGradient(std::max(n, 1), 0.0),
        g(std::max(m, 1), 0.0),
        D(std::max(n, 1) * std::max(m, 1), 0.0),
        boundFlags(2 * (n + 1), 0),
        rowFlags(std::max(m, 1), 1),
        xNew(std::max(n, 1), kSentinel) {
    for (int j = 1; j <= n; ++j) setVariable(j, 1.0, 0.5, 2.0);
  }

  void setVariable(int j, double start, double l, double u) {
    x0[j - 1] = start;
    bounds[2 * (j - 1)] = l;
    bounds[2 * (j - 1) + 1] = u;
    boundFlags[2 * (j - 1)] = 1;
    boundFlags[2 * (j - 1) + 1] = 1;
  }
  double& grad(int j, int i) { return D[(j - 1) + (i - 1) * N]; }
  double lower(int j) const { return bounds[2 * (j - 1)]; }
  double upper(int j) const { return bounds[2 * (j - 1) + 1]; }

  int run(ZorOzoMemoryManager* mm) {
    approxObjective = kSentinel;
    outcome = designIterations = relaxIterations = errorCode = kIntSentinel;
    designRatio = relaxRatio = relaxValue = kSentinel;
    std::fill(xNew.begin(), xNew.end(), kSentinel);
    return eaopl0(mm, &N, x0.data(), boundFlags.data(), bounds.data(), &f, objGradient.data(), &M,
                  &mLinear, g.data(), D.data(), rowFlags.data(), &iterLimit, &eps, xNew.data(),
                  &approxObjective, &outcome, &designIterations, &designRatio, &relaxIterations,
                  &relaxRatio, &relaxValue, &errorCode);
  }
};

// The approximation block with the arguments and outputs of the inner minimiser (P = 0).
struct DualBlock : dualtest::ApproxBlock {
  std::vector<int> freeList;
  std::vector<double> lambda, lambdaNew;
  int iterLimit = 1000;
  double eps = 1e-8;
  int iterations = kIntSentinel;
  double ratio = kSentinel;
  int errorCode = kIntSentinel;

  DualBlock(int n, int m)
      : ApproxBlock(n, m),
        freeList(std::max(m, 1), kIntSentinel),
        lambda(std::max(m, 1), kSentinel),
        lambdaNew(std::max(m, 1), kSentinel) {}

  void setVariable(int j, double aj, double bj, double l, double u) {
    coef[2 * (j - 1)] = aj;
    coef[2 * (j - 1) + 1] = bj;
    bounds[2 * (j - 1)] = l;
    bounds[2 * (j - 1) + 1] = u;
    flags[2 * (j - 1)] = 1;
    flags[2 * (j - 1) + 1] = 1;
  }
  int solve(ZorOzoMemoryManager* mm) {
    iterations = errorCode = kIntSentinel;
    ratio = kSentinel;
    return eaoplgc(mm, &N, &M, &P, flags.data(), bounds.data(), coef.data(), &f0, reserved.data(),
                   G.data(), c.data(), T.data(), r.data(), &iterLimit, &eps, freeList.data(),
                   A.data(), B.data(), interior.data(), lambda.data(), lambdaNew.data(),
                   &iterations, &ratio, &errorCode);
  }

  // Minimiser of A x + B / x within the bounds (both apply for every variable of these
  // fixtures), and whether it lies strictly inside them.
  double primal(int j, const std::vector<double>& lam, bool* inside = nullptr) const {
    double sa = 0.0, sb = 0.0;
    sums(j, lam, &sa, &sb);
    const double l = lower(j), u = upper(j);
    double x = 0.0;
    bool in = false;
    if (sa > 0.0 && sb > 0.0) {
      const double t = std::sqrt(sb / sa);
      in = t > l && t < u;
      x = std::min(u, std::max(l, t));
    } else if (sa > 0.0 || (sa == 0.0 && sb < 0.0)) {
      x = l;
    } else if (sb > 0.0 || (sa < 0.0 && sb == 0.0)) {
      x = u;
    } else if (sa < 0.0 && sb < 0.0) {
      x = sa * u + sb / u > sa * l + sb / l ? l : u;
    } else {
      x = 0.5 * (l + u);
    }
    if (inside != nullptr) *inside = in;
    return x;
  }
  std::vector<double> primalPoint(const std::vector<double>& lam) const {
    std::vector<double> x(K() + 1, 0.0);
    for (int j = 1; j <= K(); ++j) x[j] = primal(j, lam);
    return x;
  }
  // ‖Pg0‖: the positive part of the rows at the minimiser of the objective alone.
  double startNorm() const {
    const std::vector<double> x = primalPoint(std::vector<double>(std::max(M, 1), 0.0));
    double sum = 0.0;
    for (int i = 1; i <= M; ++i) sum += std::pow(std::max(row(i, x), 0.0), 2);
    return std::sqrt(sum);
  }
};

// The convex approximation of the rows and the objective of an outer step at x0, from its
// definition; P = 0, the shape the design phase solves.
inline DualBlock approximate(const OuterStep& s) {
  DualBlock blk(s.N, s.M);
  const double phi = s.f * kSingleTenth10;
  blk.f0 = s.f;
  for (int j = 1; j <= s.N; ++j) {
    const double x = s.x0[j - 1], d = s.objGradient[j - 1];
    const double l = s.bounds[2 * (j - 1)], u = s.bounds[2 * (j - 1) + 1];
    double aj = d >= 0.0 ? d : 0.0;
    double bj = d >= 0.0 ? 0.0 : -x * x * d;
    blk.f0 -= x * std::abs(d);
    if (aj == 0.0 && bj == 0.0) {
      aj = phi / u;
      bj = phi * l;
    }
    blk.setVariable(j, aj, bj, l, u);
  }
  for (int i = 1; i <= s.M; ++i) {
    const bool linear = i > s.M - s.mLinear;
    double ci = s.g[i - 1];
    for (int j = 1; j <= s.N; ++j) {
      const double x = s.x0[j - 1], d = s.D[(j - 1) + (i - 1) * s.N];
      if (linear || d >= 0.0) {
        blk.setTerm(j, i, d, 1);
        ci -= linear ? d * x : x * std::abs(d);
      } else {
        blk.setTerm(j, i, -x * x * d, 2);
        ci -= x * std::abs(d);
      }
    }
    if (linear && std::abs(ci) < 1e-12) ci = 0.0;
    blk.c[i - 1] = ci;
  }
  return blk;
}

// A random outer step: N in 1..40 and M in 1..20 (or as given), start points, bounds, objective
// and row gradients at random, some derivatives exactly 0; the approximation is convex and has no
// linear rows (the facade declares none: a linear row with a negative coefficient makes the
// primal point jump between bounds, and the dual ascent can stall at such a kink). The row
// values are set so that the approximation is met with a margin of at least 0.05 at a point
// inside the bounds: x0 itself for a feasible start, another point for an infeasible one (some
// row then has a positive value at x0).
inline OuterStep randomStep(std::uint64_t seed,
                            bool feasibleStart,
                            int nFixed = 0,
                            int mFixed = 0) {
  Rng rng(seed);
  const int n = nFixed > 0 ? nFixed : rng.integer(1, 40);
  const int m = mFixed > 0 ? mFixed : rng.integer(1, 20);
  OuterStep s(n, m);
  s.f = rng.chance(0.1) ? 0.0 : rng.uniform(-1.0, 1.0);
  // A flat objective term gets the pair (f·1e-10/u, f·1e-10·l): concave when f < 0 and (0, 0)
  // when f = 0, so that its minimiser jumps between points; such terms appear only with f > 0.
  const bool flatTerms = s.f > 0.0;
  for (int j = 1; j <= n; ++j) {
    const double x = rng.uniform(0.5, 2.0);
    s.setVariable(j, x, x * rng.uniform(0.2, 0.9), x * rng.uniform(1.1, 4.0));
    const double d = rng.uniform(-1.0, 1.0);
    s.objGradient[j - 1] = flatTerms && rng.chance(0.1) ? 0.0 : d;
  }
  for (int i = 1; i <= m; ++i) {
    for (int j = 1; j <= n; ++j) s.grad(j, i) = rng.chance(0.2) ? 0.0 : rng.uniform(-1.0, 1.0);
  }
  // Target point of the approximation and its row values there, from the approximation built
  // with zero row values.
  std::vector<double> target(n + 1, 0.0);
  for (int j = 1; j <= n; ++j) {
    target[j] = feasibleStart ? s.x0[j - 1] : rng.uniform(s.lower(j), s.upper(j));
  }
  const DualBlock shape = approximate(s);
  for (int i = 1; i <= m; ++i) s.g[i - 1] = -shape.row(i, target) - rng.uniform(0.05, 0.5);
  return s;
}

}  // namespace steptest

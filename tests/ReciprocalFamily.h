// The test programs' random design family: a seeded uniform generator and the problem
// minimise sum c_i x_i subject to sum_i a_ji / x_i <= b_j, with its analysis at the current x.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace reciprocal {

class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : engine_(seed) {}
  double operator()(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(engine_() >> 11) * 0x1.0p-53);
  }
  bool chance(double p) { return (*this)(0.0, 1.0) < p; }

 private:
  std::mt19937_64 engine_;
};

// minimise sum c_i x_i subject to sum_i a_ji / x_i <= b_j, 0.01 <= x <= 10, x0 = 1; b_j is the
// row sum times U(0.8, 1.2) (about half the rows violated at the start) or, for a feasible
// start, times U(1.2, 1.5).
struct Family {
  int n, m;
  std::vector<double> c, a, b;  // a row after row (n per constraint)
  std::vector<double> x, lower, upper, df, g, dg, gLower, gUpper;
  std::vector<int> kinds;
  double f = 0.0;

  Family(int nv, int mc, std::uint64_t seed, bool feasibleStart)
      : n(nv),
        m(mc),
        c(nv),
        a(static_cast<std::size_t>(nv) * mc),
        b(mc),
        x(nv, 1.0),
        lower(nv, 0.01),
        upper(nv, 10.0),
        df(nv),
        g(mc),
        dg(static_cast<std::size_t>(nv) * mc),
        gLower(mc, 0.0),
        gUpper(mc),
        kinds(mc, 2) {
    Uniform u(seed);
    for (double& ci : c) ci = u(0.5, 2.0);
    for (int j = 0; j < m; ++j) {
      double sum = 0.0;
      for (int i = 0; i < n; ++i) {
        a[static_cast<std::size_t>(j) * n + i] = u(0.1, 1.0);
        sum += a[static_cast<std::size_t>(j) * n + i];
      }
      b[j] = sum * (feasibleStart ? u(1.2, 1.5) : u(0.8, 1.2));
      gUpper[j] = b[j];
    }
    analyse();
  }

  void analyse() {
    f = 0.0;
    for (int i = 0; i < n; ++i) {
      f += c[i] * x[i];
      df[i] = c[i];
    }
    for (int j = 0; j < m; ++j) {
      double sum = 0.0;
      for (int i = 0; i < n; ++i) {
        const double aji = a[static_cast<std::size_t>(j) * n + i];
        sum += aji / x[i];
        dg[static_cast<std::size_t>(j) * n + i] = -aji / (x[i] * x[i]);
      }
      g[j] = sum;
    }
  }
};

}  // namespace reciprocal

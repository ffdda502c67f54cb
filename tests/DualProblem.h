// Small separable approximations for the tests of the inner minimiser's building blocks, with an
// independent reference for the primal point, the row values and the dual value, and a capture
// of the listing the print routines write to.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace dualtest {

inline constexpr double kSentinel = -777.0;

// Sends the listing to a temporary file for the life of the object.
class ListingCapture {
 public:
  ListingCapture() {
    fd_ = ::mkstemp(path_);
    ZorOzoListingServices::SetDescriptor(fd_);
  }
  ~ListingCapture() {
    ZorOzoListingServices::SetDescriptor(-1);
    ::close(fd_);
    ::unlink(path_);
  }
  ListingCapture(const ListingCapture&) = delete;
  ListingCapture& operator=(const ListingCapture&) = delete;
  std::string text() const {
    struct stat st {};
    ::fstat(fd_, &st);
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    if (!out.empty() && ::pread(fd_, out.data(), out.size(), 0) < 0) out.clear();
    return out;
  }

 private:
  char path_[32] = "/tmp/zorozo_dualXXXXXX";
  int fd_ = -1;
};

// The approximation block and the arrays that travel beside it, sized for N+1 variables and
// max(M, 1) rows. Outputs start at sentinels.
struct DualProblem {
  int N = 0, M = 0, P = 0;
  std::vector<int> flags, reserved, T;
  std::vector<double> bounds, coef, G, c, r;
  double f0 = 0.0;
  std::vector<double> A, B, Y;
  std::vector<int> interior;
  int nprim = -1;
  int errorCode = -1;

  DualProblem(int n, int m, int p = 0)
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
        Y(2 * (n + 1), kSentinel),
        interior(n + 1, -9) {}

  int K() const { return N + P; }
  double& g(int j, int i) { return G[(j - 1) + (i - 1) * (N + 1)]; }
  int& t(int j, int i) { return T[(j - 1) + (i - 1) * (N + 1)]; }
  double gAt(int j, int i) const { return G[(j - 1) + (i - 1) * (N + 1)]; }
  int tAt(int j, int i) const { return T[(j - 1) + (i - 1) * (N + 1)]; }
  double x(int j) const { return Y[2 * (j - 1)]; }

  void setVariable(int j,
                   double a,
                   double b,
                   int lowerFlag = 0,
                   int upperFlag = 0,
                   double l = 0.0,
                   double u = 0.0) {
    coef[2 * (j - 1)] = a;
    coef[2 * (j - 1) + 1] = b;
    flags[2 * (j - 1)] = lowerFlag;
    flags[2 * (j - 1) + 1] = upperFlag;
    bounds[2 * (j - 1)] = l;
    bounds[2 * (j - 1) + 1] = u;
  }
  void setTerm(int j, int i, double value, int kind) {
    g(j, i) = value;
    t(j, i) = kind;
  }

  // Reference primal point at the multipliers used (lam holds 0 for every row not in use):
  // the minimiser of A_j·x + B_j/x, for positive sums only, clipped into the applying bounds.
  std::vector<double> referenceX(const std::vector<double>& lam) const {
    std::vector<double> xs(K() + 1, 0.0);
    for (int j = 1; j <= K(); ++j) {
      double a = coef[2 * (j - 1)], b = coef[2 * (j - 1) + 1];
      for (int i = 1; i <= M; ++i) (tAt(j, i) == 1 ? a : b) += lam[i - 1] * gAt(j, i);
      double v = std::sqrt(b / a);
      if (flags[2 * (j - 1)] == 1) v = std::max(v, bounds[2 * (j - 1)]);
      if (flags[2 * (j - 1) + 1] == 1) v = std::min(v, bounds[2 * (j - 1) + 1]);
      xs[j] = v;
    }
    return xs;
  }
  // Approximate value of row i at the point xs (1-based).
  double referenceRow(int i, const std::vector<double>& xs) const {
    double h = c[i - 1] - P * r[i - 1];
    for (int j = 1; j <= K(); ++j) h += gAt(j, i) * (tAt(j, i) == 1 ? xs[j] : 1.0 / xs[j]);
    return h;
  }
  // Dual value at lam, every row entering with its multiplier.
  double referenceDual(const std::vector<double>& lam) const {
    const std::vector<double> xs = referenceX(lam);
    double ell = f0;
    for (int j = 1; j <= K(); ++j) ell += coef[2 * (j - 1)] * xs[j] + coef[2 * (j - 1) + 1] / xs[j];
    for (int i = 1; i <= M; ++i) ell += lam[i - 1] * referenceRow(i, xs);
    return ell;
  }
  // Dual gradient component i at lam.
  double referenceGrad(int i, const std::vector<double>& lam) const {
    return referenceRow(i, referenceX(lam));
  }
};

}  // namespace dualtest

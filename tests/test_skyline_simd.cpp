// The vector kernels of the skyline routines against plain loops, for every length from 0 to 41
// (all remainders of the unrolling by eight) and unaligned starts: the two-wide kernels, and the
// four-wide ones where the processor runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "skyline/SkylineKernels.h"

namespace sk = zorozo::skyline;

namespace {

// The same seed repeats the same values, so a failing length can be run again alone.
std::vector<double> randomVector(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = value(gen);
  return v;
}

// 41 is 5 * 8 + 1, so the lengths run from no full block of eight up to five blocks and a
// remainder of one.
constexpr int kLongest = 41;
// A kernel may add its products in another order than the plain loop, so sums agree only up to
// rounding; with at most 41 products of magnitude at most 1, that stays below this bound.
constexpr double kTol = 1e-14;

TEST(SkylineSimd, DotKernelsMatchPlainLoops) {
  // One element more than the longest length, because a is read from index 1: at m = 41 the last
  // one read is a[41].
  const std::vector<double> a = randomVector(kLongest + 1, 1), b0 = randomVector(kLongest + 1, 2),
                            b1 = randomVector(kLongest + 1, 3), b2 = randomVector(kLongest + 1, 4);
  const bool wide = sk::wideKernelsAvailable();
  for (int m = 0; m <= kLongest; ++m) {
    SCOPED_TRACE(m);
    const double* pa = a.data() + 1;  // an odd start
    double e0 = 0, e1 = 0, e2 = 0;
    for (int t = 0; t < m; ++t) {
      e0 += pa[t] * b0[t];
      e1 += pa[t] * b1[t];
      e2 += pa[t] * b2[t];
    }
    EXPECT_NEAR(sk::dot(pa, b0.data(), m), e0, kTol);
    double s0, s1, s2;
    sk::dot3(pa, b0.data(), b1.data(), b2.data(), m, s0, s1, s2);
    EXPECT_NEAR(s0, e0, kTol);
    EXPECT_NEAR(s1, e1, kTol);
    EXPECT_NEAR(s2, e2, kTol);
    // The wide kernels may run only behind this check; a processor without their instructions
    // would stop the test.
    if (wide) {
      EXPECT_NEAR(sk::dotWide(pa, b0.data(), m), e0, kTol);
      sk::dot3Wide(pa, b0.data(), b1.data(), b2.data(), m, s0, s1, s2);
      EXPECT_NEAR(s0, e0, kTol);
      EXPECT_NEAR(s1, e1, kTol);
      EXPECT_NEAR(s2, e2, kTol);
    }
  }
}

TEST(SkylineSimd, ReversedKernelsMatchPlainLoops) {
  for (int m = 0; m <= kLongest; ++m) {
    SCOPED_TRACE(m);
    // The spare element at index m lies outside the kernels' range and shows a write past the end.
    // The seed offsets lie 50 apart, more than the 42 lengths, so no two vectors share a seed.
    std::vector<double> c = randomVector(m + 1, 10 + m), w = randomVector(m + 1, 60 + m);
    // scaleReversed: c[t] *= w[m - 1 - t], returns sum new * old
    std::vector<double> scaled = c;
    double expected = 0.0;
    for (int t = 0; t < m; ++t) {
      // For m = 3 the pairs are c[0] w[2], c[1] w[1] and c[2] w[0].
      const double u = c[t] * w[m - 1 - t];
      expected += u * c[t];
      scaled[t] = u;
    }
    std::vector<double> got = c;
    EXPECT_NEAR(sk::scaleReversed(got.data(), w.data(), m), expected, kTol);
    // Exact, unlike the sum: each element is a single product, with no order of additions to
    // differ. The comparison includes the untouched element m.
    EXPECT_EQ(got, scaled);
    // dotReversed and axpyReversed on three vectors
    std::vector<std::vector<double>> b = {
        randomVector(m + 1, 110 + m), randomVector(m + 1, 160 + m), randomVector(m + 1, 210 + m)};
    double* pb[3] = {b[0].data(), b[1].data(), b[2].data()};
    double out[3];
    sk::dotReversed<3>(c.data(), pb, m, out);
    const double alpha[3] = {0.5, -2.0, 3.0};
    // Copied before axpyReversed changes b in place through pb.
    std::vector<std::vector<double>> updated = b;
    for (int k = 0; k < 3; ++k) {
      double e = 0.0;
      for (int s = 0; s < m; ++s) {
        e += c[m - 1 - s] * b[k][s];
        updated[k][s] -= alpha[k] * c[m - 1 - s];
      }
      EXPECT_NEAR(out[k], e, kTol);
    }
    sk::axpyReversed<3>(c.data(), pb, alpha, m);
    for (int k = 0; k < 3; ++k) {
      // s runs to m inclusive, so the spare element must keep its value.
      for (int s = 0; s <= m; ++s) EXPECT_DOUBLE_EQ(b[k][s], updated[k][s]);
    }
    std::vector<double> x = randomVector(m, 300 + m), y = x;
    sk::scaleForward(x.data(), w.data(), m);
    for (int i = 0; i < m; ++i) EXPECT_EQ(x[i], y[i] * w[i]);
  }
}

}  // namespace

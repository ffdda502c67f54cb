// The vector kernels of the skyline routines against plain loops, for every length from 0 to 41
// (all remainders of the unrolling by eight) and unaligned starts; the factorisation's kernels of
// every width the processor runs (two-, four- and eight-wide) against each other, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "skyline/SkylineFactor.h"
#include "skyline/SkylineKernels.h"
#include "tests/SkylineHarness.h"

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

// The factorisation's kernels of every width the processor runs, the two-wide ones first.
std::vector<const sk::FactorKernels*> widths() {
  std::vector<const sk::FactorKernels*> all = {&sk::twoWideFactorKernels()};
  for (const sk::FactorKernels* k : {sk::fourWideFactorKernels(), sk::eightWideFactorKernels()}) {
    if (k != nullptr) all.push_back(k);
  }
  return all;
}

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SkylineSimd, DotKernelsMatchPlainLoopsAndEveryWidthGivesTheSameBits) {
  const std::vector<double> a = randomVector(kLongest + 1, 1), b0 = randomVector(kLongest + 1, 2),
                            b1 = randomVector(kLongest + 1, 3), b2 = randomVector(kLongest + 1, 4);
  const auto kernels = widths();
  EXPECT_EQ(&sk::factorKernels(), kernels.back());  // the widest is taken
  for (int m = 0; m <= kLongest; ++m) {
    SCOPED_TRACE(m);
    const double* pa = a.data() + 1;  // an odd start
    double e0 = 0, e1 = 0, e2 = 0;
    for (int t = 0; t < m; ++t) {
      e0 += pa[t] * b0[t];
      e1 += pa[t] * b1[t];
      e2 += pa[t] * b2[t];
    }
    double first[4];
    for (const sk::FactorKernels* k : kernels) {
      SCOPED_TRACE(k->width);
      double s[4];
      s[0] = k->dot(pa, b0.data(), m);
      k->dot3(pa, b0.data(), b1.data(), b2.data(), m, s[1], s[2], s[3]);
      EXPECT_NEAR(s[0], e0, kTol);
      EXPECT_NEAR(s[1], e0, kTol);
      EXPECT_NEAR(s[2], e1, kTol);
      EXPECT_NEAR(s[3], e2, kTol);
      EXPECT_TRUE(sameBits(s[0], s[1]));  // the same sum, alone or among three
      if (k == kernels.front()) std::memcpy(first, s, sizeof s);
      for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameBits(s[i], first[i])) << i;
    }
  }
}

// The six sums of two blocks of three, each of its own length (the lengths of two blocks differ
// by the rows between their shared tops), have the bits of dot alone over that length on every
// width: the column loop may sweep two blocks at once without changing the factor.
TEST(SkylineSimd, SixSumsOfTwoLengthsHaveTheBitsOfEachSumAlone) {
  std::vector<std::vector<double>> b;
  for (unsigned k = 0; k < 6; ++k) b.push_back(randomVector(kLongest + 1, 20 + k));
  const double* pb[6];
  for (int c = 0; c < 6; ++c) pb[c] = b[c].data() + c % 2;  // odd and even starts
  const std::vector<double> a = randomVector(kLongest + 1, 5);
  const auto kernels = widths();
  for (int m0 = 0; m0 <= kLongest; ++m0) {
    for (int m1 : {0, 1, m0 - 9, m0 - 3, m0, m0 + 3, m0 + 8, kLongest}) {
      if (m1 < 0 || m1 > kLongest) continue;
      SCOPED_TRACE("lengths " + std::to_string(m0) + " and " + std::to_string(m1));
      double first[6];
      for (const sk::FactorKernels* k : kernels) {
        SCOPED_TRACE(k->width);
        double s[6];
        k->dot6(a.data(), pb, m0, m1, s);
        for (int c = 0; c < 6; ++c) {
          EXPECT_TRUE(sameBits(s[c], k->dot(a.data(), pb[c], c < 3 ? m0 : m1))) << c;
        }
        if (k == kernels.front()) std::memcpy(first, s, sizeof s);
        for (int c = 0; c < 6; ++c) EXPECT_TRUE(sameBits(s[c], first[c])) << c;
      }
    }
  }
}

// The sums of two neighbouring rows taken from the same vector loads (the second row's eight
// partial sums rotated by one lane) have the bits of dot alone over each length on every width,
// for lengths whose groups of eight end together, one apart or further apart, and lengths below
// one group: the column loop may reduce two rows at once without changing the factor.
TEST(SkylineSimd, TwoRowsFromTheSameLoadsHaveTheBitsOfEachSumAlone) {
  std::vector<std::vector<double>> b;
  for (unsigned k = 0; k < 3; ++k) b.push_back(randomVector(kLongest + 3, 40 + k));
  const double* pb[3];
  for (int c = 0; c < 3; ++c) pb[c] = b[c].data() + 1 + c % 2;  // b[c] - 1 is read too
  const std::vector<double> a = randomVector(kLongest + 1, 6), a1 = randomVector(kLongest + 1, 7);
  const auto kernels = widths();
  for (int m = 0; m <= kLongest; ++m) {
    for (int m1 : {0, 1, 2, 9, m - 9, m - 1, m, m + 1, m + 7, m + 8, kLongest}) {
      if (m1 < 0 || m1 > kLongest) continue;
      SCOPED_TRACE("lengths " + std::to_string(m) + " and " + std::to_string(m1));
      double first[6];
      for (const sk::FactorKernels* k : kernels) {
        SCOPED_TRACE(k->width);
        double s[6];
        k->twoRows(a.data(), a1.data(), pb, m, m1, s, s + 3);
        for (int c = 0; c < 3; ++c) {
          EXPECT_TRUE(sameBits(s[c], k->dot(a.data(), pb[c], m))) << c;
          EXPECT_TRUE(sameBits(s[3 + c], k->dot(a1.data(), pb[c] - 1, m1))) << c;
        }
        if (k == kernels.front()) std::memcpy(first, s, sizeof s);
        for (int c = 0; c < 6; ++c) EXPECT_TRUE(sameBits(s[c], first[c])) << c;
      }
    }
  }
}

// The band a (of an order that is a multiple of three, so that the blocks start at column 1) with
// every other block of three columns (the columns j with (j - 1) / 3 odd) cut to
// its rows j - keep .. j: still diagonally dominant, with the shared rows of neighbouring blocks
// far apart.
skytest::Csc shortenedBlocks(const skytest::Csc& a, int keep) {
  skytest::Csc b;
  b.n = a.n;
  b.colptr.assign(1, 0);
  for (int j = 1; j <= a.n; ++j) {
    for (int k = a.colptr[j - 1]; k < a.colptr[j]; ++k) {
      if ((j - 1) / 3 % 2 == 1 && a.rows[k] < j - keep) continue;
      b.rows.push_back(a.rows[k]);
      b.values.push_back(a.values[k]);
    }
    b.colptr.push_back(static_cast<int>(b.rows.size()));
  }
  return b;
}

// The skyline factor of every width is the two-wide one bit for bit, and so is a refused
// factorisation (column, kind, and the entries it leaves).
TEST(SkylineSimd, EveryWidthGivesTheSameFactor) {
  struct Case {
    const char* name;
    skytest::Csc a;
  };
  skytest::Csc indefinite = skytest::band(300, 40, 503);
  indefinite.values[indefinite.colptr[200] - 1] = -1.0;  // diagonal of column 200
  Case cases[] = {
      {"band", skytest::band(400, 37, 500)},
      // Bands wide enough for rows reduced two at a time, an odd and an even count of them.
      {"wide band", skytest::band(400, 280, 504)},
      {"wider band", skytest::band(400, 281, 505)},
      {"long profile with gaps", skytest::randomProfile(500, 420, 0.5, 506)},
      {"long and short blocks", shortenedBlocks(skytest::band(600, 420, 507), 280)},
      {"profile with gaps", skytest::randomProfile(451, 90, 0.5, 501)},
      {"plane grid", zorozo::tools::gridStiffness(23, 19)},
      {"short columns", skytest::randomProfile(100, 9, 1.0, 502)},
      {"indefinite", indefinite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.a.n, nnz = c.a.nnz(), profileMode = 1, scatterMode = 2;
    std::vector<int> p(n + 1);
    int profile = 0;
    eafapsk(&profileMode, &n, &nnz, c.a.colptr.data(), c.a.rows.data(), c.a.values.data(), &profile,
            p.data(), nullptr);
    std::vector<double> pristine(profile, 0.0);
    eafapsk(&scatterMode, &n, &nnz, c.a.colptr.data(), c.a.rows.data(), c.a.values.data(), &profile,
            p.data(), pristine.data());
    std::vector<double> firstFactor, firstPivots;
    int firstCode = -1, firstColumn = -1;
    for (const sk::FactorKernels* k : widths()) {
      SCOPED_TRACE(k->width);
      std::vector<double> factor = pristine, pivots(n, 0.0);
      // The options as eafask leaves them before its column loop, for a new factorisation.
      int io[25] = {};
      double ro[25] = {};
      io[4 - 1] = 1;
      ro[1 - 1] = 1e-20;
      ro[16 - 1] = 1.0;
      ro[25 - 1] = 1e12;
      pivots[0] = factor[0];
      const int code =
          k->factorColumns(n, factor.data(), pivots.data(), p.data(), io, ro, nullptr, &n);
      if (k->width == 2) {
        firstFactor = factor;
        firstPivots = pivots;
        firstCode = code;
        firstColumn = io[16 - 1];
      }
      EXPECT_EQ(code, firstCode);
      EXPECT_EQ(io[16 - 1], firstColumn);
      EXPECT_EQ(std::memcmp(factor.data(), firstFactor.data(), sizeof(double) * factor.size()), 0);
      EXPECT_EQ(std::memcmp(pivots.data(), firstPivots.data(), sizeof(double) * n), 0);
    }
    EXPECT_EQ(firstCode, std::strcmp(c.name, "indefinite") == 0 ? 1 : 0);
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

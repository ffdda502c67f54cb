// Convex approximation (eaoplac) and relaxation decision (eaoplrc) of the optimiser's outer level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

constexpr double kEpsilon = 1.000000013351432e-10;  // 1e-10 held in single precision
// Whole negative numbers are held exactly, so an equality check shows whether an entry was written
// at all.
constexpr double kSentinel = -777.0;
constexpr int kIntSentinel = -9;

using ListingCapture = listing_test::ListingFile;

// Inputs and outputs of eaoplac; outputs start as sentinels so that untouched entries show.
struct Approximation {
  // The mLinear linear rows are the last ones of the M: with M = 4 and mLinear = 2, rows 3 and 4
  // are linear.
  int N, M, mLinear = 0;
  std::vector<double> x0, bounds, objGradient, g, D;
  double f = 1.0;
  std::vector<double> objCoef, relaxCoef, G, c;
  std::vector<int> reservedDesign, reservedRelax, T;
  double f0 = kSentinel, relaxConst = kSentinel;

  // Arrays per variable get n + 1 entries, the last one for the relaxation variable. The max(...,
  // 1) keeps one element when there are no rows or no variables, so data() still points at
  // storage.
  Approximation(int n, int m)
      : N(n),
        M(m),
        x0(n + 1, 1.0),
        bounds(2 * (n + 1), 1.0),
        objGradient(n + 1, 0.0),
        g(std::max(m, 1), 0.0),
        D(std::max(n * m, 1), 0.0),
        objCoef(2 * (n + 1), kSentinel),
        relaxCoef(2 * (n + 1), kSentinel),
        G((n + 1) * std::max(m, 1), kSentinel),
        c(std::max(m, 1), kSentinel),
        reservedDesign(n + 1, kIntSentinel),
        reservedRelax(n + 1, kIntSentinel),
        T((n + 1) * std::max(m, 1), kIntSentinel) {}

  // The pointers are taken at call time, so a test may assign whole new vectors beforehand,
  // provided that they stay long enough for N and M.
  void run() {
    eaoplac(&N, x0.data(), bounds.data(), &f, objGradient.data(), &M, &mLinear, g.data(), D.data(),
            objCoef.data(), &f0, reservedDesign.data(), relaxCoef.data(), &relaxConst,
            reservedRelax.data(), G.data(), c.data(), T.data());
  }
  // Indices start at 1 and the variable runs fastest. The input D has N entries per row, while G
  // and T have N + 1: with N = 2, entry (1, 2) is D[2] but G[3].
  double& d(int j, int i) { return D[(j - 1) + (i - 1) * N]; }
  double gOut(int j, int i) const { return G[(j - 1) + (i - 1) * (N + 1)]; }
  int t(int j, int i) const { return T[(j - 1) + (i - 1) * (N + 1)]; }
  // Variable j contributes a(j) * x + b(j) / x to the objective; the two coefficients lie side by
  // side in objCoef.
  double a(int j) const { return objCoef[2 * (j - 1)]; }
  double b(int j) const { return objCoef[2 * (j - 1) + 1]; }
  void setBounds(int j, double l, double u) {
    bounds[2 * (j - 1)] = l;
    bounds[2 * (j - 1) + 1] = u;
  }
};

// Objective derivatives +2, -3 and 0 at x0 = (1.5, 0.5, 2.0) with f > 0, = 0 and < 0.
class ObjectiveSigns : public ::testing::TestWithParam<double> {};

// A positive derivative d gives the term d * x, a negative one gives -(x0^2) * d / x, so either
// coefficient is positive. A zero derivative would leave the variable without any term, hence the
// small regularising pair.
TEST_P(ObjectiveSigns, TermKindsRegularisationAndConstant) {
  Approximation ap(3, 0);
  ap.f = GetParam();
  // The fourth entry is the slot of the relaxation variable, which the routine has no reason to
  // read here.
  ap.x0 = {1.5, 0.5, 2.0, kSentinel};
  ap.objGradient = {2.0, -3.0, 0.0, 0.0};
  ap.setBounds(1, 0.5, 3.0);
  ap.setBounds(2, 0.2, 2.5);
  ap.setBounds(3, 0.4, 5.0);
  ap.run();
  // The weight carries the sign of f: it is negative for f = -8 and vanishes for f = 0, which the
  // branches below check separately.
  const double phi = ap.f * kEpsilon;
  EXPECT_EQ(ap.a(1), 2.0);
  EXPECT_EQ(ap.b(1), 0.0);
  EXPECT_EQ(ap.reservedDesign[0], 1);
  EXPECT_EQ(ap.a(2), 0.0);
  EXPECT_EQ(ap.b(2), 0.75);  // -(0.5)^2 * -3
  EXPECT_EQ(ap.reservedDesign[1], 2);
  // Zero derivative: kind 1 and the regularising pair (phi/u, phi*l).
  EXPECT_EQ(ap.reservedDesign[2], 1);
  EXPECT_EQ(ap.a(3), phi / 5.0);
  EXPECT_EQ(ap.b(3), phi * 0.4);
  if (ap.f == 0.0) {
    EXPECT_EQ(ap.a(3), 0.0);
    EXPECT_EQ(ap.b(3), 0.0);
  } else if (ap.f < 0.0) {
    EXPECT_LT(ap.a(3), 0.0);
    EXPECT_LT(ap.b(3), 0.0);
  }
  // The constant makes the approximation meet f at x0: for f = 8 it is 8 - 2 * 1.5 - 0.75 / 0.5 =
  // 3.5. The regularising terms of variable 3 are not subtracted.
  EXPECT_EQ(ap.f0, ap.f - 1.5 * 2.0 - 0.5 * 3.0);
  // Relaxation objective: only the regularising terms, weight epsilon whatever f.
  EXPECT_EQ(ap.relaxConst, 0.0);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(ap.relaxCoef[2 * (j - 1)], kEpsilon / ap.bounds[2 * (j - 1) + 1]) << j;
    EXPECT_EQ(ap.relaxCoef[2 * (j - 1) + 1], kEpsilon * ap.bounds[2 * (j - 1)]) << j;
    EXPECT_EQ(ap.reservedRelax[j - 1], 1) << j;
  }
  // Pair N+1 belongs to the relaxation variable.
  EXPECT_EQ(ap.objCoef[6], kSentinel);
  EXPECT_EQ(ap.relaxCoef[6], kSentinel);
  EXPECT_EQ(ap.reservedDesign[3], kIntSentinel);
  EXPECT_EQ(ap.reservedRelax[3], kIntSentinel);
}

INSTANTIATE_TEST_SUITE_P(PositiveZeroNegative, ObjectiveSigns, ::testing::Values(8.0, 0.0, -8.0));

TEST(ConvexApproximation, WeightIsTheSinglePrecisionTenToMinusTen) {
  Approximation ap(1, 0);
  ap.setBounds(1, 0.5, 2.0);
  ap.run();
  // The gradient defaults to zero, so the regularising pair is what gets written; its second entry
  // is the weight times the lower bound 0.5.
  EXPECT_EQ(ap.relaxCoef[1], 1.000000013351432e-10 * 0.5);
  // The two weights differ by about one part in 10^8, far more than double rounding, so the exact
  // comparison tells them apart.
  EXPECT_NE(ap.relaxCoef[1], 1e-10 * 0.5);
  EXPECT_EQ(ap.a(1), 1.000000013351432e-10 / 2.0);  // f = 1
}

// At x0 = 0 the reciprocal coefficient -(0^2) * -2 is zero, which would leave no term. The
// regularising pair steps in while the kind stays 2, and the constant stays f because nothing is
// subtracted.
TEST(ConvexApproximation, NegativeDerivativeAtZeroIsRegularised) {
  Approximation ap(1, 0);
  ap.f = 4.0;
  ap.x0 = {0.0, 0.0};
  ap.objGradient = {-2.0, 0.0};
  ap.setBounds(1, 0.25, 4.0);
  ap.run();
  EXPECT_EQ(ap.reservedDesign[0], 2);
  EXPECT_EQ(ap.a(1), 4.0 * kEpsilon / 4.0);
  EXPECT_EQ(ap.b(1), 4.0 * kEpsilon * 0.25);
  EXPECT_EQ(ap.f0, 4.0);
}

TEST(ConvexApproximation, GeneralAndLinearRows) {
  // Rows 1, 2 general, rows 3, 4 linear; x0 = (2, 0.5).
  Approximation ap(2, 4);
  ap.mLinear = 2;
  ap.x0 = {2.0, 0.5, kSentinel};
  ap.g = {1.0, -1.0, 3.0, -0.5};
  ap.d(1, 1) = 3.0;
  ap.d(2, 1) = -2.0;
  ap.d(1, 2) = -1.0;
  ap.d(2, 2) = 0.0;
  ap.d(1, 3) = 3.0;
  ap.d(2, 3) = -2.0;
  ap.d(1, 4) = -1.0;
  ap.d(2, 4) = 4.0;
  ap.run();
  EXPECT_EQ(ap.gOut(1, 1), 3.0);
  EXPECT_EQ(ap.t(1, 1), 1);
  EXPECT_EQ(ap.gOut(2, 1), 0.5);
  EXPECT_EQ(ap.t(2, 1), 2);  // -(0.5)^2 * -2
  // Each term is taken off at its value in x0: 3 * 2 = 6 for the first variable and 0.5 / 0.5 = 1
  // for the second, so the constant is 1 - 6 - 1 = -6.
  EXPECT_EQ(ap.c[0], 1.0 - 2.0 * 3.0 - 0.5 * 2.0);
  EXPECT_EQ(ap.gOut(1, 2), 4.0);
  EXPECT_EQ(ap.t(1, 2), 2);  // -(2)^2 * -1
  // Unlike in the objective, a zero derivative in a row is not regularised: it keeps the
  // coefficient 0 with kind 1 and adds nothing to the constant.
  EXPECT_EQ(ap.gOut(2, 2), 0.0);
  EXPECT_EQ(ap.t(2, 2), 1);
  EXPECT_EQ(ap.c[1], -1.0 - 2.0);
  // Linear rows keep their derivatives as they are, all of kind 1.
  EXPECT_EQ(ap.gOut(1, 3), 3.0);
  EXPECT_EQ(ap.t(1, 3), 1);
  EXPECT_EQ(ap.gOut(2, 3), -2.0);
  EXPECT_EQ(ap.t(2, 3), 1);
  EXPECT_EQ(ap.c[2], 3.0 - 6.0 + 1.0);
  EXPECT_EQ(ap.gOut(1, 4), -1.0);
  EXPECT_EQ(ap.t(1, 4), 1);
  EXPECT_EQ(ap.gOut(2, 4), 4.0);
  EXPECT_EQ(ap.t(2, 4), 1);
  // Subtracting -1 * 2 and 4 * 0.5 from -0.5 leaves -0.5; the signs of the derivatives are kept in
  // a linear row.
  EXPECT_EQ(ap.c[3], -0.5 + 2.0 - 2.0);
  // Row N+1 belongs to the relaxation variable.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(ap.gOut(3, i), kSentinel) << i;
    EXPECT_EQ(ap.t(3, i), kIntSentinel) << i;
  }
}

TEST(ConvexApproximation, LinearResidueClearedBelowThresholdOnly) {
  struct Case {
    double g;
    double linear;   // expected constant of a linear row
    double general;  // expected constant of a general row
  };
  // The largest double below 1e-12 pins the comparison as strict: this value is cleared, 1e-12
  // itself is not.
  const double justBelow = std::nextafter(1e-12, 0.0);
  const Case cases[] = {
      {5e-13, 0.0, 5e-13},         {-5e-13, 0.0, -5e-13},
      {justBelow, 0.0, justBelow}, {1e-12, 1e-12, 1e-12},  // the threshold itself is kept
      {-1e-12, -1e-12, -1e-12},
  };
  for (const Case& cs : cases) {
    for (const int mLinear : {0, 1}) {
      // The derivatives default to zero, so the constant is g itself and only the clearing can
      // change it.
      Approximation ap(1, 1);
      ap.mLinear = mLinear;
      ap.g = {cs.g};
      ap.run();
      EXPECT_EQ(ap.c[0], mLinear == 1 ? cs.linear : cs.general) << cs.g << " linear " << mLinear;
    }
  }
  // A residue left by the subtraction itself: 1 + 4e-13 - 1*1.
  Approximation ap(1, 1);
  // The constant comes to about 4e-13, under the threshold, although g itself is near 1. The test
  // is therefore on the result of the subtraction and not on g.
  ap.mLinear = 1;
  ap.g = {1.0 + 4e-13};
  ap.d(1, 1) = 1.0;
  ap.run();
  EXPECT_EQ(ap.c[0], 0.0);
}

// A linear row count outside 0..M is held to it: below 0 every row is convexified, above M every
// row is linear. Row 1 has the derivative -1 at x0 = 2: convexified it is the term 4/x (kind 2),
// linear it is -x (kind 1).
TEST(ConvexApproximation, LinearRowCountHeldToTheRows) {
  struct Case {
    int mLinear;
    int kind;
    double coefficient;
  };
  // With a single row, -1 must act like 0 and 5 like 1. The coefficient 4 is -(2^2) * -1.
  for (const Case& cs : {Case{-1, 2, 4.0}, Case{0, 2, 4.0}, Case{1, 1, -1.0}, Case{5, 1, -1.0}}) {
    SCOPED_TRACE(cs.mLinear);
    Approximation ap(1, 1);
    ap.mLinear = cs.mLinear;
    ap.x0 = {2.0, 1.0};
    ap.d(1, 1) = -1.0;
    ap.run();
    EXPECT_EQ(ap.t(1, 1), cs.kind);
    EXPECT_EQ(ap.gOut(1, 1), cs.coefficient);
  }
}

// Both rows carry the same residue, but only row 2 is linear, so only its constant is cleared.
// Without variables the objective constant is f unchanged.
TEST(ConvexApproximation, NoVariables) {
  Approximation ap(0, 2);
  ap.mLinear = 1;
  ap.f = 3.0;
  ap.g = {5e-13, 5e-13};
  ap.run();
  EXPECT_EQ(ap.f0, 3.0);
  EXPECT_EQ(ap.c[0], 5e-13);
  EXPECT_EQ(ap.c[1], 0.0);
}

// Property: at x0 every approximation has the function's value and gradient, and every
// coefficient of a general row is non-negative.
TEST(ConvexApproximation, ExactAtTheCurrentPoint) {
  // The fixed seed repeats the same trials on every run with a given standard library, so a
  // reported trial number can be reproduced.
  std::mt19937_64 rng(1789);
  std::uniform_real_distribution<double> xDist(0.2, 5.0);
  std::uniform_real_distribution<double> dDist(-10.0, 10.0);
  std::uniform_int_distribution<int> nDist(1, 8), mDist(1, 6);
  std::bernoulli_distribution zero(0.15);
  // The tolerance is relative to the size of the quantities summed, not to the result, which may
  // be close to zero after cancellation. A NaN makes the comparison false and so fails the check.
  const auto close = [](double got, double want, double scale) {
    return std::fabs(got - want) <= 1e-12 * std::max(scale, 1e-300);
  };
  for (int trial = 0; trial < 200; ++trial) {
    const int n = nDist(rng), m = mDist(rng);
    Approximation ap(n, m);
    // Both ends are included, so trials may have no linear rows or nothing but linear rows.
    ap.mLinear = std::uniform_int_distribution<int>(0, m)(rng);
    ap.f = dDist(rng);
    for (int j = 1; j <= n; ++j) {
      // Staying at 0.2 or above keeps the divisions by x and x * x below well defined.
      ap.x0[j - 1] = xDist(rng);
      ap.objGradient[j - 1] = dDist(rng);  // non-zero: a zero one is regularised
      ap.setBounds(j, 0.2, 5.0);
    }
    for (int i = 1; i <= m; ++i) {
      ap.g[i - 1] = dDist(rng);
      for (int j = 1; j <= n; ++j) ap.d(j, i) = zero(rng) ? 0.0 : dDist(rng);
    }
    ap.run();
    // Objective.
    double value = ap.f0, scale = std::fabs(ap.f);
    for (int j = 1; j <= n; ++j) {
      const double x = ap.x0[j - 1], dj = ap.objGradient[j - 1];
      ASSERT_GE(ap.a(j), 0.0);
      ASSERT_GE(ap.b(j), 0.0);
      value += ap.a(j) * x + ap.b(j) / x;
      // Each term x * dj is subtracted to form the constant and added back here, so its magnitude
      // counts twice in the rounding allowance.
      scale += 2.0 * std::fabs(x * dj);
      // The derivative of a * x + b / x is a - b / x^2. For a derivative of -3 at x = 0.5, b is
      // 0.75 and the slope is -0.75 / 0.25 = -3.
      ASSERT_TRUE(close(ap.a(j) - ap.b(j) / (x * x), dj, std::fabs(dj))) << trial << " " << j;
    }
    ASSERT_TRUE(close(value, ap.f, scale)) << trial;
    // Rows.
    for (int i = 1; i <= m; ++i) {
      const bool general = i <= m - ap.mLinear;
      double rowValue = ap.c[i - 1], rowScale = std::fabs(ap.g[i - 1]);
      for (int j = 1; j <= n; ++j) {
        const double x = ap.x0[j - 1], gij = ap.gOut(j, i), dij = ap.d(j, i);
        // The sign is checked for general rows only, since a linear row keeps negative derivatives
        // as they are.
        if (general) {
          ASSERT_GE(gij, 0.0) << trial << " " << i << " " << j;
        }
        const bool linearTerm = ap.t(j, i) == 1;
        if (!general) {
          ASSERT_TRUE(linearTerm);
        }
        rowValue += gij * (linearTerm ? x : 1.0 / x);
        rowScale += 2.0 * std::fabs(x * dij);
        // Kind 1 is the term g * x with slope g; kind 2 is g / x with slope -g / x^2.
        const double slope = linearTerm ? gij : -gij / (x * x);
        ASSERT_TRUE(close(slope, dij, std::fabs(dij))) << trial << " " << i << " " << j;
      }
      ASSERT_TRUE(close(rowValue, ap.g[i - 1], rowScale)) << trial << " row " << i;
    }
  }
}

// ---- eaoplrc ----------------------------------------------------------------------------------

struct Relaxation {
  // P starts at -1, so that both answers, 0 for no relaxation and 1 for relaxation, show as
  // written.
  int N, M, P = -1;
  std::vector<double> x0, bounds, relaxCoef, G, c, r, g;
  std::vector<int> flags, reservedRelax, T, rowFlags;
  double f = 0.0;

  // Members are initialised in the order of their declaration, so M reads rows.size() before rows
  // is moved into g. Moving the declaration of g ahead of M would break the sizes.
  Relaxation(int n, std::vector<double> rows, std::vector<int> rowFlag)
      : N(n),
        M(static_cast<int>(rows.size())),
        x0(n + 1, kSentinel),
        bounds(2 * (n + 1), kSentinel),
        relaxCoef(2 * (n + 1), kSentinel),
        G((n + 1) * std::max(M, 1), kSentinel),
        c(std::max(M, 1), 0.0),
        r(std::max(M, 1), kSentinel),
        g(std::move(rows)),
        flags(2 * (n + 1), kIntSentinel),
        reservedRelax(n + 1, kIntSentinel),
        T((n + 1) * std::max(M, 1), kIntSentinel),
        rowFlags(std::move(rowFlag)) {
    // One dummy element gives data() something to point at when there are no rows; M is already
    // set and stays 0.
    if (g.empty()) g.push_back(0.0);
    if (rowFlags.empty()) rowFlags.push_back(0);
  }
  void run() {
    eaoplrc(&N, &M, x0.data(), flags.data(), bounds.data(), &f, g.data(), relaxCoef.data(),
            reservedRelax.data(), G.data(), c.data(), T.data(), rowFlags.data(), r.data(), &P);
  }
  double gOut(int j, int i) const { return G[(j - 1) + (i - 1) * (N + 1)]; }
  int t(int j, int i) const { return T[(j - 1) + (i - 1) * (N + 1)]; }
  // Looks at the slot of variable N + 1 in each array, which is index N, or the pair 2N and 2N +
  // 1, counted from zero.
  void expectVariableUntouched() const {
    EXPECT_EQ(x0[N], kSentinel);
    EXPECT_EQ(flags[2 * N], kIntSentinel);
    EXPECT_EQ(flags[2 * N + 1], kIntSentinel);
    EXPECT_EQ(bounds[2 * N], kSentinel);
    EXPECT_EQ(bounds[2 * N + 1], kSentinel);
    EXPECT_EQ(relaxCoef[2 * N], kSentinel);
    EXPECT_EQ(relaxCoef[2 * N + 1], kSentinel);
    EXPECT_EQ(reservedRelax[N], kIntSentinel);
    for (int i = 1; i <= M; ++i) {
      EXPECT_EQ(gOut(N + 1, i), kSentinel);
      EXPECT_EQ(t(N + 1, i), kIntSentinel);
    }
  }
};

// Zero counts as met, and so does a value just below it. Row 2 has its flag set and still gets r =
// 0, because no row is violated.
TEST(ConstraintRelaxation, MetRowsNeedNoRelaxation) {
  ListingCapture listing;
  Relaxation rx(2, {0.0, -4.0, -1e-300}, {1, 1, 0});
  rx.run();
  EXPECT_EQ(rx.P, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.r[i], 0.0) << i;
  rx.expectVariableUntouched();
  EXPECT_EQ(listing.text(), "") << "no trace at trace level 0";
}

TEST(ConstraintRelaxation, NoRows) {
  Relaxation rx(2, {}, {});
  rx.run();
  EXPECT_EQ(rx.P, 0);
  rx.expectVariableUntouched();
}

TEST(ConstraintRelaxation, OneViolatedRowPreparesTheVariable) {
  ListingCapture listing;
  // Row 1 is violated, and rows 2 and 3 hold the same negative value with different flags, which
  // isolates the effect of the flag on a met row.
  Relaxation rx(2, {2.0, -4.0, -4.0, 0.0}, {0, 1, 0, 1});
  rx.run();
  ASSERT_EQ(rx.P, 1);
  // A violated row gets r = 1.5 * g = 3 even though its flag is 0. A met row gets 0.1 * |g| only
  // when flagged, hence 0.4 for row 2 and 0 for row 3.
  EXPECT_EQ(rx.r[0], 3.0);
  EXPECT_EQ(rx.r[1], 0.1 * 4.0);
  EXPECT_EQ(rx.r[2], 0.0);
  EXPECT_EQ(rx.r[3], 0.0);  // met with equality
  // The start value follows from row 1: -3 / (2 - 3) = 3. There the relaxed row is 2 - 3 + 3 / 3 =
  // 0, just met.
  EXPECT_EQ(rx.x0[2], 3.0);
  EXPECT_EQ(rx.flags[4], 1);
  EXPECT_EQ(rx.flags[5], 1);
  // The range runs from slightly below 1 to slightly above the start value, so both 1 and the
  // start value lie strictly inside it.
  EXPECT_EQ(rx.bounds[4], 0.9999990000010001);
  EXPECT_EQ(rx.bounds[4], 1.0 / 1.000001);
  EXPECT_EQ(rx.bounds[5], 1.000001 * 3.0);
  EXPECT_EQ(rx.relaxCoef[4], 1.0);
  EXPECT_EQ(rx.relaxCoef[5], 0.0);
  EXPECT_EQ(rx.reservedRelax[2], 1);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(rx.gOut(3, i), rx.r[i - 1]) << i;
    EXPECT_EQ(rx.t(3, i), 2) << i << ": every row gets the term r_i / x_{N+1}";
  }
  // Rows 1..N of G and T and the first N variables are left alone.
  EXPECT_EQ(rx.gOut(1, 1), kSentinel);
  EXPECT_EQ(rx.x0[0], kSentinel);
  EXPECT_EQ(listing.text(), "");
}

// The start value s is the largest candidate -r/(g - r) over the violated rows (at least 1);
// with r = 1.5 g the candidates are 3 up to the rounding of 1.5 g.
TEST(ConstraintRelaxation, StartValueIsTheLargestCandidate) {
  // The expected s is compared exactly, down to the last bit: -1.5g / (g - 1.5g) is 3 in exact
  // arithmetic, and rounding moves it by one step either way.
  struct Case {
    std::vector<double> g;
    double s;
  };
  const Case cases[] = {
      {{2.0, 4.0}, 3.0},  // a tie keeps s = 3
      {{2.0, -1.0, 4.0, 0.5}, 3.0},
      {{0.1}, 2.9999999999999996},  // 1.5 * 0.1 rounds down
      {{0.7}, 3.0000000000000004},  // 1.5 * 0.7 rounds up
      {{0.1, 0.7}, 3.0000000000000004},
      {{0.7, 0.1}, 3.0000000000000004},
      {{0.7, 2.0}, 3.0000000000000004},
  };
  for (const Case& cs : cases) {
    // With one variable, the relaxation variable is x0[1] and its upper bound is bounds[3]. All
    // flags are set, so the met row in the second case gets a non-zero r, yet it must not affect
    // s.
    Relaxation rx(1, cs.g, std::vector<int>(cs.g.size(), 1));
    rx.run();
    ASSERT_EQ(rx.P, 1);
    EXPECT_EQ(rx.x0[1], cs.s) << cs.g[0];
    EXPECT_EQ(rx.bounds[3], 1.000001 * cs.s) << cs.g[0];
  }
}

}  // namespace

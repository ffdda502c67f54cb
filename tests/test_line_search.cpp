// One-dimensional search of the inner minimiser: the slope of one trial point (eaopl1s) and the
// safeguarded secant/bisection search along a direction (eaopl1d), on small duals whose values
// and slopes are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DualProblem.h"
#include "PrintRecorder.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

// Every trial point of the search, recorded by wrapping eaopl1s at link time: the multiplier of
// row 1 at each evaluation (the step itself when λ = 0 and d = (1)).
namespace {
std::vector<double>& trialSteps() {
  static std::vector<double> steps;
  return steps;
}
}  // namespace

extern "C" {
decltype(eaopl1s) __real_eaopl1s, __wrap_eaopl1s;

int __wrap_eaopl1s(const int* N,
                   const int* M,
                   const int* P,
                   const int* boundFlags,
                   const double* bounds,
                   const double* objCoef,
                   const double* f0,
                   const int* reserved,
                   const double* G,
                   const double* c,
                   const int* T,
                   const double* r,
                   const double* point,
                   const int* nfree,
                   const int* freeList,
                   double* A,
                   double* B,
                   int* interior,
                   const double* u,
                   double* Y,
                   double* f,
                   double* s,
                   int* errorCode) {
  trialSteps().push_back(point[0]);
  return __real_eaopl1s(N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, point,
                        nfree, freeList, A, B, interior, u, Y, f, s, errorCode);
}
}

namespace {

using dualtest::DualProblem;
using dualtest::kSentinel;
using printrec::calls;

// One variable, one row: objective a·x + b/x, row c + G/x. For λ ≥ 0 the variable is interior at
// x = sqrt((b + λG)/a), the dual slope is g(λ) = c + G·sqrt(a/(b + λG)) and the dual value
// 2·sqrt(a·(b + λG)) + λ·c.
DualProblem oneRow(double a, double b, double G, double c) {
  DualProblem pb(1, 1);
  pb.setVariable(1, a, b);
  pb.setTerm(1, 1, G, 2);
  pb.c = {c};
  return pb;
}

// Two variables, two separable rows c_i + 1/x_i with objective x_j + 1/x_j: g_i(λ) =
// c_i + 1/sqrt(1 + λ_i). With c1 = -2 row 1 is satisfied for every λ1 ≥ 0 (g1 < 0).
DualProblem twoRows(double c2) {
  DualProblem pb(2, 2);
  pb.setVariable(1, 1.0, 1.0);
  pb.setVariable(2, 1.0, 1.0);
  pb.setTerm(1, 1, 1.0, 2);
  pb.setTerm(2, 2, 1.0, 2);
  pb.c = {-2.0, c2};
  return pb;
}

// Two variables and two rows that share them, for searches along a general direction.
DualProblem coupled() {
  DualProblem pb(2, 2);
  pb.setVariable(1, 1.0, 2.0);
  pb.setVariable(2, 0.5, 1.0);
  pb.setTerm(1, 1, 1.0, 2);
  pb.setTerm(2, 1, 0.5, 2);
  pb.setTerm(1, 2, 0.25, 2);
  pb.setTerm(2, 2, 1.5, 2);
  pb.c = {-1.0, -0.8};
  return pb;
}

struct Search {
  int rc = -1;
  std::vector<double> lambdaNew;
  int zeroStep = -1;
  int errorCode = -1;
};

Search lineSearch(ZorOzoMemoryManager& mm,
                  DualProblem& pb,
                  const std::vector<double>& d,
                  double delta,
                  const std::vector<int>& freeList,
                  const std::vector<double>& lambda) {
  Search out;
  out.lambdaNew.assign(lambda.size(), kSentinel);
  const int nfree = static_cast<int>(freeList.size());
  std::vector<int> list = freeList;
  list.resize(std::max<std::size_t>(lambda.size(), 1), 0);
  out.rc =
      eaopl1d(&mm, &pb.N, &pb.M, &pb.P, pb.flags.data(), pb.bounds.data(), pb.coef.data(), &pb.f0,
              pb.reserved.data(), pb.G.data(), pb.c.data(), pb.T.data(), pb.r.data(), d.data(),
              &delta, &nfree, list.data(), pb.A.data(), pb.B.data(), pb.interior.data(),
              pb.Y.data(), lambda.data(), out.lambdaNew.data(), &out.zeroStep, &out.errorCode);
  return out;
}

int trialPoint(DualProblem& pb,
               const std::vector<double>& point,
               int nfree,
               std::vector<int> list,
               const std::vector<double>& u,
               double& f,
               double& s) {
  list.resize(std::max<std::size_t>(point.size(), 1), 0);
  return eaopl1s(&pb.N, &pb.M, &pb.P, pb.flags.data(), pb.bounds.data(), pb.coef.data(), &pb.f0,
                 pb.reserved.data(), pb.G.data(), pb.c.data(), pb.T.data(), pb.r.data(),
                 point.data(), &nfree, list.data(), pb.A.data(), pb.B.data(), pb.interior.data(),
                 u.data(), pb.Y.data(), &f, &s, &pb.errorCode);
}

int trialPoint(DualProblem& pb,
               const std::vector<double>& point,
               const std::vector<int>& freeList,
               const std::vector<double>& u,
               double& f,
               double& s) {
  return trialPoint(pb, point, static_cast<int>(freeList.size()), freeList, u, f, s);
}

// ---- slope of one trial point ----------------------------------------------------------------

struct SlopeCase {
  const char* name;
  std::vector<int> freeList;
  std::vector<double> u;
};

const SlopeCase kSlopeCases[] = {
    {"one free multiplier: the plain derivative g·u", {2}, {kSentinel, -1.0}},
    {"one free multiplier, u not of unit length", {1}, {0.5, kSentinel}},
    {"two free multipliers: the cosine of g_F and u", {2, 1}, {0.6, 0.8}},
    {"two free multipliers, u zero on the free set", {1, 2}, {0.0, 0.0}},
    {"no free multiplier", {}, {0.6, 0.8}},
};

TEST(TrialPoint, ValueAndSlope) {
  for (const SlopeCase& tc : kSlopeCases) {
    SCOPED_TRACE(tc.name);
    DualProblem pb = twoRows(1.0);
    const std::vector<double> point = {0.3, 0.5};
    std::vector<double> inUse(2, 0.0);
    for (int i : tc.freeList) inUse[i - 1] = point[i - 1];
    double f = kSentinel, s = kSentinel;
    ASSERT_EQ(trialPoint(pb, point, tc.freeList, tc.u, f, s), 0);
    EXPECT_EQ(pb.errorCode, 0);
    EXPECT_NEAR(f, pb.referenceDual(inUse), 1e-14);
    const double g1 = pb.referenceGrad(1, inUse), g2 = pb.referenceGrad(2, inUse);
    double expected = 0.0;
    if (tc.freeList.size() == 1) {
      const int i = tc.freeList[0];
      expected = (i == 1 ? g1 : g2) * tc.u[i - 1];
    } else if (tc.freeList.size() == 2 && (tc.u[0] != 0.0 || tc.u[1] != 0.0)) {
      expected = (g1 * tc.u[0] + g2 * tc.u[1]) /
                 std::sqrt((g1 * g1 + g2 * g2) * (tc.u[0] * tc.u[0] + tc.u[1] * tc.u[1]));
    }
    EXPECT_NEAR(s, expected, 1e-15);
  }
}

// A count of -1 selects every row whose multiplier is not zero, as the dual value does, and
// leaves no slope.
TEST(TrialPoint, EveryRowInUseGivesTheWholeDualAndNoSlope) {
  DualProblem pb = twoRows(1.0);
  const std::vector<double> point = {0.3, 0.5};
  double f = kSentinel, s = kSentinel;
  ASSERT_EQ(trialPoint(pb, point, -1, {}, {0.6, 0.8}, f, s), 0);
  EXPECT_NEAR(f, pb.referenceDual(point), 1e-14);
  EXPECT_EQ(s, 0.0);
}

// ---- steps that need no bracket -------------------------------------------------------------

TEST(LineSearch, FreeMultiplierAtZeroMovingDownGivesAZeroStep) {
  ZorOzoMemoryManager mm;
  DualProblem pb = twoRows(1.0);
  const Search out = lineSearch(mm, pb, {-1.0, 2.0, 5.0}, 1e-9, {1, 2}, {0.0, 0.5, 0.25});
  EXPECT_EQ(out.rc, 0);
  EXPECT_EQ(out.zeroStep, 0) << "the flag stays 0: the blocking multiplier leaves the free set";
  EXPECT_EQ(out.lambdaNew[0], 0.0);
  EXPECT_FALSE(std::signbit(out.lambdaNew[0]));
  EXPECT_EQ(out.lambdaNew[1], 0.5);
  EXPECT_EQ(out.lambdaNew[2], kSentinel) << "outside the free set nothing is written";
}

TEST(LineSearch, NoDirectionOnTheFreeSetGivesAZeroStepFlagged) {
  ZorOzoMemoryManager mm;
  struct Case {
    const char* name;
    std::vector<int> freeList;
    std::vector<double> d;
  };
  const Case cases[] = {
      {"d = 0 on the free set", {2, 1}, {0.0, 0.0}},
      {"d non-zero only outside the free set", {2}, {3.0, 0.0}},
      {"no free multiplier", {}, {1.0, 1.0}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    DualProblem pb = twoRows(1.0);
    const Search out = lineSearch(mm, pb, tc.d, 1e-9, tc.freeList, {0.3, 0.5});
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.zeroStep, 1);
    for (int i = 1; i <= 2; ++i) {
      bool isFree = false;
      for (int f : tc.freeList) isFree = isFree || f == i;
      EXPECT_EQ(out.lambdaNew[i - 1], isFree ? (i == 1 ? 0.3 : 0.5) : kSentinel) << i;
    }
  }
}

TEST(LineSearch, DualStillRisingAtTheLargestStep) {
  ZorOzoMemoryManager mm;
  {
    SCOPED_TRACE("blocked: the blocking multiplier lands on exactly 0");
    DualProblem pb = twoRows(1.0);  // row 1 satisfied, row 2 violated: (-, +) stays an ascent
    const std::vector<double> lambda = {0.1, 0.5};
    const std::vector<double> d = {-1.3, 1.0};
    // λ1 + t_max·u1 is not exactly 0 in floating point for these values.
    const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    const double u1 = d[0] / norm, u2 = d[1] / norm;
    const double tMax = -lambda[0] / u1;
    ASSERT_NE(lambda[0] + tMax * u1, 0.0) << "the case must exercise the exact landing";
    const Search out = lineSearch(mm, pb, d, 1e-9, {1, 2}, lambda);
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.zeroStep, 0);
    EXPECT_EQ(out.lambdaNew[0], 0.0);
    EXPECT_FALSE(std::signbit(out.lambdaNew[0]));
    EXPECT_EQ(out.lambdaNew[1], lambda[1] + tMax * u2);
  }
  {
    SCOPED_TRACE("a tie rounded below 0 is clamped to 0");
    DualProblem pb = twoRows(-2.0);  // both rows satisfied: moving both down is an ascent
    const std::vector<double> lambda = {0.3, 0.45};
    const std::vector<double> d = {-0.3 * 3.0, -0.45 * 3.0};
    const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    const double tMax = -lambda[0] / (d[0] / norm);
    ASSERT_LT(lambda[1] + tMax * (d[1] / norm), 0.0) << "the case must exercise the clamp";
    const Search out = lineSearch(mm, pb, d, 1e-9, {1, 2}, lambda);
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.lambdaNew[0], 0.0);
    EXPECT_EQ(out.lambdaNew[1], 0.0);
    EXPECT_FALSE(std::signbit(out.lambdaNew[1]));
  }
  {
    SCOPED_TRACE("nothing blocks: the step is 100000");
    DualProblem pb = twoRows(1.0);
    const Search two = lineSearch(mm, pb, {0.0, 2.0}, 1e-9, {1, 2}, {0.3, 0.5});
    EXPECT_EQ(two.rc, 0);
    EXPECT_EQ(two.zeroStep, 0);
    EXPECT_EQ(two.lambdaNew[0], 0.3);
    EXPECT_EQ(two.lambdaNew[1], 100000.5);
    const Search one = lineSearch(mm, pb, {kSentinel, 3.0}, 1e-9, {2}, {0.3, 0.5});
    EXPECT_EQ(one.rc, 0);
    EXPECT_EQ(one.lambdaNew[1], 100000.5);
  }
}

// ---- the first trial of the bracket ---------------------------------------------------------

// With delta = 1 the search stops after its first trial, which here always improves the dual,
// so the accepted multiplier is that trial. The expected points come from the bracket ends
// (t_lo, s_lo) = (0, s(λ0)) and (t_hi, s_hi) = (t_max, s(λ0 + t_max·u)).
struct FirstTrialCase {
  const char* name;
  double a, b, G, c;
  double lambda0, d;
  double expected;
  double plainSecant;  // the unpulled secant point, where the rule takes the secant
};

const FirstTrialCase kFirstTrialCases[] = {
    // s_lo + s_hi = 0.25 - 2 < 0: a negative sum bisects, t = 2.5.
    {"negative slope sum: bisection", 1.0, 1.0, 3.0, -1.0, 5.0, -1.0, 2.5, 0.0},
    // Bracket [0, 0.2] downwards, s_lo + s_hi = 0.0116 but r = 0.34 > 0.001: bisection.
    {"quadratic fit off: bisection", 1.0, 1.0, 1.0, -0.9622504486493761, 0.2, -1.0, 0.1, 0.0},
    // Bracket [0, 100000] upwards, s_lo = 0.04, s_hi = -0.0065, r = -0.033 (a negative r allows
    // the secant): the secant point 85952.35 pulled a fifth of the way back towards t_lo.
    {"secant pulled towards the far end", 1e6, 1e6, 1.0, -0.96, 0.0, 1.0, 68761.88314144497,
     85952.3539268062},
};

TEST(LineSearch, FirstTrialFollowsTheSafeguards) {
  ZorOzoMemoryManager mm;
  for (const FirstTrialCase& tc : kFirstTrialCases) {
    SCOPED_TRACE(tc.name);
    DualProblem pb = oneRow(tc.a, tc.b, tc.G, tc.c);
    const Search out = lineSearch(mm, pb, {tc.d}, 1.0, {1}, {tc.lambda0});
    ASSERT_EQ(out.rc, 0);
    EXPECT_EQ(out.zeroStep, 0);
    const double t = (out.lambdaNew[0] - tc.lambda0) / tc.d;
    EXPECT_NEAR(t, tc.expected, 1e-9 * tc.expected);
    if (tc.plainSecant != 0.0) {
      EXPECT_GT(std::abs(t - tc.plainSecant), 1.0);
    }
  }
}

TEST(LineSearch, TrialThatLowersTheDualIsNotTaken) {
  // Upwards from 0 with the cap 100000 the first trial lands near 53431, far past the maximum at
  // 8/3, with a lower dual value than the start: the search keeps t_lo = 0 and flags the step.
  ZorOzoMemoryManager mm;
  DualProblem pb = oneRow(1.0, 1.0, 3.0, -1.0);
  const Search out = lineSearch(mm, pb, {1.0}, 1.0, {1}, {0.0});
  ASSERT_EQ(out.rc, 0);
  EXPECT_EQ(out.lambdaNew[0], 0.0);
  EXPECT_EQ(out.zeroStep, 1);
}

// ---- full searches --------------------------------------------------------------------------

// Golden-section maximum of the reference dual along λ0 + t·u, t in [0, tMax].
double referenceBestStep(const DualProblem& pb,
                         const std::vector<double>& lambda0,
                         const std::vector<double>& u,
                         double tMax) {
  auto value = [&](double t) {
    std::vector<double> l = lambda0;
    for (std::size_t i = 0; i < l.size(); ++i) l[i] += t * u[i];
    return pb.referenceDual(l);
  };
  const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
  double lo = 0.0, hi = tMax;
  for (int k = 0; k < 200; ++k) {
    const double m1 = hi - phi * (hi - lo), m2 = lo + phi * (hi - lo);
    if (value(m1) < value(m2)) {
      lo = m1;
    } else {
      hi = m2;
    }
  }
  return (lo + hi) / 2.0;
}

TEST(LineSearch, FindsTheMaximumAlongTheLine) {
  ZorOzoMemoryManager mm;
  {
    SCOPED_TRACE("one free multiplier: the dual slope vanishes at λ = 8/3");
    DualProblem pb = oneRow(1.0, 1.0, 3.0, -1.0);
    const Search out = lineSearch(mm, pb, {2.0}, 1e-9, {1}, {0.0});
    ASSERT_EQ(out.rc, 0);
    EXPECT_EQ(out.zeroStep, 0);
    EXPECT_NEAR(out.lambdaNew[0], 8.0 / 3.0, 1e-6);
  }
  {
    SCOPED_TRACE("two coupled free multipliers");
    DualProblem pb = coupled();
    const std::vector<double> lambda = {0.2, 0.1}, d = {1.0, 0.5};
    const double norm = std::sqrt(1.25);
    const std::vector<double> u = {d[0] / norm, d[1] / norm};
    const Search out = lineSearch(mm, pb, d, 1e-9, {1, 2}, lambda);
    ASSERT_EQ(out.rc, 0);
    const double t = (out.lambdaNew[0] - lambda[0]) / u[0];
    const double best = referenceBestStep(pb, lambda, u, 10.0);
    ASSERT_GT(best, 0.01);
    ASSERT_LT(best, 9.99);
    EXPECT_NEAR(t, best, 1e-5 * best);
    EXPECT_NEAR(out.lambdaNew[1], lambda[1] + t * u[1], 1e-14);
    EXPECT_GE(pb.referenceDual(out.lambdaNew),
              pb.referenceDual({lambda[0] + best * u[0], lambda[1] + best * u[1]}) - 1e-12);
  }
}

TEST(LineSearch, StopsAtTheTrialLimit) {
  // A tolerance no slope can meet: the loop ends on its trial count, with the best point.
  ZorOzoMemoryManager mm;
  DualProblem pb = oneRow(1.0, 1.0, 3.0, -1.0);
  const Search out = lineSearch(mm, pb, {1.0}, 1e-300, {1}, {0.0});
  ASSERT_EQ(out.rc, 0);
  EXPECT_NEAR(out.lambdaNew[0], 8.0 / 3.0, 1e-6);
}

// ---- boundaries of the search's rules ---------------------------------------------------------

// Duals that are piecewise linear along the line, so every value and slope is exact: variable 1
// has the objective a·x, bounds (l, u) and the term -x in the row c - x. For λ < a it sits at l
// (slope c - l), beyond at u (slope c - u). Optional variable 2 (objective x, bounds (1, 2),
// term g2·x) stays at 1 and adds g2 to the slope. One free multiplier from λ = 0 along d = (1):
// the trial steps are the multipliers the search evaluates.
DualProblem kinked(double a, double l, double u, double c, double g2 = 0.0) {
  DualProblem pb(g2 != 0.0 ? 2 : 1, 1);
  pb.setVariable(1, a, 0.0, 1, 1, l, u);
  pb.setTerm(1, 1, -1.0, 1);
  if (g2 != 0.0) {
    pb.setVariable(2, 1.0, 0.0, 1, 1, 1.0, 2.0);
    pb.setTerm(2, 1, g2, 1);
  }
  pb.c = {c};
  return pb;
}

struct RuleCase {
  const char* name;
  double a, l, u, c, g2, delta;
  int trials;        // evaluations after the two at 0 and at the cap (-1: not checked)
  double firstStep;  // the first trial step
  double step;       // the step taken
};

const RuleCase kRuleCases[] = {
    // Slopes 0.5 and -1 (and -0.25 on the kink at 1, where x is the midpoint 1.25): the slope is
    // never small and the sum is negative, so every trial bisects and none meets the tolerance.
    // The evaluations at 0 and at the cap, then trials 1 to 201: the loop stops after the trial
    // whose count exceeds 200.
    {"trial limit: count 201 is the last", 1.0, 0.5, 2.0, 1.0, 0.0, 1e-11, 201, 50000.0, -1.0},
    // Bisection to 50000, where the dual is 12500 again, as at 0; a tolerance of 1 stops there.
    // The start is kept on a tie of the values: step 0.
    {"final choice: f_lo = f_new keeps t_lo", 25000.0, 0.5, 1.5, 1.0, 0.0, 1.0, 1, 50000.0, 0.0},
    // Slopes 0.5 and -2^-70: the secant point rounds to the cap itself, an end of the bracket,
    // so the search bisects; the slope -2^-70 there meets the tolerance.
    {"secant on the far end bisects", 1.0, 0.5, 1.0, 1.0, -0x1p-70, 1e-11, 1, 50000.0, 50000.0},
    // Slopes c - l and c - u sum to 2.33e-10 and the secant point is exactly the midpoint 50000:
    // it is pulled a fifth of the way towards the far end, to 60000.
    {"secant on the midpoint pulled to the far end", 1.0, 0.5, 1839354.1465280214,
     919677.3232640108, 0.0, 1e-11, -1, 60000.0, -1.0},
    // The slope sum 1.0000000025e-10 is above 1e-10 but below the floor 1e-10 held in single
    // precision: bisection.
    {"slope sum under the single-precision floor bisects", 1.0, 0.0006021818940699227,
     0.002643621395709481, 0.001622901694889702, 0.0, 1e-11, -1, 50000.0, -1.0},
    // A slope sum of 1.005e-10, just above the floor, allows the secant: 50000.002, past the
    // midpoint, is pulled towards the near end to 0.8 of it.
    {"slope sum just above the floor takes the secant", 1.0, 0.00010069869032071147,
     0.0025469667388456135, 0.0013238327648331623, 0.0, 1e-11, -1, 0.8 * 50000.00205414938, -1.0},
    // A slope sum of exactly the floor is not below it: the secant 50000.002 is taken, pulled
    // towards the near end to 0.8 of it.
    {"slope sum exactly at the floor takes the secant", 1.0, 0.00010069869032071147,
     0.002546966739345612, 0.0013238327648331623, 0.0, 1e-11, -1, 0.8 * 50000.00204392976, -1.0},
    // A fit ratio of exactly the limit is not above it: the secant 75000 is taken, pulled to 0.8
    // of it.
    {"fit ratio exactly at the limit takes the secant", 50025.000001187436, 0.5, 1.5, 1.25, 0.0,
     1e-11, -1, 60000.0, -1.0},
    // The fit ratio 0.00100999800, just above the limit, bisects.
    {"fit ratio just above the limit bisects", 50016.8333, 0.5, 2.0, 1.5, 0.0, 1e-11, -1, 50000.0,
     -1.0},
    // The fit ratio 0.001000000002 is above 0.001 but not above the limit 0.001 held in single
    // precision: the secant 66666.67 is taken, pulled to 0.8 of it.
    {"fit ratio under the single-precision limit takes the secant", 50016.6666667, 0.5, 2.0, 1.5,
     0.0, 1e-11, -1, 0.8 * (1e5 / 1.5), -1.0},
};

TEST(LineSearchRules, EachRuleAtItsBoundary) {
  ZorOzoMemoryManager mm;
  for (const RuleCase& tc : kRuleCases) {
    SCOPED_TRACE(tc.name);
    DualProblem pb = kinked(tc.a, tc.l, tc.u, tc.c, tc.g2);
    trialSteps().clear();
    const Search out = lineSearch(mm, pb, {1.0}, tc.delta, {1}, {0.0});
    ASSERT_EQ(out.rc, 0);
    ASSERT_GE(trialSteps().size(), 3u);
    EXPECT_EQ(trialSteps()[0], 0.0);
    EXPECT_EQ(trialSteps()[1], 100000.0);
    if (tc.trials >= 0) {
      EXPECT_EQ(static_cast<int>(trialSteps().size()) - 2, tc.trials);
    }
    EXPECT_DOUBLE_EQ(trialSteps()[2], tc.firstStep);
    if (tc.step >= 0.0) {
      EXPECT_EQ(out.lambdaNew[0], tc.step);
      EXPECT_EQ(out.zeroStep, tc.step == 0.0 ? 1 : 0);
    }
  }
}

// Slopes c - l = 2.147 and c - u = -0.0097 allow the secant; the search closes on the kink a
// and from trial 129 on holds the one-ulp bracket [a, next(a)], where the secant rounds onto
// its low end a. That end bisects: every later trial is the midpoint, rounded to a itself, not
// the secant pulled a fifth of the way towards the far end, which rounds to next(a).
TEST(LineSearchRules, SecantOnTheNearEndBisects) {
  const double a = 12961.545081589473;
  DualProblem pb = kinked(a, 0.42785004118035674, 2.585030344035391, 2.5753373900614926);
  ZorOzoMemoryManager mm;
  trialSteps().clear();
  const Search out = lineSearch(mm, pb, {1.0}, 1e-11, {1}, {0.0});
  ASSERT_EQ(out.rc, 0);
  ASSERT_EQ(trialSteps().size(), 2u + 201u);
  ASSERT_EQ((a + std::nextafter(a, 2.0 * a)) * 0.5, a);
  for (std::size_t q = 2 + 128; q < trialSteps().size(); ++q) {
    SCOPED_TRACE(q - 1);
    EXPECT_EQ(trialSteps()[q], a);
  }
}

// Two free multipliers reach 0 at the same step: the first in list order blocks and lands on
// exactly 0; the other keeps λ + t·u, which rounds to 2.8e-17 here. The rows do not depend on
// the point (g = (-1, -1)), so the dual still rises at the bound.
TEST(LineSearchRules, FirstBlockingMultiplierKeepsATie) {
  ZorOzoMemoryManager mm;
  DualProblem pb(1, 2);
  pb.setVariable(1, 1.0, 1.0, 1, 1, 0.5, 2.0);
  pb.c = {-1.0, -1.0};
  const std::vector<double> lambda = {0.1, 0.24480237136645547};
  const std::vector<double> d = {-0.8870513977106663, -2.171522856834999};
  const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  const double u1 = d[0] / norm, u2 = d[1] / norm;
  const double tMax = -lambda[0] / u1;
  ASSERT_EQ(tMax, -lambda[1] / u2) << "the case needs a tie";
  ASSERT_GT(lambda[1] + tMax * u2, 0.0);
  const Search out = lineSearch(mm, pb, d, 1e-9, {1, 2}, lambda);
  ASSERT_EQ(out.rc, 0);
  EXPECT_EQ(out.lambdaNew[0], 0.0);
  EXPECT_EQ(out.lambdaNew[1], lambda[1] + tMax * u2);
}

TEST(LineSearch, NonPositiveToleranceMakesNoTrial) {
  ZorOzoMemoryManager mm;
  for (double delta : {0.0, -1.0}) {
    SCOPED_TRACE(delta);
    DualProblem pb = oneRow(1.0, 1.0, 3.0, -1.0);
    const Search out = lineSearch(mm, pb, {1.0}, delta, {1}, {0.5});
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.zeroStep, 1);
    EXPECT_EQ(out.lambdaNew[0], 0.5);
  }
}

// ---- failures -------------------------------------------------------------------------------

TEST(LineSearch, NonAscentDirectionIsRefusedWithTheMessage) {
  ZorOzoMemoryManager mm;
  struct Case {
    const char* name;
    DualProblem pb;
    double lambda0;
  };
  // Zero slope: the variable sits on its lower bound 1, so the row c + x = -1 + 1 is exactly 0.
  DualProblem flat(1, 1);
  flat.setVariable(1, 1.0, 0.0, 1, 0, 1.0, 0.0);
  flat.setTerm(1, 1, 1.0, 1);
  flat.c = {-1.0};
  Case cases[] = {
      {"negative slope at the start", oneRow(1.0, 1.0, 3.0, -1.0), 5.0},
      {"zero slope at the start", flat, 0.5},
  };
  for (Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    printrec::TraceLevel quiet(0);  // printed whatever the trace level
    const int before = mm.GetIndiceAllocation();
    const Search out = lineSearch(mm, tc.pb, {1.0}, 1e-9, {1}, {tc.lambda0});
    EXPECT_EQ(out.rc, 1);
    EXPECT_EQ(out.errorCode, 1);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].routine, "eaoprnt");
    EXPECT_EQ(calls()[0].text, ">>> INVALID LINE SEARCH <<<" + std::string(13, ' '));
    EXPECT_EQ(calls()[0].length, 40);
    EXPECT_EQ(out.lambdaNew[0], kSentinel);
    mm.Desallocation(before);
  }
}

TEST(LineSearch, FailingDualEvaluationIsPassedUp) {
  // Row c - 0.5·x: A = 1 - 0.5λ turns negative past λ = 2, where x would need an upper bound.
  ZorOzoMemoryManager mm;
  calls().clear();
  DualProblem pb(1, 1);
  pb.setVariable(1, 1.0, 1.0);
  pb.setTerm(1, 1, -0.5, 1);
  pb.c = {1.0};
  const Search out = lineSearch(mm, pb, {1.0}, 1e-9, {1}, {0.0});
  EXPECT_EQ(out.rc, 1);
  EXPECT_EQ(out.errorCode, 1);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].text.substr(0, 23), " >>> INFINITE VALUE <<<");
}

TEST(LineSearch, WorkArrayIsReleasedAndItsRefusalIsCodeTwo) {
  ZorOzoMemoryManager mm;
  DualProblem pb = oneRow(1.0, 1.0, 3.0, -1.0);
  const int before = mm.GetIndiceAllocation();
  const Search ok = lineSearch(mm, pb, {1.0}, 1e-9, {1}, {0.0});
  EXPECT_EQ(ok.rc, 0);
  EXPECT_EQ(mm.GetIndiceAllocation(), before);

  mm.RefuseRequest(1);
  const Search refused = lineSearch(mm, pb, {1.0}, 1e-9, {1}, {0.0});
  EXPECT_EQ(refused.rc, 1);
  EXPECT_EQ(refused.errorCode, 2);
  EXPECT_EQ(refused.lambdaNew[0], kSentinel);
  EXPECT_EQ(mm.GetIndiceAllocation(), before);
}

TEST(LineSearch, DirectionArrayHoldsMaxOfMAndOneReals) {
  for (int M : {0, 3}) {
    SCOPED_TRACE(M);
    const std::int64_t bytes = 8 * std::max(M, 1);
    DualProblem pb(1, M);
    pb.setVariable(1, 1.0, 1.0);
    const std::vector<double> lambda(std::max(M, 1), 0.0), d(std::max(M, 1), 0.0);
    ZorOzoMemoryManager tight;
    tight.SetByteBudget(bytes - 1);
    EXPECT_EQ(lineSearch(tight, pb, d, 1e-9, {}, lambda).errorCode, 2);
    ZorOzoMemoryManager exact;
    exact.SetByteBudget(bytes);
    const Search out = lineSearch(exact, pb, d, 1e-9, {}, lambda);
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.zeroStep, 1);
  }
}

}  // namespace

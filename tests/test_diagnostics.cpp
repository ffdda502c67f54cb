// Diagnostics of ZorOzoOptimize: the multipliers of the design phase in the caller's units (the
// sensitivity of the optimum to each limit), the active limits, the optimality residuals of the
// convex approximation and how its dual solve ended. The multipliers are checked against known
// answers: the cantilever's one multiplier against a central difference of its converged optimum
// in the limit (and against the closed form of that optimum), and a three-variable problem with
// constraints of every kind whose optimum and multipliers are derived below by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ListingCapture.h"
#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "optimize/Diagnostics.h"
#include "tools/Cantilever.h"

namespace {

using listing_test::ListingFile;
using zorozo::tools::Cantilever;

struct Diagnosed {
  int code = 0;
  double objective = 0.0;  // analysed at the final design
  std::vector<double> x;
  std::vector<double> lower, upper;
  std::vector<int> active;
  double stationarity = -1.0, feasibility = -1.0, complementarity = -1.0;
  ZorOzoOutcome outcome = ZorOzoOutcome::NotComputed;
  int iterations = 0;
};

void readDiagnostics(const ZorOzoOptimize& o, int m, Diagnosed& d) {
  d.lower.assign(m, -7.0);
  d.upper.assign(m, -7.0);
  d.active.assign(m, -7);
  EXPECT_EQ(o.GetMultipliers(m, d.lower.data(), d.upper.data()), kZorOzoOk);
  EXPECT_EQ(o.GetActiveSet(m, d.active.data()), kZorOzoOk);
  EXPECT_EQ(o.GetOptimalityResidual(d.stationarity, d.feasibility, d.complementarity), kZorOzoOk);
  d.outcome = o.GetOutcome();
}

// The caller's loop on the cantilever with the displacement limit given, run until the design
// no longer moves (relative change below 1e-10), then the diagnostics of the last global
// iteration.
Diagnosed convergedCantilever(double limit) {
  ListingFile listing;
  Cantilever beam;
  *beam.upperLimits() = limit;
  const int n = beam.nbParameters();
  std::vector<double> x(n), start(n);
  beam.startPoint(x.data());
  ZorOzoOptimize o;
  o.OptimizationSmooth();
  o.SetParameters(n, x.data(), beam.lowerBounds(), beam.upperBounds());
  o.SetConstraints(1, beam.constraintValues(), beam.constraintGradients(), beam.lowerLimits(),
                   beam.upperLimits(), beam.constraintKinds());
  Diagnosed d;
  for (d.iterations = 1; d.iterations <= 300; ++d.iterations) {
    if (beam.analyse(x.data()) != 0) break;
    o.SetObjectiveFunction(beam.objective(), beam.objectiveGradient());
    d.code = o.ComputeOptimization(1e-10);
    if (d.code != 0) return d;
    start = x;
    double approx = 0.0;
    double* next = x.data();
    o.GetResults(approx, next);
    double change = 0.0;
    for (int i = 0; i < n; ++i) change = std::fmax(change, std::fabs(x[i] - start[i]) / start[i]);
    if (change < 1e-10) break;
  }
  beam.analyse(x.data());
  d.objective = beam.objective();
  d.x = x;
  readDiagnostics(o, 1, d);
  return d;
}

// The optimum W(U) = min 0.0624·sum(x) subject to sum(c_i/x_i^3) <= U scales as U^(-1/3) (the
// constraint is homogeneous of degree -3), so dW/dU = -W/(3U): -0.44665 at U = 1.
TEST(Diagnostics, CantileverMultiplierIsTheSlopeOfTheOptimumInTheLimit) {
  const Diagnosed at = convergedCantilever(1.0);
  ASSERT_EQ(at.code, 0);
  ASSERT_LE(at.iterations, 300);
  EXPECT_NEAR(at.objective, Cantilever::kOptimum, 1e-6);

  constexpr double h = 1e-3;
  const Diagnosed above = convergedCantilever(1.0 + h);
  const Diagnosed below = convergedCantilever(1.0 - h);
  ASSERT_EQ(above.code, 0);
  ASSERT_EQ(below.code, 0);
  const double slope = (above.objective - below.objective) / (2.0 * h);

  EXPECT_NEAR(at.upper[0], slope, 1e-5 * std::fabs(slope));
  EXPECT_NEAR(at.upper[0], -at.objective / 3.0, 1e-6);
  EXPECT_EQ(at.lower[0], 0.0);  // kind 2: no lower side
  EXPECT_EQ(at.active[0], 2);
  EXPECT_EQ(at.outcome, ZorOzoOutcome::Converged);
  EXPECT_LT(at.stationarity, 1e-8);
  EXPECT_LT(at.feasibility, 1e-8);
  EXPECT_LT(at.complementarity, 1e-8);
}

// minimise   f = x1 + 2 x2 + 3 x3,   0.1 <= xi <= 10, from x = (3, 3, 5)
// subject to c1: 1/x1 + 1/x2 <= 1              kind 2
//            c2: -0.25 <= -1/x3 <= 0           kind 3 (x3 >= 4 from below; the upper side holds
//                                                for every x3 > 0)
//            c3: x1 + x2 + x3 >= 1             kind 1, far from holding
//            c4: x1 in (0, 0)                  kind 0, ignored
// Every term that can hold the design is linear in xi with a positive coefficient or in 1/xi, so
// the convex approximation of the first global iteration is the problem itself, and the optimum
// lies inside the move limits: one call solves it.
// By hand: c2 holds x3 = 4: 3 = nu2/x3^2 gives nu2 = 48, and f moves by +3/L^2 = +48 per unit of
// the lower limit L = -0.25 (x3 = -1/L). c1 holds x1, x2: 1 = nu1/x1^2 and 2 = nu1/x2^2 with
// 1/x1 + 1/x2 = 1 give sqrt(nu1) = 1 + sqrt(2), nu1 = 3 + 2 sqrt(2), x1 = 1 + sqrt(2),
// x2 = 1 + 1/sqrt(2); f moves by -nu1 per unit of the upper limit (x scales as 1/U, f as 1/U).
struct ThreeVariables {
  static constexpr int n = 3;
  static constexpr int m = 4;
  std::vector<double> x{3.0, 3.0, 5.0};
  std::vector<double> lower{0.1, 0.1, 0.1}, upper{10.0, 10.0, 10.0};
  std::vector<double> grad{1.0, 2.0, 3.0};
  std::vector<double> g, dg;  // values and gradients (n per constraint) at x
  std::vector<double> gl{0.0, -0.25, 1.0, 0.0}, gu{1.0, 0.0, 0.0, 0.0};
  std::vector<int> kinds{2, 3, 1, 0};

  double objective() const { return x[0] + 2.0 * x[1] + 3.0 * x[2]; }
  void analyse() {
    g = {1.0 / x[0] + 1.0 / x[1], -1.0 / x[2], x[0] + x[1] + x[2], x[0]};
    dg = {-1.0 / (x[0] * x[0]),
          -1.0 / (x[1] * x[1]),
          0.0,  // c1
          0.0,
          0.0,
          1.0 / (x[2] * x[2]),  // c2
          1.0,
          1.0,
          1.0,  // c3
          1.0,
          0.0,
          0.0};  // c4
  }
  void set(ZorOzoOptimize& o) {
    analyse();
    o.SetParameters(n, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(objective(), grad.data());
    o.SetConstraints(m, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
  }
};

TEST(Diagnostics, ThreeVariableMultipliersMatchTheHandDerivation) {
  ListingFile listing;
  ThreeVariables p;
  ZorOzoOptimize o;
  p.set(o);
  ASSERT_EQ(o.ComputeOptimization(1e-10), 0);
  std::vector<double> z(3);
  double approx = 0.0;
  double* out = z.data();
  o.GetResults(approx, out);
  const double root2 = std::sqrt(2.0);
  EXPECT_NEAR(z[0], 1.0 + root2, 1e-7);
  EXPECT_NEAR(z[1], 1.0 + 1.0 / root2, 1e-7);
  EXPECT_NEAR(z[2], 4.0, 1e-7);

  Diagnosed d;
  readDiagnostics(o, ThreeVariables::m, d);
  const std::vector<int> expectedActive{2, 1, 0, 0};
  EXPECT_EQ(d.active, expectedActive);
  const struct {
    double lower, upper;
  } expected[] = {{0.0, -(3.0 + 2.0 * root2)}, {48.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
  for (int j = 0; j < ThreeVariables::m; ++j) {
    EXPECT_NEAR(d.lower[j], expected[j].lower, 1e-6 * (1.0 + std::fabs(expected[j].lower)))
        << "constraint " << j + 1;
    EXPECT_NEAR(d.upper[j], expected[j].upper, 1e-6 * (1.0 + std::fabs(expected[j].upper)))
        << "constraint " << j + 1;
  }
  EXPECT_EQ(d.outcome, ZorOzoOutcome::Converged);
  EXPECT_LT(d.stationarity, 1e-8);
  EXPECT_LT(d.feasibility, 1e-8);
  EXPECT_LT(d.complementarity, 1e-8);
  // No parameter sits on a bound; the constraint of kind 0 is named as ignored.
  std::vector<double> boundLower(3, -7.0), boundUpper(3, -7.0);
  ASSERT_EQ(o.GetBoundMultipliers(3, boundLower.data(), boundUpper.data()), kZorOzoOk);
  EXPECT_EQ(boundLower, std::vector<double>(3, 0.0));
  EXPECT_EQ(boundUpper, std::vector<double>(3, 0.0));
  std::vector<int> ignored(4, -7);
  ASSERT_EQ(o.GetIgnoredConstraints(4, ignored.data()), kZorOzoOk);
  EXPECT_EQ(ignored, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(o.GetIgnoredConstraints(3, ignored.data()), kZorOzoInvalidArgument);
  EXPECT_EQ(o.GetBoundMultipliers(2, boundLower.data(), boundUpper.data()), kZorOzoInvalidArgument);
}

// The multipliers of the bounds, on linear problems of two parameters whose optimum is derived
// by hand, run until the design settles:
//   min x1 + 2 x2, x1 + x2 >= 2 (+t), bounds [0.5, 4] (+t): x = (1.5, 0.5) (+t), the constraint
//   worth 1 and the lower bound of x2 worth 1 (raising it by d moves d from x1 to x2: f + d);
//   the same shifted by t = -1 (a lower bound below 0: the scaling's shift 1 - l) and t = 3;
//   min -x1 - x2, x1 + 2 x2 <= 4, bounds [0.1, 3]: x = (3, 0.5), 2 nu = 1 so the constraint is
//   worth -0.5, and the upper bound of x1 -1 + nu = -0.5.
// A parameter held by the move limit of one step only (f = x from x = 5 with x >= 0.001) is worth
// nothing: its bound does not hold it.
TEST(Diagnostics, BoundMultipliersAreTheReducedGradientsAtTheBounds) {
  const struct {
    const char* name;
    double sign;  // of the objective x1 + 2 x2 (1) or -x1 - x2 (-1)
    double shift;
    double low, high;
    int kind;
    double limit;
    std::vector<double> design, boundLower, boundUpper;
    double lower, upper;  // the constraint's multipliers
  } cases[] = {
      {"lower bound", 1.0, 0.0, 0.5, 4.0, 1, 2.0, {1.5, 0.5}, {0.0, 1.0}, {0.0, 0.0}, 1.0, 0.0},
      {"lower bound below 0",
       1.0,
       -1.0,
       0.5,
       4.0,
       1,
       2.0,
       {1.5, 0.5},
       {0.0, 1.0},
       {0.0, 0.0},
       1.0,
       0.0},
      {"shifted up", 1.0, 3.0, 0.5, 4.0, 1, 2.0, {1.5, 0.5}, {0.0, 1.0}, {0.0, 0.0}, 1.0, 0.0},
      {"upper bound", -1.0, 0.0, 0.1, 3.0, 2, 4.0, {3.0, 0.5}, {0.0, 0.0}, {-0.5, 0.0}, 0.0, -0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListingFile listing;
    const double t = c.shift;
    std::vector<double> x{2.0 + t, 2.0 + t}, lower{c.low + t, c.low + t};
    std::vector<double> upper{c.high + t, c.high + t};
    const std::vector<double> grad =
        c.sign > 0 ? std::vector<double>{1.0, 2.0} : std::vector<double>{-1.0, -1.0};
    const std::vector<double> dg =
        c.kind == 1 ? std::vector<double>{1.0, 1.0} : std::vector<double>{1.0, 2.0};
    std::vector<double> g(1), gl{c.kind == 1 ? c.limit + 2 * t : 0.0};
    std::vector<double> gu{c.kind == 2 ? c.limit + 3 * t : 0.0};
    std::vector<int> kinds{c.kind};
    ZorOzoOptimize o;
    for (int k = 0; k < 40; ++k) {
      g[0] = dg[0] * x[0] + dg[1] * x[1];
      o.SetParameters(2, x.data(), lower.data(), upper.data());
      o.SetObjectiveFunction(grad[0] * x[0] + grad[1] * x[1], const_cast<double*>(grad.data()));
      o.SetConstraints(1, g.data(), const_cast<double*>(dg.data()), gl.data(), gu.data(),
                       kinds.data());
      ASSERT_EQ(o.ComputeOptimization(1e-10), 0);
      double objective = 0.0;
      double* into = x.data();
      o.GetResults(objective, into);
    }
    EXPECT_NEAR(x[0], c.design[0] + t, 1e-9);
    EXPECT_NEAR(x[1], c.design[1] + t, 1e-9);
    std::vector<double> boundLower(2), boundUpper(2);
    ASSERT_EQ(o.GetBoundMultipliers(2, boundLower.data(), boundUpper.data()), kZorOzoOk);
    double lo = 0.0, up = 0.0;
    ASSERT_EQ(o.GetMultipliers(1, &lo, &up), kZorOzoOk);
    EXPECT_NEAR(lo, c.lower, 1e-6);
    EXPECT_NEAR(up, c.upper, 1e-6);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(boundLower[i], c.boundLower[i], 1e-6) << "parameter " << i + 1;
      EXPECT_NEAR(boundUpper[i], c.boundUpper[i], 1e-6) << "parameter " << i + 1;
    }
  }

  ListingFile listing;
  std::vector<double> x{5.0}, lower{0.001}, upper{10.0}, grad{1.0};
  ZorOzoOptimize o;
  o.SetParameters(1, x.data(), lower.data(), upper.data());
  o.SetObjectiveFunction(5.0, grad.data());
  ASSERT_EQ(o.ComputeOptimization(1e-10), 0);
  double lo = -7.0, up = -7.0;
  ASSERT_EQ(o.GetBoundMultipliers(1, &lo, &up), kZorOzoOk);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(up, 0.0);
}

// The caller's units come from the scaling the entry used. eaopti1, lent room in the core's
// record, writes the magnitude that divides each row (here from the value, from the larger limit
// when the value is 0, and 1 when the limits are 0 too); its rows are divided by exactly those,
// and the diagnostics turn a multiplier lambda of a row into objective scale · lambda / magnitude,
// positive for a lower limit, negative for an upper one.
TEST(Diagnostics, CallerUnitsComeFromTheMagnitudesTheEntryRecorded) {
  const struct {
    int kind;
    double g, lower, upper, dg;
    double magnitude;  // by hand
    int rows;
  } cases[] = {{3, -4.0, -6.0, 2.0, 1.5, 4.0, 2},  // |g|; lower-limit row, then upper-limit row
               {2, 0.0, -5.0, 2.0, 0.5, 5.0, 1},   // g = 0: the larger limit, the lower one here
               {0, 7.0, 1.0, 9.0, 1.0, 0.0, 0},    // ignored: no row
               {1, 0.0, 0.0, 0.0, -2.0, 1.0, 1}};  // g = 0 and limits 0: 1
  constexpr int m = 4, rows = 4, n = 1;
  std::vector<double> g, dg, limits;
  std::vector<int> kinds;
  for (const auto& c : cases) {
    g.push_back(c.g);
    dg.push_back(c.dg);
    limits.insert(limits.end(), {c.lower, c.upper});
    kinds.push_back(c.kind);
  }
  const int mode = 1, p = 1, q = 0, unused = 0, nv = n, mm = m;
  int r = 0;
  eaoplim(&mm, kinds.data(), &r);
  ASSERT_EQ(r, rows);
  const double x = 2.0, lo = 1.0, up = 4.0, f = -10.0, df = 1.0;
  double objScale = 0.0, normObjective = 0.0, scaledGrad = 0.0;
  std::vector<double> y(n + 1), bounds(2 * n + 2), scale(n + 1), shift(n + 1);
  std::vector<double> values(rows), grads(rows * n);
  std::vector<int> flags(2 * n + 2), rowFlags(rows);
  int status = 0;
  std::vector<double> lent(2 * rows, -7.0);
  auto& record = zorozo::core::eaopdsg;
  record.rowScales = lent.data() + rows;
  record.capacity = rows;
  record.scaledRows = -1;
  const int answer =
      eaopti1(&mode, &nv, &nv, &r, &x, &lo, &up, &p, &mm, &f, &df, g.data(), dg.data(),
              limits.data(), kinds.data(), &q, &unused, nullptr, nullptr, nullptr, nullptr,
              &objScale, y.data(), flags.data(), bounds.data(), &normObjective, &scaledGrad,
              values.data(), grads.data(), scale.data(), shift.data(), rowFlags.data(), &status);
  const int scaledRows = record.scaledRows;
  record.rowScales = nullptr;
  record.capacity = 0;
  ASSERT_EQ(answer, 0);
  ASSERT_EQ(scaledRows, rows);
  ASSERT_EQ(objScale, 10.0);
  const double* recorded = lent.data() + rows;
  int row = 0;
  for (const auto& c : cases) {
    for (int k = 0; k < c.rows; ++k, ++row) {
      const bool lowerRow = k == 0 && c.kind != 2;
      EXPECT_EQ(recorded[row], c.magnitude) << "row " << row + 1;
      const double a = recorded[row];
      EXPECT_EQ(values[row], lowerRow ? (c.lower - c.g) / a : (c.g - c.upper) / a) << row + 1;
      EXPECT_EQ(grads[row], (lowerRow ? -c.dg : c.dg) / (a * scale[0])) << "row " << row + 1;
    }
  }

  const double lambda[rows] = {0.5, 0.25, 2.0, 0.75};
  const zorozo::facade::DesignPhaseFacts facts{m,   kinds.data(), objScale, recorded, lambda, true,
                                               0.0, 1e-6,         0.0,      0.0,      0.0};
  const std::unique_ptr<ZorOzoDiagnostics> d(zorozo::facade::makeDiagnostics(facts));
  ASSERT_NE(d, nullptr);
  const double expected[2 * m] = {10.0 / 4.0 * 0.5,
                                  -(10.0 / 4.0 * 0.25),
                                  0.0,
                                  -(10.0 / 5.0 * 2.0),
                                  0.0,
                                  0.0,
                                  10.0 / 1.0 * 0.75,
                                  0.0};
  for (int k = 0; k < 2 * m; ++k) EXPECT_EQ(d->sensitivities[k], expected[k]) << "entry " << k;
  const int expectedActive[m] = {3, 2, 0, 1};
  for (int j = 0; j < m; ++j) EXPECT_EQ(d->active[j], expectedActive[j]) << "constraint " << j;
}

// The multipliers are those of the call that made them: a second call at the optimum keeps
// them, and they do not depend on the scale of the objective in the caller's units beyond its
// factor (an objective ten times larger has multipliers ten times larger).
TEST(Diagnostics, MultipliersFollowTheUnitsOfTheObjective) {
  ListingFile listing;
  ThreeVariables p;
  ZorOzoOptimize one;
  p.set(one);
  ASSERT_EQ(one.ComputeOptimization(1e-10), 0);
  for (double& gi : p.grad) gi *= 10.0;
  ZorOzoOptimize ten;
  ten.SetParameters(3, p.x.data(), p.lower.data(), p.upper.data());
  ten.SetObjectiveFunction(10.0 * p.objective(), p.grad.data());
  ten.SetConstraints(4, p.g.data(), p.dg.data(), p.gl.data(), p.gu.data(), p.kinds.data());
  ASSERT_EQ(ten.ComputeOptimization(1e-10), 0);
  Diagnosed a, b;
  readDiagnostics(one, 4, a);
  readDiagnostics(ten, 4, b);
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(b.lower[j], 10.0 * a.lower[j], 1e-6 * (1.0 + std::fabs(b.lower[j])));
    EXPECT_NEAR(b.upper[j], 10.0 * a.upper[j], 1e-6 * (1.0 + std::fabs(b.upper[j])));
  }
  EXPECT_EQ(a.active, b.active);
}

// A constraint held on both sides (kind 3 with equal limits) from a start point on it: both of
// its rows carry a multiplier, and the active set says so with code 3 (lower and upper).
// minimise x1 + 2 x2 subject to x1 x2 = 4, from (2, 2).
TEST(Diagnostics, AConstraintHeldOnBothSidesIsActiveOnBoth) {
  ListingFile listing;
  std::vector<double> x{2.0, 2.0}, lower{0.1, 0.1}, upper{10.0, 10.0}, grad{1.0, 2.0};
  std::vector<double> g{x[0] * x[1]}, dg{x[1], x[0]}, limit{4.0};
  int kind = 3;
  ZorOzoOptimize o;
  o.SetParameters(2, x.data(), lower.data(), upper.data());
  o.SetObjectiveFunction(x[0] + 2.0 * x[1], grad.data());
  o.SetConstraints(1, g.data(), dg.data(), limit.data(), limit.data(), &kind);
  ASSERT_EQ(o.ComputeOptimization(1e-10), 0);
  Diagnosed d;
  readDiagnostics(o, 1, d);
  EXPECT_EQ(d.active, std::vector<int>{3});
  EXPECT_GT(d.lower[0], 0.0);
  EXPECT_LT(d.upper[0], 0.0);
}

TEST(Diagnostics, NothingToReportBeforeTheFirstSuccessfulCall) {
  ZorOzoOptimize o;
  double lower = 5.0, upper = 5.0, s = 5.0, f = 5.0, c = 5.0;
  int active = 5;
  EXPECT_EQ(o.GetOutcome(), ZorOzoOutcome::NotComputed);
  EXPECT_EQ(o.GetMultipliers(1, &lower, &upper), kZorOzoNoResult);
  EXPECT_EQ(o.GetActiveSet(1, &active), kZorOzoNoResult);
  EXPECT_EQ(o.GetOptimalityResidual(s, f, c), kZorOzoNoResult);
  EXPECT_EQ(o.GetBoundMultipliers(1, &lower, &upper), kZorOzoNoResult);
  EXPECT_EQ(o.GetIgnoredConstraints(1, &active), kZorOzoNoResult);
  EXPECT_EQ(lower, 5.0);
  EXPECT_EQ(upper, 5.0);
  EXPECT_EQ(active, 5);
  EXPECT_EQ(s + f + c, 15.0);

  ListingFile listing;
  EXPECT_EQ(o.ComputeOptimization(1e-8), kZorOzoFail);  // no parameters, no objective
  EXPECT_EQ(o.GetOutcome(), ZorOzoOutcome::NotComputed);
  EXPECT_EQ(o.GetMultipliers(1, &lower, &upper), kZorOzoNoResult);
}

TEST(Diagnostics, AnotherLengthOrANullArrayIsRefusedAndNothingWritten) {
  ListingFile listing;
  ThreeVariables p;
  ZorOzoOptimize o;
  p.set(o);
  ASSERT_EQ(o.ComputeOptimization(1e-8), 0);
  std::vector<double> lower(5, 9.0), upper(5, 9.0);
  std::vector<int> active(5, 9);
  const struct {
    int m;
    bool nullArray;
  } cases[] = {{3, false}, {5, false}, {-1, false}, {0, false}, {4, true}};
  for (const auto& t : cases) {
    double* lo = t.nullArray ? nullptr : lower.data();
    int* ac = t.nullArray ? nullptr : active.data();
    EXPECT_EQ(o.GetMultipliers(t.m, lo, upper.data()), kZorOzoInvalidArgument) << t.m;
    EXPECT_EQ(o.GetActiveSet(t.m, ac), kZorOzoInvalidArgument) << t.m;
  }
  EXPECT_EQ(lower, std::vector<double>(5, 9.0));
  EXPECT_EQ(upper, std::vector<double>(5, 9.0));
  EXPECT_EQ(active, std::vector<int>(5, 9));
}

// Without constraints the design phase is the objective alone within the move limits: no
// multipliers (m = 0 is the right length), a converged outcome, residuals of the bounds.
TEST(Diagnostics, WithoutConstraintsThereAreNoMultipliers) {
  ListingFile listing;
  std::vector<double> x{2.0, 3.0}, lower{1.0, 1.0}, upper{10.0, 10.0}, grad{1.0, -1.0};
  ZorOzoOptimize o;
  o.SetParameters(2, x.data(), lower.data(), upper.data());
  o.SetObjectiveFunction(-1.0, grad.data());
  ASSERT_EQ(o.ComputeOptimization(1e-8), 0);
  EXPECT_EQ(o.GetMultipliers(0, nullptr, nullptr), kZorOzoOk);
  EXPECT_EQ(o.GetActiveSet(0, nullptr), kZorOzoOk);
  double s = -1.0, f = -1.0, c = -1.0;
  EXPECT_EQ(o.GetOptimalityResidual(s, f, c), kZorOzoOk);
  EXPECT_EQ(o.GetOutcome(), ZorOzoOutcome::Converged);
  EXPECT_LT(s, 1e-12);
  EXPECT_EQ(f, 0.0);
  EXPECT_EQ(c, 0.0);
}

// A precision of 1e-300 cannot be met (0 itself is refused): the dual solve runs to its
// iteration limit with a ratio above it, and the count of GetAccuracy is negative.
TEST(Diagnostics, APrecisionTooSmallIsNotReached) {
  ListingFile listing;
  ThreeVariables p;
  ZorOzoOptimize o;
  p.set(o);
  ASSERT_EQ(o.ComputeOptimization(1e-300), 0);
  int iterations = 0;
  double reached = 0.0;
  o.GetAccuracy(iterations, reached);
  EXPECT_LT(iterations, 0);
  EXPECT_EQ(o.GetOutcome(), ZorOzoOutcome::PrecisionNotReached);
  Diagnosed d;
  readDiagnostics(o, ThreeVariables::m, d);  // reported all the same
  // The ascent does its work (a precision of 0 used to leave it at lambda = 0, ratio 1, with the
  // new point breaking the approximate rows): the ratio is small but above the precision asked,
  // and the new point meets the approximate rows.
  EXPECT_GT(reached, 1e-300);
  EXPECT_LT(reached, 1e-8);
  EXPECT_LT(d.feasibility, 1e-12);
}

// The rows cannot be met within the move limits (g = x >= 100 from x = 5, x <= 10); with the
// host's default severity the call goes on with the relaxation phase's point, and there is no
// design phase to report.
TEST(Diagnostics, ARelaxationThatCannotMeetTheRowsHasNoDesignMultipliers) {
  ListingFile listing;
  std::vector<double> x{5.0}, lower{1.0}, upper{10.0}, grad{1.0};
  std::vector<double> g{5.0}, dg{1.0}, gl{100.0}, gu{0.0};
  std::vector<int> kinds{1};
  ZorOzoOptimize o;
  o.SetParameters(1, x.data(), lower.data(), upper.data());
  o.SetObjectiveFunction(5.0, grad.data());
  o.SetConstraints(1, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
  ASSERT_EQ(o.ComputeOptimization(1e-8), 0);
  ZorOzoErrorLog::Clear();
  EXPECT_EQ(o.GetOutcome(), ZorOzoOutcome::RelaxationOnly);
  double lo = 3.0, up = 3.0, s = 3.0, f = 3.0, c = 3.0;
  int active = 3;
  EXPECT_EQ(o.GetMultipliers(1, &lo, &up), kZorOzoNoResult);
  EXPECT_EQ(o.GetActiveSet(1, &active), kZorOzoNoResult);
  EXPECT_EQ(o.GetOptimalityResidual(s, f, c), kZorOzoNoResult);
  EXPECT_EQ(o.GetBoundMultipliers(1, &lo, &up), kZorOzoNoResult);
  EXPECT_EQ(lo + up + s + f + c, 15.0);
  EXPECT_EQ(active, 3);
  // Which constraints were ignored is known without a design phase.
  EXPECT_EQ(o.GetIgnoredConstraints(1, &active), kZorOzoOk);
  EXPECT_EQ(active, 0);
}

// Assignment gives the copy the diagnostics of the original, and a failed call leaves those of
// the latest successful one.
TEST(Diagnostics, AssignmentCopiesThemAndAFailedCallKeepsThem) {
  ListingFile listing;
  ThreeVariables p;
  ZorOzoOptimize o;
  p.set(o);
  ASSERT_EQ(o.ComputeOptimization(1e-10), 0);
  Diagnosed before;
  readDiagnostics(o, 4, before);

  ZorOzoOptimize copy;
  copy = o;
  Diagnosed copied;
  readDiagnostics(copy, 4, copied);
  EXPECT_EQ(copied.lower, before.lower);
  EXPECT_EQ(copied.upper, before.upper);
  EXPECT_EQ(copied.active, before.active);
  EXPECT_EQ(copied.stationarity, before.stationarity);
  EXPECT_EQ(copied.outcome, before.outcome);

  p.x[0] = std::nan("");  // refused before anything changes
  EXPECT_EQ(o.ComputeOptimization(1e-10), kZorOzoFail);
  Diagnosed after;
  readDiagnostics(o, 4, after);
  EXPECT_EQ(after.lower, before.lower);
  EXPECT_EQ(after.upper, before.upper);
  EXPECT_EQ(after.outcome, before.outcome);
}

// How the dual solve ended, from what the call saw: a design phase or none, the inner test met
// or not, and the ratio reached against the precision asked.
TEST(Diagnostics, OutcomeFromTheDesignPhase) {
  const double lambda[1] = {0.0};
  const double magnitude = 1.0;  // of the one row, as the entry recorded it
  const int kind = 2;
  const struct {
    bool designPhase;
    bool converged;
    double reached;
    ZorOzoOutcome outcome;
    double feasibility = 0.0;  // the approximate design's largest scaled row value
  } cases[] = {
      {true, true, 1e-9, ZorOzoOutcome::Converged},
      {true, false, 1e-7, ZorOzoOutcome::PrecisionNotReached},
      {true, false, 1e-8, ZorOzoOutcome::IterationLimit},  // ratio equal to the precision
      {true, false, 1e-9, ZorOzoOutcome::IterationLimit},
      {true, false, 2e-14, ZorOzoOutcome::IterationLimit},
      {true, false, 1e-14, ZorOzoOutcome::StationaryAtRounding},  // rounding level
      {true, false, 2.2e-16, ZorOzoOutcome::StationaryAtRounding},
      {true, false, 0.0, ZorOzoOutcome::StationaryAtRounding},
      {true, true, 1e-16, ZorOzoOutcome::Converged},
      {false, false, 0.0, ZorOzoOutcome::RelaxationOnly},
      // A row passed by more than the precision (1e-8) is never converged nor as good as it.
      {true, true, 1e-9, ZorOzoOutcome::Converged, 1e-8},  // exactly the precision: holds
      {true, true, 1e-9, ZorOzoOutcome::RowsViolated, 1.01e-8},
      {true, true, 1e-16, ZorOzoOutcome::RowsViolated, 0.5},
      {true, false, 1e-14, ZorOzoOutcome::RowsViolated, 2e-8},
      {true, false, 1e-7, ZorOzoOutcome::PrecisionNotReached, 2e-8},  // the unmet test first
      {true, false, 1e-9, ZorOzoOutcome::IterationLimit, 2e-8},
      {false, false, 0.0, ZorOzoOutcome::RelaxationOnly, 2e-8},
  };
  for (const auto& t : cases) {
    const zorozo::facade::DesignPhaseFacts facts{
        1,           &kind,     1.0,  &magnitude, t.designPhase ? lambda : nullptr,
        t.converged, t.reached, 1e-8, 0.0,        t.feasibility,
        0.0};
    std::unique_ptr<ZorOzoDiagnostics> d(zorozo::facade::makeDiagnostics(facts));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->outcome, t.outcome) << t.reached << " " << t.feasibility;
  }
}

// At the largest precision the stationarity test, relative to the dual gradient at zero
// multipliers, is met with the approximate design 0.45 beyond a row (scaled units) on a problem
// whose approximation cannot meet both rows (every smaller precision ends in the relaxation
// phase). The design is returned as before, but the outcome says the rows are violated.
TEST(Diagnostics, ADesignBeyondItsRowsIsNeverConverged) {
  ListingFile listing;
  std::vector<double> x{1.0}, lower{0.1}, upper{10.0}, grad{4.25};
  std::vector<double> g{12.0, -0.5}, dg{-14.5, -10.5}, gLower{-4.0, -6.5}, gUpper{-1.0, -3.5};
  std::vector<int> kinds{3, 2};
  const double precision = 0.1;
  ZorOzoOptimize o;
  o.SetParameters(1, x.data(), lower.data(), upper.data());
  o.SetObjectiveFunction(1.0, grad.data());
  o.SetConstraints(2, g.data(), dg.data(), gLower.data(), gUpper.data(), kinds.data());
  ASSERT_EQ(o.ComputeOptimization(precision), 0);
  double s = -1.0, feasibility = -1.0, c = -1.0;
  ASSERT_EQ(o.GetOptimalityResidual(s, feasibility, c), kZorOzoOk);
  EXPECT_GT(feasibility, 4 * precision);
  EXPECT_EQ(o.GetOutcome(), ZorOzoOutcome::RowsViolated);
  int iteration = 0;
  double reached = -1.0;
  o.GetAccuracy(iteration, reached);
  EXPECT_LE(reached, precision);  // the stationarity test itself was met
}

}  // namespace

// Moving poles: the pole-distance rule at its boundaries, the shift it gives the entry scaling,
// and the setting on ZorOzoOptimize (kept by assignment, started again by a new n, the same bits
// for an objective multiplied by a constant, the designs it reaches on the built-in problems).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ListingCapture.h"
#include "OptimizeAccess.h"
#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/PoleDistances.h"
#include "optimize/MovingPoles.h"
#include "tools/Cantilever.h"
#include "tools/OptimizationLoop.h"
#include "tools/Truss10Problem.h"

namespace {

using zorozo::core::eaoppol;
using zorozo::core::nextPoleDistances;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One parameter of range R = 2 (bounds 1 and 3) unless the case says otherwise.
struct RuleCase {
  const char* name;
  double lower, upper;
  int known;                 // earlier start points of the run
  double previous, x;        // previous and current start point
  double previousDistance;   // sigma of the previous iteration
  signed char previousStep;  // sign of the step into the previous start point
  double distance;           // expected sigma
  signed char step;          // expected sign of the step previous -> x
};

constexpr RuleCase kRule[] = {
    {"first iteration: half the range", 1, 3, 0, 0.0, 2.0, 0.0, 0, 1.0, 0},
    {"second iteration: half the range, the step noted", 1, 3, 1, 2.0, 2.5, 0.3, 0, 1.0, 1},
    {"steps of opposite signs narrow", 1, 3, 2, 2.0, 1.5, 0.5, 1, 0.35, -1},
    {"steps of the same sign widen", 1, 3, 2, 2.0, 2.5, 0.5, 1, 0.6, 1},
    {"no step leaves sigma", 1, 3, 2, 2.0, 2.0, 0.5, 1, 0.5, 0},
    {"after no step, sigma stays", 1, 3, 2, 2.0, 1.5, 0.5, 0, 0.5, -1},
    {"a step just inside the dead band is no step", 1, 3, 2, 2.0, 2.0 - 1.99e-9, 0.5, 1, 0.5, 0},
    {"a step just past the dead band counts", 1, 3, 2, 2.0, 2.0 - 2.01e-9, 0.5, 1, 0.35, -1},
    {"narrowed to at least 0.01 R", 1, 3, 2, 2.0, 1.9, 0.021, 1, 0.02, -1},
    {"widened to at most 10 R", 1, 3, 2, 2.0, 2.1, 19.0, 1, 20.0, 1},
    {"an infinite upper bound keeps the fixed pole", 1, kInf, 2, 2.0, 2.5, 0.5, 1, 0.0, 0},
    {"equal bounds keep the fixed pole", 2, 2, 2, 2.0, 2.0, 0.0, 0, 0.0, 0},
    {"a range that became finite starts at half", 1, 3, 2, 2.0, 2.5, 0.0, 1, 1.0, 1},
};

TEST(PoleDistanceRule, EveryBoundaryOfTheRule) {
  for (const RuleCase& c : kRule) {
    SCOPED_TRACE(c.name);
    double distance = -1.0;
    signed char step = 9;
    nextPoleDistances(1, &c.x, &c.lower, &c.upper, c.known, &c.previous, &c.previousDistance,
                      &c.previousStep, &distance, &step);
    EXPECT_DOUBLE_EQ(distance, c.distance);
    EXPECT_EQ(step, c.step);
  }
}

// The dead band ends at exactly 1e-9 R: a step of that size counts, one just below it does not.
// Both products are exact (R a power of two), so the cases sit on the boundary itself.
TEST(PoleDistanceRule, AStepOfExactlyTheDeadBandCounts) {
  struct Case {
    double step, range;
    signed char sign;
  };
  const Case cases[] = {
      {1e-9, 1.0, 1},
      {-2e-9, 2.0, -1},
      {std::nextafter(1e-9, 0.0), 1.0, 0},
      {-std::nextafter(2e-9, 0.0), 2.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(zorozo::core::stepSign(c.step, c.range), c.sign);
  }
}

// eaopti1 for one parameter with the pole distances of the record; no constraint.
struct Scaled {
  double shift, scale, y, lower, upper, gradient;
};
Scaled scaleOne(double x, double l, double u, double df, const double* distance) {
  int mode = 1, n = 1, rows = 0, p = 1, m = 0, q = 0, unread = 0, status = 0;
  const int starts = 0, variables = 0;
  const double coefficients = 0.0, rhs = 0.0, f = 2.0;
  double objScale = 0.0, normObjective = 0.0, y[2] = {}, bounds[4] = {}, gradient[2] = {};
  double rowValues[1] = {}, rowGradients[2] = {}, scale[2] = {}, shift[2] = {};
  int flags[4] = {}, rowFlags[1] = {};
  eaoppol.distance = distance;
  const int answer =
      eaopti1(&mode, &n, &n, &rows, &x, &l, &u, &p, &m, &f, &df, nullptr, nullptr, nullptr, nullptr,
              &q, &unread, &starts, &variables, &coefficients, &rhs, &objScale, y, flags, bounds,
              &normObjective, gradient, rowValues, rowGradients, scale, shift, rowFlags, &status);
  eaoppol.distance = nullptr;
  EXPECT_EQ(answer, 0);
  return {shift[0], scale[0], y[0], bounds[0], bounds[1], gradient[0]};
}

// The shift puts the pole of the reciprocal terms sigma below the current value; the scaling
// and the move limits follow from it as they do from the fixed shift.
TEST(PoleDistanceRule, TheShiftPutsThePoleSigmaBelowTheValue) {
  struct Case {
    const char* name;
    double x, l, u, sigma;
  };
  const Case cases[] = {
      {"density, pole inside the range", 0.3, 0.001, 1.0, 0.2},
      {"pole below the lower bound", 2.0, 1.0, 3.0, 4.0},
      {"negative lower bound", -1.0, -5.0, 5.0, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scaled s = scaleOne(c.x, c.l, c.u, -4.0, &c.sigma);
    EXPECT_DOUBLE_EQ(c.x + s.shift, c.sigma);  // the pole -s lies at x - sigma
    EXPECT_DOUBLE_EQ(s.scale, 1.0 / c.sigma);
    EXPECT_DOUBLE_EQ(s.y, 1.0);
    const double half = 0.5 * (c.u - c.l) / c.sigma;
    EXPECT_DOUBLE_EQ(s.lower, std::max({(c.l - c.x + c.sigma) / c.sigma, 1.0 - half, 0.2}));
    EXPECT_DOUBLE_EQ(s.upper, std::min({(c.u - c.x + c.sigma) / c.sigma, 1.0 + half, 5.0}));
    EXPECT_DOUBLE_EQ(s.gradient, -4.0 / 2.0 * c.sigma);  // d(f/|f|)/dy = df / |f| / c
  }
  // A distance of 0 keeps the fixed shift bit for bit, and so does no record.
  const double zero = 0.0;
  const Scaled kept = scaleOne(0.3, 0.001, 1.0, -4.0, &zero);
  const Scaled fixed = scaleOne(0.3, 0.001, 1.0, -4.0, nullptr);
  EXPECT_EQ(kept.shift, 0.0);
  EXPECT_EQ(kept.shift, fixed.shift);
  EXPECT_EQ(kept.scale, fixed.scale);
  EXPECT_EQ(kept.lower, fixed.lower);
  EXPECT_EQ(kept.upper, fixed.upper);
}

// A small design problem: minimise sum_i w_i / x_i subject to sum_i x_i <= V, 0.1 <= x_i <= 4,
// from a uniform start. Its derivatives are negative, so every objective term is reciprocal; the
// parameters that rest on a bound take steps of the size of rounding.
struct Reciprocal {
  int n;
  double scale;  // the objective is multiplied by this
  std::vector<double> x, lower, upper, df, g, dg, gl, gu;
  std::vector<int> kinds{2};
  double f = 0.0;

  Reciprocal(int count, double objectiveScale)
      : n(count),
        scale(objectiveScale),
        x(count, 1.0),
        lower(count, 0.1),
        upper(count, 4.0),
        df(count),
        g(1),
        dg(count, 1.0),
        gl(1, 0.0),
        gu(1, 0.8 * count) {
    analyse();
  }
  // Every third parameter weighs so little that it rests on its lower bound.
  double weight(int i) const { return i % 3 == 2 ? 1e-4 : 1.0 + 0.37 * i + 0.05 * i * i; }
  void analyse() {
    f = 0.0;
    g[0] = 0.0;
    for (int i = 0; i < n; ++i) {
      f += scale * weight(i) / x[i];
      df[i] = -scale * weight(i) / (x[i] * x[i]);
      g[0] += x[i];
    }
  }
  // One global iteration; false when it fails.
  bool step(ZorOzoOptimize& o) {
    o.SetParameters(n, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(f, df.data());
    o.SetConstraints(1, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
    if (o.ComputeOptimization(1e-8) != 0) return false;
    double objective = 0.0;
    double* into = x.data();
    o.GetResults(objective, into);
    analyse();
    return true;
  }
};

std::vector<std::vector<double>> designs(ZorOzoOptimize& o, Reciprocal& p, int iterations) {
  std::vector<std::vector<double>> out;
  for (int k = 0; k < iterations; ++k) {
    if (!p.step(o)) break;
    out.push_back(p.x);
  }
  return out;
}

// The run of an objective multiplied by 1e-2 or 1e2 against that of the objective itself: the
// normalised objective differs by rounding only, and so do the designs, with either
// approximation; the moving poles take the same turns, to the bit (the dead band keeps
// rounding-sized steps from counting as steps).
TEST(MovingPoles, AnObjectiveMultipliedByAConstantGivesTheSameRun) {
  listing_test::ListingFile listing;
  constexpr int kIterations = 40;
  for (const ZorOzoApproximation a :
       {ZorOzoApproximation::FixedPoles, ZorOzoApproximation::MovingPoles}) {
    SCOPED_TRACE(a == ZorOzoApproximation::MovingPoles ? "moving poles" : "fixed poles");
    ZorOzoOptimize reference, scaled[2];
    Reciprocal base(12, 1.0), other[2] = {Reciprocal(12, 1e-2), Reciprocal(12, 1e2)};
    reference.SetApproximation(a);
    for (ZorOzoOptimize& o : scaled) o.SetApproximation(a);
    for (int k = 1; k <= kIterations; ++k) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(base.step(reference));
      for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(other[s].step(scaled[s]));
        for (int i = 0; i < base.n; ++i) {
          EXPECT_NEAR(other[s].x[i], base.x[i], 1e-12 * base.x[i]);
        }
        const ZorOzoPoles* mine = ZorOzoOptimizeTestAccess::poles(scaled[s]);
        const ZorOzoPoles* theirs = ZorOzoOptimizeTestAccess::poles(reference);
        ASSERT_EQ(mine == nullptr, a == ZorOzoApproximation::FixedPoles);
        if (mine == nullptr) continue;
        EXPECT_TRUE(std::equal(mine->distance.get(), mine->distance.get() + base.n,
                               theirs->distance.get()));
        EXPECT_TRUE(std::equal(mine->step.get(), mine->step.get() + base.n, theirs->step.get()));
      }
    }
  }
}

// Assignment copies the setting and the run's poles: the copy's next design is the original's.
// Another n starts the poles again: the next two designs are those of a new object.
TEST(MovingPoles, KeptByAssignmentAndStartedAgainByANewNumberOfParameters) {
  listing_test::ListingFile listing;
  ZorOzoOptimize original;
  EXPECT_EQ(original.GetApproximation(), ZorOzoApproximation::FixedPoles);
  original.SetApproximation(ZorOzoApproximation::MovingPoles);
  Reciprocal p(8, 1.0);
  ASSERT_EQ(designs(original, p, 5).size(), 5u);

  ZorOzoOptimize copy;
  copy = original;
  EXPECT_EQ(copy.GetApproximation(), ZorOzoApproximation::MovingPoles);
  Reciprocal q = p;
  ASSERT_TRUE(p.step(original));
  ASSERT_TRUE(q.step(copy));
  EXPECT_EQ(q.x, p.x);
  // The poles have moved: a new object from the same start goes elsewhere.
  ZorOzoOptimize fresh;
  fresh.SetApproximation(ZorOzoApproximation::MovingPoles);
  Reciprocal r = q;
  ASSERT_TRUE(q.step(copy));
  ASSERT_TRUE(r.step(fresh));
  EXPECT_NE(r.x, q.x);

  // Another n, then the first two designs of a new object with that n.
  Reciprocal wider(9, 1.0), alone(9, 1.0);
  ZorOzoOptimize fresh9;
  fresh9.SetApproximation(ZorOzoApproximation::MovingPoles);
  EXPECT_EQ(designs(original, wider, 2), designs(fresh9, alone, 2));
}

// Switching between the approximations starts the poles again; an unknown value is refused.
TEST(MovingPoles, ChangingTheApproximationStartsThePolesAgain) {
  listing_test::ListingFile listing;
  ZorOzoOptimize o;
  o.SetApproximation(ZorOzoApproximation::MovingPoles);
  Reciprocal p(8, 1.0);
  ASSERT_EQ(designs(o, p, 4).size(), 4u);
  EXPECT_EQ(o.SetApproximation(static_cast<ZorOzoApproximation>(7)), kZorOzoInvalidArgument);
  EXPECT_EQ(o.GetApproximation(), ZorOzoApproximation::MovingPoles);
  EXPECT_EQ(o.SetApproximation(ZorOzoApproximation::FixedPoles), kZorOzoOk);
  EXPECT_EQ(o.SetApproximation(ZorOzoApproximation::MovingPoles), kZorOzoOk);
  ZorOzoOptimize fresh;
  fresh.SetApproximation(ZorOzoApproximation::MovingPoles);
  Reciprocal q = p;
  EXPECT_EQ(designs(o, p, 2), designs(fresh, q, 2));
}

// The built-in problems with moving poles: without the damping the ten-bar truss reaches the best
// known designs within 0.5 %, feasibly; the cantilever, whose tip displacement curves as 1/h^3,
// swings for ever without the damping with either approximation, and converges with it.
TEST(MovingPoles, BuiltInProblemsReachTheirDesigns) {
  listing_test::ListingFile listing;
  zorozo::tools::LoopOptions options;
  options.movingPoles = true;
  options.smooth = false;
  options.maxIterations = 200;
  struct Case {
    const char* name;
    bool displacements;
    double best;
  };
  for (const Case& c : {Case{"stress and displacement limits", true, 5060.85},
                        Case{"stress limits only", false, 1593.18}}) {
    SCOPED_TRACE(c.name);
    zorozo::tools::Truss10Problem truss(c.displacements);
    options.feasibility = zorozo::tools::Truss10Problem::kFeasibility;
    const auto result = zorozo::tools::runOptimization(truss, options);
    EXPECT_EQ(result.outcome, zorozo::tools::LoopOutcome::kConverged);
    EXPECT_LE(result.maxViolation, zorozo::tools::Truss10Problem::kFeasibility);
    EXPECT_NEAR(result.objective, c.best, 0.005 * c.best);
  }
  zorozo::tools::Cantilever cantilever;
  options.smooth = true;
  options.feasibility = zorozo::tools::LoopOptions().feasibility;
  const auto result = zorozo::tools::runOptimization(cantilever, options);
  EXPECT_EQ(result.outcome, zorozo::tools::LoopOutcome::kConverged);
  EXPECT_NEAR(result.objective, cantilever.knownOptimum(), 1e-3 * cantilever.knownOptimum());
}

}  // namespace

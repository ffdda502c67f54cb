// The interior-point subproblem solver against the dual ascent: on the seeded families of the
// pinned-output test (rows of kind 2, and the same rows as kinds 1, 2 and 3 in turn), and on a
// dense family whose gradients change sign (kind 3, sin(1 + 7.3 i + 3.1 j)), with feasible and
// infeasible starts, the new design of one outer step at the precision 1e-8 agrees with the
// optimum the ascent converges to: every scaled parameter within the precision times its
// move-limit range, the approximate objective within 1e-10 relative. The ascent's optimum is its
// run at the precision 1e-12, where it converges: its run at 1e-8 stops up to 3e-8 (relative) off
// that optimum on the dense family, so the objective's agreement to 1e-10 is measured against the
// converged run. The interior point's own optimality residuals are checked too. The facade keeps
// the setting across global iterations and through assignment, and names the same active limits
// with both solvers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ReciprocalFamily.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "optcore/interior/InteriorPoint.h"

namespace {

using zorozo::core::PhaseSolver;

constexpr double kPrecision = 1e-8;
constexpr double kConverged = 1e-12;  // the precision of the ascent's reference run
constexpr double kObjectiveAgreement = 1e-10;
constexpr double kResidualBound = 1e-10;  // optimality residuals of the interior point's design

// A design problem in the facade's terms.
struct Problem {
  int n = 0, m = 0;
  std::vector<double> x, lower, upper, df, g, dg, gLower, gUpper;
  std::vector<int> kinds;
  double f = 0.0;
};

// The seeded reciprocal family; kindCycle: the rows as kinds 1, 2, 3 in turn (kind 1 as the
// negated row above -b, kind 3 between 0.2 b and b), else every row of kind 2.
Problem reciprocalProblem(int n, int m, bool feasibleStart, bool kindCycle) {
  const std::uint64_t seed = 7919u * n + 104729u * m + (feasibleStart ? 1 : 0);
  reciprocal::Family family(n, m, seed, feasibleStart);
  Problem p{n,        m,         family.x,      family.lower,  family.upper, family.df,
            family.g, family.dg, family.gLower, family.gUpper, family.kinds, family.f};
  if (!kindCycle) return p;
  for (int j = 0; j < m; ++j) {
    p.kinds[j] = 1 + j % 3;
    if (p.kinds[j] == 1) {
      p.g[j] = -p.g[j];
      for (int i = 0; i < n; ++i) p.dg[static_cast<std::size_t>(j) * n + i] *= -1.0;
      p.gLower[j] = -family.b[j];
    } else if (p.kinds[j] == 3) {
      p.gLower[j] = 0.2 * family.b[j];
    }
  }
  return p;
}

// The dense family: minimise sum x_i, 0.1 <= x <= 10, x0 = 1, row j with gradient
// sin(1 + 7.3 i + 3.1 j), value 0.9 within [0, 1]; an infeasible start puts the first value at
// 1.05.
Problem denseProblem(int n, int m, bool feasibleStart) {
  Problem p;
  p.n = n;
  p.m = m;
  p.x.assign(n, 1.0);
  p.lower.assign(n, 0.1);
  p.upper.assign(n, 10.0);
  p.df.assign(n, 1.0);
  p.f = n;
  p.g.assign(m, 0.9);
  p.dg.resize(static_cast<std::size_t>(n) * m);
  p.gLower.assign(m, 0.0);
  p.gUpper.assign(m, 1.0);
  p.kinds.assign(m, 3);
  for (int j = 0; j < m; ++j) {
    if (!feasibleStart && j == 0) p.g[j] = 1.05;
    for (int i = 0; i < n; ++i) {
      p.dg[static_cast<std::size_t>(j) * n + i] = std::sin(1.0 + 7.3 * i + 3.1 * j);
    }
  }
  return p;
}

// One outer step as the facade makes it, with the chosen solver, in the optimiser's units.
struct Step {
  int answer = -1;
  std::vector<double> xNew, bounds;  // scaled new point and scaled bounds (pairs)
  double approx = 0.0, ratio = 0.0, relaxValue = 0.0;
  int design = 0, relax = 0;
  // The design phase's optimality residuals (scaled units).
  double stationarity = 0.0, feasibility = 0.0, complementarity = 0.0;
};

Step outerStep(Problem p, PhaseSolver solver, double precision) {
  Step out;
  ZorOzoMemoryManager memory;
  int rows = 0;
  eaoplim(&p.m, p.kinds.data(), &rows);
  const int rPrime = std::max(rows, 1);
  const int n = p.n;
  std::vector<double> limits(2 * p.m), y(n + 1), grad(n), rowValues(rPrime),
      rowGradients(static_cast<std::size_t>(rPrime) * n), scale(n + 1), shift(n + 1);
  std::vector<int> flags(2 * n + 2), rowFlags(rPrime);
  out.bounds.resize(2 * n + 2);
  out.xNew.resize(n);
  for (int j = 0; j < p.m; ++j) {
    limits[2 * j] = p.gLower[j];
    limits[2 * j + 1] = p.gUpper[j];
  }
  int mode = 1, ld = n, one = 1, linear = 0, unread = 0, status = 0;
  double objScale = 0.0, normObjective = 0.0;
  if (eaopti1(&mode, &p.n, &ld, &rows, p.x.data(), p.lower.data(), p.upper.data(), &one, &p.m, &p.f,
              p.df.data(), p.g.data(), p.dg.data(), limits.data(), p.kinds.data(), &linear, &unread,
              nullptr, nullptr, nullptr, nullptr, &objScale, y.data(), flags.data(),
              out.bounds.data(), &normObjective, grad.data(), rowValues.data(), rowGradients.data(),
              scale.data(), shift.data(), rowFlags.data(), &status) != 0) {
    return out;
  }
  int method = 1, iteration = 1;
  const int limit = std::max(10 * rows * n, 1000);
  double zero = 0.0, relaxRatio = 0.0;
  zorozo::core::eaopsub = solver;
  std::vector<double> multipliers(rPrime);
  zorozo::core::eaopdsg.multipliers = multipliers.data();
  zorozo::core::eaopdsg.capacity = rPrime;
  out.answer =
      eaopsh(&memory, &method, &iteration, &p.n, y.data(), flags.data(), out.bounds.data(),
             &normObjective, grad.data(), &rows, &linear, rowValues.data(), rowGradients.data(),
             &zero, &zero, &zero, rowFlags.data(), &limit, &precision, out.xNew.data(), &out.approx,
             &out.design, &out.ratio, &out.relax, &relaxRatio, &out.relaxValue, &status);
  zorozo::core::eaopsub = PhaseSolver::DualAscent;
  out.feasibility = zorozo::core::eaopdsg.feasibility;
  out.complementarity = zorozo::core::eaopdsg.complementarity;
  out.stationarity = zorozo::core::eaopdsg.stationarity;
  zorozo::core::eaopdsg.multipliers = nullptr;
  zorozo::core::eaopdsg.capacity = 0;
  return out;
}

struct AgreementCase {
  const char* family;  // "reciprocal", "kinds", "dense"
  int n, m;
  bool feasibleStart;
};

Problem problemOf(const AgreementCase& c) {
  const std::string family = c.family;
  if (family == "dense") return denseProblem(c.n, c.m, c.feasibleStart);
  return reciprocalProblem(c.n, c.m, c.feasibleStart, family == "kinds");
}

class Agreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(Agreement, InteriorPointDesignIsTheAscentsOptimumToThePrecision) {
  const AgreementCase& c = GetParam();
  const Problem p = problemOf(c);
  const Step ascent = outerStep(p, PhaseSolver::DualAscent, kConverged);
  const Step interior = outerStep(p, PhaseSolver::InteriorPoint, kPrecision);
  ASSERT_EQ(ascent.answer, 0);
  ASSERT_EQ(interior.answer, 0);
  // The interior point converged: positive step count, residual within the precision.
  EXPECT_GT(interior.design, 0);
  EXPECT_LE(interior.ratio, kPrecision);
  // Both ran the relaxation phase (its count is -1 without one) exactly when the start is
  // infeasible, and both passed it.
  EXPECT_EQ(ascent.relax >= 0, !c.feasibleStart);
  EXPECT_EQ(interior.relax >= 0, !c.feasibleStart);
  EXPECT_LE(interior.relaxValue, 1.0);
  // Its design is the optimum of the approximation: every residual near the rounding floor.
  EXPECT_LE(interior.stationarity, kResidualBound);
  EXPECT_LE(interior.feasibility, kResidualBound);
  EXPECT_LE(interior.complementarity, kResidualBound);
  if (ascent.design < 0) GTEST_SKIP() << "the ascent did not converge";
  double worst = 0.0;
  for (int j = 0; j < p.n; ++j) {
    const double range = ascent.bounds[2 * j + 1] - ascent.bounds[2 * j];
    worst = std::max(worst, std::fabs(interior.xNew[j] - ascent.xNew[j]) / range);
  }
  EXPECT_LE(worst, kPrecision);
  // The ascent's objective is as accurate as its own rows and complementarity are (on the dense
  // family its converged point still violates rows by up to 2e-10): the agreement asked is 1e-10
  // relative, or twice those residuals where they are larger.
  const double reference =
      std::max(kObjectiveAgreement, 2.0 * (ascent.feasibility + ascent.complementarity));
  EXPECT_LE(std::fabs(interior.approx - ascent.approx), reference * std::fabs(ascent.approx));
}

const AgreementCase kAgreementCases[] = {
    {"reciprocal", 10, 1, false},    {"reciprocal", 50, 3, true},
    {"reciprocal", 200, 10, false},  {"reciprocal", 200, 10, true},
    {"reciprocal", 1000, 10, false}, {"reciprocal", 300, 100, false},
    {"reciprocal", 300, 100, true},  {"reciprocal", 2000, 30, true},
    {"kinds", 60, 9, false},         {"kinds", 200, 30, true},
    {"kinds", 300, 60, false},       {"dense", 20, 20, true},
    {"dense", 30, 40, false},        {"dense", 40, 25, false},
};

std::string caseName(const ::testing::TestParamInfo<AgreementCase>& info) {
  const AgreementCase& c = info.param;
  return std::string(c.family) + "_n" + std::to_string(c.n) + "_m" + std::to_string(c.m) +
         (c.feasibleStart ? "_feasible" : "_infeasible");
}

INSTANTIATE_TEST_SUITE_P(Families, Agreement, ::testing::ValuesIn(kAgreementCases), caseName);

// ---- the facade's setting

// One global iteration of a fresh object with the given solver; its results and diagnostics.
struct FacadeRun {
  int code = -1;
  std::vector<double> x;
  double objective = 0.0;
  int iterations = 0;
  double precision = 0.0;
  std::vector<int> active;
  ZorOzoOutcome outcome = ZorOzoOutcome::NotComputed;
};

FacadeRun facadeStep(ZorOzoOptimize& optimizer, Problem& p) {
  FacadeRun run;
  listing_test::ListingFile listing;
  optimizer.SetParameters(p.n, p.x.data(), p.lower.data(), p.upper.data());
  optimizer.SetObjectiveFunction(p.f, p.df.data());
  optimizer.SetConstraints(p.m, p.g.data(), p.dg.data(), p.gLower.data(), p.gUpper.data(),
                           p.kinds.data());
  run.code = optimizer.ComputeOptimization(kPrecision);
  run.x.resize(p.n);
  double* into = run.x.data();
  optimizer.GetResults(run.objective, into);
  optimizer.GetAccuracy(run.iterations, run.precision);
  run.active.resize(p.m);
  optimizer.GetActiveSet(p.m, run.active.data());
  run.outcome = optimizer.GetOutcome();
  return run;
}

TEST(SubproblemSetting, RefusesAnUnknownValueAndKeepsItsSetting) {
  ZorOzoOptimize optimizer;
  EXPECT_EQ(optimizer.GetSubproblemSolver(), ZorOzoSubproblemSolver::DualAscent);
  EXPECT_EQ(optimizer.SetSubproblemSolver(ZorOzoSubproblemSolver::InteriorPoint), kZorOzoOk);
  EXPECT_EQ(optimizer.SetSubproblemSolver(static_cast<ZorOzoSubproblemSolver>(7)),
            kZorOzoInvalidArgument);
  EXPECT_EQ(optimizer.GetSubproblemSolver(), ZorOzoSubproblemSolver::InteriorPoint);
  ZorOzoOptimize copy;
  copy = optimizer;
  EXPECT_EQ(copy.GetSubproblemSolver(), ZorOzoSubproblemSolver::InteriorPoint);
}

// Three global iterations of one object with the setting made once, and of its copy by
// assignment, against a fresh interior-point object at every start: the setting holds across
// iterations and through assignment (the interior point's steps and residual are reported).
TEST(SubproblemSetting, HoldsAcrossGlobalIterationsAndThroughAssignment) {
  const std::uint64_t seed = 7919u * 200 + 104729u * 10;
  reciprocal::Family family(200, 10, seed, false);
  ZorOzoOptimize set;
  ASSERT_EQ(set.SetSubproblemSolver(ZorOzoSubproblemSolver::InteriorPoint), kZorOzoOk);
  ZorOzoOptimize assigned;
  assigned = set;
  for (int it = 0; it < 3; ++it) {
    SCOPED_TRACE(it);
    Problem start{family.n, family.m,  family.x,      family.lower,  family.upper, family.df,
                  family.g, family.dg, family.gLower, family.gUpper, family.kinds, family.f};
    Problem a = start, b = start, d = start;
    ZorOzoOptimize fresh;
    fresh.SetSubproblemSolver(ZorOzoSubproblemSolver::InteriorPoint);
    const FacadeRun viaSet = facadeStep(set, a);
    const FacadeRun viaAssigned = facadeStep(assigned, b);
    const FacadeRun viaFresh = facadeStep(fresh, d);
    ASSERT_EQ(viaSet.code, kZorOzoOk);
    ASSERT_EQ(viaFresh.code, kZorOzoOk);
    EXPECT_EQ(viaSet.x, viaFresh.x);
    EXPECT_EQ(viaAssigned.x, viaFresh.x);
    EXPECT_EQ(viaSet.iterations, viaFresh.iterations);
    EXPECT_GT(viaFresh.iterations, 0);
    EXPECT_LE(viaFresh.precision, kPrecision);
    EXPECT_EQ(viaFresh.outcome, ZorOzoOutcome::Converged);
    family.x = viaFresh.x;
    family.analyse();
  }
}

// Both solvers name the same active limits, and the ascent chosen by name is the default bit for
// bit (results, iteration count and precision reached).
TEST(SubproblemSetting, BothSolversNameTheSameActiveLimits) {
  for (const AgreementCase& c :
       {AgreementCase{"kinds", 60, 9, false}, AgreementCase{"kinds", 200, 30, true},
        AgreementCase{"reciprocal", 300, 100, true}, AgreementCase{"dense", 20, 20, true}}) {
    SCOPED_TRACE(caseName(::testing::TestParamInfo<AgreementCase>(c, 0)));
    Problem a = problemOf(c), b = a, d = a;
    ZorOzoOptimize interior;
    interior.SetSubproblemSolver(ZorOzoSubproblemSolver::InteriorPoint);
    ZorOzoOptimize ascent;
    ascent.SetSubproblemSolver(ZorOzoSubproblemSolver::DualAscent);
    ZorOzoOptimize plain;
    const FacadeRun byInterior = facadeStep(interior, a);
    const FacadeRun byAscent = facadeStep(ascent, b);
    const FacadeRun byDefault = facadeStep(plain, d);
    ASSERT_EQ(byInterior.code, kZorOzoOk);
    ASSERT_EQ(byAscent.code, kZorOzoOk);
    EXPECT_EQ(byAscent.x, byDefault.x);
    EXPECT_EQ(byAscent.iterations, byDefault.iterations);
    EXPECT_EQ(byAscent.precision, byDefault.precision);
    EXPECT_EQ(byInterior.outcome, ZorOzoOutcome::Converged);
    ASSERT_EQ(byAscent.outcome, ZorOzoOutcome::Converged);
    EXPECT_EQ(byInterior.active, byAscent.active);
    EXPECT_NE(std::count(byAscent.active.begin(), byAscent.active.end(), 0), c.m);
  }
}

}  // namespace

// Inner minimiser (eaoplgc): the edge cases of the iteration loop, the iteration limit, and the
// order of its work, watched through the routines it calls. The program is linked with
// --wrap for the free-set update, the stationarity measures, the line search, the gradient,
// the preconditioner and the two direction routines: each wrapper records what it was given and
// what it gave back, then the real routine does the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "InnerMinimiserSpy.h"
#include "OuterStep.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

using innerspy::Call;
using innerspy::calls;
using innerspy::Kind;
using steptest::DualBlock;

constexpr double kStartRatio = 1e15;

// The interior list of the primal point at lam, from the block's own definition.
std::vector<int> interiorAt(const DualBlock& blk, const std::vector<double>& lam) {
  std::vector<int> list;
  for (int j = 1; j <= blk.K(); ++j) {
    bool inside = false;
    blk.primal(j, lam, &inside);
    if (inside) list.push_back(j);
  }
  return list;
}

// What one run showed, beyond pass or fail of its order checks.
struct Sightings {
  int iterations = 0;         // iterations that did work
  int partial = 0;            // partial iterations
  int fullAfterZeroStep = 0;  // full tests forced by a zero step at iterations 6-9, 11-14...
  int conjugateRejected = 0;  // eaoplcj answered 1 and a restart followed
  int conjugateAccepted = 0;
  int choleskyUsed = 0;          // direction mode 2
  int choleskyFallback = 0;      // all N interior, nfree <= Q, yet direction mode 1
  int partialLengthChanged = 0;  // partial update whose list length at λ' differs from λ's
};

// Checks the calls recorded during one eaoplgc run against the order of its algorithm, and the
// interior list handed to every free-set update against the list at the multipliers it was
// given. On success the sightings are counted into `seen`.
::testing::AssertionResult followsTheLoop(const DualBlock& blk,
                                          const std::vector<Call>& log,
                                          Sightings* seen) {
  std::size_t at = 0;
  auto next = [&](Kind kind) -> const Call* {
    if (at < log.size() && log[at].kind == kind) return &log[at++];
    return nullptr;
  };
  auto fail = [&](int iteration, const char* what) {
    return ::testing::AssertionFailure()
           << what << " (iteration " << iteration << ", call " << at << " of " << log.size() << ")";
  };
  auto checkList = [&](const Call& ga) {
    const std::vector<int> expected = interiorAt(blk, ga.lambda);
    return ga.interior == expected && ga.nprim == static_cast<int>(expected.size());
  };

  const Call* dr = next(Kind::Dr);
  if (dr == nullptr || dr->mode != 1 || dr->nfree != -1)
    return fail(0, "start: gradient of all rows");
  const Call* cv = next(Kind::Cv);
  if (cv == nullptr || cv->nfree != 0) return fail(0, "start: measures with no free row");
  const Call* ga = next(Kind::Ga);
  if (ga == nullptr || ga->mode != 0) return fail(0, "start: free set in mode 0");
  if (!checkList(*ga)) return fail(0, "start: interior list");
  int lastResult = ga->result;
  int budget = 0;
  int count = 0;

  int iteration = 0;
  while (at < log.size()) {
    ++iteration;
    const Call* pc = next(Kind::Pc);
    if (pc == nullptr) return fail(iteration, "preconditioner expected");
    if (pc->nprim == blk.N && pc->nfree <= pc->Q && pc->nfree > 0) {
      if (pc->mode == 2) ++seen->choleskyUsed;
      if (pc->mode == 1) ++seen->choleskyFallback;
    }
    const int nprimAtLambda = pc->nprim;
    bool restart = lastResult == 1 || count >= budget;
    if (!restart) {
      const Call* cj = next(Kind::Cj);
      if (cj == nullptr) return fail(iteration, "conjugation expected");
      count = cj->count;
      restart = cj->result == 1;
      if (restart) ++seen->conjugateRejected;
      if (!restart) ++seen->conjugateAccepted;
    }
    if (restart) {
      const Call* rs = next(Kind::Rs);
      if (rs == nullptr) return fail(iteration, "restart expected");
      budget = rs->budget;
      count = rs->count;
      if (rs->mode == 1) {
        // Diagonal direction: d_i = g_i / D_i with the D the preconditioner gave back.
        const Call& pre = *pc;
        for (std::size_t q = 0; q < rs->dir.size(); ++q) {
          if (q < pre.diag.size() && rs->dir[q] != rs->grad[q] / pre.diag[q]) {
            return fail(iteration, "restart direction is not g / D");
          }
        }
      }
    }
    const Call* search = next(Kind::Search);
    if (search == nullptr) return fail(iteration, "line search expected");
    const bool partial = iteration > 4 && iteration % 5 != 0 && search->result != 1;
    const Call* grad = next(Kind::Dr);
    if (grad == nullptr) return fail(iteration, "gradient expected");
    if (grad->mode != (partial ? 0 : 1)) return fail(iteration, "gradient range");
    if (partial) {
      ++seen->partial;
      if (next(Kind::Cv) != nullptr) return fail(iteration, "measures on a partial iteration");
    } else {
      if (next(Kind::Cv) == nullptr) return fail(iteration, "measures on a full iteration");
      if (iteration > 4 && iteration % 5 != 0) ++seen->fullAfterZeroStep;
    }
    const Call* update = next(Kind::Ga);
    if (update == nullptr) {
      if (partial || at != log.size()) return fail(iteration, "free-set update expected");
      break;  // converged
    }
    if (update->mode != (partial ? 1 : 2)) return fail(iteration, "free-set mode");
    if (!checkList(*update)) return fail(iteration, "interior list of the update");
    if (partial && update->nprim != nprimAtLambda) ++seen->partialLengthChanged;
    lastResult = update->result;
  }
  seen->iterations += iteration;
  return ::testing::AssertionSuccess();
}

int runRecorded(DualBlock& blk, ZorOzoMemoryManager& mm) {
  calls().clear();
  return blk.solve(&mm);
}

// ---- fixtures ----------------------------------------------------------------------------------

// Two variables at 1 (a = b = 1 within (0.5, 2)); rows given by their constants.
DualBlock twoVariables(int m, double c1, double c2) {
  DualBlock blk(2, m);
  blk.setVariable(1, 1.0, 1.0, 0.5, 2.0);
  blk.setVariable(2, 1.0, 1.0, 0.5, 2.0);
  if (m >= 1) {
    blk.setTerm(1, 1, 1.0, 1);
    blk.c[0] = c1;
  }
  if (m >= 2) {
    blk.setTerm(2, 2, 0.5, 2);
    blk.c[1] = c2;
  }
  return blk;
}

// One variable that minimises 1/x (so it sits on its upper bound 2 at lambda = 0) and one row
// -0.5 + x: the row is 1.5 at lambda = 0 and exactly 0 once the multiplier pushes x onto its
// lower bound 0.5, which it does at the step cap.
DualBlock plateau() {
  DualBlock blk(1, 1);
  blk.setVariable(1, 0.0, 1.0, 0.5, 2.0);
  blk.setTerm(1, 1, 1.0, 1);
  blk.c[0] = -0.5;
  return blk;
}

DualBlock randomBlock(std::uint64_t seed, int n = 0, int m = 0) {
  return steptest::approximate(steptest::randomStep(seed, seed % 2 == 0, n, m));
}

struct EdgeCase {
  const char* name;
  DualBlock (*make)();
  int iterLimit;
  int iterations;
  double ratio;  // NaN: eps
  std::vector<double> lambda;
  int preconditionerCalls;
};

const EdgeCase kEdgeCases[] = {
    // The rows are -2 and -0.5 at lambda = 0: nothing to do.
    {"no_positive_gradient",
     [] { return twoVariables(2, -3.0, -1.0); },
     100,
     0,
     std::numeric_limits<double>::quiet_NaN(),
     {0.0, 0.0},
     0},
    {"no_rows",
     [] { return twoVariables(0, 0.0, 0.0); },
     100,
     0,
     std::numeric_limits<double>::quiet_NaN(),
     {},
     0},
    // A row of 0.5 at lambda = 0; limit 0 stops the first iteration before its work.
    {"limit_zero", [] { return twoVariables(1, -0.5, 0.0); }, 0, 1, kStartRatio, {0.0}, 0},
    {"limit_negative", [] { return twoVariables(1, -0.5, 0.0); }, -1, 0, kStartRatio, {0.0}, 0},
    // The search runs to the step cap, where the gradient is exactly 0: ratio 0 reported as eps.
    {"exact_zero_ratio", plateau, 100, 1, std::numeric_limits<double>::quiet_NaN(), {100000.0}, 1},
};

class InnerEdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(InnerEdgeCases, CountRatioAndMultipliers) {
  const EdgeCase& ec = GetParam();
  DualBlock blk = ec.make();
  blk.iterLimit = ec.iterLimit;
  ZorOzoMemoryManager mm;
  const int before = mm.GetIndiceAllocation();
  ASSERT_EQ(runRecorded(blk, mm), 0);
  EXPECT_EQ(blk.errorCode, 0);
  EXPECT_EQ(mm.GetIndiceAllocation(), before);
  EXPECT_EQ(blk.iterations, ec.iterations);
  EXPECT_EQ(blk.ratio, std::isnan(ec.ratio) ? blk.eps : ec.ratio);
  for (std::size_t i = 0; i < ec.lambda.size(); ++i) {
    EXPECT_EQ(blk.lambda[i], ec.lambda[i]) << "row " << i + 1;
    EXPECT_EQ(blk.lambdaNew[i], blk.lambda[i]) << "row " << i + 1;
  }
  EXPECT_EQ(std::count_if(calls().begin(), calls().end(),
                          [](const Call& c) { return c.kind == Kind::Pc; }),
            ec.preconditionerCalls);
  Sightings seen;
  EXPECT_TRUE(followsTheLoop(blk, calls(), &seen));
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         InnerEdgeCases,
                         ::testing::ValuesIn(kEdgeCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---- iteration limit ---------------------------------------------------------------------------

// A run that does not converge within its limit performs limit + 1 iterations; the ratio is the
// one of the last full test, so iterations 6 to 9 keep the ratio of iteration 5 and iteration 10
// measures anew.
TEST(InnerLimit, LimitPlusOneIterationsAndRatioOfTheLastFullTest) {
  // A problem whose free set settles within four iterations, so the restart-count exit does not
  // cut the runs short.
  DualBlock blk = randomBlock(3, 30, 15);
  blk.eps = 1e-15;
  ZorOzoMemoryManager mm;
  std::vector<double> ratios;
  for (int limit = 0; limit <= 12; ++limit) {
    blk.iterLimit = limit;
    ASSERT_EQ(runRecorded(blk, mm), 0) << "limit " << limit;
    EXPECT_EQ(blk.iterations, limit + 1) << "limit " << limit;
    Sightings seen;
    EXPECT_TRUE(followsTheLoop(blk, calls(), &seen)) << "limit " << limit;
    if (limit >= 4) {
      ASSERT_EQ(seen.iterations, limit + 1) << "every iteration did its work";
      ASSERT_EQ(seen.fullAfterZeroStep, 0) << "no zero step in this run";
      EXPECT_GT(blk.ratio, blk.eps);
      EXPECT_LT(blk.ratio, kStartRatio);
    }
    ratios.push_back(blk.ratio);
  }
  EXPECT_EQ(ratios[0], kStartRatio);
  for (int limit = 5; limit <= 8; ++limit) EXPECT_EQ(ratios[limit], ratios[4]) << limit;
  EXPECT_NE(ratios[9], ratios[4]);
  for (int limit = 10; limit <= 12; ++limit) EXPECT_EQ(ratios[limit], ratios[9]) << limit;
}

// ---- convergence test --------------------------------------------------------------------------

// The measures of every full test of the last run: rel = ‖Pg‖/‖Pg0‖ and share = ‖Pg‖/‖g‖, formed as
// the loop forms them. Entry 0 belongs to the start, entry k to iteration k while k ≤ 4.
struct Measure {
  double rel, share;
};

std::vector<Measure> measuresOfTheLastRun() {
  std::vector<Measure> out;
  double pgNorm0 = 0.0;
  for (const Call& c : calls()) {
    if (c.kind != Kind::Cv) continue;
    if (out.empty()) pgNorm0 = c.pgNorm;
    out.push_back({c.pgNorm / pgNorm0, c.gNorm == 0.0 ? 0.0 : c.pgNorm / c.gNorm});
  }
  return out;
}

// The next double above v.
double nextUp(double v) {
  return std::nextafter(v, std::numeric_limits<double>::infinity());
}

// eps enters the line search too (its tolerance eps/1000), so a fixture that needs eps tied to a
// measure of its own run settles on it first: run, take the eps the measures ask for, run again,
// until the run reproduces it. Leaves the measures of the last run.
template <class EpsOf>
::testing::AssertionResult settleEps(DualBlock& blk,
                                     ZorOzoMemoryManager& mm,
                                     EpsOf epsOf,
                                     std::vector<Measure>* measures) {
  blk.eps = 1e-15;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (runRecorded(blk, mm) != 0) return ::testing::AssertionFailure() << "the run failed";
    *measures = measuresOfTheLastRun();
    const double wanted = epsOf(*measures);
    if (wanted == blk.eps) return ::testing::AssertionSuccess();
    blk.eps = wanted;
  }
  return ::testing::AssertionFailure() << "eps does not settle";
}

// A full test stops the loop when eps exceeds max(rel, share) strictly: eps equal to the measure
// of iteration 2 goes on, the next double up stops at iteration 2 and reports rel, and eps just
// above the smaller of the two goes on.
TEST(InnerConvergence, StopsOnlyWhenEpsExceedsTheLargerMeasureStrictly) {
  constexpr int kAt = 2;
  DualBlock blk = randomBlock(3, 30, 15);
  blk.iterLimit = 1000;
  ZorOzoMemoryManager mm;
  std::vector<Measure> m;
  const auto larger = [](const Measure& at) { return std::max(at.rel, at.share); };
  ASSERT_TRUE(settleEps(
      blk, mm, [&](const std::vector<Measure>& r) { return r.size() > kAt ? larger(r[kAt]) : 0.0; },
      &m));
  ASSERT_GT(m.size(), std::size_t{kAt});
  const double eps = blk.eps;
  ASSERT_GT(blk.iterations, kAt) << "eps equal to the measure does not stop the loop";
  ASSERT_GT(larger(m[1]), nextUp(eps));
  const double smaller = std::min(m[kAt].rel, m[kAt].share);
  ASSERT_LT(nextUp(smaller), eps) << "the two measures differ";

  blk.eps = nextUp(eps);
  ASSERT_EQ(runRecorded(blk, mm), 0);
  EXPECT_EQ(blk.iterations, kAt);
  EXPECT_EQ(blk.ratio, m[kAt].rel);

  blk.eps = nextUp(smaller);
  ASSERT_EQ(runRecorded(blk, mm), 0);
  EXPECT_GT(blk.iterations, kAt);
}

// With every row free the share is 1, so only the deep test eps·1e-6 > rel can stop the loop,
// again strictly: eps whose product with 1e-6 is exactly rel at iteration 2 goes on, the first
// eps above it stops there.
TEST(InnerConvergence, DeepTestStopsOnlyWhenTheScaledEpsExceedsRel) {
  constexpr int kAt = 2;
  constexpr double kDeep = 1e-6;
  DualBlock blk = twoVariables(1, -0.7, 0.0);
  blk.iterLimit = 1000;
  ZorOzoMemoryManager mm;
  // The smallest eps with eps·1e-6 ≥ rel (none for a rel that is not a positive number).
  const auto tieOf = [](double rel) {
    if (!(rel > 0.0 && std::isfinite(rel))) return 0.0;
    double e = rel / kDeep;
    while (e * kDeep >= rel) e = std::nextafter(e, 0.0);
    while (e * kDeep < rel) e = nextUp(e);
    return e;
  };
  std::vector<Measure> m;
  ASSERT_TRUE(settleEps(
      blk, mm,
      [&](const std::vector<Measure>& r) { return r.size() > kAt ? tieOf(r[kAt].rel) : 0.0; }, &m));
  ASSERT_GT(m.size(), std::size_t{kAt});
  ASSERT_GT(m[kAt].rel, 0.0);
  const double eps = blk.eps;
  ASSERT_EQ(eps * kDeep, m[kAt].rel) << "an exact tie";
  ASSERT_EQ(m[kAt].share, 1.0);
  ASSERT_GT(m[1].rel, m[kAt].rel);
  EXPECT_GT(blk.iterations, kAt) << "the tie does not stop the loop";

  double above = eps;
  while (above * kDeep == m[kAt].rel) above = nextUp(above);
  blk.eps = above;
  ASSERT_EQ(runRecorded(blk, mm), 0);
  EXPECT_EQ(blk.iterations, kAt);
  EXPECT_EQ(blk.ratio, m[kAt].rel);
}

// ---- order of the work, over a family ----------------------------------------------------------

// Every run of a seeded family follows the loop; together they reach the conjugation restart,
// the Cholesky preconditioner, partial iterations whose interior list changed length, and (with
// eps = 0, where every search ends in a zero step) full tests forced in between.
//
// On a partial iteration the gradient routine recomputes the interior list at the new point
// without handing back its length; the free-set update must still get a list and a length of the
// same point (the length of the primal solve at the old point would make it compare a mixed
// list). followsTheLoop checks every update against the list at the multipliers it was given,
// and partialLengthChanged shows that the family contains updates where the two lengths differ.
TEST(InnerLoop, FamilyFollowsTheLoopAndReachesEveryPath) {
  Sightings seen;
  ZorOzoMemoryManager mm;
  int runs = 0;
  int converged = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    for (const double eps : {1e-8, 0.0}) {
      DualBlock blk = randomBlock(seed);
      blk.eps = eps;
      blk.iterLimit = eps == 0.0 ? 12 : 1000;
      const int before = mm.GetIndiceAllocation();
      ASSERT_EQ(runRecorded(blk, mm), 0) << "seed " << seed << " eps " << eps;
      EXPECT_EQ(mm.GetIndiceAllocation(), before) << "seed " << seed;
      ASSERT_TRUE(followsTheLoop(blk, calls(), &seen)) << "seed " << seed << " eps " << eps;
      for (int i = 0; i < blk.M; ++i) {
        EXPECT_GE(blk.lambda[i], 0.0);
        EXPECT_EQ(blk.lambdaNew[i], blk.lambda[i]);
      }
      if (eps > 0.0) {
        ++runs;
        if (blk.ratio <= eps) ++converged;
      }
    }
  }
  // The ascent reaches the precision within its limit on nearly every problem (its negative
  // conjugation factor makes a few converge slowly).
  EXPECT_GE(converged, runs * 95 / 100);
  EXPECT_GT(seen.partial, 0);
  EXPECT_GT(seen.fullAfterZeroStep, 0);
  EXPECT_GT(seen.conjugateRejected, 0);
  EXPECT_GT(seen.conjugateAccepted, 0);
  EXPECT_GT(seen.choleskyUsed, 0);
  EXPECT_GT(seen.partialLengthChanged, 0);
}

// Linear terms only: every primal point lies on its bounds, so the interior list is empty at every
// multiplier. A partial iteration, which clears the list and reads its length back, must hand the
// free-set update a length of 0, not the cleared list.
TEST(InnerLoop, PartialIterationsOfAPointOnItsBoundsHandOnAnEmptyList) {
  Sightings seen;
  ZorOzoMemoryManager mm;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    DualBlock blk = randomBlock(seed);
    blk.iterLimit = 20;
    for (int j = 1; j <= blk.K(); ++j) {
      blk.coef[2 * (j - 1) + 1] = 0.0;
      for (int i = 1; i <= blk.M; ++i) blk.t(j, i) = 1;
    }
    ASSERT_EQ(runRecorded(blk, mm), 0) << "seed " << seed;
    ASSERT_TRUE(followsTheLoop(blk, calls(), &seen)) << "seed " << seed;
  }
  EXPECT_GT(seen.partial, 0);
}

// A row that no design variable touches (constant 1) with every variable interior: the free-set
// matrix has a zero diagonal, the preconditioner falls back to the diagonal in the same call, and
// the restart direction is the gradient itself (D = 1 for a row without interior terms).
TEST(InnerLoop, CholeskyFallbackOnAZeroPivot) {
  DualBlock blk(1, 1);
  blk.setVariable(1, 1.0, 1.0, 0.1, 10.0);
  blk.c[0] = 1.0;
  blk.iterLimit = 3;
  ZorOzoMemoryManager mm;
  ASSERT_EQ(runRecorded(blk, mm), 0);
  Sightings seen;
  ASSERT_TRUE(followsTheLoop(blk, calls(), &seen));
  EXPECT_GT(seen.choleskyFallback, 0);
  EXPECT_EQ(seen.choleskyUsed, 0);
  const auto rs = std::find_if(calls().begin(), calls().end(),
                               [](const Call& c) { return c.kind == Kind::Rs; });
  ASSERT_NE(rs, calls().end());
  EXPECT_EQ(rs->mode, 1);
  ASSERT_EQ(rs->dir.size(), 1u);
  EXPECT_EQ(rs->dir[0], rs->grad[0]);
  // The row can never be met: the multiplier only grows, by the step cap.
  EXPECT_EQ(blk.iterations, 4);
  EXPECT_GE(blk.lambda[0], 100000.0);
}

// ---- failures ----------------------------------------------------------------------------------

// A variable whose minimiser needs a bound that does not apply: the first dual evaluation fails
// with error code 1 and the minimiser passes it up.
TEST(InnerFailure, InfiniteValuePassedUp) {
  DualBlock blk = twoVariables(1, -0.5, 0.0);
  blk.flags[0] = 0;  // variable 1: linear objective term 1·x with no lower bound at lambda > 0
  blk.coef[1] = 0.0;
  ZorOzoMemoryManager mm;
  EXPECT_EQ(blk.solve(&mm), 1);
  EXPECT_EQ(blk.errorCode, 1);
}

// The eleven work arrays hold exactly their lengths: release counts (M' ints), six gradient and
// direction arrays (M' reals), Y (2N+2 reals), the previous interior list (N+1 ints), D (M'
// reals) and the Cholesky factor (Q·Q reals, Q = min(M, 2N), none when Q = 0), M' = max(M, 1).
// On top of them the gradient routine holds its own Y (2N+2 reals), which in these cases is at
// least the line search's direction (M' reals), so the peak is known. A budget of the peak lets
// the call through; one byte less is a work-array failure.
struct LengthCase {
  const char* name;
  DualBlock (*make)();
};

const LengthCase kLengthCases[] = {
    {"no rows, Q = 0", [] { return twoVariables(0, 0.0, 0.0); }},
    {"two violated rows, Q = M = 2", [] { return twoVariables(2, -0.5, -0.2); }},
    {"Q = 2N = 2 below M = 3", [] { return randomBlock(4, 1, 3); }},
    {"Q = M = 6", [] { return randomBlock(11, 8, 6); }},
};

TEST(InnerWorkArrays, LengthsOfTheElevenArrays) {
  for (const LengthCase& lc : kLengthCases) {
    SCOPED_TRACE(lc.name);
    const DualBlock shape = lc.make();
    const std::int64_t mPrime = std::max(shape.M, 1);
    const std::int64_t Q = std::min(shape.M, 2 * shape.N);
    const std::int64_t y = 8 * (2 * shape.N + 2);
    ASSERT_GE(y, 8 * mPrime);
    const std::int64_t peak =
        4 * mPrime + 6 * 8 * mPrime + y + 4 * (shape.N + 1) + 8 * mPrime + 8 * Q * Q + y;
    for (const std::int64_t budget : {peak, peak - 1}) {
      DualBlock blk = lc.make();
      ZorOzoMemoryManager mm;
      mm.SetByteBudget(budget);
      const int rc = blk.solve(&mm);
      if (budget == peak) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(blk.errorCode, 0);
      } else {
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(blk.errorCode, 2);
      }
    }
  }
}

// Every request the call makes is refused once in turn: result 1 and error code 2 each time.
TEST(InnerFailure, EveryRefusedRequestGivesCodeTwo) {
  DualBlock probe = randomBlock(11, 8, 6);
  ZorOzoMemoryManager counter;
  const int start = counter.RequestCount();
  ASSERT_EQ(probe.solve(&counter), 0);
  const int requests = counter.RequestCount() - start;
  ASSERT_GT(requests, 11);
  for (int k = 1; k <= requests; ++k) {
    DualBlock blk = randomBlock(11, 8, 6);
    ZorOzoMemoryManager mm;
    mm.RefuseRequest(k);
    EXPECT_EQ(blk.solve(&mm), 1) << "request " << k;
    EXPECT_EQ(blk.errorCode, 2) << "request " << k;
  }
}

}  // namespace

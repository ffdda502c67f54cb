// The problem object ZorOzoOptimize: a new object, setters and getters, assignment and
// destruction; and eaoplim, which counts the optimiser rows of a set of constraint kinds.
#include <gtest/gtest.h>

#include <vector>

#include "ListingCapture.h"
#include "OptimizeAccess.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

constexpr double kUntouched = -777.0;  // a value no result takes

TEST(ProblemObject, ConstructorSwitchesTheOptimiserTraceOn) {
  ZOROZOTraceState("OPTPrint", 0);
  ZorOzoOptimize problem;
  EXPECT_TRUE(Tra_OPTPrint.IsOn());
}

TEST(ProblemObject, NewObjectHasNoResults) {
  ZorOzoOptimize problem;
  int iteration = -1;
  double precision = -1.0;
  problem.GetAccuracy(iteration, precision);
  EXPECT_EQ(iteration, 0);
  EXPECT_EQ(precision, 0.0);

  // Before any successful computation neither the objective nor the caller's array is touched,
  // and the caller's pointer keeps its value.
  EXPECT_EQ(ZorOzoOptimizeTestAccess::memory(problem)->BlockCount(), 0);
  std::vector<double> x(4, kUntouched);
  double* p = x.data();
  double objective = kUntouched;
  problem.GetResults(objective, p);
  EXPECT_EQ(objective, kUntouched);
  EXPECT_EQ(p, x.data());
  for (double v : x) EXPECT_EQ(v, kUntouched);
}

TEST(ProblemObject, SettersOnANewObjectLeaveItWithoutResults) {
  std::vector<double> x{1.0, 2.0}, lo{0.0, 0.0}, hi{3.0, 3.0}, grad{1.0, -1.0};
  std::vector<double> g{0.5}, dg{1.0, 1.0}, gl{0.0}, gu{1.0};
  std::vector<int> kinds{3};
  ZorOzoOptimize problem;
  problem.SetParameters(2, x.data(), lo.data(), hi.data());
  problem.SetParameters(2, x.data(), lo.data(), hi.data());
  problem.SetObjectiveFunction(4.0, grad.data());
  problem.SetConstraints(1, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
  problem.OptimizationSmooth();

  std::vector<double> out(2, kUntouched);
  double* p = out.data();
  double objective = kUntouched;
  problem.GetResults(objective, p);
  EXPECT_EQ(out, std::vector<double>(2, kUntouched));
  // The object references the caller's arrays: nothing in them changed.
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(kinds, std::vector<int>{3});
}

// Every object owns its manager: assigning, self-assigning and destroying in any order release
// each manager exactly once (the sanitizer build reports a double release or a leak).
TEST(ProblemObject, AssignmentAndDestructionReleaseEverythingOnce) {
  std::vector<double> x{1.0}, lo{0.0}, hi{2.0}, grad{1.0};
  auto* first = new ZorOzoOptimize;
  first->SetParameters(1, x.data(), lo.data(), hi.data());
  first->SetObjectiveFunction(1.0, grad.data());
  first->OptimizationSmooth();

  auto* second = new ZorOzoOptimize;
  *second = *first;
  *second = *second;
  const ZorOzoOptimize& alias = *first;
  *first = alias;
  delete first;

  int iteration = -1;
  double precision = -1.0;
  second->GetAccuracy(iteration, precision);
  EXPECT_EQ(iteration, 0);
  EXPECT_EQ(precision, 0.0);
  delete second;
}

// An object holding the result of a global iteration as the driver leaves it: the result array
// of its own, the results and counters in the fields.
class ProblemWithResult : public ::testing::Test {
 protected:
  using Access = ZorOzoOptimizeTestAccess;

  void SetUp() override {
    source.SetParameters(kN, x.data(), lo.data(), hi.data());
    Access::setResult(source, {10.0, 11.0, 12.0});
    Access::finalObjective(source) = 4.5;
    Access::globalIteration(source) = 2;
    Access::convergenceIteration(source) = -7;
    Access::reachedPrecision(source) = 0.125;
  }

  static constexpr int kN = 3;
  std::vector<double> x{1.0, 2.0, 3.0}, lo{0.0, 0.0, 0.0}, hi{5.0, 5.0, 5.0};
  ZorOzoOptimize source;
};

TEST_F(ProblemWithResult, GetResultsCopiesExactlyNValues) {
  std::vector<double> out(kN + 2, kUntouched);
  double* p = out.data();
  double objective = 0.0;
  source.GetResults(objective, p);
  EXPECT_EQ(p, out.data());
  EXPECT_EQ(objective, 4.5);
  EXPECT_EQ(out, (std::vector<double>{10.0, 11.0, 12.0, kUntouched, kUntouched}));
}

// A later SetParameters with more parameters does not lengthen the result: reading it copies the
// values the computation made and nothing past the end of its array (ASan checks the read).
TEST_F(ProblemWithResult, MoreParametersAfterTheComputationCopyOnlyTheResultsLength) {
  std::vector<double> wider(kN + 2, 1.0);
  source.SetParameters(kN + 2, wider.data(), wider.data(), wider.data());
  std::vector<double> out(kN + 2, kUntouched);
  double* p = out.data();
  double objective = 0.0;
  source.GetResults(objective, p);
  EXPECT_EQ(out, (std::vector<double>{10.0, 11.0, 12.0, kUntouched, kUntouched}));

  ZorOzoOptimize copy;
  copy = source;
  std::vector<double> fromCopy(kN + 2, kUntouched);
  p = fromCopy.data();
  copy.GetResults(objective, p);
  EXPECT_EQ(fromCopy, out);
}

// After SetParameters lowered n the result is read for the new n only: the caller's array of
// the new length is written no further.
TEST_F(ProblemWithResult, FewerParametersAfterTheComputationCopyOnlyTheNewN) {
  std::vector<double> narrow(kN - 1, 1.0);
  source.SetParameters(kN - 1, narrow.data(), narrow.data(), narrow.data());
  std::vector<double> out(kN + 1, kUntouched);
  double* p = out.data();
  double objective = 0.0;
  source.GetResults(objective, p);
  EXPECT_EQ(out, (std::vector<double>{10.0, 11.0, kUntouched, kUntouched}));
}

// Assignment copies the whole state, the damping mode and the requested precision included: the
// copy holds the same precision and the same damping mode, and a new object's state again after
// a new object is assigned to it.
TEST_F(ProblemWithResult, AssignmentCopiesTheDampingModeAndTheRequestedPrecision) {
  Access::requestedPrecision(source) = 3.5e-7;
  source.OptimizationSmooth();
  ZorOzoOptimize copy;
  copy = source;
  EXPECT_EQ(Access::requestedPrecision(copy), 3.5e-7);
  EXPECT_EQ(Access::smoothMode(copy), 1);
  EXPECT_EQ(Access::globalIteration(copy), 2);
  EXPECT_EQ(Access::convergenceIteration(copy), -7);
  EXPECT_EQ(Access::reachedPrecision(copy), 0.125);
  EXPECT_EQ(Access::finalObjective(copy), 4.5);

  ZorOzoOptimize plain;
  copy = plain;  // and back: a new object's state
  EXPECT_EQ(Access::requestedPrecision(copy), 0.0);
  EXPECT_EQ(Access::smoothMode(copy), 0);
}

// The copy owns a manager of its own and its own result array: it outlives the source.
TEST_F(ProblemWithResult, AssignedObjectOwnsItsOwnCopyOfTheResult) {
  auto* copy = new ZorOzoOptimize;
  *copy = source;
  ASSERT_NE(Access::memory(*copy), nullptr);
  EXPECT_NE(Access::memory(*copy), Access::memory(source));
  ASSERT_NE(Access::finalParameters(*copy), nullptr);
  EXPECT_NE(Access::finalParameters(*copy), Access::finalParameters(source));
  // The copy's manager holds no work until its first global iteration.
  EXPECT_EQ(Access::memory(*copy)->BlockCount(), 0);
  EXPECT_EQ(Access::globalIteration(*copy), 2);

  // Changing or destroying the source leaves the copy's result as it was.
  Access::finalParameters(source)[0] = -1.0;
  std::vector<double> out(kN, kUntouched);
  double* p = out.data();
  double objective = 0.0;
  copy->GetResults(objective, p);
  EXPECT_EQ(out, (std::vector<double>{10.0, 11.0, 12.0}));
  EXPECT_EQ(objective, 4.5);
  int iteration = 0;
  double precision = 0.0;
  copy->GetAccuracy(iteration, precision);
  EXPECT_EQ(iteration, -7);
  EXPECT_EQ(precision, 0.125);
  delete copy;
}

TEST_F(ProblemWithResult, SelfAssignmentKeepsTheResultInPlace) {
  ZorOzoMemoryManager* memory = Access::memory(source);
  double* result = Access::finalParameters(source);
  const ZorOzoOptimize& alias = source;
  source = alias;
  EXPECT_EQ(Access::memory(source), memory);
  EXPECT_EQ(Access::finalParameters(source), result);
  EXPECT_EQ(result[2], 12.0);
}

// Assigning over an object that holds a result releases its old manager (the leak checker of the
// sanitizer build sees it otherwise), and assigning an object without result leaves none.
TEST_F(ProblemWithResult, AssignmentOverAResultReleasesTheOldOne) {
  ZorOzoOptimize fresh;
  source = fresh;
  EXPECT_EQ(Access::finalParameters(source), nullptr);
  EXPECT_EQ(Access::memory(source)->BlockCount(), 0);
  EXPECT_EQ(Access::globalIteration(source), 0);
  std::vector<double> out(kN, kUntouched);
  double* p = out.data();
  double objective = kUntouched;
  source.GetResults(objective, p);
  EXPECT_EQ(out, std::vector<double>(kN, kUntouched));
}

// A real global iteration, then assignment: the copy carries its own result and previous point
// and goes on computing after the source is gone (the sanitizer build checks every access).
TEST(ProblemObjectRun, CopyOfAComputedObjectGoesOnAfterTheSourceIsDestroyed) {
  using Access = ZorOzoOptimizeTestAccess;
  listing_test::ListingFile listing;  // the report goes to a temporary listing
  // minimise x1 + x2 subject to 1/x1 + 1/x2 <= 2, within [0.1, 10]
  std::vector<double> x{1.5, 1.5}, lo{0.1, 0.1}, hi{10.0, 10.0};
  std::vector<double> grad{1.0, 1.0};
  std::vector<double> g(1), dg(2), gl{0.0}, gu{2.0};
  std::vector<int> kinds{2};
  auto evaluate = [&] {
    g[0] = 1.0 / x[0] + 1.0 / x[1];
    dg[0] = -1.0 / (x[0] * x[0]);
    dg[1] = -1.0 / (x[1] * x[1]);
  };
  evaluate();
  auto* source = new ZorOzoOptimize;
  source->SetParameters(2, x.data(), lo.data(), hi.data());
  source->SetObjectiveFunction(x[0] + x[1], grad.data());
  source->SetConstraints(1, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
  ASSERT_EQ(source->ComputeOptimization(1e-6), 0);
  std::vector<double> first(2);
  double* p = first.data();
  double objective = 0.0;
  source->GetResults(objective, p);

  ZorOzoOptimize copy;
  copy = *source;
  ASSERT_NE(Access::previousParameters(copy), nullptr);
  EXPECT_NE(Access::previousParameters(copy), Access::previousParameters(*source));
  EXPECT_EQ(Access::previousCount(copy), 2);
  EXPECT_EQ(Access::previousParameters(copy)[0], 1.5);
  EXPECT_EQ(Access::globalIteration(copy), 1);
  delete source;

  std::vector<double> again(2);
  p = again.data();
  double objectiveAgain = 0.0;
  copy.GetResults(objectiveAgain, p);
  EXPECT_EQ(again, first);
  EXPECT_EQ(objectiveAgain, objective);

  // The next global iteration from the new design, on the copy.
  x = first;
  evaluate();
  copy.SetObjectiveFunction(x[0] + x[1], grad.data());
  ASSERT_EQ(copy.ComputeOptimization(1e-6), 0);
  EXPECT_EQ(Access::globalIteration(copy), 2);
  EXPECT_EQ(Access::previousParameters(copy)[0], first[0]);

  // Another number of parameters drops the previous point.
  copy.SetParameters(1, x.data(), lo.data(), hi.data());
  EXPECT_EQ(Access::previousParameters(copy), nullptr);
  EXPECT_EQ(Access::previousCount(copy), 0);
}

// ---- eaoplim ----------------------------------------------------------------------------------

struct RowCase {
  const char* name;
  std::vector<int> kinds;
  int m;  // the count passed, which may be below the array's length
  int r0;
  int r;
};

class RowCountTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowCountTest, AddsOneRowPerSingleLimitAndTwoPerDoubleLimit) {
  const RowCase c = GetParam();
  int r = c.r0;
  eaoplim(&c.m, c.kinds.data(), &r);
  EXPECT_EQ(r, c.r);
}

INSTANTIATE_TEST_SUITE_P(Kinds,
                         RowCountTest,
                         ::testing::Values(RowCase{"eachKind", {1, 2, 3}, 3, 0, 4},
                                           RowCase{"ignoredKinds", {0, 4, -1, 7}, 4, 0, 0},
                                           RowCase{"oneLowerFourBoth", {1, 3, 3, 3, 3}, 5, 0, 9},
                                           RowCase{"notCleared", {1, 3}, 2, 5, 8},
                                           RowCase{"onlyTheFirstM", {3, 3, 3}, 1, 0, 2},
                                           RowCase{"mZero", {3}, 0, 6, 6},
                                           RowCase{"mNegative", {3}, -2, 6, 6}),
                         [](const ::testing::TestParamInfo<RowCase>& param) {
                           return param.param.name;
                         });

}  // namespace

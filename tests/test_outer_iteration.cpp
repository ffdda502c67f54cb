// Outer iteration (eaopl0, eaopldu), the method switch (eaopsh), their work arrays, and the chain
// eaopti1 -> eaopsh -> eaopti2 on problems stated in the caller's units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OuterStep.h"
#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"

// Every request to the work-array bridge, recorded by wrapping eaopalr, eaopall and eaopalc at
// link time (the static twin) while a test asks for it: the mark taken or released, or the type
// code and the element count of an array.
namespace {
struct Request {
  char what;  // 'R' mark, 'A' array, 'C' release to a mark
  int type;   // 'A': type code; 'R', 'C': the mark
  int count;  // 'A': element count
  bool operator==(const Request&) const = default;
};
bool recordingRequests = false;
std::vector<Request>& requests() {
  static std::vector<Request> recorded;
  return recorded;
}
}  // namespace

extern "C" void __real_eaopalr(ZorOzoMemoryManager*, int*);
extern "C" int __real_eaopall(
    ZorOzoMemoryManager*, const void*, const int*, const int*, std::int64_t*, int*, int*);
extern "C" int __real_eaopalc(ZorOzoMemoryManager*, const int*, int*);
extern "C" void __wrap_eaopalr(ZorOzoMemoryManager* handle, int* mark) {
  __real_eaopalr(handle, mark);
  if (recordingRequests) requests().push_back({'R', *mark, 0});
}
extern "C" int __wrap_eaopall(ZorOzoMemoryManager* handle,
                              const void* anchor,
                              const int* typeCode,
                              const int* count,
                              std::int64_t* offset,
                              int* allocIndex,
                              int* status) {
  if (recordingRequests) requests().push_back({'A', *typeCode, *count});
  return __real_eaopall(handle, anchor, typeCode, count, offset, allocIndex, status);
}
extern "C" int __wrap_eaopalc(ZorOzoMemoryManager* handle, const int* mark, int* status) {
  if (recordingRequests) requests().push_back({'C', *mark, 0});
  return __real_eaopalc(handle, mark, status);
}

namespace {

using steptest::DualBlock;
using steptest::OuterStep;

constexpr long kGoOn = 2;  // severity of a solver error that lets the computation go on

// Restores the host's default severity (2) after a test that changes it, and empties the log.
class SeverityGuard {
 public:
  explicit SeverityGuard(long severity) {
    ZorOzoErrorLog::Clear();
    ZorOzoErrorLog::SetSeverity(severity);
  }
  ~SeverityGuard() {
    ZorOzoErrorLog::SetSeverity(kGoOn);
    ZorOzoErrorLog::Clear();
  }
  SeverityGuard(const SeverityGuard&) = delete;
  SeverityGuard& operator=(const SeverityGuard&) = delete;
};

// ---- steps without rows -------------------------------------------------------------------------

// With no rows each variable sits at the minimiser of its own objective term: a positive
// derivative gives the lower bound, a negative one the upper bound, a zero one the regularising
// pair (f·1e-10/u, f·1e-10·l), whose minimiser is sqrt(l·u).
TEST(OuterNoRows, EachVariableAtItsOwnMinimiser) {
  OuterStep s(3, 0);
  s.f = 1.0;
  s.setVariable(1, 1.0, 0.5, 2.0);
  s.setVariable(2, 1.0, 0.25, 3.0);
  s.setVariable(3, 1.0, 0.5, 2.0);
  s.objGradient = {0.5, -0.5, 0.0};
  ZorOzoMemoryManager mm;
  const int before = mm.GetIndiceAllocation();
  ASSERT_EQ(s.run(&mm), 0);
  EXPECT_EQ(mm.GetIndiceAllocation(), before);
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.xNew[0], 0.5);
  EXPECT_EQ(s.xNew[1], 3.0);
  EXPECT_DOUBLE_EQ(s.xNew[2], 1.0);
  EXPECT_EQ(s.designIterations, 1);
  EXPECT_EQ(s.designRatio, 0.0);
  EXPECT_EQ(s.relaxIterations, -1);
  EXPECT_EQ(s.relaxRatio, 0.0);
  EXPECT_EQ(s.relaxValue, 0.0);
  // f~ = f0 + 0.5·0.5 + 0.5·1/3 + pair at x3 = 1 - 1 + 0.25 + 1/6 + 2e-10·sqrt... < f = 1.
  const DualBlock approx = steptest::approximate(s);
  std::vector<double> x = {0.0, s.xNew[0], s.xNew[1], s.xNew[2]};
  EXPECT_NEAR(s.approxObjective, approx.objective(x), 1e-15);
  EXPECT_EQ(s.outcome, 2);
}

// ---- step outcome -------------------------------------------------------------------------------

struct OutcomeCase {
  const char* name;
  std::function<OuterStep()> make;
  int relaxIterations;  // -1: no relaxation phase
  int outcome;
};

// One variable at 1 in (0.5, 2) with objective derivative d (its minimiser alone is 0.5 for
// d > 0, 2 for d < 0) and one row of value g whose derivative -1 makes it g - 1 + 1/x: the row is
// g + 1 at x = 0.5 and g - 0.5 at x = 2.
OuterStep oneRow(double g, int iterLimit, double d = 1.0) {
  OuterStep s(1, 1);
  s.f = 1.0;
  s.objGradient[0] = d;
  s.g[0] = g;
  s.grad(1, 1) = -1.0;
  s.iterLimit = iterLimit;
  return s;
}

OuterStep flatZeroObjective() {
  OuterStep s(1, 0);
  s.f = 0.0;
  return s;
}

// A row that the solve makes active ends within the precision of 0 on either side, so the cases
// that expect no violation have the row met strictly at the solution.
const OutcomeCase kOutcomes[] = {
    // Met at x0 and at the minimiser of the objective (x = 0.5, row -0.5): the objective goes
    // down.
    {"met_and_solved", [] { return oneRow(-1.5, 1000); }, -1, 2},
    // f = 0 with a flat objective: f~ stays 0, not below f.
    {"no_descent", flatZeroObjective, -1, 0},
    // Met at x0, but with limit 0 the design phase stays at lambda = 0, where the row is 0.9.
    {"met_but_unsolved", [] { return oneRow(-0.1, 0); }, -1, -2},
    // Violated at x0 (g = 0.2), met at the minimiser of the objective (x = 2, row -0.3):
    // relaxation phase, then the design phase meets the row.
    {"relaxed_and_solved", [] { return oneRow(0.2, 1000, -1.0); }, 1, 1},
    // Violated at x0 (g = 0.2) and at the objective's minimiser x = 0.5 (row 1.2): the design
    // phase moves x to where the row is active.
    {"relaxed_and_active", [] { return oneRow(0.2, 1000); }, 1, 0},
    // Violated at x0 with limit 0: both phases stay at lambda = 0; x = 0.5 violates the row.
    {"relaxed_but_unsolved", [] { return oneRow(0.2, 0); }, 1, -1},
};

class OuterOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OuterOutcome, FromRelaxationAndTheUnrelaxedCheck) {
  const OutcomeCase& oc = GetParam();
  OuterStep s = oc.make();
  ZorOzoMemoryManager mm;
  ASSERT_EQ(s.run(&mm), 0);
  EXPECT_EQ(s.errorCode, 0);
  if (oc.outcome != 0 || oc.relaxIterations < 0) {
    EXPECT_EQ(s.outcome, oc.outcome);
  } else {
    // Active row at x = 1.25: the sign of its residual decides between 1 and -1.
    EXPECT_NEAR(s.xNew[0], 1.25, 1e-7);
    EXPECT_TRUE(s.outcome == 1 || s.outcome == -1) << s.outcome;
  }
  if (oc.relaxIterations < 0) {
    EXPECT_EQ(s.relaxIterations, -1);
    EXPECT_EQ(s.relaxRatio, 0.0);
    EXPECT_EQ(s.relaxValue, 0.0);
  } else {
    EXPECT_GE(s.relaxIterations, 1);
    EXPECT_GT(s.relaxValue, 0.0);
    EXPECT_LE(s.relaxValue, 1.0);
  }
  EXPECT_GE(s.designIterations, 0);  // 0 when the objective's minimiser meets the row
  // The approximate objective is the one of the design phase at the new point.
  const DualBlock approx = steptest::approximate(s);
  EXPECT_NEAR(s.approxObjective, approx.objective({0.0, s.xNew[0]}), 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Cases, OuterOutcome, ::testing::ValuesIn(kOutcomes), [](const auto& tc) {
  return std::string(tc.param.name);
});

// ---- relaxation target --------------------------------------------------------------------------

// A step whose relaxation phase ends with its multiplier at the step cap 1e5 after one
// iteration, so that the relaxation value is sqrt(1e5·1.5·g) to the last bit. Variable 1 (start 2
// in (1, 4)) has the row term g·(1 - 3e-15)·x: at its lower bound the row is left at a positive
// 2e-20, too little to move the multiplier again.
OuterStep capStep(double g) {
  OuterStep s(1, 1);
  s.setVariable(1, 2.0, 1.0, 4.0);
  s.f = 1.0;
  s.objGradient[0] = 1.0;
  s.g[0] = g;
  s.grad(1, 1) = g * (1.0 - 3e-15);
  s.iterLimit = 10;
  return s;
}

// The row value near 1/1.5e5 whose relaxation value sqrt(1e5·1.5·g) is `target`.
double rowValueFor(double target) {
  double below = 1.0 / 1.5e5;
  double above = below;
  for (int k = 0; k < 200; ++k) {
    if (std::sqrt(1e5 * (1.5 * below)) == target) return below;
    if (std::sqrt(1e5 * (1.5 * above)) == target) return above;
    below = std::nextafter(below, 0.0);
    above = std::nextafter(above, 1.0);
  }
  return 0.0;
}

// An approximate objective equal to f is no decrease: outcome 0, not 2. With f = 0 and a flat
// objective every pair is (0, 0), so the approximation is f itself at any point.
TEST(OuterOutcomeTie, ApproximateObjectiveEqualToFIsOutcomeZero) {
  OuterStep s(2, 0);
  s.f = 0.0;
  s.objGradient = {0.0, 0.0};
  ZorOzoMemoryManager mm;
  ASSERT_EQ(s.run(&mm), 0);
  EXPECT_EQ(s.approxObjective, 0.0);
  EXPECT_EQ(s.outcome, 0);
}

TEST(OuterRelaxation, ExactlyOneLetsTheDesignPhaseRun) {
  const double g = rowValueFor(1.0);
  ASSERT_GT(g, 0.0);
  OuterStep s = capStep(g);
  ZorOzoMemoryManager mm;
  ASSERT_EQ(s.run(&mm), 0);
  ASSERT_EQ(s.relaxIterations, 1);
  EXPECT_EQ(s.relaxValue, 1.0);
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_NE(s.designIterations, -1);
}

struct SeverityCase {
  const char* name;
  long severity;
  int result;
  int errorCode;
};

const SeverityCase kSeverities[] = {
    {"go_on", kGoOn, 0, 0},
    {"stop", 1, 1, 3},
};

class OuterRelaxationFailure : public ::testing::TestWithParam<SeverityCase> {};

// 1.0 plus the smallest increment fails the relaxation: solver error 3 with no parameters. A
// severity of 2 lets the step finish with the point of the relaxation phase; any other stops it.
TEST_P(OuterRelaxationFailure, JustAboveOneRaisesErrorThree) {
  const SeverityCase& sc = GetParam();
  const double g = rowValueFor(std::nextafter(1.0, 2.0));
  ASSERT_GT(g, 0.0);
  SeverityGuard guard(sc.severity);
  OuterStep s = capStep(g);
  ZorOzoMemoryManager mm;
  const int before = mm.GetIndiceAllocation();
  EXPECT_EQ(s.run(&mm), sc.result);
  EXPECT_EQ(s.errorCode, sc.errorCode);
  ASSERT_EQ(s.relaxIterations, 1);
  EXPECT_EQ(s.relaxValue, std::nextafter(1.0, 2.0));
  EXPECT_EQ(s.designIterations, -1);
  EXPECT_EQ(s.designRatio, 0.0);

  const auto entries = ZorOzoErrorLog::Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "ZorOzoaniOptiError");
  EXPECT_EQ(entries[0].key, "ERR_0003");
  EXPECT_EQ(entries[0].code, 3);
  ASSERT_EQ(entries[0].parameters.size(), 25u);
  for (const std::string& p : entries[0].parameters) EXPECT_TRUE(p.empty());

  if (sc.result == 0) {
    // The relaxation phase's point stands; the check against the unrelaxed row (2e-20 above 0
    // at the lower bound) marks it violated.
    EXPECT_EQ(mm.GetIndiceAllocation(), before);
    EXPECT_EQ(s.xNew[0], 1.0);
    EXPECT_EQ(s.outcome, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Severities,
                         OuterRelaxationFailure,
                         ::testing::ValuesIn(kSeverities),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A row that no point within the bounds can meet: the relaxation ends near 3 and fails.
TEST(OuterRelaxation, InfeasibleRowStopsTheStep) {
  SeverityGuard guard(1);
  OuterStep s(1, 1);
  s.f = 1.0;
  s.objGradient[0] = 1.0;
  s.g[0] = 1.0;  // no derivative: the row is the constant 1
  ZorOzoMemoryManager mm;
  EXPECT_EQ(s.run(&mm), 1);
  EXPECT_EQ(s.errorCode, 3);
  EXPECT_GT(s.relaxValue, 2.9);
  EXPECT_EQ(s.designIterations, -1);
}

// ---- method switch ------------------------------------------------------------------------------

// The 27 arguments of eaopsh over an outer step.
struct Switch {
  OuterStep s;
  int method = 1, iteration = 1;
  double zero = 0.0;
  int status = steptest::kIntSentinel;
  explicit Switch(OuterStep step) : s(std::move(step)) {}
  int run(ZorOzoMemoryManager* mm) {
    return eaopsh(mm, &method, &iteration, &s.N, s.x0.data(), s.boundFlags.data(), s.bounds.data(),
                  &s.f, s.objGradient.data(), &s.M, &s.mLinear, s.g.data(), s.D.data(), &zero,
                  &zero, &zero, s.rowFlags.data(), &s.iterLimit, &s.eps, s.xNew.data(),
                  &s.approxObjective, &s.designIterations, &s.designRatio, &s.relaxIterations,
                  &s.relaxRatio, &s.relaxValue, &status);
  }
};

// One variable minimising 1/x from x0 = 0.5 in (0.5, 2), one row x - 0.5 <= 0 (met at x0). At the
// step cap the multiplier pushes x onto 0.5, where the row is exactly 0: ratio 0, reported as eps.
OuterStep exactZeroStep() {
  OuterStep s(1, 1);
  s.setVariable(1, 0.5, 0.5, 2.0);
  s.f = 1.0;
  s.objGradient[0] = -1.0;
  s.g[0] = 0.0;
  s.grad(1, 1) = 1.0;
  return s;
}

TEST(MethodSwitch, SelectorTwoAtTheFirstIterationRunsTheOuterIteration) {
  Switch sw(steptest::randomStep(21, true, 4, 3));
  sw.method = 2;
  sw.iteration = 1;
  zorozo::core::eaoptrc = 3;
  ZorOzoMemoryManager mm;
  ASSERT_EQ(sw.run(&mm), 0);
  EXPECT_EQ(zorozo::core::eaoptrc, 0);
  EXPECT_EQ(sw.status, 0);
  EXPECT_GE(sw.s.designIterations, 0);
  EXPECT_NE(sw.s.xNew[0], steptest::kSentinel);
  EXPECT_NE(sw.s.approxObjective, steptest::kSentinel);
}

TEST(MethodSwitch, SelectorTwoLaterLeavesTheOutputs) {
  Switch sw(steptest::randomStep(21, true, 4, 3));
  sw.method = 2;
  sw.iteration = 2;
  zorozo::core::eaoptrc = 3;
  sw.s.designIterations = 12;
  sw.s.designRatio = 0.0;
  ZorOzoMemoryManager mm;
  ASSERT_EQ(sw.run(&mm), 0);
  EXPECT_EQ(zorozo::core::eaoptrc, 0);
  EXPECT_EQ(sw.status, 0);
  EXPECT_EQ(sw.s.designIterations, 12);
  EXPECT_EQ(sw.s.xNew[0], steptest::kSentinel);
  EXPECT_EQ(sw.s.approxObjective, steptest::kSentinel);
}

struct SignCase {
  const char* name;
  std::function<OuterStep()> make;
  int designIterations;
};

const SignCase kSigns[] = {
    // Eleven iterations allowed, precision 1e-14 not reached: 12 iterations, reported as -12.
    {"not_converged",
     [] {
       OuterStep s = steptest::randomStep(3, true, 30, 15);
       s.iterLimit = 11;
       s.eps = 1e-14;
       return s;
     },
     -12},
    // The ratio equals the precision (0 replaced by eps): the count stays positive.
    {"ratio_equal_to_precision", exactZeroStep, 1},
    // No rows: count 1, ratio 0.
    {"no_rows", [] { return OuterStep(2, 0); }, 1},
};

class MethodSwitchSign : public ::testing::TestWithParam<SignCase> {};

TEST_P(MethodSwitchSign, CountNegatedWhenThePrecisionIsNotReached) {
  const SignCase& sc = GetParam();
  Switch sw(sc.make());
  ZorOzoMemoryManager mm;
  ASSERT_EQ(sw.run(&mm), 0);
  EXPECT_EQ(sw.status, 0);
  EXPECT_EQ(sw.s.designIterations, sc.designIterations);
  if (sc.designIterations < 0) {
    EXPECT_GT(sw.s.designRatio, sw.s.eps);
  } else {
    EXPECT_LE(sw.s.designRatio, sw.s.eps);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MethodSwitchSign, ::testing::ValuesIn(kSigns), [](const auto& tc) {
  return std::string(tc.param.name);
});

// A failure of the method comes back with its status and result 1; the sign test is not made.
TEST(MethodSwitch, FailurePassedUp) {
  Switch sw(oneRow(-0.5, 1000));
  sw.s.boundFlags[0] = 0;  // variable 1 minimises x with no lower bound
  ZorOzoMemoryManager mm;
  EXPECT_EQ(sw.run(&mm), 1);
  EXPECT_EQ(sw.status, 1);
}

// ---- work arrays --------------------------------------------------------------------------------

struct WorkCase {
  const char* name;
  std::function<int(ZorOzoMemoryManager*, int*)> call;  // result; error code or status out
};

int outerStepCall(OuterStep s, ZorOzoMemoryManager* mm, int* code) {
  const int result = s.run(mm);
  *code = s.errorCode;
  return result;
}

int dualPhaseCall(DualBlock blk, ZorOzoMemoryManager* mm, int* code) {
  std::vector<double> Y(2 * blk.N + 2, 0.0);
  return eaopldu(mm, &blk.N, &blk.M, &blk.P, blk.flags.data(), blk.bounds.data(), blk.coef.data(),
                 &blk.f0, blk.reserved.data(), blk.G.data(), blk.c.data(), blk.T.data(),
                 blk.r.data(), &blk.iterLimit, &blk.eps, blk.A.data(), blk.B.data(),
                 blk.interior.data(), Y.data(), &blk.iterations, &blk.ratio, code);
}

const WorkCase kWorkCases[] = {
    {"eaopl0_no_rows",
     [](ZorOzoMemoryManager* mm, int* code) { return outerStepCall(OuterStep(3, 0), mm, code); }},
    {"eaopl0_feasible_start",
     [](ZorOzoMemoryManager* mm, int* code) {
       return outerStepCall(steptest::randomStep(5, true, 6, 4), mm, code);
     }},
    {"eaopl0_relaxation",
     [](ZorOzoMemoryManager* mm, int* code) {
       return outerStepCall(steptest::randomStep(9, false, 6, 4), mm, code);
     }},
    {"eaopldu",
     [](ZorOzoMemoryManager* mm, int* code) {
       return dualPhaseCall(steptest::approximate(steptest::randomStep(5, true, 6, 4)), mm, code);
     }},
    {"eaopsh",
     [](ZorOzoMemoryManager* mm, int* code) {
       Switch sw(steptest::randomStep(9, false, 6, 4));
       const int result = sw.run(mm);
       *code = sw.status;
       return result;
     }},
};

class WorkArrays : public ::testing::TestWithParam<WorkCase> {};

// A successful call leaves the manager's next allocation index where it was; a manager that
// refuses any one of the requests the call makes gives result 1 and error code 2.
TEST_P(WorkArrays, ReleasedOnSuccessAndEveryRefusalReported) {
  const WorkCase& wc = GetParam();
  ZorOzoMemoryManager probe;
  const int before = probe.GetIndiceAllocation();
  int code = steptest::kIntSentinel;
  ASSERT_EQ(wc.call(&probe, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(probe.GetIndiceAllocation(), before);
  EXPECT_EQ(probe.BlockCount(), 0);
  const int requests = probe.RequestCount();
  ASSERT_GE(requests, 1);
  for (int k = 1; k <= requests; ++k) {
    ZorOzoMemoryManager mm;
    mm.RefuseRequest(k);
    code = steptest::kIntSentinel;
    EXPECT_EQ(wc.call(&mm, &code), 1) << "request " << k;
    EXPECT_EQ(code, 2) << "request " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, WorkArrays, ::testing::ValuesIn(kWorkCases), [](const auto& tc) {
  return std::string(tc.param.name);
});

// A null handle is the caller's fault: the bridge answers it without touching the status, and
// the routine that stops on that answer leaves the answer itself in its status, so that a host
// reading only the status sees the failure.
TEST_P(WorkArrays, NullHandleLeavesTheBridgeAnswerInTheStatus) {
  const WorkCase& wc = GetParam();
  ZorOzoErrorLog::Clear();
  int code = steptest::kIntSentinel;
  EXPECT_EQ(wc.call(nullptr, &code), 1);
  EXPECT_EQ(code, kZorOzoBadHandle);
  ZorOzoErrorLog::Clear();  // the mark's "Allocation Software Not Initialized"
}

// ---- the order and the lengths of every work-array request
// ---------------------------------------

// The requests of one dual phase (eaopldu with the inner minimiser inside) as they must come:
// λ, λ′ and the free list; the eleven arrays of the inner minimiser; the gradient's own primal
// point before the loop; then per iteration the line search's direction and the gradient's
// primal point. The marks are left to the stack check below (-1).
void expectPhase(std::vector<Request>& out, int N, int M, int iterations) {
  const int mp = std::max(M, 1);
  const int q = std::min(M, 2 * N);
  const Request mark{'R', -1, 0}, release{'C', -1, 0};
  out.insert(out.end(), {mark, {'A', 5, mp}, {'A', 5, mp}, {'A', 3, mp}});  // eaopldu
  out.insert(out.end(), {mark,
                         {'A', 3, mp},
                         {'A', 5, mp},
                         {'A', 5, mp},
                         {'A', 5, mp},
                         {'A', 5, mp},
                         {'A', 5, mp},
                         {'A', 5, mp},
                         {'A', 5, 2 * N + 2},
                         {'A', 3, N + 1},
                         {'A', 5, mp},
                         {'A', 5, q * q}});
  out.insert(out.end(), {mark, {'A', 5, 2 * N + 2}, release});  // gradient before the loop
  for (int k = 0; k < iterations; ++k) {
    out.insert(out.end(), {mark, {'A', 5, mp}, release});         // line search
    out.insert(out.end(), {mark, {'A', 5, 2 * N + 2}, release});  // gradient
  }
  out.insert(out.end(), {release, release});  // eaoplgc, eaopldu
}

// The outer step's twelve arrays after its mark.
void expectOuterArrays(std::vector<Request>& out, int N, int M) {
  const int mp = std::max(M, 1);
  out.insert(out.end(), {{'R', -1, 0},
                         {'A', 3, N + 1},
                         {'A', 3, (N + 1) * mp},
                         {'A', 5, 2 * N + 2},
                         {'A', 5, mp},
                         {'A', 5, (N + 1) * mp},
                         {'A', 5, N + 1},
                         {'A', 5, N + 1},
                         {'A', 5, mp},
                         {'A', 3, N + 1},
                         {'A', 5, 2 * N + 2},
                         {'A', 3, N + 1},
                         {'A', 5, 2 * N + 2}});
}

// Every release names the mark of the innermost routine still holding one.
void expectStackDiscipline(const std::vector<Request>& got) {
  std::vector<int> open;
  for (const Request& r : got) {
    if (r.what == 'R') open.push_back(r.type);
    if (r.what == 'C') {
      ASSERT_FALSE(open.empty());
      EXPECT_EQ(r.type, open.back());
      open.pop_back();
    }
  }
  EXPECT_TRUE(open.empty());
}

std::vector<Request> withoutMarks(std::vector<Request> list) {
  for (Request& r : list) {
    if (r.what != 'A') r.type = -1;
  }
  return list;
}

class RecordRequests {
 public:
  RecordRequests() {
    requests().clear();
    recordingRequests = true;
  }
  ~RecordRequests() { recordingRequests = false; }
  RecordRequests(const RecordRequests&) = delete;
  RecordRequests& operator=(const RecordRequests&) = delete;
};

// One outer step with relaxation: the outer arrays, the relaxation phase, the design phase, and
// the release of the outer mark, in that order and with these lengths.
TEST(WorkRequests, OuterStepWithRelaxation) {
  // Row 1 is violated at the start (0.5 > 0) and met by larger x; row 2 bounds x1 from above.
  OuterStep s(2, 2);
  s.f = 1.0;
  s.objGradient = {1.0, 2.0};
  s.g = {0.5, -0.5};
  s.grad(1, 1) = -1.0;
  s.grad(2, 1) = -1.0;
  s.grad(1, 2) = 1.0;
  s.grad(2, 2) = 0.0;
  ZorOzoMemoryManager mm;
  std::vector<Request> got;
  {
    RecordRequests record;
    ASSERT_EQ(s.run(&mm), 0);
    got = requests();
  }
  ASSERT_GT(s.relaxIterations, 0) << "the step must go through its relaxation phase";
  ASSERT_NE(s.designIterations, 0);
  ASSERT_NE(s.designIterations, -1);
  std::vector<Request> expected;
  expectOuterArrays(expected, s.N, s.M);
  expectPhase(expected, s.N, s.M, s.relaxIterations);
  expectPhase(expected, s.N, s.M, std::abs(s.designIterations));
  expected.push_back({'C', -1, 0});
  EXPECT_EQ(withoutMarks(got), expected);
  expectStackDiscipline(got);
}

// Without rows every length that depends on M is 1: the outer step has no dual phase, and a dual
// phase called on its own makes no iteration.
TEST(WorkRequests, NoRowsGiveLengthOne) {
  ZorOzoMemoryManager mm;
  {
    OuterStep s(3, 0);
    RecordRequests record;
    ASSERT_EQ(s.run(&mm), 0);
    std::vector<Request> expected;
    expectOuterArrays(expected, 3, 0);
    expected.push_back({'C', -1, 0});
    EXPECT_EQ(withoutMarks(requests()), expected);
    expectStackDiscipline(requests());
  }
  {
    DualBlock blk(2, 0);
    blk.setVariable(1, 1.0, 1.0, 0.5, 2.0);
    blk.setVariable(2, 1.0, 1.0, 0.5, 2.0);
    RecordRequests record;
    int code = steptest::kIntSentinel;
    ASSERT_EQ(dualPhaseCall(blk, &mm, &code), 0);
    std::vector<Request> expected;
    expectPhase(expected, 2, 0, 0);
    EXPECT_EQ(withoutMarks(requests()), expected);
    expectStackDiscipline(requests());
  }
}

// Sizes whose product arrays cannot be described by one 32-bit request count: the Cholesky
// factor of the inner minimiser (Q·Q with Q = min(M, 2N) = 46341) and the matrices G and T of the
// outer step ((N+1)·M = 46341²). Both calls fail as a refused request does, before any array
// past the oversized one is asked for and before the approximation is read (the other arrays
// of the block are therefore only placeholders here).
TEST(WorkArraysOversized, ProductBeyondOneRequestIsAWorkArrayFailure) {
  {
    const int N = 23171, M = 46341, P = 0, limit = 10;
    const double eps = 1e-8, f0 = 0.0;
    std::vector<double> lambda(M, -1.0), lambdaNew(M, -1.0);
    std::vector<int> ints(1, 0);
    std::vector<double> reals(2, 0.0);
    int iterations = 0, errorCode = 0;
    double ratio = 0.0;
    ZorOzoMemoryManager mm;
    EXPECT_EQ(eaoplgc(&mm, &N, &M, &P, ints.data(), reals.data(), reals.data(), &f0, ints.data(),
                      reals.data(), reals.data(), ints.data(), reals.data(), &limit, &eps,
                      ints.data(), reals.data(), reals.data(), ints.data(), lambda.data(),
                      lambdaNew.data(), &iterations, &ratio, &errorCode),
              1);
    EXPECT_EQ(errorCode, 2);
    EXPECT_EQ(mm.RequestCount(), 10);
    EXPECT_EQ(lambda[M - 1], 0.0);
  }
  {
    OuterStep s(1, 1);  // placeholder arrays; only the sizes below are read
    int N = 46340, M = 46341;
    ZorOzoMemoryManager mm;
    int result = eaopl0(&mm, &N, s.x0.data(), s.boundFlags.data(), s.bounds.data(), &s.f,
                        s.objGradient.data(), &M, &s.mLinear, s.g.data(), s.D.data(),
                        s.rowFlags.data(), &s.iterLimit, &s.eps, s.xNew.data(), &s.approxObjective,
                        &s.outcome, &s.designIterations, &s.designRatio, &s.relaxIterations,
                        &s.relaxRatio, &s.relaxValue, &s.errorCode);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(s.errorCode, 2);
    EXPECT_EQ(mm.RequestCount(), 1);
    EXPECT_EQ(s.designIterations, -1);
  }
}

// ---- the chain eaopti1 -> eaopsh -> eaopti2 -----------------------------------------------------

// A problem in the caller's units, with the arrays the facade gives the core for it.
struct CallerProblem {
  int n, m;
  std::vector<double> x, lower, upper;
  double objective = 0.0;
  std::vector<double> objGradient;
  std::vector<double> conValues, conGradients, limits;  // gradients: n per constraint
  std::vector<int> kinds;
  std::function<void(CallerProblem&)> evaluate;  // objective, constraints and gradients at x

  CallerProblem(int nv, int mc)
      : n(nv),
        m(mc),
        x(nv),
        lower(nv),
        upper(nv),
        objGradient(nv),
        conValues(mc),
        conGradients(nv * mc),
        limits(2 * mc),
        kinds(mc) {}
};

struct StepResult {
  int result = -1, status = -1;
  std::vector<double> start, next;
  double approxObjective = 0.0;
  int designIterations = 0, relaxIterations = 0;
  double designRatio = 0.0, relaxValue = 0.0;
};

// One global iteration as the facade makes it: entry, method switch, finish.
StepResult globalStep(CallerProblem& p, int iteration, ZorOzoMemoryManager* mm) {
  StepResult out;
  int rows = 0;
  eaoplim(&p.m, p.kinds.data(), &rows);
  const int rPrime = std::max(rows, 1);
  int mode = 1, ld = p.n, one = 1, q = 0, unused = 0, zeroInt = 0, status = 0;
  double zeroReal = 0.0, objScale = 0.0, normObjective = 0.0;
  std::vector<double> y(p.n + 1), bounds(2 * p.n + 2), grad(p.n), rowValues(rPrime),
      rowGradients(rPrime * p.n), scale(p.n + 1), shift(p.n + 1), next(p.n);
  std::vector<int> flags(2 * p.n + 2), rowFlags(rPrime);
  if (eaopti1(&mode, &p.n, &ld, &rows, p.x.data(), p.lower.data(), p.upper.data(), &one, &p.m,
              &p.objective, p.objGradient.data(), p.conValues.data(), p.conGradients.data(),
              p.limits.data(), p.kinds.data(), &q, &unused, &zeroInt, &zeroInt, &zeroReal,
              &zeroReal, &objScale, y.data(), flags.data(), bounds.data(), &normObjective,
              grad.data(), rowValues.data(), rowGradients.data(), scale.data(), shift.data(),
              rowFlags.data(), &status) != 0) {
    return out;
  }
  int method = 1, mLinear = 0, limit = std::max(10 * rows * p.n, 1000);
  double precision = 1e-8, approx = 0.0, relaxRatio = 0.0;
  out.result = eaopsh(mm, &method, &iteration, &p.n, y.data(), flags.data(), bounds.data(),
                      &normObjective, grad.data(), &rows, &mLinear, rowValues.data(),
                      rowGradients.data(), &zeroReal, &zeroReal, &zeroReal, rowFlags.data(), &limit,
                      &precision, next.data(), &approx, &out.designIterations, &out.designRatio,
                      &out.relaxIterations, &relaxRatio, &out.relaxValue, &status);
  out.status = status;
  if (out.result != 0) return out;
  eaopti2(&p.n, y.data(), scale.data(), shift.data(), &objScale, &normObjective, next.data(),
          &approx);
  out.start.assign(y.begin(), y.begin() + p.n);
  out.next = next;
  out.approxObjective = approx;
  return out;
}

// Minimise x1 + x2 subject to 1/x1 + 4/x2 <= 1 in (0.1, 10): the convex approximation of this
// problem is the problem itself, so one step reaches the optimum (3, 6) with objective 9 when
// the move limits allow it, from a feasible start and from an infeasible one.
CallerProblem reciprocalProblem(double x1, double x2) {
  CallerProblem p(2, 1);
  p.x = {x1, x2};
  p.lower = {0.1, 0.1};
  p.upper = {10.0, 10.0};
  p.kinds = {2};
  p.limits = {0.0, 1.0};
  p.evaluate = [](CallerProblem& q) {
    q.objective = q.x[0] + q.x[1];
    q.objGradient = {1.0, 1.0};
    q.conValues[0] = 1.0 / q.x[0] + 4.0 / q.x[1];
    q.conGradients = {-1.0 / (q.x[0] * q.x[0]), -4.0 / (q.x[1] * q.x[1])};
  };
  p.evaluate(p);
  return p;
}

struct ExactCase {
  const char* name;
  double x1, x2;
  bool relaxed;
};

const ExactCase kExactCases[] = {
    {"feasible_start", 5.0, 5.0, false},
    {"infeasible_start", 2.0, 2.0, true},
};

class OptimizerChain : public ::testing::TestWithParam<ExactCase> {};

TEST_P(OptimizerChain, ExactApproximationReachesTheOptimumInOneStep) {
  const ExactCase& ec = GetParam();
  CallerProblem p = reciprocalProblem(ec.x1, ec.x2);
  ZorOzoMemoryManager mm;
  const int before = mm.GetIndiceAllocation();
  const StepResult r = globalStep(p, 1, &mm);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(mm.GetIndiceAllocation(), before);
  EXPECT_EQ(r.relaxIterations > 0, ec.relaxed);
  if (ec.relaxed) {
    EXPECT_LE(r.relaxValue, 1.0);
  }
  EXPECT_GT(r.designIterations, 0);
  EXPECT_LE(r.designRatio, 1e-8);
  // Back in the caller's units: the start point again, and the new point at the optimum.
  EXPECT_NEAR(r.start[0], ec.x1, 1e-14);
  EXPECT_NEAR(r.start[1], ec.x2, 1e-14);
  EXPECT_NEAR(r.next[0], 3.0, 1e-6);
  EXPECT_NEAR(r.next[1], 6.0, 1e-6);
  EXPECT_NEAR(r.approxObjective, 9.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Starts,
                         OptimizerChain,
                         ::testing::ValuesIn(kExactCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Minimise x1 + 2·x2 subject to x1·x2 >= 8 in (0.5, 20) from the infeasible start (1, 1): the
// caller re-evaluates at every new point, and the global iterations settle at the optimum
// (4, 2), objective 8.
TEST(OptimizerChainLoop, GlobalIterationsSettleAtTheOptimum) {
  CallerProblem p(2, 1);
  p.x = {1.0, 1.0};
  p.lower = {0.5, 0.5};
  p.upper = {20.0, 20.0};
  p.kinds = {1};
  p.limits = {8.0, 0.0};
  p.evaluate = [](CallerProblem& q) {
    q.objective = q.x[0] + 2.0 * q.x[1];
    q.objGradient = {1.0, 2.0};
    q.conValues[0] = q.x[0] * q.x[1];
    q.conGradients = {q.x[1], q.x[0]};
  };
  ZorOzoMemoryManager mm;
  for (int iteration = 1; iteration <= 30; ++iteration) {
    p.evaluate(p);
    const StepResult r = globalStep(p, iteration, &mm);
    ASSERT_EQ(r.result, 0) << "iteration " << iteration;
    for (int j = 0; j < 2; ++j) {
      EXPECT_GE(r.next[j], p.lower[j]);
      EXPECT_LE(r.next[j], p.upper[j]);
    }
    p.x = r.next;
  }
  p.evaluate(p);
  EXPECT_NEAR(p.x[0], 4.0, 1e-5);
  EXPECT_NEAR(p.x[1], 2.0, 1e-5);
  EXPECT_NEAR(p.objective, 8.0, 1e-5);
  EXPECT_GE(p.conValues[0], 8.0 - 1e-5);
}

}  // namespace

// ComputeOptimization: one global iteration. From the current design held by the object (the
// caller's parameters, bounds, objective, constraints and their gradients) it computes the next
// design through the optimiser core: eaopti1 scales the problem into move limits and builds the
// rows h <= 0, eaopsh solves the convex approximation by its dual, eaopti2 takes the points back
// to parameter units. It then damps oscillations when asked, stores the new design and its
// accuracy in the object and writes the report and the timing lines to the listing: the heading in
// one listing print before the core runs, the report and the timing lines in one more after it,
// nothing when the host discards its listing.
//
// returns  0; kZorOzoFail when the precision is not a finite positive number (the object is
//          left as it was), when the object has no manager, an input is missing, a count is
//          negative, a value cannot be computed with, a bound or the start point is out of
//          order, the core fails, or the new design is not finite or outside its bounds; the
//          manager's own code when it refuses the work arrays. A failed call changes only
//          _RequestedPrecision and writes a line saying why (DesignChecks.h).
//
// The object's manager holds the work of the latest call: its eleven work arrays and, after a
// failure of the core, whatever the core held when it stopped. Each call first releases the
// work of the previous one, so between calls the manager holds one call's work, however long the
// run. The result array (_FinalParameters) is the object's own: a successful call writes the new
// point into it in place when it has the right length, and otherwise obtains a new one before it
// gives up the old one, so a call that fails, for whatever reason, keeps the previous result.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"
#include "optcore/PoleDistances.h"
#include "optcore/interior/InteriorPoint.h"
#include "optimize/DesignChecks.h"
#include "optimize/Diagnostics.h"
#include "optimize/HostError.h"
#include "optimize/IterationLimit.h"
#include "optimize/ListingPrint.h"
#include "optimize/ListingText.h"
#include "optimize/MovingPoles.h"
#include "optimize/NoThrow.h"
#include "optimize/ReportText.h"

namespace {

using zorozo::facade::DesignInputs;
using zorozo::facade::ListingPrint;
using zorozo::facade::ListingText;
using zorozo::facade::putLine;

constexpr int kWorkIndex = 1;      // allocation index of a call's work, at the bottom
constexpr int kWorkCount = 11;     // work arrays of one global iteration, one request
constexpr int kOptimiserMode = 1;  // minimise one objective
constexpr int kObjectiveCount = 1;
constexpr int kMethodSelector = 1;  // the outer iteration eaopl0
constexpr int kLinearRows = 0;
constexpr int kIterationFloor = 1000;  // smallest iteration limit of the inner minimiser
constexpr int kIterationsPerUnknown = 10;
constexpr int kTextLevel = 3;  // output level of the report's text
constexpr int kTimingLevel = 2;
constexpr double kSmoothBack = 0.75;  // a step back by more than 3/4 of the last step oscillates
constexpr double kSmoothHalf = 0.5;
constexpr const char* kNoResultMemory = "Out of memory : no room for the new result arrays";

constexpr std::int64_t kReal = sizeof(double);
constexpr std::int64_t kInt = sizeof(int);

// Byte count of count elements of the given size; a product beyond 64 bits becomes the largest
// count, which the manager refuses like any other impossible request.
std::int64_t bytes(std::int64_t elementSize, std::int64_t count) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(elementSize, count, &product)) return INT64_MAX;
  return product;
}

// The eleven work arrays of a global iteration, in the order of the request.
struct WorkArrays {
  double* limitPairs;    // 2m: lower and upper limit of each constraint
  double* y;             // n+1: scaled start point, the start point again after eaopti2
  double* xNew;          // n: new point
  int* boundFlags;       // 2n+2
  double* bounds;        // 2n+2: scaled bounds
  double* objGradient;   // n: scaled objective gradient
  double* rowValues;     // r'
  double* rowGradients;  // r' * n, row after row
  int* rowFlags;         // r'
  double* scale;         // n+1
  double* shift;         // n+1
};

long obtainWorkArrays(ZorOzoMemoryManager& memory, int n, int m, int r, WorkArrays& work) {
  const std::int64_t n64 = n;
  const std::int64_t rows = std::max(r, 1);  // r' = max(r, 1)
  char* p[kWorkCount] = {};
  int index = 0;
  const long answer = memory.Allocation(
      kWorkCount, index, &p[0], bytes(kReal, 2 * std::int64_t{m}), &p[1], bytes(kReal, n64 + 1),
      &p[2], bytes(kReal, n64), &p[3], bytes(kInt, 2 * n64 + 2), &p[4], bytes(kReal, 2 * n64 + 2),
      &p[5], bytes(kReal, n64), &p[6], bytes(kReal, rows), &p[7], bytes(kReal, bytes(rows, n64)),
      &p[8], bytes(kInt, rows), &p[9], bytes(kReal, n64 + 1), &p[10], bytes(kReal, n64 + 1));
  if (answer != 0) return answer;
  work = WorkArrays{reinterpret_cast<double*>(p[0]), reinterpret_cast<double*>(p[1]),
                    reinterpret_cast<double*>(p[2]), reinterpret_cast<int*>(p[3]),
                    reinterpret_cast<double*>(p[4]), reinterpret_cast<double*>(p[5]),
                    reinterpret_cast<double*>(p[6]), reinterpret_cast<double*>(p[7]),
                    reinterpret_cast<int*>(p[8]),    reinterpret_cast<double*>(p[9]),
                    reinterpret_cast<double*>(p[10])};
  return 0;
}

// max(10 r n, 1000). The product is formed in 64 bits and held to the largest 32-bit count, so
// that a large problem gets the largest limit instead of a wrapped one. A white-box program's
// override (optimize/IterationLimit.h) replaces it.
int iterationLimit(int r, std::int64_t n) {
  if (zorozo::facade::iterationLimitOverride > 0) return zorozo::facade::iterationLimitOverride;
  const std::int64_t limit = std::int64_t{kIterationsPerUnknown} * r * n;
  return static_cast<int>(std::clamp<std::int64_t>(limit, kIterationFloor, INT_MAX));
}

// The heading of the call, left without a line end: the next line of the call ends it. It is
// written before the core runs, so that the core's messages follow it as they always have.
void writeHeading() {
  if (zorozo::facade::listingOnAnotherProcess || ZorOzoListingServices::IsDiscarded()) return;
  ListingPrint toListing;
  Tra_OPTPrint.TraPutLN(" ");
  Tra_OPTPrint.OutputLevel = 0;
  Tra_OPTPrint.TraPut("OPTIMIZATION Computation");
}

// The report, formatted in full, and the timing lines after it, all in one listing print. The
// timer stops once the report is formatted, before the listing print. Across processes the first
// writes the report of the whole design in pieces as the rows arrive (its end with the timing
// lines), the others send their rows.
void writeReportAndTimes(const ZorOzoOptimize& object, ZorOzoTimer& timer, bool across) {
  ListingText text;
  if (across) {
    if (!ZorOzoReportText::writeAcross(object)) return;
    ZorOzoReportText::appendEnd(text);
  } else {
    ZorOzoReportText::append(object, text);
  }
  text.line(" ");
  timer.Stop();
  ListingPrint toListing;
  Tra_OPTPrint.OutputLevel = kTextLevel;
  Tra_OPTPrint.TraPut(text.text().c_str());
  Tra_TEVPrint.TraPrint(kTimingLevel, "   cpu = %10.2f sec     ", timer.GetCPU());
  Tra_OPTPrint.TraPrint(kTimingLevel, "   elapse = %10.2f sec  \n", timer.GetElapsed());
}

// The object's choice of sums for the core, from the entry to the end of the outer step.
class SumMode {
 public:
  explicit SumMode(bool chunked) { zorozo::core::chunkedSums = chunked; }
  ~SumMode() { zorozo::core::chunkedSums = false; }
  SumMode(const SumMode&) = delete;
  SumMode& operator=(const SumMode&) = delete;
};

// Room for the design phase's multipliers and for the magnitude of every row, one of each per
// optimiser row, handed to the core through its design record from the entry to the end of the
// outer step. Without memory for it the call goes on and reports no diagnostics.
class MultiplierSink {
 public:
  MultiplierSink(int rows, int n)
      : rows_(std::max(rows, 1)),
        n_(std::max(n, 0)),
        values_(new (std::nothrow) double[2 * static_cast<std::size_t>(rows_) +
                                          static_cast<std::size_t>(n_)]) {
    auto& record = zorozo::core::eaopdsg;
    record.multipliers = values_.get();
    record.rowScales = values_ != nullptr ? values_.get() + rows_ : nullptr;
    record.capacity = values_ != nullptr ? rows_ : 0;
    record.derivatives = values_ != nullptr && n_ > 0 ? values_.get() + 2 * rows_ : nullptr;
    record.variables = values_ != nullptr ? n_ : 0;
    record.rows = -1;
    record.scaledRows = -1;
  }
  ~MultiplierSink() {
    auto& record = zorozo::core::eaopdsg;
    record.multipliers = nullptr;
    record.rowScales = nullptr;
    record.capacity = 0;
    record.derivatives = nullptr;
    record.variables = 0;
  }
  MultiplierSink(const MultiplierSink&) = delete;
  MultiplierSink& operator=(const MultiplierSink&) = delete;

  // Both the multipliers and the magnitudes the entry used can be reported.
  bool kept() const { return values_ != nullptr && zorozo::core::eaopdsg.scaledRows >= 0; }
  // The magnitude that divided each row, as the entry recorded it.
  const double* rowScales() const { return values_.get() + rows_; }
  // The design phase's multipliers, or null when the outer step had no design phase.
  const double* designMultipliers() const {
    return zorozo::core::eaopdsg.rows >= 0 ? values_.get() : nullptr;
  }
  // The derivative of the Lagrangian along each variable at the design phase's point, or null.
  const double* derivatives() const {
    return zorozo::core::eaopdsg.rows >= 0 && n_ > 0 ? values_.get() + 2 * rows_ : nullptr;
  }

 private:
  int rows_;
  int n_;
  std::unique_ptr<double[]> values_;
};

// The reason of a failure of the core, from the status it left.
const char* coreFailure(int status) {
  switch (status) {
    case kZorOzoCoreNumerical:
      return "Core failure : infinite value of the primal solve (a variable without a bound on "
             "the side where its minimiser lies) or invalid line search";
    case kZorOzoCoreWorkArray:
      return "Core failure : the memory manager refused a work array of the core";
    case kZorOzoCoreRelaxation:
      return "Core failure : the approximate constraints cannot be met within the move limits, "
             "and the host's error severity stops the computation (ZorOzoaniOptiError ERR_0003)";
    default:
      return nullptr;
  }
}

// The subproblem solver of the object, handed to the core for the length of the outer step.
class PhaseSolverChoice {
 public:
  explicit PhaseSolverChoice(ZorOzoSubproblemSolver solver) {
    zorozo::core::eaopsub = solver == ZorOzoSubproblemSolver::InteriorPoint
                                ? zorozo::core::PhaseSolver::InteriorPoint
                                : zorozo::core::PhaseSolver::DualAscent;
  }
  ~PhaseSolverChoice() { zorozo::core::eaopsub = zorozo::core::PhaseSolver::DualAscent; }
  PhaseSolverChoice(const PhaseSolverChoice&) = delete;
  PhaseSolverChoice& operator=(const PhaseSolverChoice&) = delete;
};

// The pole distances of the moving poles, lent to the entry scaling for the length of the call
// (none: the fixed poles).
class PoleLoan {
 public:
  explicit PoleLoan(const ZorOzoPoles* poles) {
    zorozo::core::eaoppol.distance = poles != nullptr ? poles->distance.get() : nullptr;
  }
  ~PoleLoan() { zorozo::core::eaoppol.distance = nullptr; }
  PoleLoan(const PoleLoan&) = delete;
  PoleLoan& operator=(const PoleLoan&) = delete;
};

// The processes of a split design lent to the core for the length of one call (eaopcol), and
// the listing left to the first of them; the chunk exchange from the agreement on (begin).
class CollectiveLoan {
 public:
  explicit CollectiveLoan(zorozo::core::Collective* group) : group_(group) {
    zorozo::core::eaopcol = group;
    zorozo::facade::listingOnAnotherProcess = group != nullptr && !group->root();
  }
  ~CollectiveLoan() {
    if (begun_) group_->endCall();
    zorozo::core::eaopcol = nullptr;
    zorozo::facade::listingOnAnotherProcess = false;
  }
  CollectiveLoan(const CollectiveLoan&) = delete;
  CollectiveLoan& operator=(const CollectiveLoan&) = delete;
  void begin() {
    group_->beginCall(zorozo::core::eaopchx);
    begun_ = true;
  }

 private:
  zorozo::core::Collective* group_;
  bool begun_ = false;
};

// The step of some parameter points back towards the previous start point p by more than three
// quarters of the last step x - p.
bool oscillates(int n, const double* p, const double* x, const double* z) {
  for (int i = 0; i < n; ++i) {
    if ((z[i] - kSmoothBack * p[i] - (1.0 - kSmoothBack) * x[i]) * (p[i] - x[i]) > 0) return true;
  }
  return false;
}

}  // namespace

// Nothing is thrown: std::bad_alloc from anywhere in the iteration (the input checks' texts,
// the core's scratch, the host's error objects) gives kZorOzoOutOfMemory, anything else
// kZorOzoFail, and the object stays as it was (it changes only after the last step that can fail).
// A listing that lost text during the call (a full disk, a reader gone away) is said through
// the host's error log; the call's answer is that of the computation.
int ZorOzoOptimize::ComputeOptimization(double precision) {
  const unsigned long lostBefore = ZorOzoListingServices::GetLostWrites();
  const int answer = zorozo::facade::noThrow(kZorOzoOutOfMemory, kZorOzoFail,
                                             [&] { return computeIteration(precision); });
  if (ZorOzoListingServices::GetLostWrites() != lostBefore) {
    zorozo::bridge::raiseHostError(
        "Listing lost : some of this global iteration's listing "
        "could not be written");
  }
  return answer;
}

int ZorOzoOptimize::computeIteration(double precision) {
  // Every refusal keeps its reason in the object, whatever happens to the listing.
  // Across processes (a collective attached) every refusal is agreed: every process refuses
  // with the code and message of the first that refused, and one that has refused nothing meets
  // the others' refusals at the next checkpoint.
  zorozo::core::Collective* const group = _Collective;
  const auto refused = [this, group](int code, const char* format, ...) {
    va_list values;
    va_start(values, format);
    std::vsnprintf(_LastMessage, sizeof _LastMessage, format, values);
    va_end(values);
    if (group != nullptr) return group->agreeRefusal(code, _LastMessage, sizeof _LastMessage);
    return code;
  };
  const auto checkpoint = [this, group]() {
    if (group == nullptr) return 0;
    char message[sizeof _LastMessage] = "";
    const int code = group->agreeRefusal(0, message, sizeof message);
    if (code != 0) std::snprintf(_LastMessage, sizeof _LastMessage, "%s", message);
    return code;
  };
  CollectiveLoan processes(group);
  ZOROZOTraceState("OPTPrint", 1);
  writeHeading();
  ZorOzoTimer timer;
  timer.Start();
  std::int64_t designN = _NbParameters;
  if (group != nullptr) {
    // Every process holds the same rows, limits, values, precision and settings, and the slices
    // tile the design in whole chunks; otherwise every process refuses alike.
    const int settings[] = {static_cast<int>(_SubproblemSolver),
                            _Approximation,
                            _SmoothMode,
                            _GlobalIteration,
                            _ParametersSet,
                            _ObjectiveSet,
                            _ConstraintsSet};
    zorozo::core::Collective::CallFacts facts;
    facts.n = _NbParameters;
    facts.m = _NbConstraints;
    facts.kinds = _ConstraintTypes;
    facts.lowerLimits = _MinConstraints;
    facts.upperLimits = _MaxConstraints;
    facts.values = _ConstraintValues;
    facts.objective = _Objective;
    facts.precision = precision;
    facts.settings = settings;
    facts.settingCount = static_cast<int>(sizeof settings / sizeof settings[0]);
    if (const int code = group->agree(facts, _LastMessage, sizeof _LastMessage); code != 0) {
      return code;
    }
    if (_SubproblemSolver == ZorOzoSubproblemSolver::InteriorPoint) {
      std::snprintf(_LastMessage, sizeof _LastMessage,
                    "Processes : the interior-point solver does not run on a design split "
                    "across processes");
      return kZorOzoFail;
    }
    designN = group->globalN();
    processes.begin();
  }
  // A precision that is not a finite positive number makes the inner minimiser's tolerance
  // meaningless: refused before anything, the requested precision included, changes.
  if (!zorozo::facade::precisionValid(precision)) {
    return refused(kZorOzoFail, "%s", zorozo::facade::lastRefusal());
  }
  _RequestedPrecision = precision;

  if (_Memory == nullptr) {
    return refused(kZorOzoFail, "No memory manager : the object could not make one");
  }
  DesignInputs inputs{_ParametersSet,  _ObjectiveSet,     _NbParameters,        _Parameters,
                      _MinParameters,  _MaxParameters,    _Objective,           _ObjectiveGradient,
                      _NbConstraints,  _ConstraintValues, _ConstraintGradients, _MinConstraints,
                      _MaxConstraints, _ConstraintTypes};
  if (group != nullptr) inputs.firstIndex = group->first();
  if (!zorozo::facade::designInputsSound(inputs)) {
    return refused(kZorOzoFail, "%s", zorozo::facade::lastRefusal());
  }

  int n = _NbParameters;
  int m = _NbConstraints;
  int r = 0;
  eaoplim(&m, _ConstraintTypes, &r);

  // Release the previous call's work, then take this one's.
  _Memory->Desallocation(kWorkIndex);
  WorkArrays work{};
  if (const long answer = obtainWorkArrays(*_Memory, n, m, r, work); answer != 0) {
    return refused(static_cast<int>(answer),
                   "Work arrays refused by the memory manager (code 0x%08lX)",
                   static_cast<unsigned long>(answer) & 0xFFFFFFFFul);
  }

  for (int j = 0; j < m; ++j) {
    work.limitPairs[2 * j] = _MinConstraints[j];
    work.limitPairs[2 * j + 1] = _MaxConstraints[j];
  }

  // With moving poles, this call's distances from the run's record; it replaces the record once
  // the call has succeeded.
  std::unique_ptr<ZorOzoPoles> poles;
  if (_Approximation == static_cast<int>(ZorOzoApproximation::MovingPoles)) {
    poles.reset(zorozo::facade::nextPoles(_Poles, n, _Parameters, _MinParameters, _MaxParameters));
    if (poles == nullptr) {
      return refused(kZorOzoFail, "No memory for the moving poles of %d parameters", n);
    }
  }
  const PoleLoan loan(poles.get());

  // Scaled problem: rows h <= 0 in scaled variables within move limits.
  const int mode = kOptimiserMode;
  const int objectiveCount = kObjectiveCount;
  const int linearRows = kLinearRows;
  const int unread = 0;
  const double objective = _Objective;
  double objScale = 0.0;
  double normObjective = 0.0;
  int status = 0;
  MultiplierSink sink(r, n);
  const SumMode sums(_ChunkedSums == 1);
  if (eaopti1(&mode, &n, &n, &r, _Parameters, _MinParameters, _MaxParameters, &objectiveCount, &m,
              &objective, _ObjectiveGradient, _ConstraintValues, _ConstraintGradients,
              work.limitPairs, _ConstraintTypes, &linearRows, &unread, nullptr, nullptr, nullptr,
              nullptr, &objScale, work.y, work.boundFlags, work.bounds, &normObjective,
              work.objGradient, work.rowValues, work.rowGradients, work.scale, work.shift,
              work.rowFlags, &status) != 0 ||
      status != 0) {
    return refused(kZorOzoFail, "Optimiser entry refused the problem (status %d)", status);
  }
  if (const int code = checkpoint(); code != 0) return code;

  // The new point of the convex approximation.
  const int iterLimit = iterationLimit(r, designN);
  const int method = kMethodSelector;
  const int iteration = _GlobalIteration + 1;
  const double unusedReal = 0.0;
  double approxObjective = 0.0;
  int designIterations = 0;
  double designRatio = 0.0;
  int relaxIterations = 0;
  double relaxRatio = 0.0;
  double relaxValue = 0.0;
  status = 0;
  const PhaseSolverChoice solverChoice(_SubproblemSolver);
  if (eaopsh(_Memory, &method, &iteration, &n, work.y, work.boundFlags, work.bounds, &normObjective,
             work.objGradient, &r, &linearRows, work.rowValues, work.rowGradients, &unusedReal,
             &unusedReal, &unusedReal, work.rowFlags, &iterLimit, &precision, work.xNew,
             &approxObjective, &designIterations, &designRatio, &relaxIterations, &relaxRatio,
             &relaxValue, &status) != 0 ||
      status != 0) {
    if (const char* why = coreFailure(status)) return refused(kZorOzoFail, "%s", why);
    return refused(kZorOzoFail, "Core failure : the work-array bridge answered 0x%08X",
                   static_cast<unsigned>(status));
  }
  eaopti2(&n, work.y, work.scale, work.shift, &objScale, &normObjective, work.xNew,
          &approxObjective);
  const double* x = work.y;  // start point, in parameter units again
  double* z = work.xNew;     // new point

  // Diagnostics of the design phase, in the caller's units; none when memory is refused.
  std::unique_ptr<ZorOzoDiagnostics> diagnostics;
  if (sink.kept()) {
    const auto& record = zorozo::core::eaopdsg;
    const zorozo::facade::DesignPhaseFacts facts{m,
                                                 _ConstraintTypes,
                                                 objScale,
                                                 sink.rowScales(),
                                                 sink.designMultipliers(),
                                                 record.innerConverged == 1,
                                                 designRatio,
                                                 precision,
                                                 record.stationarity,
                                                 record.feasibility,
                                                 record.complementarity,
                                                 n,
                                                 _MinParameters,
                                                 _MaxParameters,
                                                 x,
                                                 z,
                                                 work.scale,
                                                 sink.derivatives()};
    diagnostics.reset(zorozo::facade::makeDiagnostics(facts));
  }

  // Halve the whole step when one parameter swings back towards the previous start point.
  const bool havePrevious = _PreviousParameters != nullptr && _NbPreviousParameters == n;
  bool swings = false;
  if (_SmoothMode == 1 && havePrevious && oscillates(n, _PreviousParameters, x, z)) {
    swings = true;
  }
  // Across processes a swing on any slice halves the whole step.
  if (group != nullptr && _SmoothMode == 1) swings = group->any(swings);
  if (swings) {
    for (int i = 0; i < n; ++i) z[i] = (x[i] + z[i]) * kSmoothHalf;
  }

  // Whatever the inputs, no design that is not finite or lies outside its bounds is returned.
  if (!zorozo::facade::newDesignSound(inputs, z, approxObjective)) {
    return refused(kZorOzoFail, "%s", zorozo::facade::lastRefusal());
  }

  // Everything that can still fail comes before the object changes: the new arrays are obtained
  // while the old ones still hold the previous result and start point.
  std::unique_ptr<double[]> freshPrevious;
  if (!havePrevious) {
    freshPrevious.reset(new (std::nothrow) double[static_cast<std::size_t>(n)]);
    if (freshPrevious == nullptr) return refused(kZorOzoFail, "%s", kNoResultMemory);
  }
  std::unique_ptr<double[]> freshResult;
  if (_FinalParameters == nullptr || _NbFinalParameters != n) {
    freshResult.reset(new (std::nothrow) double[static_cast<std::size_t>(n)]);
    if (freshResult == nullptr) return refused(kZorOzoFail, "%s", kNoResultMemory);
  }
  if (const int code = checkpoint(); code != 0) return code;
  if (freshResult != nullptr) {
    delete[] _FinalParameters;
    _FinalParameters = freshResult.release();
  }
  std::copy_n(z, n, _FinalParameters);

  _NbFinalParameters = n;
  _FinalObjective = approxObjective;
  _ConvergenceIteration = designIterations;
  _GlobalIteration = iteration;
  _ReachedPrecision = designRatio;
  if (freshPrevious != nullptr) {
    delete[] _PreviousParameters;
    _PreviousParameters = freshPrevious.release();
  }
  std::copy_n(x, n, _PreviousParameters);
  _NbPreviousParameters = n;
  delete _Diagnostics;
  _Diagnostics = diagnostics.release();
  _LastMessage[0] = '\0';
  if (poles != nullptr) {
    delete _Poles;
    _Poles = poles.release();
  }

  // The report (OptimizationReport's text) and the timing lines; with no listing at all, neither
  // is formatted. The iteration is done: a report without memory for its text is lost to the
  // listing, the call has still succeeded.
  ZOROZOTraceState("OPTPrint", 1);
  zorozo::facade::noThrow([&] {
    if (group != nullptr) {
      writeReportAndTimes(*this, timer, true);
    } else if (!ZorOzoListingServices::IsDiscarded()) {
      writeReportAndTimes(*this, timer, false);
    }
  });
  return 0;
}

// ComputeOptimization: one global iteration. From the current design held by the object (the
// caller's parameters, bounds, objective, constraints and their gradients) it computes the next
// design through the optimiser core: eaopti1 scales the problem into move limits and builds the
// rows h <= 0, eaopsh solves the convex approximation by its dual, eaopti2 takes the points back
// to parameter units. It then damps oscillations when asked, stores the new design and its
// accuracy in the object and writes the report and the timing lines to the listing.
//
// returns  0; kZorOzoFail when the object has no manager, parameters or objective are missing, an
//          input is not finite, or the core fails; the manager's own code when it refuses memory.
//          A failed call changes only _RequestedPrecision.
//
// Memory of the object's manager, a stack released from an index on:
//   allocation 1        the result array (_FinalParameters, n doubles) of the latest successful
//                       call, when there is one;
//   allocations above   the work of the latest call: its eleven work arrays and, after a failure
//                       of the core, whatever the core held when it stopped.
// Each call first releases the work of the previous one, so between calls the manager holds the
// latest result and one call's work, however long the run; the result sits below the work, so a
// call that fails never touches it. A successful call writes the new point into the result array
// in place when the array has the right length (same number of parameters as the call that made
// it), and otherwise moves the result to a new array at the bottom.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "optimize/Diagnostics.h"
#include "optimize/ListingPrint.h"

namespace {

using zorozo::facade::ListingPrint;
using zorozo::facade::putLine;

constexpr int kResultIndex = 1;    // allocation index of the result array
constexpr int kWorkCount = 11;     // work arrays of one global iteration, one request
constexpr int kOptimiserMode = 1;  // minimise one objective
constexpr int kObjectiveCount = 1;
constexpr int kMethodSelector = 1;  // the outer iteration eaopl0
constexpr int kLinearRows = 0;
constexpr int kIterationFloor = 1000;  // smallest iteration limit of the inner minimiser
constexpr int kIterationsPerUnknown = 10;
constexpr int kTimingLevel = 2;
constexpr double kSmoothBack = 0.75;  // a step back by more than 3/4 of the last step oscillates
constexpr double kSmoothHalf = 0.5;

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

long obtainResultArray(ZorOzoMemoryManager& memory, int n, double*& result) {
  char* p = nullptr;
  int index = 0;
  const long answer = memory.Allocation(1, index, &p, bytes(kReal, n));
  if (answer == 0) result = reinterpret_cast<double*>(p);
  return answer;
}

// max(10 r n, 1000). The product is formed in 64 bits and held to the largest 32-bit count, so
// that a large problem gets the largest limit instead of a wrapped one.
int iterationLimit(int r, int n) {
  const std::int64_t limit = std::int64_t{kIterationsPerUnknown} * r * n;
  return static_cast<int>(std::clamp<std::int64_t>(limit, kIterationFloor, INT_MAX));
}

// The heading of the call, left without a line end: the next line of the call ends it.
void writeHeading() {
  ListingPrint toListing;
  Tra_OPTPrint.TraPutLN(" ");
  Tra_OPTPrint.OutputLevel = 0;
  Tra_OPTPrint.TraPut("OPTIMIZATION Computation");
}

void writeTimes(double cpu, double elapsed) {
  putLine(" ");
  {
    ListingPrint toListing;
    Tra_TEVPrint.TraPrint(kTimingLevel, "   cpu = %10.2f sec     ", cpu);
  }
  {
    ListingPrint toListing;
    Tra_OPTPrint.TraPrint(kTimingLevel, "   elapse = %10.2f sec  \n", elapsed);
  }
}

// Without parameters or without an objective there is nothing to optimise: the call is refused
// and the listing names what is missing. Without constraints the problem is bound-constrained.
bool requiredInputsPresent(int parametersSet, int objectiveSet) {
  if (parametersSet == 1 && objectiveSet == 1) return true;
  std::string missing;
  if (parametersSet != 1) missing = "PARAMETERS";
  if (objectiveSet != 1) missing += missing.empty() ? "OBJECTIVE FUNCTION" : ", OBJECTIVE FUNCTION";
  putLine(" ");
  putLine(("Missing data : " + missing).c_str());
  return false;
}

// The caller's data that the computation reads.
struct DesignInputs {
  int n;
  const double* x;
  const double* lower;
  const double* upper;
  double f;
  const double* objGradient;
  int m;
  const double* g;
  const double* conGradients;  // n per constraint
  const double* gLower;
  const double* gUpper;
  const int* kinds;
};

bool readByCore(int kind) {
  return kind == 1 || kind == 2 || kind == 3;
}

// A NaN or an infinity in the data would pass through the scaling and the dual solve and come
// out as a design reported as a success. The first one found (input by input, in index order)
// is named on the listing and the call refused. Constraints of an ignored kind are not read by
// the core and not checked.
bool inputsFinite(const DesignInputs& in) {
  auto refuse = [](const std::string& where) {
    putLine(" ");
    putLine(("Non-finite value in " + where).c_str());
    return false;
  };
  const struct {
    const char* name;
    const double* values;
  } perParameter[] = {{"PARAMETERS", in.x}, {"LOWER BOUNDS", in.lower}, {"UPPER BOUNDS", in.upper}};
  for (const auto& input : perParameter) {
    for (int i = 1; i <= in.n; ++i) {
      if (!std::isfinite(input.values[i - 1])) {
        return refuse(std::string(input.name) + " at index " + std::to_string(i));
      }
    }
  }
  if (!std::isfinite(in.f)) return refuse("OBJECTIVE FUNCTION");
  for (int i = 1; i <= in.n; ++i) {
    if (!std::isfinite(in.objGradient[i - 1])) {
      return refuse("OBJECTIVE GRADIENT at index " + std::to_string(i));
    }
  }
  const struct {
    const char* name;
    const double* values;
  } perConstraint[] = {{"CONSTRAINT VALUES", in.g},
                       {"CONSTRAINT LOWER LIMITS", in.gLower},
                       {"CONSTRAINT UPPER LIMITS", in.gUpper}};
  for (const auto& input : perConstraint) {
    for (int j = 1; j <= in.m; ++j) {
      if (readByCore(in.kinds[j - 1]) && !std::isfinite(input.values[j - 1])) {
        return refuse(std::string(input.name) + " at index " + std::to_string(j));
      }
    }
  }
  for (int j = 1; j <= in.m; ++j) {
    if (!readByCore(in.kinds[j - 1])) continue;
    const double* column = in.conGradients + static_cast<std::ptrdiff_t>(j - 1) * in.n;
    for (int i = 1; i <= in.n; ++i) {
      if (!std::isfinite(column[i - 1])) {
        return refuse("CONSTRAINT GRADIENTS at index " + std::to_string(i) + " of constraint " +
                      std::to_string(j));
      }
    }
  }
  return true;
}

// Room for the design phase's multipliers, one per optimiser row, handed to the core through
// its design record for the length of the outer step. Without memory for it the call goes on
// and reports no diagnostics.
class MultiplierSink {
 public:
  explicit MultiplierSink(int rows)
      : rows_(std::max(rows, 1)),
        values_(new (std::nothrow) double[static_cast<std::size_t>(rows_)]) {
    zorozo::core::eaopdsg.multipliers = values_.get();
    zorozo::core::eaopdsg.capacity = values_ != nullptr ? rows_ : 0;
    zorozo::core::eaopdsg.rows = -1;
  }
  ~MultiplierSink() {
    zorozo::core::eaopdsg.multipliers = nullptr;
    zorozo::core::eaopdsg.capacity = 0;
  }
  MultiplierSink(const MultiplierSink&) = delete;
  MultiplierSink& operator=(const MultiplierSink&) = delete;

  bool kept() const { return values_ != nullptr; }
  // The design phase's multipliers, or null when the outer step had no design phase.
  const double* designMultipliers() const {
    return zorozo::core::eaopdsg.rows >= 0 ? values_.get() : nullptr;
  }

 private:
  int rows_;
  std::unique_ptr<double[]> values_;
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

int ZorOzoOptimize::ComputeOptimization(double precision) {
  ZOROZOTraceState("OPTPrint", 1);
  writeHeading();
  ZorOzoTimer timer;
  timer.Start();
  _RequestedPrecision = precision;

  if (_Memory == nullptr) return kZorOzoFail;
  if (!requiredInputsPresent(_ParametersSet, _ObjectiveSet)) return kZorOzoFail;
  const DesignInputs inputs{_NbParameters,   _Parameters,       _MinParameters,
                            _MaxParameters,  _Objective,        _ObjectiveGradient,
                            _NbConstraints,  _ConstraintValues, _ConstraintGradients,
                            _MinConstraints, _MaxConstraints,   _ConstraintTypes};
  if (!inputsFinite(inputs)) return kZorOzoFail;

  int n = _NbParameters;
  int m = _NbConstraints;
  int r = 0;
  eaoplim(&m, _ConstraintTypes, &r);

  // Release the previous call's work; keep the result array below it. With no result yet, a
  // result array for this call comes first, so that it ends up at the bottom.
  double* result = nullptr;
  if (_FinalParameters == nullptr) {
    _Memory->Desallocation(kResultIndex);
    if (const long answer = obtainResultArray(*_Memory, n, result); answer != 0) {
      return static_cast<int>(answer);
    }
  } else {
    _Memory->Desallocation(kResultIndex + 1);
    const bool sameLength = _NbFinalParameters == n;
    if (sameLength) result = _FinalParameters;
  }
  WorkArrays work{};
  if (const long answer = obtainWorkArrays(*_Memory, n, m, r, work); answer != 0) {
    return static_cast<int>(answer);
  }

  for (int j = 0; j < m; ++j) {
    work.limitPairs[2 * j] = _MinConstraints[j];
    work.limitPairs[2 * j + 1] = _MaxConstraints[j];
  }

  // Scaled problem: rows h <= 0 in scaled variables within move limits.
  const int mode = kOptimiserMode;
  const int objectiveCount = kObjectiveCount;
  const int linearRows = kLinearRows;
  const int unread = 0;
  const double objective = _Objective;
  double objScale = 0.0;
  double normObjective = 0.0;
  int status = 0;
  if (eaopti1(&mode, &n, &n, &r, _Parameters, _MinParameters, _MaxParameters, &objectiveCount, &m,
              &objective, _ObjectiveGradient, _ConstraintValues, _ConstraintGradients,
              work.limitPairs, _ConstraintTypes, &linearRows, &unread, nullptr, nullptr, nullptr,
              nullptr, &objScale, work.y, work.boundFlags, work.bounds, &normObjective,
              work.objGradient, work.rowValues, work.rowGradients, work.scale, work.shift,
              work.rowFlags, &status) != 0 ||
      status != 0) {
    return kZorOzoFail;
  }

  // The new point of the convex approximation.
  const int iterLimit = iterationLimit(r, n);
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
  MultiplierSink sink(r);
  if (eaopsh(_Memory, &method, &iteration, &n, work.y, work.boundFlags, work.bounds, &normObjective,
             work.objGradient, &r, &linearRows, work.rowValues, work.rowGradients, &unusedReal,
             &unusedReal, &unusedReal, work.rowFlags, &iterLimit, &precision, work.xNew,
             &approxObjective, &designIterations, &designRatio, &relaxIterations, &relaxRatio,
             &relaxValue, &status) != 0 ||
      status != 0) {
    return kZorOzoFail;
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
                                                 _ConstraintValues,
                                                 _MinConstraints,
                                                 _MaxConstraints,
                                                 _ConstraintTypes,
                                                 objScale,
                                                 sink.designMultipliers(),
                                                 record.innerConverged == 1,
                                                 designRatio,
                                                 precision,
                                                 record.stationarity,
                                                 record.feasibility,
                                                 record.complementarity};
    diagnostics.reset(zorozo::facade::makeDiagnostics(facts));
  }

  // Halve the whole step when one parameter swings back towards the previous start point.
  const bool havePrevious = _PreviousParameters != nullptr && _NbPreviousParameters == n;
  if (_SmoothMode == 1 && havePrevious && oscillates(n, _PreviousParameters, x, z)) {
    for (int i = 0; i < n; ++i) z[i] = (x[i] + z[i]) * kSmoothHalf;
  }

  // Everything that can still fail comes before the object changes.
  std::unique_ptr<double[]> freshPrevious;
  if (!havePrevious) {
    freshPrevious.reset(new (std::nothrow) double[static_cast<std::size_t>(n)]);
    if (freshPrevious == nullptr) return kZorOzoFail;
  }
  std::unique_ptr<double[]> held;
  if (result == nullptr) {
    // The latest result was made for another number of parameters: this one moves to a new array
    // at the bottom of the manager, through a copy, since releasing the bottom releases all.
    held.reset(new (std::nothrow) double[2 * static_cast<std::size_t>(n)]);
    if (held == nullptr) return kZorOzoFail;
    std::copy_n(z, n, held.get());
    std::copy_n(x, n, held.get() + n);
    z = held.get();
    x = held.get() + n;
    _Memory->Desallocation(kResultIndex);
    if (const long answer = obtainResultArray(*_Memory, n, result); answer != 0) {
      _FinalParameters = nullptr;  // the old array went with the release
      _NbFinalParameters = 0;
      return static_cast<int>(answer);
    }
  }
  std::copy_n(z, n, result);

  _FinalParameters = result;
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

  OptimizationReport();
  timer.Stop();
  writeTimes(timer.GetCPU(), timer.GetElapsed());
  return 0;
}

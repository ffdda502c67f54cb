// ZorOzoOptimize: construction, destruction, assignment, setters and getters of the problem
// object. The object references the caller's arrays; it owns its memory manager (which holds the
// work of the latest global iteration), the result array and the copy of the previous start
// point. Nothing is thrown: a manager that cannot be made is left null, and every later
// ComputeOptimization then fails with 0x80004005.
#include "ZOROZOOptimization/ZorOzoOptimize.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "optcore/Collective.h"
#include "optimize/Diagnostics.h"
#include "optimize/MovingPoles.h"

namespace {

constexpr int kManagerBlockHint = 100;  // the manager's construction argument of the run

// A new manager, or null when there is no memory for it.
ZorOzoMemoryManager* makeManager() noexcept {
  try {
    return new ZorOzoMemoryManager(kManagerBlockHint);
  } catch (...) {
    return nullptr;
  }
}

// A copy of count values on the heap, or null (count <= 0 or no memory).
double* copyOf(const double* values, int count) noexcept {
  if (values == nullptr || count <= 0) return nullptr;
  auto* copy = new (std::nothrow) double[static_cast<std::size_t>(count)];
  if (copy != nullptr) std::copy_n(values, count, copy);
  return copy;
}

}  // namespace

ZorOzoOptimize::ZorOzoOptimize()
    : _NbParameters(0),
      _Parameters(nullptr),
      _MinParameters(nullptr),
      _MaxParameters(nullptr),
      _Objective(0.0),
      _ObjectiveGradient(nullptr),
      _NbConstraints(0),
      _ConstraintValues(nullptr),
      _ConstraintGradients(nullptr),
      _MinConstraints(nullptr),
      _MaxConstraints(nullptr),
      _ConstraintTypes(nullptr),
      _FinalObjective(0.0),
      _FinalParameters(nullptr),
      _ConvergenceIteration(0),
      _RequestedPrecision(0.0),
      _GlobalIteration(0),
      _ReachedPrecision(0.0),
      _ParametersSet(0),
      _ConstraintsSet(0),
      _ObjectiveSet(0),
      _PreviousParameters(nullptr),
      _NbPreviousParameters(0),
      _SmoothMode(0),
      _ChunkedSums(0),
      _Memory(makeManager()),
      _NbFinalParameters(0),
      _Diagnostics(nullptr),
      _LastMessage{},
      _SubproblemSolver(ZorOzoSubproblemSolver::DualAscent),
      _Approximation(static_cast<int>(ZorOzoApproximation::FixedPoles)),
      _Poles(nullptr),
      _Collective(nullptr) {
  try {
    ZOROZOTraceState("OPTPrint", 1);
  } catch (...) {
    // Switched on again by every ComputeOptimization.
  }
}

// Deleting the manager releases every work array of the run.
ZorOzoOptimize::~ZorOzoOptimize() {
  delete[] _FinalParameters;
  delete[] _PreviousParameters;
  delete _Memory;
  delete _Diagnostics;
  delete _Poles;
  delete _Collective;
}

// Copies the whole state. The references to the caller's arrays are shared (the caller owns
// them); what the object owns is duplicated: a manager of its own, a copy of the result array,
// of the previous start point and of the diagnostics. A copy that cannot be made is left out:
// without memory for the result the object is left as one that has no result yet (and no
// diagnostics), without memory for the previous point as one that does no oscillation test on
// its next call, without a manager as one whose calls fail. Nothing is thrown.
ZorOzoOptimize& ZorOzoOptimize::operator=(const ZorOzoOptimize& other) {
  if (this == &other) return *this;

  double* previous = nullptr;
  if (other._PreviousParameters != nullptr && other._NbPreviousParameters > 0) {
    previous = copyOf(other._PreviousParameters, other._NbPreviousParameters);
  }
  ZorOzoMemoryManager* memory = makeManager();
  double* finalParameters = nullptr;
  if (other._FinalParameters != nullptr) {
    finalParameters = other._NbFinalParameters > 0
                          ? copyOf(other._FinalParameters, other._NbFinalParameters)
                          : new (std::nothrow) double[1];
  }

  ZorOzoDiagnostics* diagnostics =
      finalParameters != nullptr ? zorozo::facade::copyDiagnostics(other._Diagnostics) : nullptr;
  // Without memory for it, the moving poles start again.
  ZorOzoPoles* poles = zorozo::facade::copyPoles(other._Poles);

  delete[] _FinalParameters;
  delete[] _PreviousParameters;
  delete _Memory;
  delete _Diagnostics;
  delete _Poles;

  _NbParameters = other._NbParameters;
  _Parameters = other._Parameters;
  _MinParameters = other._MinParameters;
  _MaxParameters = other._MaxParameters;
  _Objective = other._Objective;
  _ObjectiveGradient = other._ObjectiveGradient;
  _NbConstraints = other._NbConstraints;
  _ConstraintValues = other._ConstraintValues;
  _ConstraintGradients = other._ConstraintGradients;
  _MinConstraints = other._MinConstraints;
  _MaxConstraints = other._MaxConstraints;
  _ConstraintTypes = other._ConstraintTypes;
  _FinalObjective = other._FinalObjective;
  _FinalParameters = finalParameters;
  _ConvergenceIteration = other._ConvergenceIteration;
  _RequestedPrecision = other._RequestedPrecision;
  _GlobalIteration = other._GlobalIteration;
  _ReachedPrecision = other._ReachedPrecision;
  _ParametersSet = other._ParametersSet;
  _ConstraintsSet = other._ConstraintsSet;
  _ObjectiveSet = other._ObjectiveSet;
  _PreviousParameters = previous;
  _NbPreviousParameters = previous != nullptr ? other._NbPreviousParameters : 0;
  _SmoothMode = other._SmoothMode;
  _ChunkedSums = other._ChunkedSums;
  _Memory = memory;
  _NbFinalParameters = finalParameters != nullptr ? other._NbFinalParameters : 0;
  _Diagnostics = diagnostics;
  std::copy_n(other._LastMessage, sizeof _LastMessage, _LastMessage);
  _SubproblemSolver = other._SubproblemSolver;
  _Approximation = other._Approximation;
  _Poles = poles;
  return *this;
}

// A change in the number of parameters drops the previous start point and the moving poles: the
// oscillation test and the pole distances start again with the next global iteration.
void ZorOzoOptimize::SetParameters(int n, double* values, double* minimum, double* maximum) {
  _NbParameters = n;
  _Parameters = values;
  _MinParameters = minimum;
  _MaxParameters = maximum;
  _ParametersSet = 1;
  if (_PreviousParameters != nullptr && _NbPreviousParameters != n) {
    _NbPreviousParameters = 0;
    delete[] _PreviousParameters;
    _PreviousParameters = nullptr;
  }
  if (_Poles != nullptr && _Poles->n != n) {
    delete _Poles;
    _Poles = nullptr;
  }
}

void ZorOzoOptimize::SetObjectiveFunction(double value, double* gradient) {
  _Objective = value;
  _ObjectiveGradient = gradient;
  _ObjectiveSet = 1;
}

void ZorOzoOptimize::SetConstraints(int m,
                                    double* values,
                                    double* gradients,
                                    double* lowerLimits,
                                    double* upperLimits,
                                    int* kinds) {
  _NbConstraints = m;
  _ConstraintValues = values;
  _ConstraintGradients = gradients;
  _MinConstraints = lowerLimits;
  _MaxConstraints = upperLimits;
  _ConstraintTypes = kinds;
  _ConstraintsSet = 1;
}

// Before any successful computation there is no result: neither the objective nor the caller's
// array is touched.
void ZorOzoOptimize::GetResults(double& objective, double*& parameters) {
  if (_FinalParameters == nullptr) return;
  objective = _FinalObjective;
  // The result has the length of the computation that made it; a later SetParameters with
  // another n does not make it longer.
  const int count = std::min(_NbParameters, _NbFinalParameters);
  if (parameters != nullptr && count > 0) {
    std::copy_n(_FinalParameters, count, parameters);
  }
}

int ZorOzoOptimize::GetResults(double& objective, double* parameters, int length) const {
  if (_FinalParameters == nullptr) return kZorOzoNoResult;
  const int count = std::min(_NbParameters, _NbFinalParameters);
  if (count > 0 && (parameters == nullptr || length < count)) return kZorOzoInvalidArgument;
  objective = _FinalObjective;
  if (count > 0) std::copy_n(_FinalParameters, count, parameters);
  return kZorOzoOk;
}

void ZorOzoOptimize::GetAccuracy(int& iteration, double& precision) {
  iteration = _ConvergenceIteration;
  precision = _ReachedPrecision;
}

void ZorOzoOptimize::OptimizationSmooth() {
  _SmoothMode = 1;
}

// With a communicator attached the sums stay chunked: a design split over processes is only
// summed that way (sequential sums would run over this process's slice alone).
void ZorOzoOptimize::SetChunkedSums(bool on) {
  if (_Collective != nullptr) return;
  _ChunkedSums = on ? 1 : 0;
}

bool ZorOzoOptimize::GetChunkedSums() const {
  return _ChunkedSums == 1;
}

const char* ZorOzoOptimize::GetLastMessage() const {
  return _LastMessage;
}

int ZorOzoOptimize::SetSubproblemSolver(ZorOzoSubproblemSolver solver) {
  if (solver != ZorOzoSubproblemSolver::DualAscent &&
      solver != ZorOzoSubproblemSolver::InteriorPoint) {
    return kZorOzoInvalidArgument;
  }
  _SubproblemSolver = solver;
  return kZorOzoOk;
}

ZorOzoSubproblemSolver ZorOzoOptimize::GetSubproblemSolver() const {
  return _SubproblemSolver;
}

// Another approximation starts the moving poles again: the steps of a run under the other one say
// nothing about them.
int ZorOzoOptimize::SetApproximation(ZorOzoApproximation approximation) {
  if (approximation != ZorOzoApproximation::FixedPoles &&
      approximation != ZorOzoApproximation::MovingPoles) {
    return kZorOzoInvalidArgument;
  }
  const int value = static_cast<int>(approximation);
  if (value == _Approximation) return kZorOzoOk;
  _Approximation = value;
  delete _Poles;
  _Poles = nullptr;
  return kZorOzoOk;
}

ZorOzoApproximation ZorOzoOptimize::GetApproximation() const {
  return static_cast<ZorOzoApproximation>(_Approximation);
}

ZorOzoMemoryManager* ZorOzoOptimize::GetMemory() {
  return _Memory;
}

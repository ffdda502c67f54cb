// ZorOzoOptimize: construction, destruction, assignment, setters and getters of the problem
// object. The object references the caller's arrays; it owns its memory manager (which holds the
// result array) and the copy of the previous start point.
#include "ZOROZOOptimization/ZorOzoOptimize.h"

#include <algorithm>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "optimize/Diagnostics.h"

namespace {

constexpr int kManagerBlockHint = 100;  // the manager's construction argument of the run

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
      _Memory(new ZorOzoMemoryManager(kManagerBlockHint)),
      _NbFinalParameters(0),
      _Diagnostics(nullptr) {
  ZOROZOTraceState("OPTPrint", 1);
}

// Deleting the manager releases every work array of the run, the result array included.
ZorOzoOptimize::~ZorOzoOptimize() {
  delete[] _PreviousParameters;
  delete _Memory;
  delete _Diagnostics;
}

// Copies the whole state. The references to the caller's arrays are shared (the caller owns
// them); what the object owns is duplicated: a manager of its own holding a copy of the result
// array, a copy of the previous start point and of the diagnostics. If the manager refuses the
// copy of the result, the object is left as one that has no result yet (and no diagnostics).
ZorOzoOptimize& ZorOzoOptimize::operator=(const ZorOzoOptimize& other) {
  if (this == &other) return *this;

  double* previous = nullptr;
  if (other._PreviousParameters != nullptr && other._NbPreviousParameters > 0) {
    previous = new double[static_cast<std::size_t>(other._NbPreviousParameters)];
    std::copy_n(other._PreviousParameters, other._NbPreviousParameters, previous);
  }
  auto* memory = new ZorOzoMemoryManager(kManagerBlockHint);
  double* finalParameters = nullptr;
  if (other._FinalParameters != nullptr) {
    const int n = std::max(other._NbFinalParameters, 0);
    int index = 0;
    if (memory->Allocation(index, ZorOzoTypeEncapMemory(finalParameters), n) == 0) {
      std::copy_n(other._FinalParameters, n, finalParameters);
    } else {
      finalParameters = nullptr;
    }
  }

  ZorOzoDiagnostics* diagnostics =
      finalParameters != nullptr ? zorozo::facade::copyDiagnostics(other._Diagnostics) : nullptr;

  delete[] _PreviousParameters;
  delete _Memory;
  delete _Diagnostics;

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
  _Memory = memory;
  _NbFinalParameters = finalParameters != nullptr ? other._NbFinalParameters : 0;
  _Diagnostics = diagnostics;
  return *this;
}

// A change in the number of parameters drops the previous start point: the oscillation test
// starts again with the next global iteration.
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

void ZorOzoOptimize::GetAccuracy(int& iteration, double& precision) {
  iteration = _ConvergenceIteration;
  precision = _ReachedPrecision;
}

void ZorOzoOptimize::OptimizationSmooth() {
  _SmoothMode = 1;
}

ZorOzoMemoryManager* ZorOzoOptimize::GetMemory() {
  return _Memory;
}

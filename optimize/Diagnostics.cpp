// Diagnostics of the latest successful global iteration: their construction from the design
// phase of the optimiser and the getters of ZorOzoOptimize that report them.
//
// The optimiser works on scaled rows h <= 0 (optcore/ConstraintRows.h): for constraint j with
// value g, limits (L, U) and magnitude a, the lower-limit row is (L - g)/a and the upper-limit
// row (g - U)/a, and the objective is divided by its magnitude a0. A multiplier lambda of a row
// of that problem is, in the caller's units, a0·lambda/a in the Lagrangian f + sum of
// nu·(row·a); so the optimum moves by +a0·lambda/a per unit of a lower limit and by -a0·lambda/a
// per unit of an upper limit. a0 and every a are those the entry used, read from its record.
#include "optimize/Diagnostics.h"

#include <algorithm>
#include <new>

#include "optcore/ConstraintRows.h"

namespace zorozo::facade {

namespace {

constexpr int kLowerActive = 1;
constexpr int kUpperActive = 2;

ZorOzoOutcome outcomeOf(const DesignPhaseFacts& f) {
  if (f.multipliers == nullptr) return ZorOzoOutcome::RelaxationOnly;
  if (f.innerConverged) return ZorOzoOutcome::Converged;
  return f.reachedPrecision > f.requestedPrecision ? ZorOzoOutcome::PrecisionNotReached
                                                   : ZorOzoOutcome::IterationLimit;
}

}  // namespace

ZorOzoDiagnostics* makeDiagnostics(const DesignPhaseFacts& f) {
  std::unique_ptr<ZorOzoDiagnostics> d(new (std::nothrow) ZorOzoDiagnostics);
  if (d == nullptr) return nullptr;
  d->outcome = outcomeOf(f);
  d->constraints = std::max(f.m, 0);
  if (f.multipliers == nullptr) return d.release();

  const auto m = static_cast<std::size_t>(d->constraints);
  d->sensitivities.reset(new (std::nothrow) double[2 * m + 1]);
  d->active.reset(new (std::nothrow) int[m + 1]);
  if (d->sensitivities == nullptr || d->active == nullptr) return nullptr;
  // The multiplier of a row in the caller's units per unit of its limit.
  const auto perUnit = [&f](int row) { return f.objectiveScale / f.rowScales[row]; };
  int row = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const int kind = f.kinds[j];
    double lower = 0.0;
    double upper = 0.0;
    int active = 0;
    if (zorozo::core::hasLowerRow(kind)) {
      const double lambda = f.multipliers[row];
      if (lambda > 0.0) {
        lower = perUnit(row) * lambda;
        active |= kLowerActive;
      }
      ++row;
    }
    if (zorozo::core::hasUpperRow(kind)) {
      const double lambda = f.multipliers[row];
      if (lambda > 0.0) {
        upper = -perUnit(row) * lambda;
        active |= kUpperActive;
      }
      ++row;
    }
    d->sensitivities[2 * j] = lower;
    d->sensitivities[2 * j + 1] = upper;
    d->active[j] = active;
  }
  d->stationarity = f.stationarity;
  d->feasibility = f.feasibility;
  d->complementarity = f.complementarity;
  return d.release();
}

ZorOzoDiagnostics* copyDiagnostics(const ZorOzoDiagnostics* other) {
  if (other == nullptr) return nullptr;
  std::unique_ptr<ZorOzoDiagnostics> d(new (std::nothrow) ZorOzoDiagnostics);
  if (d == nullptr) return nullptr;
  d->outcome = other->outcome;
  d->constraints = other->constraints;
  d->stationarity = other->stationarity;
  d->feasibility = other->feasibility;
  d->complementarity = other->complementarity;
  if (other->sensitivities != nullptr) {
    const auto m = static_cast<std::size_t>(other->constraints);
    d->sensitivities.reset(new (std::nothrow) double[2 * m + 1]);
    d->active.reset(new (std::nothrow) int[m + 1]);
    if (d->sensitivities == nullptr || d->active == nullptr) return nullptr;
    std::copy_n(other->sensitivities.get(), 2 * m, d->sensitivities.get());
    std::copy_n(other->active.get(), m, d->active.get());
  }
  return d.release();
}

}  // namespace zorozo::facade

namespace {

// The design phase's diagnostics, or null when there are none to report.
const ZorOzoDiagnostics* designPhase(const ZorOzoDiagnostics* d) {
  return d != nullptr && d->sensitivities != nullptr ? d : nullptr;
}

}  // namespace

int ZorOzoOptimize::GetMultipliers(int m, double* lower, double* upper) const {
  const ZorOzoDiagnostics* d = designPhase(_Diagnostics);
  if (d == nullptr) return kZorOzoNoResult;
  if (m != d->constraints || (m > 0 && (lower == nullptr || upper == nullptr))) {
    return kZorOzoInvalidArgument;
  }
  for (int j = 0; j < m; ++j) {
    lower[j] = d->sensitivities[2 * j];
    upper[j] = d->sensitivities[2 * j + 1];
  }
  return kZorOzoOk;
}

int ZorOzoOptimize::GetActiveSet(int m, int* active) const {
  const ZorOzoDiagnostics* d = designPhase(_Diagnostics);
  if (d == nullptr) return kZorOzoNoResult;
  if (m != d->constraints || (m > 0 && active == nullptr)) return kZorOzoInvalidArgument;
  std::copy_n(d->active.get(), m, active);
  return kZorOzoOk;
}

int ZorOzoOptimize::GetOptimalityResidual(double& stationarity,
                                          double& feasibility,
                                          double& complementarity) const {
  const ZorOzoDiagnostics* d = designPhase(_Diagnostics);
  if (d == nullptr) return kZorOzoNoResult;
  stationarity = d->stationarity;
  feasibility = d->feasibility;
  complementarity = d->complementarity;
  return kZorOzoOk;
}

ZorOzoOutcome ZorOzoOptimize::GetOutcome() const {
  return _Diagnostics != nullptr ? _Diagnostics->outcome : ZorOzoOutcome::NotComputed;
}

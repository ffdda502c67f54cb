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
#include <cmath>
#include <new>

#include "optcore/ConstraintRows.h"
#include "optimize/DesignChecks.h"

namespace zorozo::facade {

namespace {

constexpr int kLowerActive = 1;
constexpr int kUpperActive = 2;
// A stationarity ratio at or below this is rounding: the dual gradient cannot be made smaller in
// double precision (about 50 units of the last place).
constexpr double kRoundingRatio = 1e-14;
// A row holds the design when its multiplier exceeds this share of the largest multiplier of the
// design phase (in the optimiser's scaled units). The ascent leaves exact zeros on the rows that
// do not hold the design; the interior point leaves tiny positive multipliers there, of the order
// of its final complementarity (below 1e-12 of the largest on the families of the tests), and
// about its square root on rows that hold with no force (degenerate rows). Below the share, a
// multiplier is reported as 0 and its row as not active, so that both solvers name the same rows.
constexpr double kActiveShare = 1e-6;

// The dual solve's stationarity test is relative (to the dual gradient at zero multipliers), so
// at a large precision it can be met while the approximate design still passes a row by much
// more than the precision. Such a design is not called Converged (nor StationaryAtRounding, "as
// good as Converged"): a row value above the requested precision, in the optimiser's scaled
// units (each row divided by its magnitude, the feasibility residual), gives RowsViolated. The
// outcomes that already say the test was unmet keep their cause.
ZorOzoOutcome outcomeOf(const DesignPhaseFacts& f) {
  if (f.multipliers == nullptr) return ZorOzoOutcome::RelaxationOnly;
  const bool rowsHold = f.feasibility <= f.requestedPrecision;
  if (f.innerConverged) return rowsHold ? ZorOzoOutcome::Converged : ZorOzoOutcome::RowsViolated;
  if (f.reachedPrecision > f.requestedPrecision) return ZorOzoOutcome::PrecisionNotReached;
  if (f.reachedPrecision > kRoundingRatio) return ZorOzoOutcome::IterationLimit;
  return rowsHold ? ZorOzoOutcome::StationaryAtRounding : ZorOzoOutcome::RowsViolated;
}

// A parameter sits on a bound when it is within the rounding of the scaling and back of it
// (kBoundSlack of the magnitude of the computation, as the result check measures it).
bool onBound(double v, double bound, double l, double u, double x) {
  const double shift = l > 0.0 ? 0.0 : 1.0 - l;
  double magnitude = std::max({std::fabs(l), std::fabs(x), shift});
  if (std::isfinite(u)) magnitude = std::max(magnitude, std::fabs(u));
  return std::fabs(v - bound) <= kBoundSlack * magnitude;
}

// The multipliers of the bounds in the caller's units: the derivative of the Lagrangian along a
// parameter that sits on its bound, which the bound holds there (>= 0 on a lower bound, <= 0 on
// an upper bound), is the derivative of the optimum with respect to that bound. In caller's
// units it is a0 · c_i · d_i (y = c (x + s), objective divided by a0). 0 everywhere else, a
// parameter held only by its move limit included.
bool fillBoundSensitivities(const DesignPhaseFacts& f, ZorOzoDiagnostics& d) {
  if (f.derivatives == nullptr || f.n < 1) return true;
  const auto n = static_cast<std::size_t>(f.n);
  d.boundSensitivities.reset(new (std::nothrow) double[2 * n]);
  if (d.boundSensitivities == nullptr) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const double l = f.lowerBounds[i], u = f.upperBounds[i], x = f.start[i], z = f.next[i];
    const double derivative = f.objectiveScale * f.scale[i] * f.derivatives[i];
    const bool heldBelow = derivative >= 0.0 && onBound(z, l, l, u, x);
    const bool heldAbove = derivative <= 0.0 && std::isfinite(u) && onBound(z, u, l, u, x);
    d.boundSensitivities[2 * i] = heldBelow ? derivative : 0.0;
    d.boundSensitivities[2 * i + 1] = heldAbove ? derivative : 0.0;
  }
  return true;
}

}  // namespace

ZorOzoDiagnostics* makeDiagnostics(const DesignPhaseFacts& f) {
  std::unique_ptr<ZorOzoDiagnostics> d(new (std::nothrow) ZorOzoDiagnostics);
  if (d == nullptr) return nullptr;
  d->outcome = outcomeOf(f);
  d->constraints = std::max(f.m, 0);
  d->parameters = std::max(f.n, 0);
  const auto m = static_cast<std::size_t>(d->constraints);
  d->ignored.reset(new (std::nothrow) int[m + 1]);
  if (d->ignored == nullptr) return nullptr;
  for (std::size_t j = 0; j < m; ++j) d->ignored[j] = zorozo::core::kindIsRead(f.kinds[j]) ? 0 : 1;
  if (f.multipliers == nullptr) return d.release();

  d->sensitivities.reset(new (std::nothrow) double[2 * m + 1]);
  d->active.reset(new (std::nothrow) int[m + 1]);
  if (d->sensitivities == nullptr || d->active == nullptr) return nullptr;
  // The multiplier of a row in the caller's units per unit of its limit.
  const auto perUnit = [&f](int row) { return f.objectiveScale / f.rowScales[row]; };
  int rows = 0;
  for (std::size_t j = 0; j < m; ++j) rows += zorozo::core::rowsOfKind(f.kinds[j]);
  double largest = 0.0;
  for (int i = 0; i < rows; ++i) largest = std::max(largest, f.multipliers[i]);
  const double threshold = kActiveShare * largest;
  int row = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const int kind = f.kinds[j];
    double lower = 0.0;
    double upper = 0.0;
    int active = 0;
    if (zorozo::core::hasLowerRow(kind)) {
      const double lambda = f.multipliers[row];
      if (lambda > threshold) {
        lower = perUnit(row) * lambda;
        active |= kLowerActive;
      }
      ++row;
    }
    if (zorozo::core::hasUpperRow(kind)) {
      const double lambda = f.multipliers[row];
      if (lambda > threshold) {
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
  if (!fillBoundSensitivities(f, *d)) return nullptr;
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
  d->parameters = other->parameters;
  const auto count = static_cast<std::size_t>(other->constraints);
  if (other->ignored != nullptr) {
    d->ignored.reset(new (std::nothrow) int[count + 1]);
    if (d->ignored == nullptr) return nullptr;
    std::copy_n(other->ignored.get(), count, d->ignored.get());
  }
  if (other->boundSensitivities != nullptr) {
    const auto n = static_cast<std::size_t>(other->parameters);
    d->boundSensitivities.reset(new (std::nothrow) double[2 * n]);
    if (d->boundSensitivities == nullptr) return nullptr;
    std::copy_n(other->boundSensitivities.get(), 2 * n, d->boundSensitivities.get());
  }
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

int ZorOzoOptimize::GetBoundMultipliers(int n, double* lower, double* upper) const {
  const ZorOzoDiagnostics* d = designPhase(_Diagnostics);
  if (d == nullptr || (d->boundSensitivities == nullptr && d->parameters > 0)) {
    return kZorOzoNoResult;
  }
  if (n != d->parameters || (n > 0 && (lower == nullptr || upper == nullptr))) {
    return kZorOzoInvalidArgument;
  }
  for (int i = 0; i < n; ++i) {
    lower[i] = d->boundSensitivities[2 * i];
    upper[i] = d->boundSensitivities[2 * i + 1];
  }
  return kZorOzoOk;
}

int ZorOzoOptimize::GetIgnoredConstraints(int m, int* ignored) const {
  if (_Diagnostics == nullptr || _Diagnostics->ignored == nullptr) return kZorOzoNoResult;
  if (m != _Diagnostics->constraints || (m > 0 && ignored == nullptr)) {
    return kZorOzoInvalidArgument;
  }
  std::copy_n(_Diagnostics->ignored.get(), m, ignored);
  return kZorOzoOk;
}

ZorOzoOutcome ZorOzoOptimize::GetOutcome() const {
  return _Diagnostics != nullptr ? _Diagnostics->outcome : ZorOzoOutcome::NotComputed;
}

// Diagnostics of one successful global iteration, kept by ZorOzoOptimize: the multipliers of the
// design phase in the caller's units, the active limits, the optimality residuals of the convex
// approximation and how the dual solve ended.
#pragma once
#include <memory>

#include "ZOROZOOptimization/ZorOzoOptimize.h"

struct ZorOzoDiagnostics {
  ZorOzoOutcome outcome = ZorOzoOutcome::NotComputed;
  int constraints = 0;  // m of the call
  // m pairs (lower-limit sensitivity, upper-limit sensitivity) per constraint; empty when the
  // call had no design phase.
  std::unique_ptr<double[]> sensitivities;
  std::unique_ptr<int[]> active;  // m codes: 0 none, 1 lower, 2 upper, 3 both
  double stationarity = 0.0;
  double feasibility = 0.0;
  double complementarity = 0.0;
  int parameters = 0;  // n of the call
  // n pairs (lower-bound sensitivity, upper-bound sensitivity) per parameter; empty when the
  // call had no design phase or the core's derivatives were not kept.
  std::unique_ptr<double[]> boundSensitivities;
  std::unique_ptr<int[]> ignored;  // m flags: 1 when the kind is not 1, 2 or 3
};

namespace zorozo::facade {

// What the call knows of its constraints and of the design phase, in the row order of the
// optimiser (optcore/ConstraintRows.h: per constraint, its lower-limit row, then its upper-limit
// row).
struct DesignPhaseFacts {
  int m;
  const int* kinds;
  double objectiveScale;      // the optimiser's objective magnitude
  const double* rowScales;    // the magnitude the optimiser divided each row by, one per row
  const double* multipliers;  // the design phase's multipliers, one per row; null: no design phase
  bool innerConverged;
  double reachedPrecision;
  double requestedPrecision;
  double stationarity;
  double feasibility;
  double complementarity;
  // For the multipliers of the bounds: the parameters, their bounds, the start point and the
  // new point before any damping in the caller's units, the scale factors c of the scaled
  // variables (y = c (x + s)) and the core's derivative of the Lagrangian along each scaled
  // variable at the new point. derivatives null: no bound multipliers.
  int n = 0;
  const double* lowerBounds = nullptr;
  const double* upperBounds = nullptr;
  const double* start = nullptr;
  const double* next = nullptr;
  const double* scale = nullptr;
  const double* derivatives = nullptr;
};

// A new record, or null when memory for it is refused (the call then reports no diagnostics).
ZorOzoDiagnostics* makeDiagnostics(const DesignPhaseFacts& facts);

// A copy for assignment, or null when memory is refused or there is nothing to copy.
ZorOzoDiagnostics* copyDiagnostics(const ZorOzoDiagnostics* other);

}  // namespace zorozo::facade

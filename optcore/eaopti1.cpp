// Entry of the optimiser: turns the caller's problem into the scaled, normalised problem of one
// outer step.
//  - Parameters: x + s >= 1 by a shift s when the lower bound is not positive, scaled by
//    c = 1/(x + s) so that every variable starts at 1, with move limits of half the range and
//    between 0.2 and 5 times the shifted start value.
//  - Objective (mode 1) divided by its own magnitude; in modes 2 and 3 the largest of p values
//    is minimised through an auxiliary variable n+1 and one row per objective value.
//  - Every constraint gives one row per limit, h <= 0, divided by a magnitude of its own, then
//    the linear rows follow.
//
// in:      mode, n, ld (n; n+1 in modes 2 and 3), x, lower, upper (n), p, m, objValues (p),
//          objGradients (n per value), conValues (m), conGradients (n per constraint),
//          limitPairs (m pairs: lower, upper), kinds (m), q, linStarts (q+1), linVariables,
//          linCoefficients, linRhs (q)
// out:     objScale, y (n+1), boundFlags, bounds (n+1 pairs), normObjective, objGradient (ld),
//          rowValues, rowGradients (ld per row), scale, shift (n+1), rowFlags, status
// reads    the pole record eaoppol: with distances sigma (the moving poles), parameter i is
//          shifted by sigma_i - x_i, putting the pole of its reciprocal terms sigma_i below x_i
//          (sigma_i = 0 keeps the fixed shift); without them every shift is the fixed one
// returns  0 (status untouched), or 1 with status 1 on a size the mode cannot take or an
//          unknown mode, the message being printed on the listing
// record:  when eaopdsg.rowScales is lent, the magnitude that divides each row (at most
//          eaopdsg.capacity of them) and eaopdsg.scaledRows, the number of rows built
// (rowCount and unused17 are not read)
#include <algorithm>
#include <cmath>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/ConstraintRows.h"
#include "optcore/CoreRecords.h"
#include "optcore/PoleDistances.h"

namespace {

// Move limits of one global iteration, as factors of the shifted start value.
constexpr double kShrinkLimit = 0.2;
constexpr double kGrowLimit = 5.0;
// Bounds of the auxiliary variable of the min-max modes, which starts at 1.
constexpr double kAuxLower = 0.001;
constexpr double kAuxUpper = 100.0;
// A linear row whose terms cancel below this fraction of its largest term has value 0.
constexpr double kCancellation = 1e-6;

constexpr char kBadObjectiveCount[] = "INVALID NUMBER OF OBJECTIVE VALUES";
constexpr char kBadParameterCount[] = "INVALID NUMBER OF PARAMETERS";
// Reported with its closing zero character: 24 characters in all.
constexpr char kNotImplemented[] = "PROCESS NON-IMPLEMENTED";
static_assert(sizeof(kBadObjectiveCount) - 1 == 34 && sizeof(kBadParameterCount) - 1 == 28 &&
              sizeof(kNotImplemented) == 24);

// abs(v), or the fallback when that is 0.
double magnitudeOr(double v, double fallback) {
  const double a = std::fabs(v);
  return a == 0.0 ? fallback : a;
}

}  // namespace

extern "C" ZOROZO_API int eaopti1(const int* mode,
                                  const int* n,
                                  const int* ld,
                                  const int* rowCount,
                                  const double* x,
                                  const double* lower,
                                  const double* upper,
                                  const int* p,
                                  const int* m,
                                  const double* objValues,
                                  const double* objGradients,
                                  const double* conValues,
                                  const double* conGradients,
                                  const double* limitPairs,
                                  const int* kinds,
                                  const int* q,
                                  const int* unused17,
                                  const int* linStarts,
                                  const int* linVariables,
                                  const double* linCoefficients,
                                  const double* linRhs,
                                  double* objScale,
                                  double* y,
                                  int* boundFlags,
                                  double* bounds,
                                  double* normObjective,
                                  double* objGradient,
                                  double* rowValues,
                                  double* rowGradients,
                                  double* scale,
                                  double* shift,
                                  int* rowFlags,
                                  int* status) {
  using namespace zorozo::core;
  const int nv = *n;
  const int L = *ld;
  const auto xv = vec(x);
  const auto lo = vec(lower);
  const auto up = vec(upper);
  const auto yv = vec(y);
  const auto flags = pairs(boundFlags);
  const auto bnd = pairs(bounds);
  const auto c = vec(scale);
  const auto s = vec(shift);
  const auto value = vec(rowValues);
  const auto grad = matrix(rowGradients, L);
  const auto rowFlag = vec(rowFlags);
  // The magnitude of each row, kept for the facade when it lends room for them.
  DesignRecord& record = eaopdsg;
  const auto keepMagnitude = [&](int row, double a) {
    if (record.rowScales != nullptr && row <= record.capacity) record.rowScales[row - 1] = a;
  };

  // Scaled variables with their move limits.
  const double* poleDistance = eaoppol.distance;
  for (int i = 1; i <= nv; ++i) {
    const double l = lo(i);
    const double u = up(i);
    double si = (l > 0.0) ? 0.0 : 1.0 - l;
    if (poleDistance != nullptr && poleDistance[i - 1] > 0.0) si = poleDistance[i - 1] - xv(i);
    const double ci = 1.0 / (xv(i) + si);
    const double yi = (xv(i) + si) * ci;
    const double h = 0.5 * ci * (u - l);
    s(i) = si;
    c(i) = ci;
    yv(i) = yi;
    bnd.first(i) = std::max({(l + si) * ci, yi - h, kShrinkLimit});
    bnd.second(i) = std::min({(u + si) * ci, yi + h, kGrowLimit});
    flags.first(i) = 1;
    flags.second(i) = 1;
  }

  // Constraint rows: the lower-limit row first, then the upper-limit row.
  const auto conValue = vec(conValues);
  const auto conGrad = matrix(conGradients, nv);
  const auto limits = pairs(limitPairs);
  const auto kind = vec(kinds);
  int row = 0;
  for (int j = 1; j <= *m; ++j) {
    const double gj = conValue(j);
    const double lj = limits.first(j);
    const double uj = limits.second(j);
    const double a = rowMagnitude(gj, lj, uj);
    if (hasLowerRow(kind(j))) {
      ++row;
      value(row) = (lj - gj) / a;
      for (int i = 1; i <= nv; ++i) grad(i, row) = -conGrad(i, j) / (a * c(i));
      rowFlag(row) = 1;
      keepMagnitude(row, a);
    }
    if (hasUpperRow(kind(j))) {
      ++row;
      value(row) = (gj - uj) / a;
      for (int i = 1; i <= nv; ++i) grad(i, row) = conGrad(i, j) / (a * c(i));
      rowFlag(row) = 1;
      keepMagnitude(row, a);
    }
  }

  const auto fv = vec(objValues);
  const auto fGrad = matrix(objGradients, nv);
  const auto objGrad = vec(objGradient);
  if (*mode == 1) {
    if (*p != 1) {
      eaoprnti(kBadObjectiveCount, p, static_cast<int>(sizeof(kBadObjectiveCount) - 1));
      *status = 1;
      return 1;
    }
    const double a0 = magnitudeOr(fv(1), 1.0);
    *objScale = a0;
    *normObjective = fv(1) / a0;
    for (int i = 1; i <= nv; ++i) objGrad(i) = fGrad(i, 1) / (a0 * c(i));
  } else if (*mode == 2 || *mode == 3) {
    if (L != nv + 1) {
      eaoprnti(kBadParameterCount, ld, static_cast<int>(sizeof(kBadParameterCount) - 1));
      *status = 1;
      return 1;
    }
    // Auxiliary variable: the bound on every objective value, unscaled.
    const int aux = nv + 1;
    yv(aux) = 1.0;
    flags.first(aux) = 1;
    flags.second(aux) = 1;
    c(aux) = 1.0;
    s(aux) = 0.0;
    bnd.first(aux) = kAuxLower;
    bnd.second(aux) = kAuxUpper;
    double a0 = 0.0;
    for (int k = 1; k <= *p; ++k) a0 = std::max(a0, std::fabs(fv(k)));
    if (a0 == 0.0) a0 = 1.0;
    *objScale = a0;
    *normObjective = 1.0;
    for (int i = 1; i <= nv; ++i) objGrad(i) = 0.0;
    objGrad(aux) = 1.0;
    for (int r = 1; r <= row; ++r) grad(aux, r) = 0.0;
    // One row f_k - y_{n+1} a0 <= 0 per objective value.
    for (int k = 1; k <= *p; ++k) {
      const double ak = magnitudeOr(fv(k), 1.0);
      ++row;
      value(row) = (fv(k) - yv(aux) * a0) / ak;
      for (int i = 1; i <= nv; ++i) grad(i, row) = fGrad(i, k) / (c(i) * ak);
      grad(aux, row) = -a0 / ak;
      rowFlag(row) = 1;
      keepMagnitude(row, ak);
    }
  } else {
    // Reported, then refused whatever the report answers: going on would leave the objective
    // outputs unset. When the report answers 1 the status stays as the report left it; when it
    // answers 0 the status becomes 1 so that the caller sees the refusal.
    if (ehrprog(mode, kNotImplemented, status, static_cast<int>(sizeof(kNotImplemented))) != 1) {
      *status = 1;
    }
    return 1;
  }

  // Linear rows, in the caller's units.
  const auto start = vec(linStarts);
  const auto var = vec(linVariables);
  const auto coef = vec(linCoefficients);
  const auto rhs = vec(linRhs);
  for (int k = 1; k <= *q; ++k) {
    double v = 0.0;
    double largest = 0.0;
    for (int t = start(k) + 1; t <= start(k + 1); ++t) {
      const double term = coef(t) * xv(var(t));
      v += term;
      largest = std::max(largest, std::fabs(term));
    }
    if (std::fabs(v) < kCancellation * largest) v = 0.0;
    const double a = magnitudeOr(v, magnitudeOr(rhs(k), 1.0));
    ++row;
    value(row) = (v - rhs(k)) / a;
    for (int i = 1; i <= L; ++i) grad(i, row) = 0.0;
    // A variable named by several terms gets the sum of their coefficients, as v does.
    for (int t = start(k) + 1; t <= start(k + 1); ++t) {
      grad(var(t), row) += coef(t) / (a * c(var(t)));
    }
    rowFlag(row) = 1;
    keepMagnitude(row, a);
  }
  if (record.rowScales != nullptr) record.scaledRows = row;
  return 0;
}

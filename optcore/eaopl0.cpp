// One outer step of the optimiser: replaces the scaled problem at x0 by its separable convex
// approximation, solves a relaxation phase first when x0 violates a row (one artificial variable
// x_{N+1} weakens every row by r_i·(1 - 1/x_{N+1}) and is driven towards 1), then the design
// phase, both through their duals, and classifies the new point against the unrelaxed
// approximation. A relaxation that cannot bring x_{N+1} down to 1 is raised as solver error 3.
//
// in:      handle, N, f, objGradient (N), M, mLinear, g (M), rowGradients (N by M), rowFlags (M),
//          iterLimit, eps
// in/out:  x0 (N+1), boundFlags (N+1 pairs), bounds (N+1 pairs): entry N+1 receives the
//          relaxation variable when relaxation is active
// out:     xNew (N), approxObjective, outcome (-1, 1 relaxed; -2, 2, 0 not relaxed),
//          designIterations, designRatio (-1 and 0.0 when the design phase does not run),
//          relaxIterations, relaxRatio, relaxValue (-1, 0.0 and 0.0 without relaxation),
//          errorCode
// returns  0, or 1 with errorCode 1 (numerical), 2 (work array) or 3 (relaxation failure that
//          the host's severity stops)
// record:  eaopdsg.rows := M and the optimality residuals of the design phase when it ran and its
//          multipliers were kept (M = 0: no multipliers, residuals of the bounds alone); else -1
#include <algorithm>
#include <cstdint>
#include <limits>

#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"

using namespace zorozo::core;

namespace {

constexpr double kRelaxationTarget = 1.0;  // x_{N+1} above it: the rows cannot all be met
constexpr int kErrorTextLength = 80;       // text length handed with the solver error
constexpr int kEveryNonZeroRow = -1;       // free-list length: rows with a non-zero multiplier

// Step outcome from the relaxation state and the check of the new point.
int stepOutcome(int relaxActive, int violation, double f, double approxObjective) {
  if (relaxActive == 1) return violation == 1 ? -1 : 1;
  if (violation == 1) return -2;
  return f > approxObjective ? 2 : 0;
}

}  // namespace

extern "C" ZOROZO_API int eaopl0(ZorOzoMemoryManager* handle,
                                 const int* N,
                                 double* x0,
                                 int* boundFlags,
                                 double* bounds,
                                 const double* f,
                                 const double* objGradient,
                                 const int* M,
                                 const int* mLinear,
                                 const double* g,
                                 const double* rowGradients,
                                 const int* rowFlags,
                                 const int* iterLimit,
                                 const double* eps,
                                 double* xNew,
                                 double* approxObjective,
                                 int* outcome,
                                 int* designIterations,
                                 double* designRatio,
                                 int* relaxIterations,
                                 double* relaxRatio,
                                 double* relaxValue,
                                 int* errorCode) {
  *errorCode = 0;
  int mark = 0;
  eaopalr(handle, &mark);
  *designIterations = -1;
  *relaxIterations = -1;
  *designRatio = 0.0;
  *relaxRatio = 0.0;
  *relaxValue = 0.0;
  eaopdsg.rows = -1;

  // Work arrays of the approximation block, in this order; lengths that depend on M have at
  // least one entry.
  const int n = *N;
  const int mPrime = std::max(*M, 1);
  // G and T hold (N+1)·M' entries; a product beyond one request's count fails as a refused
  // request would.
  const std::int64_t blockSize = std::int64_t{n + 1} * mPrime;
  int* reservedDesign = nullptr;
  int* T = nullptr;
  double* objCoef = nullptr;
  double* c = nullptr;
  double* G = nullptr;
  double* A = nullptr;
  double* B = nullptr;
  double* r = nullptr;
  int* reservedRelax = nullptr;
  double* relaxCoef = nullptr;
  int* interior = nullptr;
  double* Y = nullptr;
  if (!obtainWorkArrays(handle, errorCode, workSlot(reservedDesign, n + 1), workSlot(T, blockSize),
                        workSlot(objCoef, 2 * n + 2), workSlot(c, mPrime), workSlot(G, blockSize),
                        workSlot(A, n + 1), workSlot(B, n + 1), workSlot(r, mPrime),
                        workSlot(reservedRelax, n + 1), workSlot(relaxCoef, 2 * n + 2),
                        workSlot(interior, n + 1), workSlot(Y, 2 * n + 2))) {
    return 1;
  }

  double f0 = 0.0;
  double relaxConst = 0.0;
  eaoplac(N, x0, bounds, f, objGradient, M, mLinear, g, rowGradients, objCoef, &f0, reservedDesign,
          relaxCoef, &relaxConst, reservedRelax, G, c, T);

  int P = 0;
  int relaxActive = 0;
  bool designPhase = true;
  if (*M == 0) {
    // No rows: every variable at the minimiser of its own objective term within its bounds.
    const int nfree = kEveryNonZeroRow;
    const double noMultiplier = 0.0;
    const int noRow = 0;
    int nprim = 0;
    if (eaoplxx(N, M, &P, boundFlags, bounds, objCoef, reservedDesign, G, c, T, r, &noMultiplier,
                &nfree, &noRow, A, B, Y, interior, &nprim, errorCode) != 0) {
      return 1;
    }
    *designRatio = 0.0;
    *designIterations = 1;
    designPhase = false;
    eaopdsg.innerConverged = 1;
    recordDesignResiduals(n, 0, boundFlags, bounds, G, c, T, A, B, Y, nullptr, eaopdsg);
    eaopdsg.rows = 0;
  } else {
    eaoplrc(N, M, x0, boundFlags, bounds, f, g, relaxCoef, reservedRelax, G, c, T, rowFlags, r, &P);
    relaxActive = P;
  }

  if (P == 1) {
    // Relaxation phase: minimise x_{N+1} over the relaxed rows.
    if (eaopldu(handle, N, M, &P, boundFlags, bounds, relaxCoef, &relaxConst, reservedRelax, G, c,
                T, r, iterLimit, eps, A, B, interior, Y, relaxIterations, relaxRatio,
                errorCode) != 0) {
      return 1;
    }
    // The relaxation variable lives on the last process of a split design.
    *relaxValue =
        ownedVariables(n, 1) > n ? pairs(static_cast<const double*>(Y)).first(n + 1) : 0.0;
    if (eaopcol != nullptr) eaopcol->fromLast(relaxValue, 1);
    if (*relaxValue > kRelaxationTarget) {
      *errorCode = kRelaxationFailure;
      const int none = 0;
      const int noInt = 0;
      const double noReal = 0.0;
      const int textLength = kErrorTextLength;
      const char noText[kErrorTextLength] = {};
      if (eaoperr(errorCode, &none, &noInt, &none, &noReal, &textLength, &none, noText,
                  kErrorTextLength) != 0) {
        return 1;
      }
      // The host lets the computation go on: the point of the relaxation phase stands.
      designPhase = false;
    }
  }

  if (designPhase) {
    P = 0;
    if (eaopldu(handle, N, M, &P, boundFlags, bounds, objCoef, &f0, reservedDesign, G, c, T, r,
                iterLimit, eps, A, B, interior, Y, designIterations, designRatio, errorCode) != 0) {
      return 1;
    }
    if (eaopdsg.multipliers != nullptr && eaopdsg.capacity >= *M) {
      recordDesignResiduals(n, *M, boundFlags, bounds, G, c, T, A, B, Y, eaopdsg.multipliers,
                            eaopdsg);
      eaopdsg.rows = *M;
    }
  }

  const auto point = pairs(static_cast<const double*>(Y));
  const auto next = vec(xNew);
  for (int j = 1; j <= n; ++j) next(j) = point.first(j);

  int violation = 0;
  eaoplfc(N, M, objCoef, &f0, reservedDesign, G, c, T, Y, approxObjective, &violation);
  *outcome = stepOutcome(relaxActive, violation, *f, *approxObjective);

  return releaseWork(handle, &mark, errorCode);
}

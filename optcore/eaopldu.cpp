// Dual solve of one phase of the outer step: the inner minimiser maximises the dual of the
// approximation over lambda >= 0 from zero multipliers, and the primal solve at the multipliers
// it returns gives the point of the phase. With the interior-point solver chosen (eaopsub), that
// solver gives the multipliers instead; the iteration count is then its Newton steps and the
// ratio its relative residual (optcore/interior).
//
// in:      handle, approximation block (N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c,
//          T, r), iterLimit, eps
// work:    A, B (K), interior (K): as left by the last primal solve
// out:     Y (K pairs: x_j, 1/x_j), iterations, ratio (from the inner minimiser), errorCode
// returns  0, or 1 with errorCode 1 (numerical) or 2 (work array)
// record:  the M multipliers are copied to eaopdsg.multipliers when that holds room for them
#include <algorithm>

#include "optcore/CoreRecords.h"
#include "optcore/interior/InteriorPoint.h"

using namespace zorozo::core;

namespace {
constexpr int kEveryNonZeroRow = -1;  // free-list length: rows with a non-zero multiplier
}  // namespace

extern "C" ZOROZO_API int eaopldu(ZorOzoMemoryManager* handle,
                                  const int* N,
                                  const int* M,
                                  const int* P,
                                  const int* boundFlags,
                                  const double* bounds,
                                  const double* objCoef,
                                  const double* f0,
                                  const int* reserved,
                                  const double* G,
                                  const double* c,
                                  const int* T,
                                  const double* r,
                                  const int* iterLimit,
                                  const double* eps,
                                  double* A,
                                  double* B,
                                  int* interior,
                                  double* Y,
                                  int* iterations,
                                  double* ratio,
                                  int* errorCode) {
  *errorCode = 0;
  // The chunks of the whole design across processes count the phase's own variables too.
  struct PhaseVariables {
    explicit PhaseVariables(int extra) { eaopchx.extra = extra; }
    ~PhaseVariables() { eaopchx.extra = 0; }
  } const phaseVariables(*P);
  const int mPrime = std::max(*M, 1);
  int mark = 0;
  eaopalr(handle, &mark);
  double* lambda = nullptr;
  double* lambdaNew = nullptr;
  int* freeList = nullptr;
  if (!obtainWorkArrays(handle, errorCode, workSlot(lambda, mPrime), workSlot(lambdaNew, mPrime),
                        workSlot(freeList, mPrime))) {
    return 1;
  }

  if (eaopsub == PhaseSolver::InteriorPoint) {
    bool converged = false;
    if (interiorPointPhase(handle, *N, *M, *P, boundFlags, bounds, objCoef, G, c, T, r, *iterLimit,
                           *eps, lambdaNew, iterations, ratio, &converged, errorCode) != 0) {
      return 1;
    }
    eaopdsg.innerConverged = converged ? 1 : 0;
  } else if (eaoplgc(handle, N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r,
                     iterLimit, eps, freeList, A, B, interior, lambda, lambdaNew, iterations, ratio,
                     errorCode) != 0) {
    return 1;
  }

  // The caller of the outer step keeps the multipliers of the phase when it gave room for them.
  if (eaopdsg.multipliers != nullptr && eaopdsg.capacity >= *M) {
    std::copy_n(lambdaNew, *M, eaopdsg.multipliers);
  }

  // Point of the phase: every row with a non-zero multiplier enters.
  const int nfree = kEveryNonZeroRow;
  int nprim = 0;  // not used
  if (eaoplxx(N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r, lambdaNew, &nfree,
              freeList, A, B, Y, interior, &nprim, errorCode) != 0) {
    return 1;
  }

  return releaseWork(handle, &mark, errorCode);
}

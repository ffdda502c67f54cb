// Relaxation decision of an outer step. When some row is violated at the current point
// (g_i > 0), every row i is weakened to  h_i(x) <= r_i (1 - 1/x_{N+1})  through one artificial
// variable x_{N+1} that starts at s, where the current point meets every relaxed row. Prepares
// the coefficients r, the variable N+1 with its bounds, its term in the relaxation objective
// and its term r_i / x_{N+1} in every row.
//
// in:      N, M, g (M), rowFlags (M: 1 gives a met row a coefficient)
// out:     r (M), P (0 or 1); when P = 1 also entry N+1 of x0, pair N+1 of boundFlags, bounds
//          and relaxCoef, entry N+1 of reservedRelax, row N+1 of G and T
// (f and c are not read)
#include <cmath>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/CoreRecords.h"

namespace {

// Relaxation coefficient of a violated row, as a multiple of its violation: with it every
// violated row asks for the same start value s = 3.
constexpr double kViolatedFactor = 1.5;
// Relaxation coefficient of a met row that asks for one, as a fraction of its slack.
constexpr double kMetFactor = 0.1;
// Bounds of the relaxation variable: a relative margin of 1e-6 around [1, s].
constexpr double kRelaxLower = 0.9999990000010001;  // 1 / 1.000001
constexpr double kRelaxUpperFactor = 1.000001;

constexpr char kTraceHead[] = "<<< eaoplrc >>>    Processus de ";
constexpr char kTraceActive[] = "relaxation de contraintes actif.";
constexpr char kTraceInactive[] = "relaxation de contraintes inactif.";
static_assert(sizeof(kTraceHead) - 1 == 32 && sizeof(kTraceActive) - 1 == 32 &&
              sizeof(kTraceInactive) - 1 == 34);

}  // namespace

extern "C" ZOROZO_API void eaoplrc(const int* N,
                                   const int* M,
                                   double* x0,
                                   int* boundFlags,
                                   double* bounds,
                                   const double* f,
                                   const double* g,
                                   double* relaxCoef,
                                   int* reservedRelax,
                                   double* G,
                                   const double* c,
                                   int* T,
                                   const int* rowFlags,
                                   double* r,
                                   int* P) {
  using namespace zorozo::core;
  const int n = *N;
  const int m = *M;
  const auto gValue = vec(g);
  const auto flag = vec(rowFlags);
  const auto coefR = vec(r);

  int relaxed = 0;
  for (int i = 1; i <= m; ++i) {
    if (gValue(i) > 0.0) {
      relaxed = 1;
      break;
    }
  }
  *P = relaxed;

  if (relaxed == 0) {
    for (int i = 1; i <= m; ++i) coefR(i) = 0.0;
  } else {
    double s = 1.0;
    for (int i = 1; i <= m; ++i) {
      const double gi = gValue(i);
      if (gi > 0.0) {
        const double ri = kViolatedFactor * gi;
        coefR(i) = ri;
        const double candidate = -ri / (gi - ri);
        if (candidate > s) s = candidate;  // a tie keeps the old s
      } else {
        coefR(i) = (flag(i) == 1) ? kMetFactor * std::fabs(gi) : 0.0;
      }
    }

    // The relaxation variable and its term r_i / x_{N+1} in every row.
    const int k = n + 1;
    vec(x0)(k) = s;
    const auto flags = pairs(boundFlags);
    flags.first(k) = 1;
    flags.second(k) = 1;
    const auto bnd = pairs(bounds);
    bnd.first(k) = kRelaxLower;
    bnd.second(k) = kRelaxUpperFactor * s;
    const auto relax = pairs(relaxCoef);
    relax.first(k) = 1.0;
    relax.second(k) = 0.0;
    vec(reservedRelax)(k) = 1;
    const auto gOut = matrix(G, n + 1);
    const auto kind = matrix(T, n + 1);
    for (int i = 1; i <= m; ++i) {
      gOut(k, i) = coefR(i);
      kind(k, i) = 2;
    }
  }

  if (eaoptrc > 0) {
    eaoprnt(kTraceHead, static_cast<int>(sizeof(kTraceHead) - 1));
    if (relaxed == 1) {
      eaoprnt(kTraceActive, static_cast<int>(sizeof(kTraceActive) - 1));
    } else {
      eaoprnt(kTraceInactive, static_cast<int>(sizeof(kTraceInactive) - 1));
    }
  }
}

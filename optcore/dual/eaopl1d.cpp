// Safeguarded line search of the dual along d: moves the free multipliers from lambda to the
// point where the dual stops increasing, never below zero. The step is a Euclidean length along
// u = d_F/‖d_F‖, capped by the first free multiplier to reach 0 (and by 100000). The maximum is
// bracketed between a point of positive and one of negative slope and the bracket shrinks by
// secant steps pulled a fifth of the way towards the far end, or by bisection when the slopes or
// the quadratic fit of the dual disagree, until the slope has fallen to delta times its start.
//
// in:      handle, approximation block (N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c,
//          T, r), d (M), delta, nfree, freeList (nfree), lambda (M)
// work:    A, B (K), interior (K), Y (2K): the primal point of the last trial
// out:     lambdaNew (free entries only; also holds the trial points), zeroStep (1 when the step
//          is 0 because d_F = 0 or the search found no progress), errorCode
// returns  0, or 1 with errorCode 1 when d is not an ascent direction or a dual evaluation fails,
//          2 when the work array is refused
#include <algorithm>
#include <cmath>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"

using namespace zorozo::core;

namespace {

constexpr double kStepCap = 100000.0;                   // largest step along u
constexpr double kSecantFloor = 1.000000013351432e-10;  // 1e-10 held in single precision
constexpr double kFitLimit = 0.0010000000474974513;     // 0.001 held in single precision
constexpr double kPullFar = 0.2;                        // share of the far end of the bracket
constexpr double kPullSecant = 0.8;                     // share of the secant point
constexpr double kBisection = 0.5;
constexpr double kFitFactor = 2.0;
constexpr double kStartFactor = 10.0;  // first "latest slope": 10·delta·|s_0|, above the target
constexpr int kTrialLimit = 200;       // the loop stops after the trial whose count exceeds it

constexpr char kInvalidLineSearch[] = ">>> INVALID LINE SEARCH <<<             ";
static_assert(sizeof(kInvalidLineSearch) == 41, "the message is 40 characters, blank padded");

// The point λ(t) on the free rows, written into lambdaNew.
void pointAt(double t,
             int nfree,
             Vec<const int> freeSet,
             Vec<const double> lam,
             Vec<double> unit,
             Vec<double> trial) {
  for (int q = 1; q <= nfree; ++q) {
    const int i = freeSet(q);
    trial(i) = lam(i) + t * unit(i);
  }
}

}  // namespace

extern "C" ZOROZO_API int eaopl1d(ZorOzoMemoryManager* handle,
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
                                  const double* d,
                                  const double* delta,
                                  const int* nfree,
                                  const int* freeList,
                                  double* A,
                                  double* B,
                                  int* interior,
                                  double* Y,
                                  const double* lambda,
                                  double* lambdaNew,
                                  int* zeroStep,
                                  int* errorCode) {
  *errorCode = 0;
  int mark = 0;
  eaopalr(handle, &mark);
  const int mPrime = std::max(*M, 1);
  double* u = nullptr;
  if (!obtainWorkArrays(handle, errorCode, workSlot(u, mPrime))) return 1;
  std::fill(u, u + mPrime, 0.0);
  *zeroStep = 0;

  const int nf = *nfree;
  const auto freeSet = vec(freeList);
  const auto dir = vec(d);
  const auto lam = vec(lambda);
  const auto unit = vec(u);
  const auto trial = vec(lambdaNew);

  // Dual value and slope at λ(t) for t > 0, the trial point held in lambdaNew (the evaluation
  // reads the free entries only).
  auto evaluate = [&](double t, double* f, double* s) {
    pointAt(t, nf, freeSet, lam, unit, trial);
    return eaopl1s(N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, lambdaNew, nfree,
                   freeList, A, B, interior, u, Y, f, s, errorCode);
  };

  double t = 0.0;
  double tMax = kStepCap;
  int blocking = 0;

  double normD = 0.0;
  if (nf > 0) {
    double sum = 0.0;
    for (int q = 1; q <= nf; ++q) sum += dir(freeSet(q)) * dir(freeSet(q));
    normD = std::sqrt(sum);
  }
  if (nf <= 0 || normD == 0.0) {
    *zeroStep = 1;
  } else {
    for (int q = 1; q <= nf; ++q) unit(freeSet(q)) = dir(freeSet(q)) / normD;

    // Largest step before a free multiplier reaches 0; the first one to do so blocks.
    for (int q = 1; q <= nf; ++q) {
      const int i = freeSet(q);
      if (unit(i) < 0.0) {
        const double tau = -lam(i) / unit(i);
        if (tau < tMax) blocking = i;
        tMax = std::min(tau, tMax);
      }
    }

    if (tMax != 0.0) {
      double f0Line = 0.0;
      double s0 = 0.0;
      if (eaopl1s(N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, lambda, nfree,
                  freeList, A, B, interior, u, Y, &f0Line, &s0, errorCode) != 0) {
        return 1;
      }
      if (s0 <= 0.0) {
        if (writesListing()) eaoprnt(kInvalidLineSearch, 40);
        *errorCode = kNumericalFailure;
        return 1;
      }
      double f1 = 0.0;
      double s1 = 0.0;
      if (evaluate(tMax, &f1, &s1) != 0) return 1;
      if (s1 >= 0.0) {
        t = tMax;  // the dual still rises at the cap or at the blocking bound
      } else {
        double tLo = 0.0, fLo = f0Line, sLo = s0;
        double tHi = tMax, fHi = f1, sHi = s1;
        double fNew = 0.0;
        double sNew = kStartFactor * *delta * std::abs(s0);
        double tNew = 0.0;
        const double target = *delta * std::abs(s0);
        int count = 0;
        // The start value 10·delta·|s_0| is above the target exactly when delta > 0, so a
        // tolerance of 0 or below makes no trial (its absolute value would exceed a negative
        // target). From then on the loop ends on its own stopping test.
        if (sNew > target) {
          do {
            ++count;
            bool bisect = true;
            if (!(sLo + sHi < kSecantFloor)) {
              const double fit = kFitFactor * (fHi - fLo) / ((tHi - tLo) * (sLo + sHi)) - 1.0;
              if (!(fit > kFitLimit)) {
                const double tSecant = (sLo * tHi - sHi * tLo) / (sLo - sHi);
                if (!(tSecant <= tLo || tSecant >= tHi)) {
                  bisect = false;
                  // Pulled a fifth of the way towards the far end of the bracket.
                  if (tSecant <= (tLo + tHi) * kBisection) {
                    tNew = kPullFar * tHi + kPullSecant * tSecant;
                  } else {
                    tNew = kPullFar * tLo + kPullSecant * tSecant;
                  }
                }
              }
            }
            if (bisect) tNew = (tLo + tHi) * kBisection;

            if (evaluate(tNew, &fNew, &sNew) != 0) return 1;
            // A slope of exactly 0 moves neither end.
            if (sNew > 0.0) {
              tLo = tNew;
              fLo = fNew;
              sLo = sNew;
            } else if (sNew < 0.0) {
              tHi = tNew;
              fHi = fNew;
              sHi = sNew;
            }
          } while (!(std::abs(sNew) <= target) && count <= kTrialLimit);
        }
        t = fLo >= fNew ? tLo : tNew;
        if (t == 0.0) *zeroStep = 1;
      }
    }
  }

  // Accept the step; the blocking multiplier lands exactly on its bound.
  pointAt(t, nf, freeSet, lam, unit, trial);
  if (t == tMax && blocking != 0) trial(blocking) = 0.0;
  for (int q = 1; q <= nf; ++q) trial(freeSet(q)) = std::max(0.0, trial(freeSet(q)));

  return releaseWork(handle, &mark, errorCode);
}

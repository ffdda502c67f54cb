// Inner minimiser: maximises the dual of the separable approximation over lambda >= 0 by an
// active-set, preconditioned conjugate-gradient ascent. A working set of free multipliers (all
// others held at 0) moves along preconditioned conjugate directions with an accurate line
// search; the set grows by at most one row per full iteration and shrinks whenever the search
// drives a free multiplier to 0. Every change of the free set or of the interior list of the
// primal point restarts the directions. Stationarity is measured by the projected dual gradient
// relative to its value at lambda = 0, on iterations 1 to 5, every 5th one and after a zero step.
//
// A run that cannot reach its precision may come to a fixed point, where every later iteration
// repeats known work; the loop then leaves that work to its fixed-point exit
// (FixedPointExit.h), which gives the repeating run's outputs without repeating it.
//
// in:      handle, approximation block (N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c,
//          T, r), iterLimit, eps
// work:    freeList (M), A, B (K), interior (K): as left by the last primal solve
// out:     lambda (M), lambdaNew (M, equal to lambda on success), iterations, ratio (the last
//          ‖Pg‖/‖Pg0‖; 1e15 when no full test took place, eps when it was exactly 0), errorCode
// returns  0, or 1 with errorCode 1 (primal solve or line search) or 2 (work array)
// record:  eaopdsg.innerConverged := 1 when the stationarity test was met (or lambda = 0 was
//          already optimal), 0 when the solve stopped at its iteration limit
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/FixedPointExit.h"

using namespace zorozo::core;

namespace {

constexpr double kStartRatio = 1e15;       // stationarity ratio before any full test
constexpr double kStepTolerance = 1000.0;  // line-search tolerance delta = eps / 1000
constexpr double kDeepTolerance = 1e-6;    // converged also when eps·1e-6 > ratio alone
constexpr int kFullEvery = 5;              // full gradient on every 5th iteration ...
constexpr int kFullFirst = 4;              // ... and on iterations 1 to 5

// Direction modes of the preconditioner and ranges of the gradient routine.
constexpr int kDiagonal = 1;
constexpr int kAllRows = 1;
constexpr int kFreeRows = 0;

// Free-set modes of eaoplga.
constexpr int kStartSet = 0;
constexpr int kRemoveOnly = 1;
constexpr int kRemoveAndRelease = 2;

// Length of an interior list written over a list cleared to 0: the primal solve writes its
// variables from the front in increasing order and nothing past them, so the list ends at the
// first entry that does not exceed its predecessor.
int interiorLength(int K, Vec<const int> interior) {
  int n = 0;
  int previous = 0;
  while (n < K && interior(n + 1) > previous) {
    ++n;
    previous = interior(n);
  }
  return n;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

extern "C" ZOROZO_API int eaoplgc(ZorOzoMemoryManager* handle,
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
                                  int* freeList,
                                  double* A,
                                  double* B,
                                  int* interior,
                                  double* lambda,
                                  double* lambdaNew,
                                  int* iterations,
                                  double* ratio,
                                  int* errorCode) {
  *errorCode = 0;
  const double delta = *eps / kStepTolerance;
  *iterations = 0;
  int restartCount = 0;
  *ratio = kStartRatio;
  eaopdsg.innerConverged = 0;

  const int m = *M;
  for (int i = 0; i < m; ++i) {
    lambda[i] = 0.0;
    lambdaNew[i] = 0.0;
  }

  // Work arrays, in this order; lengths that depend on M have at least one entry.
  const int mPrime = std::max(m, 1);
  // Q from the whole design's N when it is split across processes.
  const std::int64_t designN = eaopcol != nullptr ? eaopcol->globalN() : *N;
  const int Q = static_cast<int>(std::min<std::int64_t>(m, 2 * designN));
  int mark = 0;
  eaopalr(handle, &mark);
  // The factor holds Q·Q reals (none when Q = 0: no free set can then use it).
  int* releaseCounts = nullptr;
  double* gOld = nullptr;
  double* g = nullptr;
  double* dOld = nullptr;
  double* d = nullptr;
  double* zOld = nullptr;
  double* z = nullptr;
  double* Y = nullptr;
  int* prevInterior = nullptr;
  double* D = nullptr;
  double* L = nullptr;
  if (!obtainWorkArrays(handle, errorCode, workSlot(releaseCounts, mPrime), workSlot(gOld, mPrime),
                        workSlot(g, mPrime), workSlot(dOld, mPrime), workSlot(d, mPrime),
                        workSlot(zOld, mPrime), workSlot(z, mPrime), workSlot(Y, 2 * *N + 2),
                        workSlot(prevInterior, *N + 1), workSlot(D, mPrime),
                        workSlot(L, std::int64_t{Q} * Q))) {
    return 1;
  }

  // The directions and their history are read only on the free set once a restart has written
  // them; clearing them keeps every read defined.
  std::fill(gOld, gOld + mPrime, 0.0);
  std::fill(dOld, dOld + mPrime, 0.0);
  std::fill(d, d + mPrime, 0.0);
  std::fill(zOld, zOld + mPrime, 0.0);
  std::fill(z, z + mPrime, 0.0);
  std::fill(D, D + mPrime, 1.0);

  const int K = ownedVariables(*N, *P);
  const auto lam = vec(lambda);
  const auto lamNew = vec(lambdaNew);
  const auto freeSet = vec(static_cast<const int*>(freeList));
  const auto grad = vec(g);
  const auto gradOld = vec(gOld);
  const auto dir = vec(d);
  const auto dirOld = vec(dOld);
  const auto precond = vec(z);
  const auto precondOld = vec(zOld);

  int nfree = -1;
  int range = kAllRows;
  int nprim = 0;
  int prevNprim = 0;
  int gaMode = kStartSet;
  int gaResult = 0;
  int dirMode = kDiagonal;
  int budget = 0;
  int conjCount = 0;
  int zeroStep = 0;
  double ell = 0.0;
  double gNorm = 0.0;
  double pgNorm0 = 0.0;
  double pgNorm = 0.0;

  // Gradient of every row at lambda = 0, then the norms with no free multiplier: ‖Pg0‖ is the
  // norm of the positive part of g.
  if (eaopldr(handle, &range, N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r, lambda,
              &nfree, freeList, A, B, interior, g, errorCode) != 0) {
    return 1;
  }
  nfree = 0;
  if (eaoplcv(N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, &nfree, freeList, A,
              B, &nprim, interior, lambda, g, Y, &ell, &gNorm, &pgNorm0, errorCode) != 0) {
    return 1;
  }
  // The free set starts with the most violated row.
  eaoplga(&gaMode, eps, M, lambda, g, &nprim, interior, &prevNprim, prevInterior, &nfree, freeList,
          releaseCounts, &gaResult);

  // What the fixed-point exit reads and settles of this call.
  const InnerLoop loop{.handle = handle,
                       .N = N,
                       .M = M,
                       .P = P,
                       .boundFlags = boundFlags,
                       .bounds = bounds,
                       .objCoef = objCoef,
                       .f0 = f0,
                       .reserved = reserved,
                       .G = G,
                       .c = c,
                       .T = T,
                       .r = r,
                       .iterLimit = iterLimit,
                       .delta = &delta,
                       .fullEvery = kFullEvery,
                       .K = K,
                       .mPrime = mPrime,
                       .freeList = freeList,
                       .A = A,
                       .B = B,
                       .interior = interior,
                       .Y = Y,
                       .lambda = lambda,
                       .lambdaNew = lambdaNew,
                       .g = g,
                       .gOld = gOld,
                       .d = d,
                       .dOld = dOld,
                       .zOld = zOld,
                       .iterations = iterations,
                       .restartCount = &restartCount,
                       .nfree = &nfree,
                       .nprim = &nprim,
                       .dirMode = &dirMode,
                       .budget = &budget,
                       .conjCount = &conjCount,
                       .zeroStep = &zeroStep,
                       .gaResult = &gaResult,
                       .ell = &ell,
                       .gNorm = &gNorm,
                       .pgNorm = &pgNorm,
                       .errorCode = errorCode};
  FixedPointExit fixed(loop, fixedPointExit && eaoptrc == 0);

  if (pgNorm0 == 0.0) {
    *ratio = 0.0;  // lambda = 0 is already optimal
    eaopdsg.innerConverged = 1;
  } else if (*iterations <= *iterLimit) {
    do {
      fixed.startIteration();
      dirMode = kDiagonal;
      ++*iterations;
      // The restarts made so far have reached the limit (every earlier iteration restarted).
      if (*iterLimit <= restartCount) break;

      // Primal point at lambda, preconditioner on the free set, then the direction: a restart
      // after a change of the free set or of the interior list, or when the cycle is complete.
      // At a fixed point the primal point and the preconditioner are those already at hand.
      if (fixed.on()) {
        fixed.reusePrimalPoint();
      } else {
        if (eaoplxx(N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r, lambda, &nfree,
                    freeList, A, B, Y, interior, &nprim, errorCode) != 0) {
          return 1;
        }
        eaoplpc(N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r, Y, &nfree, freeList, A,
                B, interior, &nprim, &Q, &dirMode, D, L);
      }
      const bool restarted =
          gaResult == 1 || conjCount >= budget ||
          eaoplcj(&conjCount, &dirMode, M, &nfree, freeList, D, L, gOld, dOld, zOld, g, d, z) == 1;
      if (restarted) {
        eaoplrs(&budget, &conjCount, &restartCount, &dirMode, M, &nfree, freeList, D, L, g, d, z);
      }

      // At a fixed point the search along the direction that changed nothing changes nothing
      // again; any other direction but 0 ends the fixed point.
      const bool knownSearch = fixed.repeatsSearch();
      if (!knownSearch) {
        if (fixed.leaveUnlessZeroDirection() != 0) return 1;
        if (eaopl1d(handle, N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, d,
                    &delta, &nfree, freeList, A, B, interior, Y, lambda, lambdaNew, &zeroStep,
                    errorCode) != 0) {
          return 1;
        }
      }
      bool unchanged = true;
      for (int q = 1; q <= nfree; ++q) {
        const int i = freeSet(q);
        unchanged = unchanged && sameBits(lamNew(i), lam(i));
        lam(i) = lamNew(i);
        gradOld(i) = grad(i);
        dirOld(i) = dir(i);
        precondOld(i) = precond(i);
      }

      const bool partial =
          *iterations > kFullFirst && *iterations % kFullEvery != 0 && zeroStep != 1;
      if (partial) {
        // Free rows only. The gradient routine keeps the length of the interior list to itself,
        // so the list is cleared first and its length read back: the free-set update then
        // compares a list and a length of the same point.
        if (fixed.on()) {
          fixed.skipPartialGradient();
        } else {
          std::fill(interior, interior + K, 0);
          range = kFreeRows;
          if (eaopldr(handle, &range, N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r,
                      lambdaNew, &nfree, freeList, A, B, interior, g, errorCode) != 0) {
            return 1;
          }
          nprim = interiorLength(K, vec(static_cast<const int*>(interior)));
        }
        gaMode = kRemoveOnly;
      } else {
        if (fixed.on()) {
          fixed.skipFullGradient(knownSearch);
        } else {
          range = kAllRows;
          if (eaopldr(handle, &range, N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r,
                      lambdaNew, &nfree, freeList, A, B, interior, g, errorCode) != 0) {
            return 1;
          }
          if (eaoplcv(N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, &nfree,
                      freeList, A, B, &nprim, interior, lambdaNew, g, Y, &ell, &gNorm, &pgNorm,
                      errorCode) != 0) {
            return 1;
          }
        }
        const double rel = pgNorm / pgNorm0;
        *ratio = rel;
        const double projectedShare = gNorm == 0.0 ? 0.0 : pgNorm / gNorm;
        if (*eps > std::max(rel, projectedShare) || *eps * kDeepTolerance > rel) {
          eaopdsg.innerConverged = 1;
          break;
        }
        gaMode = kRemoveAndRelease;
      }
      eaoplga(&gaMode, eps, M, lambdaNew, g, &nprim, interior, &prevNprim, prevInterior, &nfree,
              freeList, releaseCounts, &gaResult);

      if (fixed.afterFreeSet(restarted && !partial && unchanged) != 0) return 1;
    } while (*iterations <= *iterLimit);
  }
  if (fixed.finish() != 0) return 1;

  if (*ratio == 0.0) *ratio = *eps;
  return releaseWork(handle, &mark, errorCode);
}

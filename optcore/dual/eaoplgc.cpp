// Inner minimiser: maximises the dual of the separable approximation over lambda >= 0 by an
// active-set, preconditioned conjugate-gradient ascent. A working set of free multipliers (all
// others held at 0) moves along preconditioned conjugate directions with an accurate line
// search; the set grows by at most one row per full iteration and shrinks whenever the search
// drives a free multiplier to 0. Every change of the free set or of the interior list of the
// primal point restarts the directions. Stationarity is measured by the projected dual gradient
// relative to its value at lambda = 0, on iterations 1 to 5, every 5th one and after a zero step.
//
// A run that cannot reach its precision may come to a fixed point: a full iteration whose
// direction came from a restart, whose search left every free multiplier as it was, bit for bit,
// and whose free-set update changed nothing. From there on the multipliers, the free set, the
// primal point, the gradient and the preconditioner stay as they are, and only the state of the
// direction routines moves (the conjugation count, the previous direction and its preconditioned
// gradient): a restart gives the fixed point's direction again, and a conjugation after it the
// zero direction (the factor is exactly -1), so every search is either the fixed point's own or
// a zero step. The loop goes on with those known results in place of the primal solves,
// searches and gradients; once the state at the start of an iteration (with the count modulo 5)
// repeats an earlier one, whole periods are skipped as far as the iteration limit and the
// restart-count exit allow, and the last iterations run to the exit the repeating run takes. The
// outputs (multipliers, count, ratio, and the work arrays as a repeating run leaves them) are
// those of the repeating run; only the repeated work is skipped. A direction of any other kind
// would end the fixed point (the arrays are then brought to the repeating run's state first).
// Not with tracing on
// (every repeat would print its traces), nor with zorozo::core::fixedPointExit off.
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
#include <limits>
#include <vector>

#include "optcore/CoreRecords.h"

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

// ---- the fixed point ----------------------------------------------------------------------------

// The entries of the interior array past the list's length, as a repeating run leaves them: as
// at the fixed point; cleared by a partial iteration; cleared and then written by the search
// that left the multipliers unchanged (its trial points write lists of their own), followed by
// a full iteration. The list itself is the one at the fixed point in every case.
enum class Tail { kAtFixedPoint, kCleared, kClearedThenSearched };

// The state at the start of an iteration that decides the rest of the run once the multipliers
// are fixed, with the counters it was seen at.
struct Phase {
  int iterations = 0;
  int restarts = 0;
  int conjCount = 0;
  int budget = 0;
  int zeroStep = 0;
  int gaResult = 0;
  Tail tail = Tail::kAtFixedPoint;
  std::vector<double> history;  // gOld, dOld and zOld on the free set, in list order

  bool sameState(const Phase& o) const {
    if (iterations % kFullEvery != o.iterations % kFullEvery || conjCount != o.conjCount ||
        budget != o.budget || zeroStep != o.zeroStep || gaResult != o.gaResult || tail != o.tail ||
        history.size() != o.history.size()) {
      return false;
    }
    for (std::size_t k = 0; k < history.size(); ++k) {
      if (!sameBits(history[k], o.history[k])) return false;
    }
    return true;
  }
};

constexpr std::size_t kPhasesKept = 64;  // a cycle of the direction routines is a few iterations

struct FixedPoint {
  bool on = false;
  int dirMode = 0;                // the preconditioner's mode at the fixed point
  int zeroStep = 0;               // the zero-step flag of the search that changed nothing
  std::vector<double> direction;  // its direction (M entries, read on the free set)
  Tail tail = Tail::kAtFixedPoint;
  std::vector<Phase> seen;  // phases since the last jump, from iteration 5 on
};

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
  const int Q = std::min(m, 2 * *N);
  int mark = 0;
  eaopalr(handle, &mark);
  int* releaseCounts = obtainWork<int>(handle, mPrime, errorCode);
  if (releaseCounts == nullptr) return 1;
  double* gOld = obtainWork<double>(handle, mPrime, errorCode);
  if (gOld == nullptr) return 1;
  double* g = obtainWork<double>(handle, mPrime, errorCode);
  if (g == nullptr) return 1;
  double* dOld = obtainWork<double>(handle, mPrime, errorCode);
  if (dOld == nullptr) return 1;
  double* d = obtainWork<double>(handle, mPrime, errorCode);
  if (d == nullptr) return 1;
  double* zOld = obtainWork<double>(handle, mPrime, errorCode);
  if (zOld == nullptr) return 1;
  double* z = obtainWork<double>(handle, mPrime, errorCode);
  if (z == nullptr) return 1;
  double* Y = obtainWork<double>(handle, 2 * *N + 2, errorCode);
  if (Y == nullptr) return 1;
  int* prevInterior = obtainWork<int>(handle, *N + 1, errorCode);
  if (prevInterior == nullptr) return 1;
  double* D = obtainWork<double>(handle, mPrime, errorCode);
  if (D == nullptr) return 1;
  // The factor holds Q·Q reals (none when Q = 0: no free set can then use it); an order whose
  // square exceeds one request's count fails as a refused request would.
  const std::int64_t factorSize = std::int64_t{Q} * Q;
  if (factorSize > std::numeric_limits<int>::max()) {
    *errorCode = kWorkArrayFailure;
    return 1;
  }
  double* L = obtainWork<double>(handle, static_cast<int>(factorSize), errorCode);
  if (L == nullptr) return 1;

  // The directions and their history are read only on the free set once a restart has written
  // them; clearing them keeps every read defined.
  std::fill(gOld, gOld + mPrime, 0.0);
  std::fill(dOld, dOld + mPrime, 0.0);
  std::fill(d, d + mPrime, 0.0);
  std::fill(zOld, zOld + mPrime, 0.0);
  std::fill(z, z + mPrime, 0.0);
  std::fill(D, D + mPrime, 1.0);

  const int K = *N + *P;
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

  FixedPoint fixed;

  const bool mayExit = fixedPointExit && eaoptrc == 0;

  // Direction exactly 0 on the free set: its search is a zero step that reads nothing.
  const auto zeroDirection = [&] {
    for (int q = 1; q <= nfree; ++q) {
      if (dir(freeSet(q)) != 0.0) return false;
    }
    return true;
  };
  const auto searchedDirection = [&] {
    for (int q = 1; q <= nfree; ++q) {
      const int i = freeSet(q);
      if (!sameBits(dir(i), fixed.direction[static_cast<std::size_t>(i - 1)])) return false;
    }
    return true;
  };
  // Leaves the work arrays as the repeating run would have left them at this point: the list at
  // the fixed point followed by the tail of its last partial iteration and searches.
  const auto settleArrays = [&]() -> int {
    if (fixed.tail == Tail::kAtFixedPoint) return 0;
    std::fill(interior + nprim, interior + K, 0);
    if (fixed.tail == Tail::kCleared) return 0;
    int searchZero = 0;
    int fullRange = kAllRows;
    if (eaopl1d(handle, N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r,
                fixed.direction.data(), &delta, &nfree, freeList, A, B, interior, Y, lambda,
                lambdaNew, &searchZero, errorCode) != 0 ||
        eaopldr(handle, &fullRange, N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r,
                lambdaNew, &nfree, freeList, A, B, interior, g, errorCode) != 0 ||
        eaoplcv(N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, &nfree, freeList, A,
                B, &nprim, interior, lambdaNew, g, Y, &ell, &gNorm, &pgNorm, errorCode) != 0) {
      return 1;
    }
    return 0;
  };
  // At the start of an iteration at the fixed point: when the phase repeats an earlier one, skip
  // the whole periods that end before the iteration limit and before the restart-count exit.
  const auto skipPeriods = [&] {
    if (*iterations < kFullEvery) return;
    Phase now;
    now.iterations = *iterations;
    now.restarts = restartCount;
    now.conjCount = conjCount;
    now.budget = budget;
    now.zeroStep = zeroStep;
    now.gaResult = gaResult;
    now.tail = fixed.tail;
    now.history.reserve(3 * static_cast<std::size_t>(std::max(nfree, 0)));
    for (int q = 1; q <= nfree; ++q) {
      const int i = freeSet(q);
      now.history.push_back(gradOld(i));
      now.history.push_back(dirOld(i));
      now.history.push_back(precondOld(i));
    }
    for (const Phase& before : fixed.seen) {
      if (!now.sameState(before)) continue;
      const std::int64_t period = now.iterations - before.iterations;
      const std::int64_t restarts = now.restarts - before.restarts;
      // Every iteration of a skipped period starts with fewer restarts than the limit and ends
      // with a count within it, so none of them would have left the loop.
      std::int64_t periods = (std::int64_t{*iterLimit} - now.iterations) / period;
      if (restarts > 0) {
        periods = std::min(periods, (std::int64_t{*iterLimit} - 1 - restartCount) / restarts);
      }
      if (periods > 0) {
        *iterations += static_cast<int>(periods * period);
        restartCount += static_cast<int>(periods * restarts);
        fixedPointSkipped += static_cast<int>(periods * period);
      }
      fixed.seen.clear();
      return;
    }
    if (fixed.seen.size() < kPhasesKept) fixed.seen.push_back(std::move(now));
  };

  if (pgNorm0 == 0.0) {
    *ratio = 0.0;  // lambda = 0 is already optimal
    eaopdsg.innerConverged = 1;
  } else if (*iterations <= *iterLimit) {
    do {
      if (fixed.on) skipPeriods();
      dirMode = kDiagonal;
      ++*iterations;
      // The restarts made so far have reached the limit (every earlier iteration restarted).
      if (*iterLimit <= restartCount) break;

      // Primal point at lambda, preconditioner on the free set, then the direction: a restart
      // after a change of the free set or of the interior list, or when the cycle is complete.
      // At a fixed point the primal point and the preconditioner are those already at hand.
      if (fixed.on) {
        ++fixedPointSkipped;
        dirMode = fixed.dirMode;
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
      bool knownSearch = false;
      if (fixed.on && searchedDirection()) {
        knownSearch = true;
        zeroStep = fixed.zeroStep;  // lambdaNew holds lambda on the free set
      } else {
        if (fixed.on && !zeroDirection()) {
          if (settleArrays() != 0) return 1;
          fixed.on = false;
        }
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
        if (fixed.on) {
          fixed.tail = Tail::kCleared;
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
        if (fixed.on) {
          if (knownSearch && fixed.tail == Tail::kCleared) fixed.tail = Tail::kClearedThenSearched;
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

      if (fixed.on && gaResult != 0) {
        if (settleArrays() != 0) return 1;
        fixed.on = false;
      } else if (!fixed.on && mayExit && restarted && !partial && unchanged && gaResult == 0) {
        fixed.on = true;
        fixed.dirMode = dirMode;
        fixed.zeroStep = zeroStep;
        fixed.direction.assign(d, d + mPrime);
        fixed.tail = Tail::kAtFixedPoint;
        fixed.seen.clear();
      }
    } while (*iterations <= *iterLimit);
  }
  if (fixed.on && settleArrays() != 0) return 1;

  if (*ratio == 0.0) *ratio = *eps;
  return releaseWork(handle, &mark, errorCode);
}

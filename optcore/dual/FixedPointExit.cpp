// The inner minimiser's exit at a fixed point: the phase tracking, the skipping of whole periods
// and the settling of the work arrays (FixedPointExit.h says when and why).
#include "optcore/dual/FixedPointExit.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <utility>

namespace zorozo::core {

namespace {

constexpr int kAllRows = 1;              // gradient range of eaopldr: every row
constexpr std::size_t kPhasesKept = 64;  // a cycle of the direction routines is a few iterations

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

bool FixedPointExit::Phase::sameState(const Phase& o, int fullEvery) const {
  if (iterations % fullEvery != o.iterations % fullEvery || conjCount != o.conjCount ||
      budget != o.budget || zeroStep != o.zeroStep || gaResult != o.gaResult || tail != o.tail ||
      history.size() != o.history.size()) {
    return false;
  }
  for (std::size_t k = 0; k < history.size(); ++k) {
    if (!sameBits(history[k], o.history[k])) return false;
  }
  return true;
}

// Direction exactly 0 on the free set: its search is a zero step that reads nothing.
bool FixedPointExit::zeroDirection() const {
  const auto freeSet = vec(static_cast<const int*>(loop_.freeList));
  const auto dir = vec(loop_.d);
  for (int q = 1; q <= *loop_.nfree; ++q) {
    if (dir(freeSet(q)) != 0.0) return false;
  }
  return true;
}

bool FixedPointExit::searchedDirection() const {
  const auto freeSet = vec(static_cast<const int*>(loop_.freeList));
  const auto dir = vec(loop_.d);
  for (int q = 1; q <= *loop_.nfree; ++q) {
    const int i = freeSet(q);
    if (!sameBits(dir(i), direction_[static_cast<std::size_t>(i - 1)])) return false;
  }
  return true;
}

// Leaves the work arrays as the repeating run would have left them at this point: the list at
// the fixed point followed by the tail of its last partial iteration and searches.
int FixedPointExit::settleArrays() {
  const InnerLoop& l = loop_;
  if (tail_ == Tail::kAtFixedPoint) return 0;
  std::fill(l.interior + *l.nprim, l.interior + l.K, 0);
  if (tail_ == Tail::kCleared) return 0;
  int searchZero = 0;
  int fullRange = kAllRows;
  if (eaopl1d(l.handle, l.N, l.M, l.P, l.boundFlags, l.bounds, l.objCoef, l.f0, l.reserved, l.G,
              l.c, l.T, l.r, direction_.data(), l.delta, l.nfree, l.freeList, l.A, l.B, l.interior,
              l.Y, l.lambda, l.lambdaNew, &searchZero, l.errorCode) != 0 ||
      eaopldr(l.handle, &fullRange, l.N, l.M, l.P, l.boundFlags, l.bounds, l.objCoef, l.reserved,
              l.G, l.c, l.T, l.r, l.lambdaNew, l.nfree, l.freeList, l.A, l.B, l.interior, l.g,
              l.errorCode) != 0 ||
      eaoplcv(l.N, l.M, l.P, l.boundFlags, l.bounds, l.objCoef, l.f0, l.reserved, l.G, l.c, l.T,
              l.r, l.nfree, l.freeList, l.A, l.B, l.nprim, l.interior, l.lambdaNew, l.g, l.Y, l.ell,
              l.gNorm, l.pgNorm, l.errorCode) != 0) {
    return 1;
  }
  return 0;
}

void FixedPointExit::skipPeriods() {
  const InnerLoop& l = loop_;
  if (*l.iterations < l.fullEvery) return;
  const auto freeSet = vec(static_cast<const int*>(l.freeList));
  Phase now;
  now.iterations = *l.iterations;
  now.restarts = *l.restartCount;
  now.conjCount = *l.conjCount;
  now.budget = *l.budget;
  now.zeroStep = *l.zeroStep;
  now.gaResult = *l.gaResult;
  now.tail = tail_;
  now.history.reserve(3 * static_cast<std::size_t>(std::max(*l.nfree, 0)));
  for (int q = 1; q <= *l.nfree; ++q) {
    const int i = freeSet(q);
    now.history.push_back(l.gOld[i - 1]);
    now.history.push_back(l.dOld[i - 1]);
    now.history.push_back(l.zOld[i - 1]);
  }
  for (const Phase& before : seen_) {
    if (!now.sameState(before, l.fullEvery)) continue;
    const std::int64_t period = now.iterations - before.iterations;
    const std::int64_t restarts = now.restarts - before.restarts;
    // Every iteration of a skipped period starts with fewer restarts than the limit and ends
    // with a count within it, so none of them would have left the loop.
    std::int64_t periods = (std::int64_t{*l.iterLimit} - now.iterations) / period;
    if (restarts > 0) {
      periods = std::min(periods, (std::int64_t{*l.iterLimit} - 1 - *l.restartCount) / restarts);
    }
    if (periods > 0) {
      *l.iterations += static_cast<int>(periods * period);
      *l.restartCount += static_cast<int>(periods * restarts);
      fixedPointSkipped += static_cast<int>(periods * period);
    }
    seen_.clear();
    return;
  }
  if (seen_.size() < kPhasesKept) seen_.push_back(std::move(now));
}

// The skip is an exact shortcut: without memory for its records the loop runs in full.
void FixedPointExit::startIteration() {
  if (!on_) return;
  try {
    skipPeriods();
  } catch (const std::bad_alloc&) {
    seen_.clear();
  }
}

void FixedPointExit::reusePrimalPoint() {
  ++fixedPointSkipped;
  *loop_.dirMode = dirMode_;
}

bool FixedPointExit::repeatsSearch() {
  if (!on_ || !searchedDirection()) return false;
  *loop_.zeroStep = zeroStep_;
  return true;
}

int FixedPointExit::leaveUnlessZeroDirection() {
  if (!on_ || zeroDirection()) return 0;
  if (settleArrays() != 0) return 1;
  on_ = false;
  return 0;
}

void FixedPointExit::skipFullGradient(bool knownSearch) {
  if (knownSearch && tail_ == Tail::kCleared) tail_ = Tail::kClearedThenSearched;
}

int FixedPointExit::afterFreeSet(bool couldRepeat) {
  if (on_ && *loop_.gaResult != 0) {
    if (settleArrays() != 0) return 1;
    on_ = false;
  } else if (!on_ && allowed_ && couldRepeat && *loop_.gaResult == 0) {
    try {
      direction_.assign(loop_.d, loop_.d + loop_.mPrime);
    } catch (const std::bad_alloc&) {
      return 0;  // no copy of the direction: the iterations are all done in full
    }
    on_ = true;
    dirMode_ = *loop_.dirMode;
    zeroStep_ = *loop_.zeroStep;
    tail_ = Tail::kAtFixedPoint;
    seen_.clear();
  }
  return 0;
}

}  // namespace zorozo::core

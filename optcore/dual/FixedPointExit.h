// The inner minimiser's exit at a fixed point (used by eaoplgc only).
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
// ends the fixed point (the arrays are then brought to the repeating run's state first).
// Not with tracing on (every repeat would print its traces), nor with
// zorozo::core::fixedPointExit off.
#pragma once
#include <cstddef>
#include <vector>

#include "optcore/CoreRecords.h"

namespace zorozo::core {

// What the exit reads and settles of one call of eaoplgc: its approximation block, its arrays
// and the scalars of its loop, all owned by eaoplgc.
struct InnerLoop {
  ZorOzoMemoryManager* handle;
  const int* N;
  const int* M;
  const int* P;
  const int* boundFlags;
  const double* bounds;
  const double* objCoef;
  const double* f0;
  const int* reserved;
  const double* G;
  const double* c;
  const int* T;
  const double* r;
  const int* iterLimit;
  const double* delta;  // the line-search tolerance
  int fullEvery;        // the full test comes on every fullEvery-th iteration
  int K;
  int mPrime;
  int* freeList;
  double* A;
  double* B;
  int* interior;
  double* Y;
  double* lambda;
  double* lambdaNew;
  double* g;
  const double* gOld;
  const double* d;
  const double* dOld;
  const double* zOld;
  int* iterations;
  int* restartCount;
  int* nfree;
  int* nprim;
  int* dirMode;
  int* budget;
  int* conjCount;
  int* zeroStep;
  int* gaResult;
  double* ell;
  double* gNorm;
  double* pgNorm;
  int* errorCode;
};

class FixedPointExit {
 public:
  // allowed: the exit may be taken in this call (the switch on and tracing off).
  FixedPointExit(const InnerLoop& loop, bool allowed) : loop_(loop), allowed_(allowed) {}

  // At a fixed point: the primal point, the preconditioner, the search and the gradients of an
  // iteration are known and not computed again.
  bool on() const { return on_; }

  // Start of an iteration: at a fixed point, when the phase repeats an earlier one, skips the
  // whole periods that end before the iteration limit and before the restart-count exit.
  void startIteration();
  // In place of the primal solve and the preconditioner: their mode at the fixed point.
  void reusePrimalPoint();
  // The search along the direction just formed is the one that changed nothing: true, with the
  // zero-step flag of that search (lambdaNew holds lambda on the free set).
  bool repeatsSearch();
  // Before a search that is computed: a direction other than 0 ends the fixed point, the arrays
  // first settled. 0, or 1 when the work of settling fails (error code set).
  int leaveUnlessZeroDirection();
  // In place of the gradient of a partial or a full iteration; knownSearch as repeatsSearch said.
  void skipPartialGradient() { tail_ = Tail::kCleared; }
  void skipFullGradient(bool knownSearch);
  // After the free-set update: a change of it ends the fixed point (arrays settled); an iteration
  // that could repeat (restarted, full, multipliers unchanged) with no change begins one.
  // 0, or 1 when the work of settling fails.
  int afterFreeSet(bool couldRepeat);
  // At the end of the run: the arrays as the repeating run leaves them. 0, or 1 on a failure.
  int finish() { return on_ ? settleArrays() : 0; }

 private:
  // The entries of the interior array past the list's length, as a repeating run leaves them:
  // as at the fixed point; cleared by a partial iteration; cleared and then written by the
  // search that left the multipliers unchanged (its trial points write lists of their own),
  // followed by a full iteration. The list itself is the one at the fixed point in every case.
  enum class Tail { kAtFixedPoint, kCleared, kClearedThenSearched };

  // The state at the start of an iteration that decides the rest of the run once the
  // multipliers are fixed, with the counters it was seen at.
  struct Phase {
    int iterations = 0;
    int restarts = 0;
    int conjCount = 0;
    int budget = 0;
    int zeroStep = 0;
    int gaResult = 0;
    Tail tail = Tail::kAtFixedPoint;
    std::vector<double> history;  // gOld, dOld and zOld on the free set, in list order

    // The same state, the count taken modulo the period of the full test.
    bool sameState(const Phase& o, int fullEvery) const;
  };

  bool zeroDirection() const;
  bool searchedDirection() const;
  int settleArrays();
  void skipPeriods();

  const InnerLoop& loop_;
  bool allowed_;
  bool on_ = false;
  int dirMode_ = 0;                // the preconditioner's mode at the fixed point
  int zeroStep_ = 0;               // the zero-step flag of the search that changed nothing
  std::vector<double> direction_;  // its direction (M entries, read on the free set)
  Tail tail_ = Tail::kAtFixedPoint;
  std::vector<Phase> seen_;  // phases since the last jump, from iteration 5 on
};

}  // namespace zorozo::core

// Free multiplier set of the dual ascent. Mode 0 starts the set with the most violated row;
// modes 1 and 2 return to the bound every free multiplier the search has driven to exactly 0, and
// mode 2 then frees the row of largest positive gradient when the free part of the gradient is
// small against the projected gradient (harder for a row each time it is freed again). The
// result tells whether the free set or the interior list of the primal solve changed, so that
// the caller restarts its conjugate directions.
//
// in:      mode (0 start, 1 removal, 2 removal and release, other: refresh only), eps (not
//          read), M, lambda (M), g (M), nprim, interior (nprim)
// in/out:  prevNprim, prevInterior (N+1): the interior list of the previous call
//          nfree, freeList (M), releaseCounts (M, initialised in mode 0)
// out:     result: 1 changed, 0 unchanged, −1 when the gradient is exactly 0 (mode 2)
#include <cmath>
#include <cstdint>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"

using namespace zorozo::core;

namespace {

constexpr double kReleaseRatio = 0.1;  // free part of the gradient against the projected one
// Ratio for a row freed before, divided by the square of its release count: 0.1·0.1 as a
// double product, 0.010000000000000002.
constexpr double kRepeatRatio = kReleaseRatio * kReleaseRatio;

constexpr char kInactivation[] = "<<< eaoplga >>>    Inactivation ";
constexpr char kActivation[] = "<<< eaoplga >>>    Activation ";
constexpr char kModification1[] = "<<< eaoplga >>>    Modification de la ";
constexpr char kModification2[] = "liste des parametres en butee sur leur borne...";

void traceFreed(int i) {
  if (eaoptrc > 0) eaoprnti(kInactivation, &i, 32);
}

bool isFree(int i, int nfree, Vec<int> freeSet) {
  for (int q = 1; q <= nfree; ++q) {
    if (freeSet(q) == i) return true;
  }
  return false;
}

// Whether every entry of the first n of `list` is among the first n of `previous`. The primal
// solve writes its interior lists in increasing order, and two increasing lists of one length
// have the same members exactly when they agree entry by entry: one pass. Lists in any other
// order (given by a direct caller) are searched entry by entry.
bool sameMembers(int n, Vec<const int> list, Vec<int> previous) {
  bool increasing = true;
  bool equal = true;
  for (int p = 1; p <= n; ++p) {
    if (p > 1 && (list(p) <= list(p - 1) || previous(p) <= previous(p - 1))) {
      increasing = false;
      break;
    }
    equal = equal && list(p) == previous(p);
  }
  if (increasing) return equal;
  for (int p = 1; p <= n; ++p) {
    bool found = false;
    for (int s = 1; s <= n && !found; ++s) found = previous(s) == list(p);
    if (!found) return false;
  }
  return true;
}

void keepInterior(int nprim, Vec<const int> interior, int* prevNprim, Vec<int> prevInterior) {
  *prevNprim = nprim;
  for (int m = 1; m <= nprim; ++m) prevInterior(m) = interior(m);
}

}  // namespace

extern "C" ZOROZO_API void eaoplga(const int* mode,
                                   const double* eps,
                                   const int* M,
                                   const double* lambda,
                                   const double* g,
                                   const int* nprim,
                                   const int* interior,
                                   int* prevNprim,
                                   int* prevInterior,
                                   int* nfree,
                                   int* freeList,
                                   int* releaseCounts,
                                   int* result) {
  const int m = *M;
  const auto lam = vec(lambda);
  const auto grad = vec(g);
  const auto inner = vec(interior);
  const auto prevInner = vec(prevInterior);
  const auto freeSet = vec(freeList);
  const auto released = vec(releaseCounts);

  if (*mode == 0) {
    for (int i = 1; i <= m; ++i) {
      freeSet(i) = 0;
      released(i) = 0;
    }
    // First index of the largest positive component.
    int candidate = 0;
    for (int i = 1; i <= m; ++i) {
      if (grad(i) > 0.0 && (candidate == 0 || grad(i) > grad(candidate))) candidate = i;
    }
    if (candidate != 0) {
      freeSet(1) = candidate;
      *nfree = 1;
      released(candidate) = 1;
      traceFreed(candidate);
    } else {
      *nfree = 0;
    }
    *result = 1;
    keepInterior(*nprim, inner, prevNprim, prevInner);
    return;
  }
  if (*mode != 1 && *mode != 2) {
    keepInterior(*nprim, inner, prevNprim, prevInner);
    return;
  }

  // Back to the bound: multipliers at exactly 0 leave the free list, order kept.
  bool removed = false;
  int q = 1;
  while (q <= *nfree) {
    int i = freeSet(q);
    if (lam(i) == 0.0) {
      if (eaoptrc > 0) eaoprnti(kActivation, &i, 30);
      for (int p = q; p < *nfree; ++p) freeSet(p) = freeSet(p + 1);
      *nfree -= 1;
      removed = true;
    } else {
      ++q;
    }
  }

  if (*mode == 2) {
    double sumAll = 0.0;
    double sumProjected = 0.0;
    double sumFree = 0.0;
    for (int i = 1; i <= m; ++i) {
      sumAll += grad(i) * grad(i);
      if (grad(i) > 0.0) sumProjected += grad(i) * grad(i);
    }
    for (int p = 1; p <= *nfree; ++p) {
      const int i = freeSet(p);
      if (grad(i) < 0.0) sumProjected += grad(i) * grad(i);
      sumFree += grad(i) * grad(i);
    }
    const double normAll = std::sqrt(sumAll);
    const double normProjected = std::sqrt(sumProjected);
    const double normFree = std::sqrt(sumFree);
    if (normAll == 0.0) {
      *result = -1;
      return;
    }
    if (!(normFree > kReleaseRatio * normProjected)) {
      // The free set is nearly stationary: free the best eligible row.
      double best = 0.0;
      int chosen = 0;
      for (int i = 1; i <= m; ++i) {
        if (isFree(i, *nfree, freeSet)) continue;
        const std::int64_t k = released(i);
        if (grad(i) > best &&
            (k == 0 || normFree <= (kRepeatRatio / static_cast<double>(k * k)) * normProjected)) {
          best = grad(i);
          chosen = i;
        }
      }
      if (chosen != 0) {
        traceFreed(chosen);
        *nfree += 1;
        freeSet(*nfree) = chosen;
        released(chosen) += 1;
        *result = 1;
        keepInterior(*nprim, inner, prevNprim, prevInner);
        return;
      }
    }
  }

  if (removed) {
    *result = 1;
    keepInterior(*nprim, inner, prevNprim, prevInner);
    return;
  }

  // Interior list against the previous one. Across processes each compares the part of its own
  // slice (the whole list is the slices' parts in order), and a change on any is a change.
  bool changed = false;
  if (*nprim != *prevNprim) {
    changed = true;
    if (eaoptrc > 0) {
      eaoprnt(kModification1, 38);
      eaoprnt(kModification2, 47);
    }
  } else {
    changed = !sameMembers(*nprim, inner, prevInner);
  }
  *result = anyProcess(changed) ? 1 : 0;
  keepInterior(*nprim, inner, prevNprim, prevInner);
}

// The run's record of the moving poles: the next one from the last one, and copies of it.
#include "optimize/MovingPoles.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "optcore/PoleDistances.h"

namespace zorozo::facade {

namespace {

// An empty record of n parameters, or null when memory is refused.
ZorOzoPoles* emptyPoles(int n) {
  // At least one element, so a record with n = 0 still has three non-null arrays, and a null
  // pointer below can only mean refused memory.
  const auto count = static_cast<std::size_t>(std::max(n, 1));
  std::unique_ptr<ZorOzoPoles> poles(new (std::nothrow) ZorOzoPoles);
  if (poles == nullptr) return nullptr;
  poles->n = n;
  poles->distance.reset(new (std::nothrow) double[count]());
  poles->start.reset(new (std::nothrow) double[count]());
  poles->step.reset(new (std::nothrow) signed char[count]());
  // On this return the unique_ptr frees the record and whichever arrays were made.
  if (!poles->distance || !poles->start || !poles->step) return nullptr;
  return poles.release();
}

}  // namespace

// The run is only read and the caller owns the new record, so a refused allocation leaves the old
// one usable.
ZorOzoPoles* nextPoles(
    const ZorOzoPoles* run, int n, const double* x, const double* lower, const double* upper) {
  ZorOzoPoles* next = emptyPoles(n);
  if (next == nullptr) return nullptr;
  // A record of another n counts as none: its arrays have another length, so they are withheld and
  // known restarts at 0.
  const bool continued = run != nullptr && run->n == n;
  const int known = continued ? run->known : 0;
  core::nextPoleDistances(n, x, lower, upper, known, continued ? run->start.get() : nullptr,
                          continued ? run->distance.get() : nullptr,
                          continued ? run->step.get() : nullptr, next->distance.get(),
                          next->step.get());
  if (n > 0) std::copy_n(x, n, next->start.get());
  // Successive calls with the same n give 1, 2, 2: the count stops at two.
  next->known = std::min(known + 1, 2);
  return next;
}

ZorOzoPoles* copyPoles(const ZorOzoPoles* poles) {
  if (poles == nullptr) return nullptr;
  ZorOzoPoles* copy = emptyPoles(poles->n);
  if (copy == nullptr) return nullptr;
  copy->known = poles->known;
  // The same minimum as in emptyPoles, whose zero-filled arrays make the one element readable when
  // n is 0.
  const int count = std::max(poles->n, 1);
  std::copy_n(poles->distance.get(), count, copy->distance.get());
  std::copy_n(poles->start.get(), count, copy->start.get());
  std::copy_n(poles->step.get(), count, copy->step.get());
  return copy;
}

}  // namespace zorozo::facade

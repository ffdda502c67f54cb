// The exception boundary of the exported interface. The library answers with result codes and
// throws nothing: every exported operation that may reach an allocation of the standard library
// (the input checks' texts, the listing's texts, the skyline's pattern, the host's error
// objects) runs its body through noThrow, which turns std::bad_alloc into the operation's
// out-of-memory code and any other exception into its failure code. The bodies change the
// object only once nothing can fail any more, so a refused call leaves nothing half-done.
//
//   return noThrow(kZorOzoOutOfMemory, kZorOzoFail, [&] { return computeIteration(precision); });
#pragma once
#include <new>

namespace zorozo::facade {

template <class Body>
int noThrow(int outOfMemory, int failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  } catch (...) {
    return failure;
  }
}

// For an operation without a result (a report): what could not be done is left undone.
template <class Body>
void noThrow(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace zorozo::facade

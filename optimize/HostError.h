// Host errors raised by the work-array bridge: an error object created with new, which the
// host's error log takes; the bridge keeps no reference to it.
#pragma once
#include "WX7CORE/KorUnicodeString.h"
#include "ZOROZOMathKernel/ZorOzoError.h"

namespace zorozo::bridge {

// Status the bridge leaves in the caller's status variable after a work-array failure.
inline constexpr int kWorkArrayStatus = 2;

// A heap too full for the error object loses the message, never the caller's answer: the
// bridge's callers have a status to report through, and nothing is thrown to them.
inline void raiseHostError(const char* message) noexcept {
  try {
    const KorUnicodeString text(message);
    new ZorOzoError(&text);
  } catch (...) {
  }
}

}  // namespace zorozo::bridge

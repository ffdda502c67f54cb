// Host errors raised by the work-array bridge: an error object created with new, which the
// host's error log takes; the bridge keeps no reference to it.
#pragma once
#include "WX7CORE/KorUnicodeString.h"
#include "ZOROZOMathKernel/ZorOzoError.h"

namespace zorozo::bridge {

// Status the bridge leaves in the caller's status variable after a work-array failure.
inline constexpr int kWorkArrayStatus = 2;

inline void raiseHostError(const char* message) {
  const KorUnicodeString text(message);
  new ZorOzoError(&text);
}

}  // namespace zorozo::bridge

// How a constraint becomes optimiser rows h <= 0: the one place where the kinds, the order of the
// rows, their count and their magnitude are written. The entry (eaopti1) builds the rows by it,
// eaoplim counts them by it, and the facade's input checks and diagnostics read constraints by it.
//
// Constraint j with value g, limits (L, U) and magnitude a gives, by its kind:
//   1  the lower-limit row (L - g)/a
//   2  the upper-limit row (g - U)/a
//   3  both, the lower-limit row first
//   any other kind: no row, and the constraint is not read.
// a is |g|, or the larger of |U| and |L| when g is 0, or 1 when that is 0 too.
#pragma once
#include <algorithm>
#include <cmath>

namespace zorozo::core {

inline constexpr int kKindLower = 1;
inline constexpr int kKindUpper = 2;
inline constexpr int kKindBoth = 3;

// The constraint has a lower-limit row.
constexpr bool hasLowerRow(int kind) {
  return kind == kKindLower || kind == kKindBoth;
}
// The constraint has an upper-limit row (after its lower-limit row, if any).
constexpr bool hasUpperRow(int kind) {
  return kind == kKindUpper || kind == kKindBoth;
}
// Number of optimiser rows of a constraint: 0, 1 or 2.
constexpr int rowsOfKind(int kind) {
  return (hasLowerRow(kind) ? 1 : 0) + (hasUpperRow(kind) ? 1 : 0);
}
// A constraint of an ignored kind gives no row and none of its values is read.
constexpr bool kindIsRead(int kind) {
  return rowsOfKind(kind) > 0;
}

// The magnitude that divides the rows of a constraint with value g and limits (lower, upper).
inline double rowMagnitude(double g, double lower, double upper) {
  double a = std::fabs(g);
  if (a == 0.0) a = std::max(std::fabs(upper), std::fabs(lower));
  if (a == 0.0) a = 1.0;
  return a;
}

}  // namespace zorozo::core

// Checks of the caller's data before a global iteration and of the design it computes. What is
// refused is exactly what the computation cannot take:
//   - an array it reads that is null, a negative count;
//   - a NaN in a value it reads; an infinity in a parameter value, the objective, a gradient, a
//     constraint value or a limit that the constraint's kind uses, and in a lower bound (-inf
//     makes the shift 1 - l infinite, +inf leaves no design at all);
//   - a lower bound above its upper bound, a start point outside its bounds, a kind-3
//     constraint whose lower limit lies above its upper limit;
//   - a requested precision outside [kSmallestPrecision, kLargestPrecision].
// An upper bound of +inf is taken: the move limit bounds the step, and the scaled bound is the
// same as for any large finite bound. The limit that a kind does not use is read only to scale a
// constraint whose value is 0; it is checked only then. Constraints of an ignored kind are not
// read at all.
#include "optimize/DesignChecks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "optcore/ConstraintRows.h"
#include "optimize/ListingPrint.h"

namespace zorozo::facade {
namespace {

using zorozo::core::hasLowerRow;
using zorozo::core::hasUpperRow;
using zorozo::core::kindIsRead;

// The latest refusal's line, kept for the object (GetLastMessage) whether or not it is written.
thread_local char refusalLine[256] = "";

bool refuse(const std::string& line) {
  std::snprintf(refusalLine, sizeof refusalLine, "%s", line.c_str());
  putLine(" ");
  putLine(line.c_str());
  return false;
}

std::string at(long long index) {
  return " at index " + std::to_string(index);
}

// A parameter's index in the whole design: across processes the slice's first index comes first.
std::string parameterAt(const DesignInputs& in, int i) {
  return at(in.firstIndex + i);
}

// v lies outside [l, u] by more than the rounding of the scaling and back: kBoundSlack of the
// magnitude of the computation, the largest of |l|, |u| (when finite), |x| and the scaling's
// shift (1 - l for a bound l <= 0). A design that the optimiser leaves on a bound is within it,
// and so is the same design given back as the next start point.
bool beyondBounds(double v, double l, double u, double x) {
  const double shift = l > 0.0 ? 0.0 : 1.0 - l;
  double magnitude = std::max({std::fabs(l), std::fabs(x), shift});
  if (std::isfinite(u)) magnitude = std::max(magnitude, std::fabs(u));
  const double slack = kBoundSlack * magnitude;
  return v < l - slack || v > u + slack;
}

// The inputs whose setter was never called or whose array is null while its count is positive,
// in the order PARAMETERS, OBJECTIVE FUNCTION, CONSTRAINTS.
bool inputsPresent(const DesignInputs& in) {
  const bool parameters =
      in.parametersSet == 1 &&
      (in.n <= 0 || (in.x != nullptr && in.lower != nullptr && in.upper != nullptr));
  const bool objective = in.objectiveSet == 1 && (in.n <= 0 || in.objGradient != nullptr);
  const bool constraints =
      in.m <= 0 || (in.g != nullptr && in.gLower != nullptr && in.gUpper != nullptr &&
                    in.kinds != nullptr && (in.n <= 0 || in.conGradients != nullptr));
  if (parameters && objective && constraints) return true;
  std::string missing;
  auto add = [&missing](bool present, const char* name) {
    if (present) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  add(parameters, "PARAMETERS");
  add(objective, "OBJECTIVE FUNCTION");
  add(constraints, "CONSTRAINTS");
  return refuse("Missing data : " + missing);
}

bool countsValid(const DesignInputs& in) {
  if (in.n < 0) return refuse("Invalid number of parameters : " + std::to_string(in.n));
  if (in.m < 0) return refuse("Invalid number of constraints : " + std::to_string(in.m));
  return true;
}

// The first value that cannot be computed with, input by input in index order.
bool valuesComputable(const DesignInputs& in) {
  auto nonFinite = [](const std::string& where) { return refuse("Non-finite value in " + where); };
  for (int i = 1; i <= in.n; ++i) {
    if (!std::isfinite(in.x[i - 1])) return nonFinite("PARAMETERS" + parameterAt(in, i));
  }
  for (int i = 1; i <= in.n; ++i) {
    const double l = in.lower[i - 1];
    if (!std::isfinite(l)) return nonFinite("LOWER BOUNDS" + parameterAt(in, i));
  }
  for (int i = 1; i <= in.n; ++i) {
    if (std::isnan(in.upper[i - 1])) return nonFinite("UPPER BOUNDS" + parameterAt(in, i));
  }
  if (!std::isfinite(in.f)) return nonFinite("OBJECTIVE FUNCTION");
  for (int i = 1; i <= in.n; ++i) {
    if (!std::isfinite(in.objGradient[i - 1]))
      return nonFinite("OBJECTIVE GRADIENT" + parameterAt(in, i));
  }
  for (int j = 1; j <= in.m; ++j) {
    if (kindIsRead(in.kinds[j - 1]) && !std::isfinite(in.g[j - 1])) {
      return nonFinite("CONSTRAINT VALUES" + at(j));
    }
  }
  // A limit is read when the kind uses it, or when the constraint's value is 0 (the scaling).
  const struct {
    const char* name;
    const double* values;
    bool (*used)(int);
  } limits[] = {{"CONSTRAINT LOWER LIMITS", in.gLower, hasLowerRow},
                {"CONSTRAINT UPPER LIMITS", in.gUpper, hasUpperRow}};
  for (const auto& limit : limits) {
    for (int j = 1; j <= in.m; ++j) {
      const int kind = in.kinds[j - 1];
      if (!kindIsRead(kind)) continue;
      const bool read = limit.used(kind) || in.g[j - 1] == 0.0;
      if (read && !std::isfinite(limit.values[j - 1])) return nonFinite(limit.name + at(j));
    }
  }
  for (int j = 1; j <= in.m; ++j) {
    if (!kindIsRead(in.kinds[j - 1])) continue;
    const double* column = in.conGradients + static_cast<std::ptrdiff_t>(j - 1) * in.n;
    for (int i = 1; i <= in.n; ++i) {
      if (!std::isfinite(column[i - 1])) {
        return nonFinite("CONSTRAINT GRADIENTS" + parameterAt(in, i) + " of constraint " +
                         std::to_string(j));
      }
    }
  }
  return true;
}

bool boundsValid(const DesignInputs& in) {
  for (int i = 1; i <= in.n; ++i) {
    const double l = in.lower[i - 1], u = in.upper[i - 1], x = in.x[i - 1];
    if (l > u) return refuse("Invalid bounds : lower bound above upper bound" + parameterAt(in, i));
    if (beyondBounds(x, l, u, x)) {
      return refuse("Invalid start point : outside its bounds" + parameterAt(in, i));
    }
  }
  // Both limits of a kind-3 constraint hold at once only when the lower is at most the upper.
  for (int j = 1; j <= in.m; ++j) {
    if (in.kinds[j - 1] == 3 && in.gLower[j - 1] > in.gUpper[j - 1]) {
      return refuse("Invalid limits : lower limit above upper limit" + at(j));
    }
  }
  return true;
}

}  // namespace

const char* lastRefusal() {
  return refusalLine;
}

bool precisionValid(double precision) {
  if (precision >= kSmallestPrecision && precision <= kLargestPrecision) return true;
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", precision);
  return refuse(std::string("Invalid requested precision : ") + text);
}

bool designInputsSound(const DesignInputs& in) {
  return inputsPresent(in) && countsValid(in) && valuesComputable(in) && boundsValid(in);
}

bool newDesignSound(const DesignInputs& in, const double* z, double objective) {
  if (!std::isfinite(objective)) return refuse("Result refused : objective not finite");
  for (int i = 1; i <= in.n; ++i) {
    if (!std::isfinite(z[i - 1])) {
      return refuse("Result refused : parameter not finite" + parameterAt(in, i));
    }
  }
  for (int i = 1; i <= in.n; ++i) {
    if (beyondBounds(z[i - 1], in.lower[i - 1], in.upper[i - 1], in.x[i - 1])) {
      return refuse("Result refused : parameter outside its bounds" + parameterAt(in, i));
    }
  }
  return true;
}

}  // namespace zorozo::facade

// Records shared by the routines of the optimisation core: the process-wide trace level, the
// failure codes, typed views over the by-address arrays, and the work-array helper.
//
// The argument layouts are 1-based (the exported routines document their arrays from 1), so the
// views below take 1-based indices.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace zorozo::core {

// Trace level of the core (0 at load). The method switch sets it to 0 at every call; traces of the
// core are printed only when it is above 0.
extern int eaoptrc;

// The inner minimiser's exit at a fixed point: when an iteration leaves the multipliers, the
// free set and the interior list as they were, every later iteration repeats known work, and
// the minimiser works out the end of the run instead of repeating it. On by default; tests turn
// it off to compare with the repeating run. fixedPointSkipped counts the iterations the last
// call on this thread did not repeat.
extern bool fixedPointExit;
extern thread_local int fixedPointSkipped;

// Failure codes left in the trailing error-code argument of the core's routines.
inline constexpr int kNumericalFailure = 1;   // infinite primal value or invalid line search
inline constexpr int kWorkArrayFailure = 2;   // set by the work-array bridge
inline constexpr int kRelaxationFailure = 3;  // approximate rows cannot be met within the bounds

// Type codes of the work-array bridge.
inline constexpr int kTypeInt = 3;
inline constexpr int kTypeReal = 5;

// Vector view, 1-based.
template <class T>
struct Vec {
  T* data;
  T& operator()(int i) const { return data[i - 1]; }
};

// Pairs view over an array of K pairs, 1-based: (1, j) and (2, j) are the two members of pair j.
template <class T>
struct Pairs {
  T* data;
  T& operator()(int k, int j) const {
    return data[(k - 1) + 2 * static_cast<std::ptrdiff_t>(j - 1)];
  }
  T& first(int j) const { return (*this)(1, j); }
  T& second(int j) const { return (*this)(2, j); }
};

// Column-major matrix view with leading dimension ld, 1-based.
template <class T>
struct Matrix {
  T* data;
  int ld;
  T& operator()(int i, int j) const {
    return data[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld];
  }
  T* column(int j) const { return data + static_cast<std::ptrdiff_t>(j - 1) * ld; }
};

template <class T>
Vec<T> vec(T* p) {
  return Vec<T>{p};
}
template <class T>
Pairs<T> pairs(T* p) {
  return Pairs<T>{p};
}
template <class T>
Matrix<T> matrix(T* p, int ld) {
  return Matrix<T>{p, ld};
}

// Obtains one work array of count elements through the bridge (eaopall) and returns a typed
// pointer to it, or nullptr when the bridge refuses (the status is then set by the bridge).
// Any non-zero answer of the bridge counts as a failure.
template <class T>
T* obtainWork(ZorOzoMemoryManager* handle, int count, int* status);

extern template int* obtainWork<int>(ZorOzoMemoryManager*, int, int*);
extern template double* obtainWork<double>(ZorOzoMemoryManager*, int, int*);

}  // namespace zorozo::core

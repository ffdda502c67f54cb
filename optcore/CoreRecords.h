// Records shared by the routines of the optimisation core: the process-wide trace level, the
// failure codes, typed views over the by-address arrays, and the work-array helper.
//
// The argument layouts are 1-based (the exported routines document their arrays from 1), so the
// views below take 1-based indices.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>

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

// The reproducible mode of the dual evaluations (off at load): every sum over the variables of a
// dual value, row value or trial is formed per fixed chunk and the chunks combined in a fixed
// tree (optcore/dual/ChunkSums.h), so that every thread count gives the same bits; results then
// differ from the sequential sums by rounding only. Set by the facade for the length of one
// global iteration (ZorOzoOptimize::SetChunkedSums).
extern bool chunkedSums;

// Where the chunked sums go when the variables are split across processes (null at load: one
// process holds every variable). Each process forms the chunk sums of its own slice, whose first
// chunk is chunk `firstChunk` of the whole; `combine` receives its `chunks` rows of `width` sums
// and its verdict `failed` (a variable of its slice failed), leaves in sums[0 .. width) the
// totals over every process's chunks in the tree of combineChunks, and returns whether any
// process failed. Every process calls it at the same points, so it may be collective. Filled
// by the distributed library (distributed/) for the length of one call.
// `extra` is set by the core for the length of a phase: the variables that follow the design's
// own (the relaxation variable, P), held by the last process, so that every process knows the
// chunks of the whole.
struct ChunkExchange {
  bool (*combine)(void* context, double* sums, int chunks, int width, bool failed) = nullptr;
  void* context = nullptr;
  long long firstChunk = 0;
  int extra = 0;
};
extern ChunkExchange eaopchx;

// Record of the design phase of the latest outer step, read by the facade for its diagnostics
// (the multipliers, the active rows, the optimality residuals and how the inner solve ended).
// The caller of the outer step points `multipliers` at `capacity` doubles before the call and
// clears it afterwards; with no buffer (nullptr) the core keeps no multipliers and computes no
// residuals, and its results are the same either way. Process-wide like the trace level: one
// global iteration at a time per process.
struct DesignRecord {
  double* multipliers = nullptr;  // set by the caller: where the dual solves copy their multipliers
  int capacity = 0;               // set by the caller: entries of `multipliers` and `rowScales`
  // Set by the caller: where the entry (eaopti1) writes the magnitude that divides each row, so
  // that multipliers can be taken back to the caller's units by the scaling the core used.
  double* rowScales = nullptr;
  int scaledRows = -1;  // written by the entry: rows built when `rowScales` is lent
  // Set by the caller: where the residuals write the derivative of the Lagrangian along each
  // variable at the new point (scaled units), `variables` of them; null: not written.
  double* derivatives = nullptr;
  int variables = 0;
  // Written by the core:
  int rows = -1;              // M when `multipliers` holds the design phase's multipliers, else -1
  int innerConverged = 0;     // 1 when the latest inner solve met its stationarity test
  double stationarity = 0.0;  // largest projected derivative of the Lagrangian at the new point
  double feasibility = 0.0;   // largest approximate row value above 0 at the new point
  double complementarity = 0.0;  // largest multiplier times |approximate row value|
};
extern DesignRecord eaopdsg;

// Optimality residuals of the design phase's approximate problem at the primal point Y, from the
// linear and reciprocal sums A, B of the final primal solve and the multipliers lambda (M of
// them; unread when M is 0). Results in the record.
void recordDesignResiduals(int N,
                           int M,
                           const int* boundFlags,
                           const double* bounds,
                           const double* G,
                           const double* c,
                           const int* T,
                           const double* A,
                           const double* B,
                           const double* Y,
                           const double* lambda,
                           DesignRecord& record);

// Failure codes left in the trailing error-code argument of the core's routines.
inline constexpr int kNumericalFailure = kZorOzoCoreNumerical;    // infinite value, bad search
inline constexpr int kWorkArrayFailure = kZorOzoCoreWorkArray;    // set by the work-array bridge
inline constexpr int kRelaxationFailure = kZorOzoCoreRelaxation;  // rows cannot be met in the box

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
// Any non-zero answer of the bridge counts as a failure; the bridge's answer to a null handle,
// which leaves the status alone, is put in the status so that the caller's status shows it.
template <class T>
T* obtainWork(ZorOzoMemoryManager* handle, int count, int* status);

// Releases the work arrays to the mark through the bridge (eaopalc): 0, or 1 when the bridge
// refuses, with the bridge's status (2) or, for a null handle, the bridge's answer in status.
int releaseWork(ZorOzoMemoryManager* handle, int* mark, int* status);

extern template int* obtainWork<int>(ZorOzoMemoryManager*, int, int*);
extern template double* obtainWork<double>(ZorOzoMemoryManager*, int, int*);

// One work array of a request: the pointer to fill and its element count, formed in 64 bits.
template <class T>
struct WorkSlot {
  T*& array;
  std::int64_t count;
};
template <class T>
WorkSlot<T> workSlot(T*& array, std::int64_t count) {
  return WorkSlot<T>{array, count};
}

// The verdict of a request of work arrays, taken by every process of a split design: `obtained`
// with one process, else whether every process obtained its arrays.
bool agreedWork(bool obtained, int* status);

template <class T>
bool obtainSlot(ZorOzoMemoryManager* handle, int* status, WorkSlot<T> slot) {
  if (slot.count > std::numeric_limits<int>::max()) {
    *status = kWorkArrayFailure;  // beyond one request's count: refused as the manager would
    return false;
  }
  slot.array = obtainWork<T>(handle, static_cast<int>(slot.count), status);
  return slot.array != nullptr;
}

// Obtains the work arrays one after the other in the order given, as obtainWork does, and stops
// at the first that cannot be had: true when every one was obtained, else false with the status
// as obtainWork left it, or kWorkArrayFailure for a count beyond one request's (the arrays
// before it obtained, none after it requested).
// Across processes (eaopcol) every process takes the same verdict: a refusal on any of them
// fails the request on all (status kWorkArrayFailure where this process's own were obtained).
template <class... T>
bool obtainWorkArrays(ZorOzoMemoryManager* handle, int* status, WorkSlot<T>... slots) {
  return agreedWork((obtainSlot(handle, status, slots) && ...), status);
}

}  // namespace zorozo::core

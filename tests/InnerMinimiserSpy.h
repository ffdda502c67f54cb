// Records what the inner minimiser gives the routines it calls and what they give back. A
// program that links the static twin of the library with
//   -Wl,--wrap=eaoplga,--wrap=eaoplcv,--wrap=eaopl1d,--wrap=eaoplpc,--wrap=eaoplrs,--wrap=eaoplcj,
//   -Wl,--wrap=eaopldr
// and includes this file in exactly one of its sources has every call of these routines made
// inside the library go through the wrappers below, which record and then let the real routine
// do the work.
#pragma once
#include <algorithm>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace innerspy {

// Tags each record with the routine it came from. Every wrapper below fills one Call with its tag,
// appends it to the single list behind calls(), and lets the real routine work on the caller's own
// pointers, so the library computes the same with or without the recording. A test runs the
// minimiser and then walks the list in order. Dr is appended on entry, the others once the real
// routine has returned.
enum class Kind { Ga, Cv, Search, Pc, Rs, Cj, Dr };

// One flat record serves all seven routines, so a field means something only for the kinds whose
// wrapper sets it. Elsewhere it keeps its default: a 0 or an empty vector can mean "not recorded"
// rather than a value seen. Arrays are copied, because the caller's storage may be overwritten by
// later iterations.
struct Call {
  explicit Call(Kind k) : kind(k) {}
  Kind kind;
  // Rs records also use this field, for the direction mode passed in. Cv, Search and Cj leave it
  // 0.
  int mode = 0;    // Ga: free-set mode; Dr: gradient range; Pc: direction mode given back
  int result = 0;  // Ga: free-set result; Cj: answer; Search: zero-step flag
  int nprim = 0;   // Ga, Pc: interior-list length given; Cv: length given back
  // Set for every kind except Cj, whose record keeps 0 even though the routine takes a free list.
  int nfree = 0;   // as given
  // The Cj routine has no budget argument, so its records carry the count alone and budget stays
  // 0.
  int budget = 0;  // Rs, Cj: budget and count after the call
  int count = 0;
  int Q = 0;           // Pc
  double gNorm = 0.0;  // Cv: norms given back
  double pgNorm = 0.0;
  std::vector<int> interior;      // Ga: the list given
  std::vector<double> lambda;     // Ga: the multipliers given
  // Both are packed in free-list order, so dir[q] and grad[q] belong to the same multiplier and
  // can be multiplied pairwise without the list.
  std::vector<double> dir, grad;  // Rs: direction given back, gradient given
  std::vector<double> diag;       // Pc: diagonal given back (direction mode 1)
};

// The list lives in a static inside an inline function, so all sources that call it share one
// instance. Nothing here empties it: a test clears it through the returned reference before a new
// run. An append may reallocate, so references to elements must not be held across another wrapped
// call.
inline std::vector<Call>& calls() {
  static std::vector<Call> recorded;
  return recorded;
}

}  // namespace innerspy

extern "C" {
// The real routines, and the wrappers with the very same types: a wrapper whose parameters
// differ from its routine's does not compile.
decltype(eaoplga) __real_eaoplga, __wrap_eaoplga;
// These lines declare functions, not variables. The __real_ names get no definition in the
// sources; the linker's wrap option binds them to the library routines, and without the option for
// a routine the link fails on its __real_ name.
decltype(eaoplcv) __real_eaoplcv, __wrap_eaoplcv;
decltype(eaopl1d) __real_eaopl1d, __wrap_eaopl1d;
decltype(eaoplpc) __real_eaoplpc, __wrap_eaoplpc;
decltype(eaoplrs) __real_eaoplrs, __wrap_eaoplrs;
decltype(eaoplcj) __real_eaoplcj, __wrap_eaoplcj;
decltype(eaopldr) __real_eaopldr, __wrap_eaopldr;

void __wrap_eaoplga(const int* mode,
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
  // The inputs are captured before the real call because nfree is writable there and the record
  // must hold the value given. Only the result waits until afterwards.
  innerspy::Call call(innerspy::Kind::Ga);
  call.mode = *mode;
  call.nprim = *nprim;
  call.nfree = *nfree;
  // The clamp turns a negative length into an empty copy; a count of -1 would otherwise form a
  // reversed range.
  call.interior.assign(interior, interior + std::max(*nprim, 0));
  call.lambda.assign(lambda, lambda + std::max(*M, 0));
  __real_eaoplga(mode, eps, M, lambda, g, nprim, interior, prevNprim, prevInterior, nfree, freeList,
                 releaseCounts, result);
  call.result = *result;
  innerspy::calls().push_back(call);
}

int __wrap_eaoplcv(const int* N,
                   const int* M,
                   const int* P,
                   const int* boundFlags,
                   const double* bounds,
                   const double* objCoef,
                   const double* f0,
                   const int* reserved,
                   const double* G,
                   const double* c,
                   const int* T,
                   const double* r,
                   const int* nfree,
                   const int* freeList,
                   double* A,
                   double* B,
                   int* nprim,
                   int* interior,
                   const double* lambda,
                   const double* g,
                   double* Y,
                   double* ell,
                   double* gNorm,
                   double* pgNorm,
                   int* errorCode) {
  const int answer =
      __real_eaoplcv(N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r, nfree,
                     freeList, A, B, nprim, interior, lambda, g, Y, ell, gNorm, pgNorm, errorCode);
  // Recorded after the call, since nprim and both norms are outputs. They are copied whatever the
  // answer is, so a failed evaluation also leaves a record; the error code is not kept.
  innerspy::Call call(innerspy::Kind::Cv);
  call.nprim = *nprim;
  call.nfree = *nfree;
  call.gNorm = *gNorm;
  call.pgNorm = *pgNorm;
  innerspy::calls().push_back(call);
  return answer;
}

int __wrap_eaopl1d(ZorOzoMemoryManager* handle,
                   const int* N,
                   const int* M,
                   const int* P,
                   const int* boundFlags,
                   const double* bounds,
                   const double* objCoef,
                   const double* f0,
                   const int* reserved,
                   const double* G,
                   const double* c,
                   const int* T,
                   const double* r,
                   const double* d,
                   const double* delta,
                   const int* nfree,
                   const int* freeList,
                   double* A,
                   double* B,
                   int* interior,
                   double* Y,
                   const double* lambda,
                   double* lambdaNew,
                   int* zeroStep,
                   int* errorCode) {
  const int answer = __real_eaopl1d(handle, N, M, P, boundFlags, bounds, objCoef, f0, reserved, G,
                                    c, T, r, d, delta, nfree, freeList, A, B, interior, Y, lambda,
                                    lambdaNew, zeroStep, errorCode);
  // The zero-step flag exists only once the search has returned. The new multipliers are not
  // copied.
  innerspy::Call call(innerspy::Kind::Search);
  call.result = *zeroStep;
  call.nfree = *nfree;
  innerspy::calls().push_back(call);
  return answer;
}

void __wrap_eaoplpc(const int* N,
                    const int* M,
                    const int* P,
                    const int* boundFlags,
                    const double* bounds,
                    const double* objCoef,
                    const int* reserved,
                    const double* G,
                    const double* c,
                    const int* T,
                    const double* r,
                    const double* Y,
                    const int* nfree,
                    const int* freeList,
                    const double* A,
                    const double* B,
                    const int* interior,
                    const int* nprim,
                    const int* Q,
                    int* dirMode,
                    double* D,
                    double* L) {
  __real_eaoplpc(N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r, Y, nfree, freeList, A,
                 B, interior, nprim, Q, dirMode, D, L);
  innerspy::Call call(innerspy::Kind::Pc);
  call.mode = *dirMode;
  call.nprim = *nprim;
  call.nfree = *nfree;
  call.Q = *Q;
  // Only mode 1 fills diag; in any other mode it stays empty.
  if (*dirMode == 1) {
    // The free list holds 1-based indices into the full-length D. With freeList = {2, 5} the
    // record gets D[1] and D[4], so diag[q] belongs to freeList[q].
    for (int q = 0; q < *nfree; ++q) call.diag.push_back(D[freeList[q] - 1]);
  }
  innerspy::calls().push_back(call);
}

void __wrap_eaoplrs(int* budget,
                    int* count,
                    int* restartCount,
                    const int* dirMode,
                    const int* M,
                    const int* nfree,
                    const int* freeList,
                    const double* D,
                    const double* L,
                    const double* g,
                    double* d,
                    double* z) {
  __real_eaoplrs(budget, count, restartCount, dirMode, M, nfree, freeList, D, L, g, d, z);
  innerspy::Call call(innerspy::Kind::Rs);
  call.mode = *dirMode;
  call.nfree = *nfree;
  // Budget and count are in/out arguments, so reading them here gives the values after the update.
  call.budget = *budget;
  call.count = *count;
  for (int q = 0; q < *nfree; ++q) {
    // The same 1-based gathering as for the diagonal in Pc: entries of d outside the free list are
    // not recorded.
    call.dir.push_back(d[freeList[q] - 1]);
    call.grad.push_back(g[freeList[q] - 1]);
  }
  innerspy::calls().push_back(call);
}

int __wrap_eaoplcj(int* count,
                   const int* dirMode,
                   const int* M,
                   const int* nfree,
                   const int* freeList,
                   const double* D,
                   const double* L,
                   const double* gOld,
                   const double* dOld,
                   const double* zOld,
                   const double* g,
                   double* d,
                   double* z) {
  const int answer =
      __real_eaoplcj(count, dirMode, M, nfree, freeList, D, L, gOld, dOld, zOld, g, d, z);
  // Only the answer and the updated count are kept; the new direction is not recorded.
  innerspy::Call call(innerspy::Kind::Cj);
  call.result = answer;
  call.count = *count;
  innerspy::calls().push_back(call);
  return answer;
}

int __wrap_eaopldr(ZorOzoMemoryManager* handle,
                   const int* range,
                   const int* N,
                   const int* M,
                   const int* P,
                   const int* boundFlags,
                   const double* bounds,
                   const double* objCoef,
                   const int* reserved,
                   const double* G,
                   const double* c,
                   const int* T,
                   const double* r,
                   const double* lambda,
                   const int* nfree,
                   const int* freeList,
                   double* A,
                   double* B,
                   int* interior,
                   double* g,
                   int* errorCode) {
  // Appended before the real call, so this record precedes those of any wrapped routine called
  // during the evaluation. It therefore holds inputs only: neither the gradient nor the answer
  // appears in it.
  innerspy::Call call(innerspy::Kind::Dr);
  call.mode = *range;
  call.nfree = *nfree;
  innerspy::calls().push_back(call);
  return __real_eaopldr(handle, range, N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r,
                        lambda, nfree, freeList, A, B, interior, g, errorCode);
}
}  // extern "C"

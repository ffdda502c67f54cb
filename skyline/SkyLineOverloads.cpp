// The solves of ZorOzoSkyLine for callers' own pointer types: each hands its vectors to Solve or
// MultiSolve in the form they take (an lvalue pointer, an array of char pointers).
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace {

constexpr int kOnStack = 16;  // right-hand sides whose pointers need no heap

}  // namespace

int ZorOzoSkyLine::Solve(int n, double* const& x) {
  double* vector = x;
  return Solve(n, vector);
}

int ZorOzoSkyLine::MultiSolve(int n, int nrhs, double* const* rhs) {
  if (rhs == nullptr || nrhs <= 0) {
    char** none = nullptr;
    return MultiSolve(n, nrhs, none);
  }
  char* onStack[kOnStack];
  std::unique_ptr<char*[]> onHeap;
  char** list = onStack;
  if (nrhs > kOnStack) {
    onHeap.reset(new (std::nothrow) char*[static_cast<std::size_t>(nrhs)]);
    if (onHeap == nullptr) return kZorOzoSkyLineOutOfMemory;
    list = onHeap.get();
  }
  for (int k = 0; k < nrhs; ++k) list[k] = reinterpret_cast<char*>(rhs[k]);
  return MultiSolve(n, nrhs, list);
}

int ZorOzoSkyLine::MultiSolve(int n, int nrhs, double* block) {
  if (block == nullptr || nrhs <= 0 || static_cast<std::int64_t>(nrhs) * n > INT_MAX || n < 0) {
    char** none = nullptr;
    return MultiSolve(n, nrhs, none);
  }
  char* onStack[kOnStack];
  std::unique_ptr<char*[]> onHeap;
  char** list = onStack;
  if (nrhs > kOnStack) {
    onHeap.reset(new (std::nothrow) char*[static_cast<std::size_t>(nrhs)]);
    if (onHeap == nullptr) return kZorOzoSkyLineOutOfMemory;
    list = onHeap.get();
  }
  for (int k = 0; k < nrhs; ++k) {
    list[k] = reinterpret_cast<char*>(block + static_cast<std::ptrdiff_t>(k) * n);
  }
  return MultiSolve(n, nrhs, list);
}

// What the distributed benchmarks share: values drawn from a key alone, so that every process
// count builds the same design, and the split of N parameters into whole chunks per process.
#pragma once

#include <algorithm>
#include <cstdint>

#include "optcore/dual/ChunkSums.h"

namespace bench_mpi {

// A value in [lo, hi) from the key alone (splitmix64).
inline double uniform(std::uint64_t key, double lo, double hi) {
  std::uint64_t z = key + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return lo + (hi - lo) * static_cast<double>(z >> 11) * 0x1.0p-53;
}

// This process's parameters [first, first + count) of N: whole chunks, spread evenly in rank
// order.
struct ChunkShare {
  long long first = 0;
  int count = 0;
};

inline ChunkShare chunkShare(long long N, int rank, int size) {
  using zorozo::core::dual::kChunk;
  const long long chunks = (N + kChunk - 1) / kChunk;
  ChunkShare share;
  share.first = chunks * rank / size * kChunk;
  share.count = static_cast<int>(std::min(chunks * (rank + 1) / size * kChunk, N) - share.first);
  return share;
}

}  // namespace bench_mpi

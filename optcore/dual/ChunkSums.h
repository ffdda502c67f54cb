// Sums over the variables in fixed chunks, the reproducible mode of the dual evaluations
// (zorozo::core::chunkedSums): every sum over the variables is formed per chunk of kChunk
// variables, each chunk in increasing j (the first chunk starting from the sum's base value,
// the others from 0), and the chunk sums are combined by a pairwise tree over the chunk index
// alone. The result depends on the chunks, never on who formed them: any thread count gives the
// same bits, and whoever owns an aligned range of 2^l chunks can combine it first into the one
// node of the tree that covers it (a width of values per trial, however many variables).
#pragma once

namespace zorozo::core::dual {

inline constexpr int kChunk = 4096;

// Chunks of K variables.
inline int chunksOf(int K) {
  return (K + kChunk - 1) / kChunk;
}

// Combines `chunks` rows of `width` sums, sums[c·width + q] for chunk c, in place: at each level
// the node of chunks [c, c + 2·step) takes the sum of its two halves (a half past the last chunk
// is absent), for step = 1, 2, 4, ...; the totals end in sums[0 .. width).
inline void combineChunks(double* sums, int chunks, int width) {
  for (int step = 1; step < chunks; step *= 2) {
    for (int c = 0; c + step < chunks; c += 2 * step) {
      double* into = sums + static_cast<long>(c) * width;
      const double* half = sums + static_cast<long>(c + step) * width;
      for (int q = 0; q < width; ++q) into[q] += half[q];
    }
  }
}

}  // namespace zorozo::core::dual

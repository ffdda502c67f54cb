// eagarsk: second half of a skyline solve with the factor A = U^T D U: back substitution
// U x = z in place on count right-hand sides, column by column from the last: every column j
// subtracts u(r, j) x_j from the rows above its diagonal. The sides are taken in a first group of
// (count mod 4), then four at a time, so that each column of U is read once per group.
//
// in:      n, profileLength (not read), skylinePointers (n + 1), factor (u(r, j) above the
//          diagonals), count
// in/out:  rhs (n x count, leading dimension n)
#include <cstddef>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "skyline/SkylineKernels.h"

using zorozo::skyline::ConstProfile;

extern "C" void eagarsk(const int* n,
                        const int* /*profileLength*/,
                        const int* skylinePointers,
                        const double* factor,
                        const int* count,
                        double* rhs) {
  const int order = *n;
  const int sides = *count;
  if (sides <= 0 || order <= 0) return;
  const std::ptrdiff_t ld = order;
  const ConstProfile sky{skylinePointers, factor};

  zorozo::skyline::forEachRhsGroup(sides, [&]<int K>(int first) {
    for (int j = order; j >= 1; --j) {
      const int m = sky.height(j) - 1;
      if (m == 0) continue;
      const int top = j - m;
      double* b[K];
      double xj[K];
      for (int k = 0; k < K; ++k) {
        b[k] = rhs + (first + k) * ld + (top - 1);
        xj[k] = b[k][m];
      }
      // x(r, k) -= u(r, j) x(j, k) for r = top_j .. j - 1
      zorozo::skyline::axpyReversed<K>(sky.column(j) + 1, b, xj, m);
    }
  });
}

// eagadsk: first half of a skyline solve with the factor A = U^T D U: forward reduction
// U^T y = b, then diagonal scaling z = D^-1 y, in place on count right-hand sides. The sides are
// taken in a first group of (count mod 4), then four at a time, so that each column of U is read
// once per group; the forward reductions of every side are finished before the scalings.
//
// in:      n, profileLength (not read), skylinePointers (n + 1), factor (u(r, j) above the
//          diagonals), inversePivots (n: 1/d_j), count
// in/out:  rhs (n x count, leading dimension n)
#include <cstddef>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "skyline/SkylineKernels.h"

using zorozo::skyline::ConstProfile;

extern "C" void eagadsk(const int* n,
                        const int* /*profileLength*/,
                        const int* skylinePointers,
                        const double* factor,
                        const double* inversePivots,
                        const int* count,
                        double* rhs) {
  const int order = *n;
  const int sides = *count;
  if (sides <= 0 || order <= 0) return;
  const std::ptrdiff_t ld = order;
  const ConstProfile sky{skylinePointers, factor};

  // Forward reduction: b(j, k) -= sum over r = top_j .. j - 1 of u(r, j) b(r, k).
  zorozo::skyline::forEachRhsGroup(sides, [&]<int K>(int first) {
    for (int j = 1; j <= order; ++j) {
      const int m = sky.height(j) - 1;
      if (m > 0) zorozo::skyline::forwardRow<K>(sky.column(j) + 1, j, m, rhs, ld, first);
    }
  });
  // Diagonal scaling: z(i, k) = y(i, k) / d_i.
  for (int k = 0; k < sides; ++k) zorozo::skyline::scaleForward(rhs + k * ld, inversePivots, order);
}

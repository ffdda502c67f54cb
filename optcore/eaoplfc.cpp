// Approximation check at a primal point: the value of the objective approximation, and whether
// some approximate row is violated. Only variables 1..N enter, so the rows are the unrelaxed
// ones whatever the relaxation state.
//
// in:      N, M, objCoef (N pairs), f0, G, T (N+1 by M), c (M), Y (N pairs: x_j, 1/x_j)
// out:     approxObjective = f0 + sum a_j x_j + b_j / x_j
//          violation = 1 at the first row with c_i + sum G(j,i) Y(T(j,i), j) > 0, else 0
// (reserved is not read)
#include <algorithm>
#include <cstddef>
#include <vector>

#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"

extern "C" ZOROZO_API void eaoplfc(const int* N,
                                   const int* M,
                                   const double* objCoef,
                                   const double* f0,
                                   const int* reserved,
                                   const double* G,
                                   const double* c,
                                   const int* T,
                                   const double* Y,
                                   double* approxObjective,
                                   int* violation) {
  using namespace zorozo::core;
  const int n = *N;
  const auto coef = pairs(objCoef);
  const auto g = matrix(G, n + 1);
  const auto kind = matrix(T, n + 1);
  const auto constant = vec(c);
  const auto y = pairs(Y);

  // The objective and every row, each summed in variable order (across the processes of a split
  // design, sumInOrder). Term kind 1 takes x_j, any other kind 1/x_j (as in the primal solve).
  const int m = *M;
  std::vector<double> sums(static_cast<std::size_t>(std::max(m, 0)) + 1);
  sums[0] = *f0;
  for (int i = 1; i <= m; ++i) sums[static_cast<std::size_t>(i)] = constant(i);
  sumInOrder(sums.data(), m + 1, [&](double* values) {
    double value = values[0];
    for (int j = 1; j <= n; ++j) value += coef.first(j) * y.first(j) + coef.second(j) * y.second(j);
    values[0] = value;
    for (int i = 1; i <= m; ++i) {
      double h = values[i];
      for (int j = 1; j <= n; ++j) h += g(j, i) * (kind(j, i) == 1 ? y.first(j) : y.second(j));
      values[i] = h;
    }
  });
  *approxObjective = sums[0];

  for (int i = 1; i <= m; ++i) {
    const double h = sums[static_cast<std::size_t>(i)];
    if (h > 0.0) {
      *violation = 1;
      return;
    }
  }
  *violation = 0;
}

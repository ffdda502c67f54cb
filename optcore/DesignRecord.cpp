// The design-phase record of the outer step and its optimality residuals.
//
// The residuals are those of the Karush-Kuhn-Tucker conditions of the approximate problem solved
// by the design phase (P = 0), at its primal point x and multipliers lambda, in the scaled units
// of the core (variables 1 at the start, objective and rows divided by their magnitudes):
//   stationarity     max over j of the derivative d_j = A_j - B_j/x_j^2 of the Lagrangian,
//                    projected on the bounds: 0 when x_j sits on an applying lower bound with
//                    d_j >= 0 or on an applying upper bound with d_j <= 0, |d_j| otherwise;
//   feasibility      max(0, max over i of the approximate row value h_i(x));
//   complementarity  max over i of lambda_i * |h_i(x)|.
// The derivatives d_j themselves go to the record's `derivatives` when the caller lends room.
// lambda >= 0 holds by construction of the inner minimiser and is not measured.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"

namespace zorozo::core {

DesignRecord eaopdsg;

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
                           DesignRecord& record) {
  const auto flags = pairs(boundFlags);
  const auto box = pairs(bounds);
  const auto sumA = vec(A);
  const auto sumB = vec(B);
  const auto point = pairs(Y);
  const auto coef = matrix(G, N + 1);
  const auto kind = matrix(T, N + 1);
  const auto constant = vec(c);
  const auto lam = vec(lambda);

  double stationarity = 0.0;
  for (int j = 1; j <= N; ++j) {
    const double x = point.first(j);
    const double inverse = point.second(j);
    const double d = sumA(j) - sumB(j) * inverse * inverse;
    if (record.derivatives != nullptr && j <= record.variables) record.derivatives[j - 1] = d;
    const bool heldBelow = flags.first(j) == 1 && x == box.first(j) && d >= 0.0;
    const bool heldAbove = flags.second(j) == 1 && x == box.second(j) && d <= 0.0;
    if (!heldBelow && !heldAbove) stationarity = std::max(stationarity, std::fabs(d));
  }

  // Across the processes of a split design: the largest over every slice, and each row summed
  // in variable order.
  if (eaopcol != nullptr) eaopcol->maxima(&stationarity, 1);
  std::vector<double> rows(static_cast<std::size_t>(std::max(M, 0)));
  for (int i = 1; i <= M; ++i) rows[static_cast<std::size_t>(i - 1)] = constant(i);
  sumInOrder(rows.data(), M, [&](double* values) {
    for (int i = 1; i <= M; ++i) {
      double h = values[i - 1];
      for (int j = 1; j <= N; ++j) h += coef(j, i) * point(kind(j, i) == 1 ? 1 : 2, j);
      values[i - 1] = h;
    }
  });

  double feasibility = 0.0;
  double complementarity = 0.0;
  for (int i = 1; i <= M; ++i) {
    const double h = rows[static_cast<std::size_t>(i - 1)];
    feasibility = std::max(feasibility, h);
    complementarity = std::max(complementarity, lam(i) * std::fabs(h));
  }

  record.stationarity = stationarity;
  record.feasibility = feasibility;
  record.complementarity = complementarity;
}

}  // namespace zorozo::core

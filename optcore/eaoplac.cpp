// Separable convex approximation at x0 of the objective, the relaxation objective and every
// optimiser row. A function with value F0 and derivatives D_j becomes
//   F0 - sum x0_j |D_j| + sum (a_j x_j + b_j / x_j),
// with the term linear in x_j when D_j >= 0 (a_j = D_j) and in 1/x_j when D_j < 0
// (b_j = -x0_j^2 D_j), so that it is convex for x > 0 and exact in value and gradient at x0.
// The last mLinear rows are linear and are copied as they are.
//
// in:      N, x0 (N), bounds (N pairs), f, objGradient (N), M, mLinear, g (M), D (N by M)
// out:     objCoef (pairs 1..N), f0, reservedDesign (1..N: objective term kinds),
//          relaxCoef (pairs 1..N), relaxConst, reservedRelax (1..N),
//          G, T (rows 1..N of N+1 by M), c (M)
// Pair N+1 and row N+1 belong to the relaxation variable and are left alone.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "optcore/Collective.h"
#include "optcore/CoreRecords.h"

namespace {

// Weight of the regularising terms: 1e-10 held in single precision.
constexpr double kRegularisation = 1.000000013351432e-10;
// Constants of the linear rows below this magnitude are rounding residue and are cleared.
constexpr double kLinearResidue = 1e-12;

}  // namespace

extern "C" ZOROZO_API void eaoplac(const int* N,
                                   const double* x0,
                                   const double* bounds,
                                   const double* f,
                                   const double* objGradient,
                                   const int* M,
                                   const int* mLinear,
                                   const double* g,
                                   const double* D,
                                   double* objCoef,
                                   double* f0,
                                   int* reservedDesign,
                                   double* relaxCoef,
                                   double* relaxConst,
                                   int* reservedRelax,
                                   double* G,
                                   double* c,
                                   int* T) {
  using namespace zorozo::core;
  const int n = *N;
  const int m = *M;
  // Rows 1..mGeneral are convexified, the rest are linear.
  const int mLin = *mLinear < 0 ? 0 : (*mLinear > m ? m : *mLinear);
  const int mGeneral = m - mLin;
  const auto x = vec(x0);
  const auto bnd = pairs(bounds);
  const auto grad = vec(objGradient);
  const auto gValue = vec(g);
  const auto deriv = matrix(D, n);
  const auto coef = pairs(objCoef);
  const auto kindDesign = vec(reservedDesign);
  const auto relax = pairs(relaxCoef);
  const auto kindRelax = vec(reservedRelax);
  const auto gOut = matrix(G, n + 1);
  const auto constant = vec(c);
  const auto kind = matrix(T, n + 1);

  // The constants of the objective and of every row are sums over the variables in their order:
  // across the processes of a split design each adds its slice's terms in turn (sumInOrder).
  std::vector<double> constants(static_cast<std::size_t>(std::max(m, 0)) + 1);
  constants[0] = *f;
  for (int i = 1; i <= m; ++i) constants[static_cast<std::size_t>(i)] = gValue(i);
  sumInOrder(constants.data(), m + 1, [&](double* sums) {
    // Objective.
    double constObj = sums[0];
    for (int j = 1; j <= n; ++j) {
      const double d = grad(j);
      if (d >= 0.0) {
        coef.first(j) = d;
        coef.second(j) = 0.0;
        kindDesign(j) = 1;
      } else {
        coef.first(j) = 0.0;
        coef.second(j) = -x(j) * x(j) * d;
        kindDesign(j) = 2;
      }
      constObj -= x(j) * std::fabs(d);
    }
    sums[0] = constObj;

    // General rows.
    for (int i = 1; i <= mGeneral; ++i) {
      double ci = sums[i];
      for (int j = 1; j <= n; ++j) {
        const double d = deriv(j, i);
        if (d >= 0.0) {
          gOut(j, i) = d;
          kind(j, i) = 1;
        } else {
          gOut(j, i) = -x(j) * x(j) * d;
          kind(j, i) = 2;
        }
        ci -= x(j) * std::fabs(d);
      }
      sums[i] = ci;
    }

    // Linear rows.
    for (int i = mGeneral + 1; i <= m; ++i) {
      double ci = sums[i];
      for (int j = 1; j <= n; ++j) {
        gOut(j, i) = deriv(j, i);
        kind(j, i) = 1;
        ci -= deriv(j, i) * x(j);
      }
      sums[i] = ci;
    }
  });
  *f0 = constants[0];

  // Relaxation objective: only the regularising terms below.
  *relaxConst = 0.0;
  for (int j = 1; j <= n; ++j) kindRelax(j) = 1;

  // Regularisation: a variable absent from the objective gets phi/u_j x_j + phi l_j / x_j, whose
  // minimiser is sqrt(l_j u_j); the relaxation objective gets the same with weight epsilon.
  const double phi = *f * kRegularisation;
  for (int j = 1; j <= n; ++j) {
    const double l = bnd.first(j);
    const double u = bnd.second(j);
    if (coef.first(j) == 0.0 && coef.second(j) == 0.0) {
      coef.first(j) = phi / u;
      coef.second(j) = phi * l;
    }
    relax.first(j) = kRegularisation / u;
    relax.second(j) = kRegularisation * l;
  }

  for (int i = 1; i <= mGeneral; ++i) constant(i) = constants[static_cast<std::size_t>(i)];
  for (int i = mGeneral + 1; i <= m; ++i) {
    const double ci = constants[static_cast<std::size_t>(i)];
    constant(i) = (std::fabs(ci) < kLinearResidue) ? 0.0 : ci;
  }
}

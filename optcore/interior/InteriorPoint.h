// The interior-point solver of one phase of the outer step: the opt-in alternative to the dual
// ascent eaoplgc, on the same approximation block, the same move limits and the same relaxation
// variable. It hands back multipliers of the rows, from which the outer step's final primal solve
// makes the point of the phase exactly as it does after the ascent.
#pragma once

#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace zorozo::core {

// Which method solves the subproblem of each phase. Set by the caller of the outer step for the
// length of its call (the facade from ZorOzoOptimize::SetSubproblemSolver) and read by eaopldu;
// process-wide like the trace level, DualAscent at load.
enum class PhaseSolver : int { DualAscent = 0, InteriorPoint = 1 };
extern PhaseSolver eaopsub;

// Relative residual below which the solver stops: near the rounding floor of the measures, well
// below any precision a caller asks for, so that its design is the optimum to the digits the
// approximation carries.
inline constexpr double kInteriorStopResidual = 1e-13;
// Newton steps at most in one phase (besides the iteration limit of the phase).
inline constexpr int kInteriorMaxSteps = 200;

// Primal-dual interior-point solve of the approximate problem of one phase
//   minimise f0 + sum_j (a_j x_j + b_j / x_j)
//   subject to c_i - P r_i + sum_j G(j,i) Y(T(j,i), j) <= 0  (i = 1..M),  l_j <= x_j <= u_j,
// on its multipliers lambda and row slacks s, x being the primal solve's point x(lambda) (the
// minimiser of the Lagrangian within the bounds, eaoplxx). Newton steps on the perturbed
// conditions h(x(lambda)) + s = 0, lambda_i s_i = tau, Mehrotra predictor-corrector, each on the
// dense M x M matrix J_F D_F^-1 J_F^T + diag(s / lambda) (J_F, D_F: row gradients and the
// Lagrangian's second derivatives over the variables strictly inside their bounds) formed by
// dsyrk and factorised by dpotrf, or on its equivalent of the order of the interior variables
// when they are fewer than the rows; the step keeps multipliers and slacks positive and is halved
// until the dual barrier function decreases. The relaxation phase (P = 1) ends as soon as its
// point meets the relaxed rows (to eps relative to the size of their terms) with the relaxation
// variable at 1 or below.
//
// in:      handle, approximation block (N, M, P, boundFlags, bounds, objCoef, G, c, T, r),
//          iterLimit (Newton steps at most, also held to kInteriorMaxSteps), eps
// out:     lambda (M, each > 0, or all 0 when zero multipliers solve the phase), iterations
//          (Newton steps; 0 when zero multipliers solve the phase), ratio (the relative residual
//          at the end: the larger of the worst row's |h_i + s_i| over the sum of the absolute
//          values of its terms and the mean complementarity lambda_i s_i over its start value;
//          eps when zero multipliers solve the phase, 1e15 when no step was allowed),
//          converged (ratio <= eps), errorCode
// returns  0, or 1 with errorCode 2 (work array) or 1 (a primal solve failed: a variable whose
//          minimiser lies on a side without a bound, as in the ascent)
// Work: 5K + 12M reals, K·M for the scaled gradients and M·M for the matrix, K ints, under one
// mark, released on success.
int interiorPointPhase(ZorOzoMemoryManager* handle,
                       int N,
                       int M,
                       int P,
                       const int* boundFlags,
                       const double* bounds,
                       const double* objCoef,
                       const double* G,
                       const double* c,
                       const int* T,
                       const double* r,
                       int iterLimit,
                       double eps,
                       double* lambda,
                       int* iterations,
                       double* ratio,
                       bool* converged,
                       int* errorCode);

}  // namespace zorozo::core

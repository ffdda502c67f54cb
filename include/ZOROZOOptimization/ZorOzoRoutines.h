// Exported numerical routines of ZOROZOOptimization.
//
// Conventions (all routines):
//  - extern "C"; every argument is passed by address, except the memory-manager handle and the
//    work anchor, which are addresses in their own right, and a text length, passed by value
//    after its text.
//  - Arrays are described from 1 (x(1) is x[0]); matrices are stored column by column; a size
//    in brackets is the number of elements the caller provides. Integers are 32-bit, reals
//    64-bit IEEE.
//  - in: read only; out: written; in/out: read and written; work: scratch of the caller whose
//    contents on return are described.
//  - A routine that can fail returns 0 on success and 1 on failure, and leaves the cause in its
//    trailing status or error-code argument (named in ZorOzoCodes.h):
//      1 kZorOzoCoreNumerical   a variable needs a bound that does not apply (" >>> INFINITE
//                               VALUE <<<" on the listing) or the search direction is not an
//                               ascent direction (">>> INVALID LINE SEARCH <<<")
//      2 kZorOzoCoreWorkArray   the memory manager refused a work array
//      3 kZorOzoCoreRelaxation  the approximate rows cannot be met within the bounds
//    A failure is passed up at once: the failing routine does no further work and does not
//    release its work arrays (they go when an outer routine releases to an earlier mark, or
//    with the manager). Outputs written before the failure keep their values.
//  - The routines of the optimiser print their trace lines only when the core's trace level is
//    above 0, which the method switch eaopsh sets to 0 at every call; failure messages are
//    printed whatever the level. One global iteration at a time per process.
//
// The approximation block. The routines of the outer step and of the inner minimiser pass one
// separable convex approximation between them as this run of twelve arguments, in this order:
//   N          in  int                  number of design variables
//   M          in  int                  number of optimiser rows (= multipliers)
//   P          in  int                  relaxation flag, 0 or 1; K = N + P primal variables
//                                       (variable N+1 is the relaxation variable when P = 1)
//   boundFlags in  int[2K]              (lower, upper) flag per variable: 1 the bound applies,
//                                       0 none on that side
//   bounds     in  real[2K]             (l_j, u_j) per variable
//   objCoef    in  real[2K]             (a_j, b_j): the objective term a_j x_j + b_j / x_j
//   f0         in  real                 objective constant
//   reserved   in  int[N+1]             carried through unchanged, not read
//   G          in  real[(N+1) M]        G(j,i), coefficient of variable j in row i,
//                                       leading dimension N+1
//   c          in  real[M]              constant of row i
//   T          in  int[(N+1) M]         term kind: 1 the term G(j,i) x_j, 2 the term G(j,i)/x_j
//   r          in  real[M]              relaxation coefficients: row i holds -P r_i
// The approximate problem: minimise f0 + sum_j (a_j x_j + b_j / x_j) subject to, for every row,
// c_i - P r_i + sum_j G(j,i) Y(T(j,i), j) <= 0, and to the bounds that apply. The "short block"
// is the same run without f0. Beside it travel: the primal point Y[2K], pairs (x_j, 1/x_j); the
// linear and reciprocal sums A[K], B[K] of the Lagrangian (A_j x_j + B_j / x_j per variable);
// the interior list (variables strictly inside the bounds that apply, increasing) with its
// length nprim; the multipliers lambda[M] >= 0; the free list (rows whose multiplier may move)
// with its length nfree, where nfree = -1 means every row whose multiplier is not 0.0.
#pragma once
#include <cstdint>

#include "ZOROZOOptimization/ZorOzoExport.h"

class ZorOzoMemoryManager;

extern "C" {

// ---- Facade: optimiser rows of a set of constraints ------------------------------------------
// eaoplim: counts the optimiser rows of m constraints.
//   m      in      int       number of constraints; m < 1 leaves r unchanged
//   kinds  in      int[m]    constraint kinds (1 lower limit, 2 upper limit, 3 both, other ignored)
//   r      in/out  int       increased by 1 per kind 1 or 2 and by 2 per kind 3; not cleared first
ZOROZO_API void eaoplim(const int* m, const int* kinds, int* r);

// ---- Work-array bridge and solver errors -----------------------------------------------------
// eaopalr: takes an allocation mark (the index the next block of the manager will receive).
//   handle  in   memory manager of the run; null raises the host error "Allocation Software Not
//                Initialized" and gives the mark 0
//   mark    out  int
ZOROZO_API void eaopalr(ZorOzoMemoryManager* handle, int* mark);

// eaopall: obtains one work array of count elements from the manager and reports it by its
// offset from the caller's anchor: the block starts at anchor + (offset - 1) * 8 bytes.
//   handle      in      memory manager of the run
//   anchor      in      address of an array of the caller, aligned to 8 bytes
//   typeCode    in      int: element size 1 (code 1), 2 (2), 4 (3, 4), 8 (5, 6), or -t bytes for a
//                       negative code t; the routines use 3 for ints and 5 for reals
//   count       in      int: number of elements (a negative count is refused as too large)
//   offset      out     int64: the block's offset, in 8-byte units counted from 1
//   allocIndex  out     int: the manager's index of the block
//   status      in/out  int: 2 after a failure, otherwise unchanged
// returns 0; 1 on failure (an invalid type code, a refused or impossible request, or a block
//         that the anchor cannot address), with a host error raised; kZorOzoBadHandle for a null
//         handle
ZOROZO_API int eaopall(ZorOzoMemoryManager* handle,
                       const void* anchor,
                       const int* typeCode,
                       const int* count,
                       std::int64_t* offset,
                       int* allocIndex,
                       int* status);

// eaopalc: releases every work array obtained since the mark was taken.
//   handle  in      memory manager of the run
//   mark    in      int, from eaopalr
//   status  in/out  int: 2 when the manager refuses the release, otherwise unchanged
// returns 0; 1 on a refused release (host error "Allocation Software Error" raised);
//         kZorOzoBadHandle for a null handle
ZOROZO_API int eaopalc(ZorOzoMemoryManager* handle, const int* mark, int* status);

// eaoperr: raises an error code of the numerical core, with its parameters, as a solver error
// of the host named "ZorOzoaniOptiError" with the key "ERR_%4.4d" of the code. The parameters
// become 25 strings: integers in slots 1-10 ("%d"), reals in 11-20 ("%g"), texts in 21-25
// (blanks stripped on both sides); parameters beyond a group's slots are dropped.
//   code         in/out  int: the error code; set to 0 when the error lets the computation go on
//   nInt         in      int: number of integers
//   ints         in      int[nInt]
//   nReal        in      int: number of reals
//   reals        in      real[nReal]
//   textLength   in      int: length of each text
//   nText        in      int: number of texts
//   texts        in      char[nText * textLength]: fixed-length texts one after the other
//   textsLength  -       (by value) not read: the texts are nText * textLength characters
// returns 0 when the host's severity setting is 2 (not fatal: code := 0, go on); 1 otherwise
//         (stop; code kept)
ZOROZO_API int eaoperr(int* code,
                       const int* nInt,
                       const int* ints,
                       const int* nReal,
                       const double* reals,
                       const int* textLength,
                       const int* nText,
                       const char* texts,
                       int textsLength);

// ---- Optimiser entry, method switch and finishing --------------------------------------------
// eaopti1: entry of the optimiser. Turns the caller's problem into the scaled, normalised problem
// of one outer step: positive scaled variables that all start at 1 within move limits, the
// objective divided by its magnitude, and one row h <= 0 per used limit, divided by the
// magnitude of its constraint. Then the linear rows.
//   mode             in   int: 1 one objective (p = 1); 2, 3 the largest of p objective values
//                         through an auxiliary variable n+1 (ld = n+1); any other: "PROCESS
//                         NON-IMPLEMENTED" through ehrprog
//   n                in   int: number of parameters
//   ld               in   int: leading dimension of the row gradients; n in mode 1, n+1 in
//                         modes 2 and 3
//   rowCount         -    not read
//   x                in   real[n]: current parameters (caller's units)
//   lower, upper     in   real[n]: parameter bounds
//   p                in   int: number of objective values
//   m                in   int: number of constraints
//   objValues        in   real[p]
//   objGradients     in   real[n p]: n derivatives per objective value
//   conValues        in   real[m]: constraint values g_j
//   conGradients     in   real[n m]: n derivatives per constraint
//   limitPairs       in   real[2m]: (L_j, U_j) per constraint
//   kinds            in   int[m]: 1 row (L - g)/a; 2 row (g - U)/a; 3 both rows, lower first;
//                         other: no row. a = |g|, or max(|L|, |U|) when g = 0, or 1
//   q                in   int: number of linear rows
//   unused17         -    not read
//   linStarts        in   int[q+1]: the terms of linear row k are linStarts(k)+1..linStarts(k+1)
//   linVariables     in   int[]: variable (1..n) of each term
//   linCoefficients  in   real[]: coefficient of each term
//   linRhs           in   real[q]: right-hand sides
//   objScale         out  real: the objective magnitude a0 (|f|, or 1 when f = 0)
//   y                out  real[n+1]: scaled start point, all 1
//   boundFlags       out  int[2n+2]: (1, 1) per variable
//   bounds           out  real[2n+2]: scaled move limits per variable: the largest of
//                         (lower + s) c, 1 - h and 0.2, and the smallest of (upper + s) c, 1 + h
//                         and 5, with h = c (upper - lower) / 2
//   normObjective    out  real: f / a0 (mode 1), 1 (modes 2, 3)
//   objGradient      out  real[ld]: scaled objective gradient
//   rowValues        out  real[rows]: value of each row
//   rowGradients     out  real[ld * rows]: ld entries per row, row after row
//   scale            out  real[n+1]: c_i = 1/(x_i + s_i); the parameter is y/c - s
//   shift            out  real[n+1]: s_i = 0 for a positive lower bound, else 1 - lower
//   rowFlags         out  int[rows]: 1 per row
//   status           out  int: 1 on failure, untouched on success
// rows = eaoplim's count (+ p in modes 2 and 3) + q.
// returns 0; 1 with status 1 for p != 1 in mode 1 ("INVALID NUMBER OF OBJECTIVE VALUES"), ld !=
//         n+1 in modes 2 and 3 ("INVALID NUMBER OF PARAMETERS"), or an unknown mode when ehrprog
//         answers 1. The scaled variables and the constraint rows are written before the checks.
ZOROZO_API int eaopti1(const int* mode,
                       const int* n,
                       const int* ld,
                       const int* rowCount,
                       const double* x,
                       const double* lower,
                       const double* upper,
                       const int* p,
                       const int* m,
                       const double* objValues,
                       const double* objGradients,
                       const double* conValues,
                       const double* conGradients,
                       const double* limitPairs,
                       const int* kinds,
                       const int* q,
                       const int* unused17,
                       const int* linStarts,
                       const int* linVariables,
                       const double* linCoefficients,
                       const double* linRhs,
                       double* objScale,
                       double* y,
                       int* boundFlags,
                       double* bounds,
                       double* normObjective,
                       double* objGradient,
                       double* rowValues,
                       double* rowGradients,
                       double* scale,
                       double* shift,
                       int* rowFlags,
                       int* status);

// eaopsh: method switch. Sets the core's trace level to 0, computes the new point with the outer
// step eaopl0 (or, when method is 2 from the second global iteration on, with eaopg0, which has
// no content) and negates the design-phase iteration count when its ratio exceeds precision.
//   handle            in      memory manager of the run
//   method            in      int: 2 selects eaopg0 from iteration 2 on; anything else eaopl0
//   iteration         in      int: number of this global iteration, 1 for the first
//   n                 in      int: number of scaled variables
//   y                 in/out  real[n+1]: scaled start point (entry n+1: relaxation variable)
//   boundFlags        in/out  int[2n+2]  (pair n+1 written when relaxation is active)
//   bounds            in/out  real[2n+2] (likewise)
//   f                 in      real: normalised objective
//   objGradient       in      real[n]: scaled objective gradient
//   m                 in      int: number of rows
//   mLinear           in      int: the last mLinear rows are linear (not given to eaopg0)
//   rowValues         in      real[m]
//   rowGradients      in      real[n m]: n per row
//   real1..real3      in      real: given to eaopg0 only
//   rowFlags          in      int[m]: 1 gives a met row a relaxation coefficient
//   iterLimit         in      int: iteration limit of each dual solve
//   precision         in      real: tolerance of the dual solves
//   xNew              out     real[n]: new point (scaled)
//   approxObjective   out     real: the objective approximation at xNew (normalised)
//   designIterations  out     int: iteration count of the design phase; negative when
//                             designRatio > precision; -1 when the design phase did not run
//   designRatio       out     real: stationarity ratio of the design phase (0.0 when it did
//                             not run)
//   relaxIterations   out     int: the relaxation phase's count (-1 without relaxation)
//   relaxRatio        out     real: its ratio (0.0 without relaxation)
//   relaxValue        out     real: x_{n+1} at its end (0.0 without relaxation)
//   status            out     int: 0 on entry; 1, 2 or 3 as the method left it on failure
// returns 0; 1 when the method fails (the sign test is then not made)
ZOROZO_API int eaopsh(ZorOzoMemoryManager* handle,
                      const int* method,
                      const int* iteration,
                      const int* n,
                      double* y,
                      int* boundFlags,
                      double* bounds,
                      const double* f,
                      const double* objGradient,
                      const int* m,
                      const int* mLinear,
                      const double* rowValues,
                      const double* rowGradients,
                      const double* real1,
                      const double* real2,
                      const double* real3,
                      const int* rowFlags,
                      const int* iterLimit,
                      const double* precision,
                      double* xNew,
                      double* approxObjective,
                      int* designIterations,
                      double* designRatio,
                      int* relaxIterations,
                      double* relaxRatio,
                      double* relaxValue,
                      int* status);

// eaopg0: entry of the second method, which has no content: reads and writes nothing, so the new
// point, the approximate objective and the design-phase outputs keep the caller's values.
//   n, y, boundFlags, bounds, f, objGradient, m, rowValues, rowGradients, real1..real3,
//   rowFlags, iterLimit, precision     in: as eaopsh, not read
//   xNew, approxObjective, scratch, designIterations, designRatio, status   out: not written
// returns 0
ZOROZO_API int eaopg0(const int* n,
                      double* y,
                      int* boundFlags,
                      double* bounds,
                      const double* f,
                      const double* objGradient,
                      const int* m,
                      const double* rowValues,
                      const double* rowGradients,
                      const double* real1,
                      const double* real2,
                      const double* real3,
                      const int* rowFlags,
                      const int* iterLimit,
                      const double* precision,
                      double* xNew,
                      double* approxObjective,
                      int* scratch,
                      int* designIterations,
                      double* designRatio,
                      int* status);

// eaopti2: takes the results of one optimiser step back to the caller's units.
//   n                in      int
//   y                in/out  real[n]: scaled start point; becomes y_i / c_i - s_i
//   scale            in      real[n]: c from eaopti1
//   shift            in      real[n]: s from eaopti1
//   objScale         in      real: a0 from eaopti1
//   normObjective    in/out  real: multiplied by a0
//   xNew             in/out  real[n]: new point; becomes xNew_i / c_i - s_i
//   approxObjective  in/out  real: multiplied by a0
// Entry n+1 (the auxiliary variable of modes 2 and 3) is not converted. Cannot fail.
ZOROZO_API void eaopti2(const int* n,
                        double* y,
                        const double* scale,
                        const double* shift,
                        const double* objScale,
                        double* normObjective,
                        double* xNew,
                        double* approxObjective);

// ---- Outer iteration -------------------------------------------------------------------------
// eaopl0: one outer step. Builds the separable convex approximation at x0 (eaoplac), solves a
// relaxation phase first when x0 violates a row (eaoplrc, eaopldu), then the design phase
// (eaopldu), and checks the new point against the unrelaxed approximation (eaoplfc).
//   handle            in      memory manager of the run
//   N                 in      int: number of design variables
//   x0                in/out  real[N+1]: current point in scaled variables; entry N+1 receives
//                             the relaxation variable when relaxation is active
//   boundFlags        in/out  int[2N+2]: (lower, upper) flags; pair N+1 likewise
//   bounds            in/out  real[2N+2]: scaled bounds; pair N+1 likewise
//   f                 in      real: objective value at x0 (normalised)
//   objGradient       in      real[N]
//   M                 in      int: number of rows
//   mLinear           in      int: the last mLinear rows are linear
//   g                 in      real[M]: row values at x0 (a row is met when <= 0)
//   rowGradients      in      real[N M]: column i is the gradient of row i
//   rowFlags          in      int[M]: 1 gives a met row a relaxation coefficient
//   iterLimit         in      int: iteration limit of each dual solve
//   eps               in      real: tolerance of the dual solves
//   xNew              out     real[N]: the next point
//   approxObjective   out     real: the objective approximation at xNew
//   outcome           out     int: relaxed: -1 (a row of the approximation still violated) or 1;
//                             not relaxed: -2 (violated), 2 (objective decreased) or 0
//   designIterations  out     int: -1 on entry; the design phase's count (1 when M = 0)
//   designRatio       out     real: 0.0 on entry; the design phase's ratio
//   relaxIterations   out     int: -1 on entry; the relaxation phase's count
//   relaxRatio        out     real: 0.0 on entry; the relaxation phase's ratio
//   relaxValue        out     real: 0.0 on entry; x_{N+1} at the end of the relaxation phase
//   errorCode         out     int: 0; 1, 2 or 3 on failure
// returns 0; 1 with errorCode 1 (numerical), 2 (work array) or 3 (relaxation value above 1 and
//         the host's severity stops: solver error 3 raised through eaoperr). When the host lets
//         a relaxation failure pass, the result is 0 with the relaxation phase's point and the
//         design-phase outputs at their entry values.
ZOROZO_API int eaopl0(ZorOzoMemoryManager* handle,
                      const int* N,
                      double* x0,
                      int* boundFlags,
                      double* bounds,
                      const double* f,
                      const double* objGradient,
                      const int* M,
                      const int* mLinear,
                      const double* g,
                      const double* rowGradients,
                      const int* rowFlags,
                      const int* iterLimit,
                      const double* eps,
                      double* xNew,
                      double* approxObjective,
                      int* outcome,
                      int* designIterations,
                      double* designRatio,
                      int* relaxIterations,
                      double* relaxRatio,
                      double* relaxValue,
                      int* errorCode);

// eaopldu: dual solve of one phase: the inner minimiser eaoplgc from zero multipliers, then the
// primal solve at the multipliers it returns.
//   handle                    in    memory manager of the run
//   N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r
//                             in    the approximation block (top of this file)
//   iterLimit                 in    int: iteration limit of the inner minimiser
//   eps                       in    real: its tolerance
//   A, B                      work  real[K]: left at the final primal solve
//   interior                  work  int[K]: likewise
//   Y                         out   real[2K]: the point of the phase, pairs (x_j, 1/x_j)
//   iterations                out   int: from eaoplgc
//   ratio                     out   real: from eaoplgc
//   errorCode                 out   int: 0; 1 or 2 on failure
// returns 0; 1 with errorCode 1 (numerical) or 2 (work array)
ZOROZO_API int eaopldu(ZorOzoMemoryManager* handle,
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
                       const int* iterLimit,
                       const double* eps,
                       double* A,
                       double* B,
                       int* interior,
                       double* Y,
                       int* iterations,
                       double* ratio,
                       int* errorCode);

// ---- Convex approximation, relaxation, primal solve ------------------------------------------
// eaoplac: the separable convex approximation at x0 of the objective, the relaxation objective
// and every row. A function with value F0 and derivatives D_j becomes
// F0 - sum_j x0_j |D_j| + sum_j (a_j x_j + b_j / x_j), linear in x_j when D_j >= 0 (a_j = D_j)
// and in 1/x_j when D_j < 0 (b_j = -x0_j^2 D_j): convex for x > 0, exact in value and gradient
// at x0. The last mLinear rows are copied as they are. An objective pair left (0, 0) becomes
// (f e / u_j, f e l_j) with e = 1e-10 in single precision.
//   N               in   int
//   x0              in   real[N]: current point
//   bounds          in   real[2N]: (l_j, u_j); u_j must not be 0
//   f               in   real: objective value
//   objGradient     in   real[N]
//   M               in   int
//   mLinear         in   int: number of trailing linear rows
//   g               in   real[M]: row values
//   D               in   real[N M]: D(j,i) derivative of row i in x_j
//   objCoef         out  real[2N+2]: pairs 1..N
//   f0              out  real: objective constant
//   reservedDesign  out  int[N+1]: entries 1..N, the objective's term kinds (1 or 2)
//   relaxCoef       out  real[2N+2]: pairs 1..N of the relaxation objective
//   relaxConst      out  real: 0.0
//   reservedRelax   out  int[N+1]: entries 1..N := 1
//   G, T            out  real, int [(N+1) M]: rows 1..N
//   c               out  real[M]
// Pair N+1 and row N+1 (the relaxation variable) are not touched. Cannot fail.
ZOROZO_API void eaoplac(const int* N,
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
                        int* T);

// eaoplrc: relaxation decision. When some row value is > 0, every row i is weakened to
// h_i(x) <= r_i (1 - 1/x_{N+1}) through the relaxation variable x_{N+1}, which starts at s = 3
// where every relaxed row is met: r_i = 1.5 g_i for a violated row, 0.1 |g_i| for a met row whose
// flag is 1, else 0.
//   N, M           in      int
//   x0             in/out  real[N+1]: entry N+1 := s when P = 1
//   boundFlags     in/out  int[2N+2]: pair N+1 := (1, 1) when P = 1
//   bounds         in/out  real[2N+2]: pair N+1 := (1/1.000001, 1.000001 s) when P = 1
//   f              -       not read
//   g              in      real[M]: row values
//   relaxCoef      in/out  real[2N+2]: pair N+1 := (1, 0) when P = 1
//   reservedRelax  in/out  int[N+1]: entry N+1 := 1 when P = 1
//   G, T           in/out  real, int [(N+1) M]: row N+1 := (r_i, 2) when P = 1
//   c              -       not read
//   rowFlags       in      int[M]
//   r              out     real[M]: the relaxation coefficients (0.0 when P = 0)
//   P              out     int: 1 when some g_i > 0, else 0
// Cannot fail.
ZOROZO_API void eaoplrc(const int* N,
                        const int* M,
                        double* x0,
                        int* boundFlags,
                        double* bounds,
                        const double* f,
                        const double* g,
                        double* relaxCoef,
                        int* reservedRelax,
                        double* G,
                        const double* c,
                        int* T,
                        const int* rowFlags,
                        double* r,
                        int* P);

// eaoplxx: primal solve. For given multipliers, the point that minimises the Lagrangian of the
// approximation within the bounds: per variable A_j x_j + B_j / x_j, minimised in closed form
// (sqrt(B_j/A_j) clamped to the bounds that apply when both are positive, otherwise a bound).
//   N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r
//                 in   the short approximation block (reserved, c and r are not read)
//   lambda        in   real[M]
//   nfree         in   int: -1 every row with lambda_i != 0; otherwise the first nfree rows
//                      of freeList (none when nfree <= 0)
//   freeList      in   int[M]
//   A, B          out  real[K]: the linear and reciprocal sums
//   Y             out  real[2K]: (x_j, 1/x_j)
//   interior      out  int[K]: the first nprim entries
//   nprim         out  int
//   errorCode     out  int: 0, or 1 on failure
// returns 0; 1 with errorCode 1 when a variable needs a bound that does not apply
//         (" >>> INFINITE VALUE <<<" printed); the values chosen before it stay in Y(1, .)
ZOROZO_API int eaoplxx(const int* N,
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
                       double* Y,
                       int* interior,
                       int* nprim,
                       int* errorCode);

// eaoplfc: approximation check at a primal point, over variables 1..N only (the unrelaxed rows).
//   N, M             in   int
//   objCoef          in   real[2N]: (a_j, b_j)
//   f0               in   real
//   reserved         -    not read
//   G, c, T          in   rows of the approximation block
//   Y                in   real[2N]: (x_j, 1/x_j)
//   approxObjective  out  real: f0 + sum_j (a_j x_j + b_j / x_j)
//   violation        out  int: 1 at the first row with c_i + sum_j G(j,i) Y(T(j,i), j) > 0,
//                         else 0
// Cannot fail.
ZOROZO_API void eaoplfc(const int* N,
                        const int* M,
                        const double* objCoef,
                        const double* f0,
                        const int* reserved,
                        const double* G,
                        const double* c,
                        const int* T,
                        const double* Y,
                        double* approxObjective,
                        int* violation);

// ---- Inner minimiser -------------------------------------------------------------------------
// eaoplgc: inner minimiser. Maximises the dual of the approximation over lambda >= 0 from zero
// multipliers by an active-set, preconditioned conjugate-gradient ascent with an accurate line
// search. Converged when eps > max(|Pg|/|Pg0|, |Pg|/|g|) or eps 1e-6 > |Pg|/|Pg0| (Pg the
// projected dual gradient, Pg0 its value at lambda = 0), tested on iterations 1 to 5, every
// 5th and after a zero step.
//   handle       in    memory manager of the run
//   N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r
//                in    the approximation block
//   iterLimit    in    int: the loop runs while the count before its increment is <= iterLimit
//   eps          in    real: tolerance; the line search uses eps / 1000
//   freeList     work  int[M]: the free rows in working-set order (length not returned)
//   A, B         work  real[K]: as left by the last primal solve
//   interior     work  int[K]: likewise
//   lambda       out   real[M]: the multipliers (0 for every row not free)
//   lambdaNew    out   real[M]: trial multipliers, equal to lambda on success
//   iterations   out   int: limit + 1 when the limit stopped it; 0 without iteration
//   ratio        out   real: the last |Pg|/|Pg0|; 1e15 when no full test took place; eps when it
//                      was exactly 0
//   errorCode    out   int: 0; 1 or 2 on failure
// returns 0 (reaching the iteration limit is not a failure); 1 with errorCode 1 (primal solve or
//         line search) or 2 (work array)
ZOROZO_API int eaoplgc(ZorOzoMemoryManager* handle,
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
                       const int* iterLimit,
                       const double* eps,
                       int* freeList,
                       double* A,
                       double* B,
                       int* interior,
                       double* lambda,
                       double* lambdaNew,
                       int* iterations,
                       double* ratio,
                       int* errorCode);

// eaopl1d: line search of the dual along d: moves the free multipliers from lambda to where the
// dual stops increasing, never below zero. The step is capped by the first free multiplier to
// reach 0 (and by 100000); the maximum is bracketed and refined by safeguarded secant steps or
// bisection until the slope has fallen to delta times its start.
//   handle        in    memory manager of the run
//   N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r
//                 in    the approximation block
//   d             in    real[M]: direction (free entries read)
//   delta         in    real: step tolerance
//   nfree         in    int
//   freeList      in    int[nfree]
//   A, B          work  real[K]: the primal solve of the last trial
//   interior      work  int[K]: likewise
//   Y             work  real[2K]: likewise
//   lambda        in    real[M]: start point
//   lambdaNew     out   real[M]: free entries: the point reached
//   zeroStep      out   int: 1 when the step is 0 (d_F = 0 or no progress), else 0
//   errorCode     out   int: 0; 1 or 2 on failure
// returns 0; 1 with errorCode 1 when d is not an ascent direction (">>> INVALID LINE SEARCH <<<")
//         or a dual evaluation fails, 2 when its work array is refused
ZOROZO_API int eaopl1d(ZorOzoMemoryManager* handle,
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
                       int* errorCode);

// eaopl1s: one trial point of the line search: the dual value at point and the slope along u
// (g'u with one free multiplier; the cosine g'u / (|g_F| |u_F|) with two or more, 0 when either
// is zero; 0 with none).
//   N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r
//                 in    the approximation block
//   point         in    real[M]: the trial multipliers
//   nfree         in    int
//   freeList      in    int[nfree]
//   A, B          work  real[K]: left at the trial's primal point
//   interior      work  int[K]: likewise
//   u             in    real[M]: unit direction (free entries)
//   Y             work  real[2K]: the trial's primal point
//   f             out   real: dual value
//   s             out   real: slope
//   errorCode     out   int: 0, or 1
// returns 0; 1 with errorCode 1 when the dual evaluation fails
ZOROZO_API int eaopl1s(const int* N,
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
                       const double* point,
                       const int* nfree,
                       const int* freeList,
                       double* A,
                       double* B,
                       int* interior,
                       const double* u,
                       double* Y,
                       double* f,
                       double* s,
                       int* errorCode);

// eaoplcl: dual value at lambda: the primal minimiser x(lambda), then
// ell = f0 + sum_j (a_j x_j + b_j / x_j) + sum_i lambda_i c~_i over the selected rows.
//   N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r
//                 in    the approximation block
//   lambda        in    real[M]
//   nfree         in    int: -1 every row with lambda_i != 0; > 0 the free list; else none
//   freeList      in    int[nfree]
//   A, B          out   real[K]: the sums at lambda
//   nprim         out   int
//   interior      out   int[K]
//   Y             out   real[2K]: the primal point at lambda
//   ell           out   real: the dual value
//   errorCode     out   int: 0, or 1
// returns 0; 1 with errorCode 1 when the primal solve fails
ZOROZO_API int eaoplcl(const int* N,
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
                       const double* lambda,
                       const int* nfree,
                       const int* freeList,
                       double* A,
                       double* B,
                       int* nprim,
                       int* interior,
                       double* Y,
                       double* ell,
                       int* errorCode);

// eaopldr: dual gradient at lambda: g_i = c~_i(x(lambda)), the approximate row values at the
// primal minimiser, over every row (range 1) or the free rows only (any other range; the other
// entries of g keep their values). The length of the interior list is not handed back.
//   handle        in    memory manager of the run (for the primal point's work array)
//   range         in    int: 1 every row, otherwise the free rows
//   N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r
//                 in    the short approximation block
//   lambda        in    real[M]
//   nfree         in    int
//   freeList      in    int[nfree]
//   A, B          out   real[K]: the sums at lambda
//   interior      out   int[K]: the interior list at lambda
//   g             out   real[M]: the selected entries
//   errorCode     out   int: 0; 1 or 2
// returns 0; 1 with errorCode 1 (primal solve) or 2 (work array)
ZOROZO_API int eaopldr(ZorOzoMemoryManager* handle,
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
                       int* errorCode);

// eaoplcv: stationarity measures at lambda: the dual value (which refreshes the primal point,
// the sums and the interior list), |g| over every row, and the projected-gradient norm |Pg| over
// the feasible directions of lambda >= 0 (every row with g_i > 0, plus free rows with g_i < 0).
//   N, M, P, boundFlags, bounds, objCoef, f0, reserved, G, c, T, r
//                 in    the approximation block
//   nfree         in    int
//   freeList      in    int[nfree]
//   A, B          out   real[K]
//   nprim         out   int
//   interior      out   int[K]
//   lambda        in    real[M]
//   g             in    real[M]: the gradient of every row at lambda
//   Y             out   real[2K]
//   ell           out   real: dual value
//   gNorm         out   real: |g|
//   pgNorm        out   real: |Pg|
//   errorCode     out   int: 0, or 1
// returns 0; 1 with errorCode 1 when the primal solve fails
ZOROZO_API int eaoplcv(const int* N,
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
                       int* errorCode);

// eaoplga: free multiplier set. Mode 0 starts the set with the most violated row; modes 1 and 2
// return to the bound every free multiplier at exactly 0; mode 2 then frees the row of largest
// positive gradient when the free part of the gradient is small against the projected gradient
// (harder for a row each time it is freed again).
//   mode           in      int: 0 start, 1 removal, 2 removal and release, other refresh only
//   eps            -       not read
//   M              in      int
//   lambda         in      real[M]
//   g              in      real[M]
//   nprim          in      int
//   interior       in      int[nprim]
//   prevNprim      in/out  int: the interior list of the previous call
//   prevInterior   in/out  int[N+1]: likewise
//   nfree          in/out  int
//   freeList       in/out  int[M]
//   releaseCounts  in/out  int[M]: times each row was freed; initialised in mode 0
//   result         out     int: 1 the free set or the interior list changed (restart the
//                          directions), 0 unchanged, -1 the gradient is exactly 0 (mode 2)
// Cannot fail.
ZOROZO_API void eaoplga(const int* mode,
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
                        int* result);

// eaoplpc: preconditioner of the dual ascent for the current free set. With every design variable
// interior (nprim = N) and at most Q free rows: the Cholesky factor of the free rows' dual
// Hessian estimate (mode 2); otherwise, or when that factor breaks down, its diagonal (mode 1,
// 1.0 where not positive).
//   N, M, P, boundFlags, bounds, objCoef, reserved, G, c, T, r
//                 in    the short approximation block
//   Y             in    real[2K]: the primal point
//   nfree         in    int
//   freeList      in    int[nfree]
//   A             in    real[K]
//   B             -     not read
//   interior      in    int[nprim]
//   nprim         in    int
//   Q             in    int: largest order of the factor, min(M, 2N)
//   dirMode       out   int: 1 diagonal, 2 Cholesky
//   D             out   real[M]: free rows, mode 1
//   L             out   real[Q Q]: nfree by nfree lower factor, mode 2
// Cannot fail.
ZOROZO_API void eaoplpc(const int* N,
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
                        double* L);

// eaoplcz: solves L L' z = b on the listed entries, L lower triangular of order n, column by
// column with leading dimension n; row and column k belong to entry list(k) of b and z.
//   M     -    not read
//   n     in   int: order
//   list  in   int[n]
//   L     in   real[n n]: lower triangle
//   b     in   real[]: indexed through list
//   z     out  real[]: indexed through list
// Cannot fail.
ZOROZO_API void eaoplcz(
    const int* M, const int* n, const int* list, const double* L, const double* b, double* z);

// eaoplrs: restart of the conjugate directions: the preconditioned gradient becomes the direction
// and a cycle of nfree further directions begins.
//   budget        out     int := nfree
//   count         out     int := 0
//   restartCount  in/out  int: + 1
//   dirMode       in      int: 0 plain gradient, 1 diagonal D, 2 Cholesky factor L
//   M             in      int (passed on)
//   nfree         in      int
//   freeList      in      int[nfree]
//   D             in      real[M]
//   L             in      real[nfree nfree]
//   g             in      real[M]
//   d             out     real[M]: free rows (untouched for another mode)
//   z             out     real[M]: free rows (untouched in mode 0 and for another mode)
// Cannot fail.
ZOROZO_API void eaoplrs(int* budget,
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
                        double* z);

// eaoplcj: next conjugate direction on the free rows: d = beta d_old + z with beta =
// z'g / (-z_old' g_old) (g and g_old in place of z and z_old in mode 0).
//   count     in/out  int: + 1, also when the direction is refused
//   dirMode   in      int: 0 plain gradient, 1 diagonal D, 2 Cholesky factor L
//   M         in      int (passed on)
//   nfree     in      int
//   freeList  in      int[nfree]
//   D         in      real[M]
//   L         in      real[nfree nfree]
//   gOld, dOld, zOld, g
//             in      real[M]: previous gradient, direction, preconditioned gradient; gradient
//   d         out     real[M]: free rows
//   z         out     real[M]: free rows (modes 1 and 2)
// returns 0 when d is accepted; 1 when the caller must restart instead (the denominator too small
//         to divide by, no free row, or d not an ascent direction)
ZOROZO_API int eaoplcj(int* count,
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
                       double* z);

// ---- Skyline solver --------------------------------------------------------------------------
// eafapsk: skyline (profile) storage of a symmetric matrix given as its upper triangle in
// compressed columns (1-based rows, the first entry of each column its smallest row).
//   mode             in      int: 1 pointers and profile length; 2 scatter the values; other:
//                            nothing
//   n                in      int: order
//   nnz              -       not read
//   colptr           in      int[n+1]: compressed-column pointers from 0: the entries of column
//                            j are at 0-based positions colptr[j-1] .. colptr[j]-1; colptr[0]
//                            is not read (column 1 has height 1 whatever is given for it)
//   rows             in      int[nnz]: 1-based row numbers
//   values           in      real[nnz]: mode 2
//   profileLength    out     int: mode 1, p(n+1)
//   skylinePointers  in/out  int[n+1]: out in mode 1 (p(1) = 0, p(j+1) = p(j) + height of
//                            column j), in in mode 2
//   factor           out     real[profile length]: mode 2, entry (r, j) at p(j) + 1 + (j - r);
//                            the caller clears it first; an entry given twice keeps the later one
// Cannot fail.
ZOROZO_API void eafapsk(const int* mode,
                        const int* n,
                        const int* nnz,
                        const int* colptr,
                        const int* rows,
                        const double* values,
                        int* profileLength,
                        int* skylinePointers,
                        double* factor);

// eafask: factorises a matrix in skyline storage in place as A = U' D U (U unit upper, D
// diagonal), in the active-column order, optionally reducing right-hand sides forward.
//   n                in      int: order
//   factor           in/out  real[profile]: the matrix on entry; u(r, j) and 1/d_j on success
//   inversePivots    out     real[n]: 1/d_j
//   profileLength    in      int: tested for >= 0
//   skylinePointers  in      int[n+1]
//   intOptions       in/out  int[25]: in 3 columns already finished (0 for a new factorisation),
//                            4 diagonal-ratio test (1: real 25 := |1/real 2|); out 16 column of
//                            the largest ratio or of the refused pivot, 17 failure kind (1 pivot,
//                            2 ratio), 18 block state, 24 count mod 4, 25 count
//   realOptions      in/out  real[25]: in 1 smallest accepted pivot, 2 reciprocal of the largest
//                            ratio; out 16 largest ratio (or the refused pivot), 25 largest ratio
//   unused8, unused9 -       not read
//   rhs              in/out  real[ldb count]: reduced forward (U' y = b)
//   ldb              in      int: leading dimension of rhs
//   count            in      int: number of right-hand sides (0: none)
//   errorCode        out     int: 0; 1 refused pivot; -1 bad argument (n, profile length or
//                            integer option 3 out of range, or real option 2 = 0 with integer
//                            option 4 = 1)
// returns 0; 1 on failure. Columns before a refused one are finished.
ZOROZO_API int eafask(const int* n,
                      double* factor,
                      double* inversePivots,
                      const int* profileLength,
                      const int* skylinePointers,
                      int* intOptions,
                      double* realOptions,
                      const double* unused8,
                      const int* unused9,
                      double* rhs,
                      const int* ldb,
                      const int* count,
                      int* errorCode);

// eafaskd: finishes column j of the skyline factorisation: the reduced entries become entries of
// U, the pivot d_j is formed and tested, and row j of the forward reduction of the right-hand
// sides is done.
//   j                in      int: column
//   skylinePointers  in      int[n+1]
//   factor           in/out  real[]: column j: u(r, j) above the diagonal, 1/d_j on it
//   inversePivots    in/out  real[n]: entry j := 1/d_j
//   intOptions       in/out  int[25]: in 4, 25 (the count); out 16, 17 as eafask
//   realOptions      in/out  real[25]: in 1, 25; in/out 16 as eafask
//   rhs              in/out  real[ldb count]: row j of every side
//   ldb              in      int
// returns 0 when the column is finished; 1 when the pivot is below real option 1 (integer
//         option 17 := 1) or the diagonal ratio exceeds real option 25 (17 := 2)
ZOROZO_API int eafaskd(const int* j,
                       const int* skylinePointers,
                       double* factor,
                       double* inversePivots,
                       int* intOptions,
                       double* realOptions,
                       double* rhs,
                       const int* ldb);

// eagadsk: first half of a skyline solve with A = U' D U: forward reduction U' y = b, then
// z = D^-1 y, in place on count right-hand sides.
//   n                in      int
//   profileLength    -       not read
//   skylinePointers  in      int[n+1]
//   factor           in      real[]: u(r, j) above the diagonals
//   inversePivots    in      real[n]: 1/d_j
//   count            in      int
//   rhs              in/out  real[n count], leading dimension n
// Cannot fail.
ZOROZO_API void eagadsk(const int* n,
                        const int* profileLength,
                        const int* skylinePointers,
                        const double* factor,
                        const double* inversePivots,
                        const int* count,
                        double* rhs);

// eagarsk: second half of a skyline solve: back substitution U x = z in place on count
// right-hand sides.
//   n                in      int
//   profileLength    -       not read
//   skylinePointers  in      int[n+1]
//   factor           in      real[]: u(r, j) above the diagonals
//   count            in      int
//   rhs              in/out  real[n count], leading dimension n
// Cannot fail.
ZOROZO_API void eagarsk(const int* n,
                        const int* profileLength,
                        const int* skylinePointers,
                        const double* factor,
                        const int* count,
                        double* rhs);

// ---- Reference-data checks -------------------------------------------------------------------
// tevpath: the reference directory of the non-regression checks (one process-wide record of 255
// characters, empty at load).
//   mode        in      int: 1 store the caller's text (up to its first blank or zero byte,
//                       filled out with blanks); anything else hand the record back
//   text        in/out  char[255]: read when storing, overwritten when handing back
//   length      out     int: the significant length stored or held
//   textLength  -       (by value) not consulted: the text is always 255 characters
ZOROZO_API void tevpath(const int* mode, char* text, int* length, int textLength);

// tevrdr: reads the first record of a reference record file: the stored directory followed by
// the record name without trailing blanks. A record is framed by its payload length (4 bytes,
// little-endian, signed) before and after the payload.
//   name        in   char[6]: record name
//   buffer      out  count 4-byte items of the payload, in file order
//   count       in   int: items wanted (none when negative)
//   status      out  int: 0 read; 1 blank name; -9999 the file cannot be opened or read as a
//                    record file (not a regular file, empty, a length that does not frame the
//                    payload, a payload shorter than count items, a path over 255 characters);
//                    the buffer then keeps its contents (a read that fails part way may have
//                    filled the leading items)
//   nameLength  -    (by value) not read: the name is 6 characters
// returns 1 for a blank name, else 0
ZOROZO_API int tevrdr(
    const char* name, void* buffer, const int* count, int* status, int nameLength);

// tevopt2: reads the optimiser's reference set.
//   mode      in      int: 0 the number of parameters ("SIZOP2"); 1 the value ("VALOP2") then the
//                     reference point ("OXF", n reals); other: nothing, status untouched
//   n         in/out  int: read in mode 0; the number of reals of the point in mode 1
//   refPoint  out     real[n]: mode 1
//   value     out     real: mode 1
//   status    out     int: that of the last file read (see tevrdr)
// returns 1 when the last tevrdr answered 1 (a blank name), else 0
ZOROZO_API int tevopt2(const int* mode, int* n, double* refPoint, double* value, int* status);

// tstopti: non-regression check of a design point against the reference set on file: prints the
// test lines, checks that the reference holds n parameters, reads its point into a work array
// and compares component by component (equal or within 1e-10; a NaN disagrees). The verdict
// "**** OPTIMIZATION OK ****" or "OPTIMIZATION FAILED" goes to ehrprog.
//   handle  in      memory manager of the run
//   n       in      int
//   x       in      real[n]: the computed point
//   unused  -       not read
//   status  in/out  int: set to 0, then what the reads and the bridge leave; given to ehrprog
// returns 0 when the check passed and ehrprog accepted the report; 1 otherwise (also when the
//         reference cannot be read)
ZOROZO_API int tstopti(
    ZorOzoMemoryManager* handle, const int* n, const double* x, const void* unused, int* status);

// tstidr: compares two arrays: they agree when every pair is equal or within 1e-10 (a NaN on
// either side disagrees). Prints nothing.
//   n  in  int
//   a  in  real[n]
//   b  in  real[n]
// returns 1 when some pair disagrees, 0 otherwise (also for n <= 0)
ZOROZO_API int tstidr(const int* n, const double* a, const double* b);
}

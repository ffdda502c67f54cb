// ZorOzoOptimize: the problem object through which an analysis loop drives the optimiser, one
// global iteration per ComputeOptimization call.
//
// The caller owns the finite-element model. At the current design it evaluates the objective,
// its gradient, the constraint values and their gradients, hands them to the object with the
// parameter bounds and the constraint limits and kinds, and calls ComputeOptimization. The
// library replaces the problem, inside move limits around the current design, by a separable
// convex approximation (each term linear in a parameter or in its reciprocal, chosen from the
// sign of the derivative), solves it through its dual and returns the next design. The caller
// re-analyses and calls again: the library applies no convergence test across global iterations,
// the caller's loop decides when to stop (see the README for a complete loop).
//
// Ownership: the object references the caller's arrays and never copies, changes or frees them;
// keep every array given to a setter alive, with its length unchanged, for as long as a later
// ComputeOptimization or OptimizationReport may read it. Writing new values into the same arrays
// is enough for the next global iteration. The object owns the memory manager that holds the work
// of a global iteration, and the arrays of its results; both go when the object is destroyed.
//
// Threads: an object is used by one thread at a time. One global iteration runs at a time per
// process, even on different objects (the core's trace level and diagnostics record and the
// listing's standard-output redirection are process-wide). The library starts threads only when
// the host sets ZorOzoThreadServices::SetThreadCount above 1: then a pool of count - 1
// standard-library threads shares the work of a global iteration (kept until the process ends);
// with the default count of 1 a global iteration runs on the caller's thread alone. It uses no
// OpenMP; the opt-in interior-point subproblem solver runs OpenBLAS on the same count (OpenBLAS
// keeps the threads of its own pool).
//
// Result codes are named in ZorOzoCodes.h. Nothing is thrown.
#pragma once
#include <concepts>
#include <type_traits>

#include "ZOROZOOptimization/ZorOzoExport.h"

class ZorOzoMemoryManager;

// double or const double: the element of an array the object only reads.
template <class T>
concept ZorOzoReadReal = std::same_as < std::remove_const_t<T>,
double > ;
template <class T>
concept ZorOzoReadInt = std::same_as < std::remove_const_t<T>,
int > ;
struct ZorOzoDiagnostics;
struct ZorOzoPoles;
namespace zorozo::core {
class Collective;
}

// How the inner (dual) solve of the design phase of the latest successful ComputeOptimization
// ended. GetAccuracy gives the same solve's iteration count and stationarity ratio.
enum class ZorOzoOutcome : int {
  NotComputed = 0,          // no successful ComputeOptimization yet
  Converged = 1,            // the stationarity test was met within the iteration limit
  PrecisionNotReached = 2,  // stopped at the iteration limit with the ratio above the precision
                            // (GetAccuracy's iteration count is then negative)
  IterationLimit = 3,       // stopped at the iteration limit with the ratio at or below the
                            // precision but the second part of the test unmet (the projected
                            // gradient still a large share of the whole dual gradient)
  RelaxationOnly = 4,       // no design phase: the relaxation phase could not meet every row
                            // and the host let the call go on with the relaxation's point
  // Stopped at the iteration limit with the stationarity ratio at rounding level (1e-14 or
  // below): as stationary as double precision allows, so as good as Converged. The results are
  // those the call gives anyway (GetAccuracy's count is positive).
  StationaryAtRounding = 5,
  // The stationarity test was met (or the ratio is at rounding level), but the approximate
  // design passes one of its rows by more than the requested precision in the optimiser's scaled
  // units (each row divided by its magnitude: GetOptimalityResidual's feasibility). The test is
  // relative to the dual gradient at zero multipliers, so a large precision can be met far from
  // the rows; the results are those the call gives anyway. Never reported as Converged.
  RowsViolated = 6,
};

// The method that solves the convex approximation of each global iteration (its relaxation phase
// and its design phase alike); see ZorOzoOptimize::SetSubproblemSolver.
enum class ZorOzoSubproblemSolver : int {
  DualAscent = 0,     // the active-set conjugate-gradient ascent of the dual (the default)
  InteriorPoint = 1,  // a primal-dual interior-point method on the same approximation
};

// Where the convex approximation puts the poles of its reciprocal terms (the terms of the
// parameters whose derivative is negative). See ZorOzoOptimize::SetApproximation.
enum class ZorOzoApproximation : int {
  FixedPoles = 0,   // the default: at -s for every parameter at every global iteration (s = 0
                    // for a positive lower bound, else 1 - minimum)
  MovingPoles = 1,  // at x_i - sigma_i, sigma_i adapted per parameter from one global iteration
                    // to the next
};

class ZOROZO_API ZorOzoOptimize {
 public:
  // Every count 0, every reference null, no result; creates the object's memory manager and
  // switches the listing's trace state "OPTPrint" on.
  ZorOzoOptimize();
  // Releases the manager, the result array and the owned copies.
  ~ZorOzoOptimize();
  // Copies the whole state, counters and results included; the references to the caller's
  // arrays are shared. The assigned-to object gets its own manager holding its own copy of the
  // result array, its own previous-point copy and its own diagnostics. If the copy of the result
  // cannot be obtained, the object is left as one without a result (and without diagnostics).
  ZorOzoOptimize& operator=(const ZorOzoOptimize& other);
  ZorOzoOptimize(const ZorOzoOptimize&) = delete;

  // The design parameters.
  //   n        in: number of parameters
  //   values   in: n current parameter values, the start point of the next global iteration
  //   minimum  in: n lower bounds, finite (not -inf), each at most its upper bound
  //   maximum  in: n upper bounds; +inf is taken (the move limit then bounds the step)
  // The start point must lie within its bounds (up to the rounding of the scaling, 1e-12 of the
  // magnitude of the computation).
  // Within one global iteration a parameter moves by at most half its range (maximum - minimum)
  // and its shifted value x + s (s = 0 for a positive lower bound, else 1 - minimum) stays
  // between 0.2 and 5 times its start value (with moving poles: x + s is the distance sigma to
  // the pole, see SetApproximation). Stores the references only; no check. Calling it again with
  // another n drops the previous start point kept for the damping and the moving poles, which
  // then start again.
  void SetParameters(int n, double* values, double* minimum, double* maximum);
  // The objective to minimise at the current parameters.
  //   value     in: objective value
  //   gradient  in: n derivatives, gradient[i] = d(objective)/d(parameter i)
  void SetObjectiveFunction(double value, double* gradient);
  // The constraints at the current parameters.
  //   m            in: number of constraints
  //   values       in: m constraint values g_j
  //   gradients    in: n*m derivatives, constraint after constraint (an n-by-m matrix stored
  //                column by column): gradients[j*n + i] = d g_j / d(parameter i), j and i from 0
  //   lowerLimits  in: m lower limits L_j
  //   upperLimits  in: m upper limits U_j
  //   kinds        in: m kinds:
  //                  1  g_j >= L_j   (reads lowerLimits[j])
  //                  2  g_j <= U_j   (reads upperLimits[j])
  //                  3  L_j <= g_j <= U_j (reads both; two rows in the optimiser, lower first)
  //                  any other value: the constraint is ignored (no row, its gradient is not
  //                  read, its values are not checked; GetIgnoredConstraints names it)
  //                Both limit arrays hold m values whatever the kinds: a constraint of kind 1, 2
  //                or 3 whose value is exactly 0 is scaled by the larger of |L_j| and |U_j|.
  // Stores the references only; no check. Without SetConstraints the problem has bounds only.
  void SetConstraints(int m,
                      double* values,
                      double* gradients,
                      double* lowerLimits,
                      double* upperLimits,
                      int* kinds);

  // The same setters for read-only arrays (const double*, const int*, in any mix with
  // non-const ones): the object never writes the arrays it references.
  template <ZorOzoReadReal V, ZorOzoReadReal L, ZorOzoReadReal U>
  void SetParameters(int n, V* values, L* minimum, U* maximum) {
    SetParameters(n, const_cast<double*>(values), const_cast<double*>(minimum),
                  const_cast<double*>(maximum));
  }
  template <ZorOzoReadReal G>
  void SetObjectiveFunction(double value, G* gradient) {
    SetObjectiveFunction(value, const_cast<double*>(gradient));
  }
  template <ZorOzoReadReal V, ZorOzoReadReal G, ZorOzoReadReal L, ZorOzoReadReal U, ZorOzoReadInt K>
  void SetConstraints(int m, V* values, G* gradients, L* lowerLimits, U* upperLimits, K* kinds) {
    SetConstraints(m, const_cast<double*>(values), const_cast<double*>(gradients),
                   const_cast<double*>(lowerLimits), const_cast<double*>(upperLimits),
                   const_cast<int*>(kinds));
  }

  // One global iteration: the next design from the current one, stored in the object (read it
  // with GetResults, GetAccuracy and the diagnostics getters), and its report on the listing.
  //   precision  in: tolerance of the dual solve of the convex approximation. The solve stops
  //              when the norm of the projected dual gradient falls below precision times its
  //              value at zero multipliers (and below precision times the whole gradient), or
  //              below 1e-6 * precision times its start value alone; its line searches use
  //              precision / 1000 as their step tolerance, and it takes at most
  //              max(1000, 10 * rows * n) iterations (rows: 1 per constraint of kind 1 or 2, 2 per
  //              kind 3). It does not bound the change of the design between global iterations.
  //              1e-8 is a usual value; it must lie between 1e-300 and 0.1 (above, the test is
  //              met at zero multipliers whatever the rows; below, the searches cannot move).
  // returns kZorOzoOk on success (also when the precision was not reached: see GetAccuracy and
  //         GetOutcome);
  //         kZorOzoFail when the precision is not a number between 1e-300 and 0.1 ("Invalid
  //         requested precision"; the object is left as it was), the object has no memory manager,
  //         SetParameters or SetObjectiveFunction was never called or an array the call reads
  //         is null while its count is positive ("Missing data : ..."), a count is negative
  //         ("Invalid number of ..."), a value the call reads is NaN or infinite where it cannot
  //         be computed with ("Non-finite value in ..."), a lower bound is above its upper
  //         bound or the start point outside its bounds ("Invalid bounds", "Invalid start
  //         point"), a kind-3 constraint has its lower limit above its upper limit ("Invalid
  //         limits", naming the constraint's index), the core fails (a variable without a bound on
  //         the side its minimiser lies, an invalid line search, or a relaxation that cannot meet
  //         every row when the host's error severity stops the computation), or the new design is
  //         not finite or outside its bounds ("Result refused : ..."); the listing says why;
  //         kZorOzoOutOfMemory (the manager's own code, passed through) when the driver's
  //         eleven work arrays cannot be obtained, and also when the heap refuses memory
  //         anywhere else in the call (nothing is thrown: std::bad_alloc is answered with this
  //         code, any other exception with kZorOzoFail). A work array that the manager refuses
  //         to the core itself, later in the call, fails the core (its status 2) and gives
  //         kZorOzoFail.
  //         A failed call changes nothing but the requested precision (an invalid precision not
  //         even that) and GetLastMessage, which says why: the results, counters and diagnostics
  //         of the latest successful call stay. ZorOzoCodeText names a code.
  // Each call writes the heading "OPTIMIZATION Computation" to the listing, even when it then
  // fails, and on success the report of the iteration and its CPU and elapsed times.
  int ComputeOptimization(double precision);

  // objective := the value of the convex approximation of the objective at the new parameters
  // (objective units, not re-evaluated after damping); copies the new parameters into the
  // caller's array that parameters points to, n of them (fewer when SetParameters has changed n
  // since: the result keeps the length of the call that made it); the pointer is not changed.
  // Before any successful computation neither is written; a null pointer gets no parameters.
  void GetResults(double& objective, double*& parameters);
  // The same into a caller's buffer of the given length (a std::vector's data(), say).
  //   objective   out: as above
  //   parameters  out: the new parameters, as many as GetResults above copies
  //   length      in: room in parameters
  // returns kZorOzoOk; kZorOzoNoResult before any successful computation (nothing written);
  //         kZorOzoInvalidArgument when length is smaller than the count or parameters is null
  //         with a count above 0 (nothing written).
  int GetResults(double& objective, double* parameters, int length) const;
  // iteration := iteration count of the design phase's dual solve, made negative when the
  // stationarity ratio reached is above the requested precision (-1 when the design phase did
  // not run); precision := that ratio (0.0 before the first call). See GetOutcome for the cause.
  void GetAccuracy(int& iteration, double& precision);
  // Writes the report of the latest global iteration to the listing (counts, precisions,
  // objective values and one row per parameter: number, initial, final, minimum, maximum).
  // Before any successful ComputeOptimization the table has no rows. Nothing is formatted when
  // the listing is discarded.
  void OptimizationReport();
  // Switches the oscillation damping on from the next ComputeOptimization: when the new step of
  // some parameter points back towards the previous start point by more than three quarters of
  // the last step, the whole new step is halved. It cannot be switched off again (use a new
  // object for an undamped run).
  void OptimizationSmooth();
  // The method that solves the convex approximation of each later ComputeOptimization, kept
  // across global iterations and copied by assignment. Both reach the same optimum of the same
  // approximation, within the same move limits, with the same relaxation phase; the new design
  // agrees to the precision (relative to each parameter's move-limit range), the approximate
  // objective to about 1e-10.
  //   DualAscent     the default: maximises the dual over the multipliers with an active-set,
  //                  preconditioned conjugate-gradient ascent. Every design bit for bit as in
  //                  earlier runs. It suits problems with few rows that hold the design (tens),
  //                  however many parameters: its iterations cost a pass over the rows in use.
  //                  GetAccuracy: its iteration count and its stationarity ratio.
  //   InteriorPoint  a primal-dual interior-point method (Mehrotra predictor-corrector) on the
  //                  multipliers and the rows' slacks, the design always the minimiser of the
  //                  Lagrangian within the move limits; each Newton step factorises a dense
  //                  matrix of order min(rows, n) (BLAS dsyrk, LAPACK dpotrf on the library's
  //                  thread count) at a cost of about min(rows, n)² x max(rows, n), and a phase
  //                  takes 8 to 30 steps. It suits hundreds of rows with dense gradients that
  //                  change sign, where the ascent creeps (thousands of iterations, seconds to
  //                  minutes per global iteration), and every problem where the ascent needs
  //                  more than a few tens of iterations; the ascent stays faster where it ends
  //                  in one or two (measured crossover: README). Its designs are not the
  //                  ascent's bits. GetAccuracy: its Newton steps and its relative residual (the
  //                  worst row's residual relative to the size of its terms, or the
  //                  complementarity relative to its start, whichever is larger; at or below the
  //                  precision when it converged). Memory: 8·rows·(rows + n)
  //                  bytes beside the approximation.
  // See the README for measured times of both and their crossover.
  // returns kZorOzoOk, or kZorOzoInvalidArgument for another value (the setting is unchanged).
  int SetSubproblemSolver(ZorOzoSubproblemSolver solver);
  ZorOzoSubproblemSolver GetSubproblemSolver() const;
  // The approximation of the next ComputeOptimization calls, kept across global iterations (and
  // by assignment). FixedPoles, the default, is the method as it has always been. MovingPoles
  // changes only where the reciprocal terms have their pole: at x_i - sigma_i, with, per
  // parameter of range R = maximum - minimum,
  //   sigma_i = R/2 at the first two global iterations; then sigma_i times 0.7 when the last two
  //   steps of the parameter had opposite signs (it swings: the approximation tightens), times
  //   1.2 when they had the same sign (it travels: the approximation loosens), unchanged when
  //   one of them was shorter than 1e-9 R (no step); always within [0.01 R, 10 R].
  // A parameter with an infinite upper bound (or equal bounds) keeps its fixed pole. The move
  // limits, the bounds and the dual method are the same in both modes. The steps are those of
  // the start points given by successive successful calls; sigma lives in the object, and a
  // SetParameters with another n, or a change of the approximation, starts it again. Moving
  // poles suit designs of many parameters (topology), where they need far fewer global
  // iterations; the oscillation damping is then best left off (the README gives the figures).
  // returns kZorOzoOk, or kZorOzoInvalidArgument for another value (the setting is unchanged).
  int SetApproximation(ZorOzoApproximation approximation);
  ZorOzoApproximation GetApproximation() const;
  // Reproducible sums from the next ComputeOptimization on (off by default): every sum over the
  // parameters in the dual solve is formed per fixed chunk of 4096 parameters, each in order,
  // and the chunk sums are combined in a fixed order, so that the results are the same bits on
  // any thread count (ZorOzoThreadServices) and the threads can share even a one-row problem.
  // They differ from the default sequential sums by rounding only (the same bits up to 4096
  // parameters). Can be switched on and off at any time, except while a communicator is
  // attached (zorozo::distributed::AttachCommunicator), when they stay on.
  void SetChunkedSums(bool on);
  bool GetChunkedSums() const;

  // ---- Diagnostics of the latest successful ComputeOptimization ----
  // Multipliers of the constraints in the caller's units, as the sensitivity of the optimum of
  // the convex approximation to each limit (once the loop has converged, that of the design
  // problem itself): lower[j] = d(objective)/d(lower limit j) >= 0, upper[j] =
  // d(objective)/d(upper limit j) <= 0. Raising a lower limit that holds the design raises the
  // objective; raising an upper limit that holds it lowers the objective. A side that a kind
  // does not use, or that does not hold the design, gives 0. A limit holds the design when its
  // multiplier exceeds 1e-6 times the largest multiplier of the call (both in the optimiser's
  // scaled units): the interior-point solver leaves tiny positive multipliers on limits that do
  // not hold, which this share sets apart, so that both solvers name the same limits.
  //   m       in: number of constraints; must equal that of the latest successful call
  //   lower   out: m values, the lower-limit side (kinds 1 and 3)
  //   upper   out: m values, the upper-limit side (kinds 2 and 3)
  // returns kZorOzoOk; kZorOzoNoResult when there is no design phase to report (no successful
  //         call yet, or RelaxationOnly); kZorOzoInvalidArgument for another m or a null array
  //         with m > 0. On failure nothing is written.
  int GetMultipliers(int m, double* lower, double* upper) const;
  // Which limits hold the design (their multiplier is above the share of GetMultipliers):
  // active[j] = 0 none, 1 the lower limit, 2 the upper limit, 3 both (a kind-3 constraint held on
  // both sides). Arguments and codes as GetMultipliers.
  int GetActiveSet(int m, int* active) const;
  // Residuals of the optimality (Karush-Kuhn-Tucker) conditions of the convex approximation at
  // the point of its design phase (the new point before any oscillation damping), in the
  // optimiser's scaled units (each parameter divided by its shifted start value, the objective
  // by its magnitude, each constraint row by the magnitude of its constraint), so they are
  // relative measures:
  //   stationarity     largest derivative of the Lagrangian along a parameter, projected on the
  //                    move limits (a parameter held by a limit counts only a derivative that
  //                    would take it back inside)
  //   feasibility      largest value above 0 of an approximate constraint row (0 when all met)
  //   complementarity  largest multiplier times the absolute value of its row
  // returns kZorOzoOk, or kZorOzoNoResult as GetMultipliers (the outputs are then unchanged).
  int GetOptimalityResidual(double& stationarity,
                            double& feasibility,
                            double& complementarity) const;
  // How the design phase's dual solve ended; NotComputed before the first successful call.
  ZorOzoOutcome GetOutcome() const;
  // Multipliers of the parameter bounds in the caller's units, beside those of the constraints:
  // the derivative of the Lagrangian of the convex approximation along a parameter that sits on
  // a bound holding it (the reduced gradient), which is the sensitivity of the optimum to that
  // bound: lower[i] = d(objective)/d(minimum i) >= 0, upper[i] = d(objective)/d(maximum i) <= 0.
  // 0 for a parameter off its bounds or held only by the move limit of the iteration.
  //   n       in: number of parameters; must equal that of the latest successful call
  //   lower   out: n values, the lower-bound side
  //   upper   out: n values, the upper-bound side
  // returns as GetMultipliers (kZorOzoNoResult also when memory for them was refused).
  int GetBoundMultipliers(int n, double* lower, double* upper) const;
  // Which constraints the latest successful call ignored because their kind is not 1, 2 or 3:
  // ignored[j] = 1 for such a constraint, 0 otherwise.
  //   m        in: number of constraints; must equal that of the latest successful call
  //   ignored  out: m flags
  // returns kZorOzoOk (also after a call that had no design phase); kZorOzoNoResult before any
  //         successful call; kZorOzoInvalidArgument for another m or a null array with m > 0.
  int GetIgnoredConstraints(int m, int* ignored) const;

  // Why the latest ComputeOptimization was refused, as one line of text ("Invalid bounds : lower
  // bound above upper bound at index 2", "Core failure : ..."), whether the listing is written,
  // sent elsewhere or discarded; "" before any refusal and after a successful call. The text
  // belongs to the object and stays until its next ComputeOptimization or assignment.
  const char* GetLastMessage() const;

 private:
  ZorOzoMemoryManager* GetMemory();
  // The body of ComputeOptimization, inside its exception boundary.
  __attribute__((visibility("hidden"))) int computeIteration(double precision);
  void PrintOptimization(int number, double initial, double final, double minimum, double maximum);

  int _NbParameters;
  double* _Parameters;
  double* _MinParameters;
  double* _MaxParameters;
  double _Objective;
  double* _ObjectiveGradient;
  int _NbConstraints;
  double* _ConstraintValues;
  double* _ConstraintGradients;
  double* _MinConstraints;
  double* _MaxConstraints;
  int* _ConstraintTypes;
  double _FinalObjective;
  double* _FinalParameters;  // owned: new double[n], freed with delete[]
  int _ConvergenceIteration;
  double _RequestedPrecision;
  int _GlobalIteration;
  double _ReachedPrecision;
  int _ParametersSet;
  int _ConstraintsSet;
  int _ObjectiveSet;
  double* _PreviousParameters;  // owned: new double[n], freed with delete[]
  int _NbPreviousParameters;
  int _SmoothMode;
  int _ChunkedSums;  // 1: SetChunkedSums(true)
  ZorOzoMemoryManager* _Memory;
  // Length of the result array _FinalParameters; it stays with the array when SetParameters
  // later changes the number of parameters, so nothing reads past its end.
  int _NbFinalParameters;
  // Diagnostics of the latest successful call (multipliers, active set, residuals, outcome);
  // owned, null before the first one.
  ZorOzoDiagnostics* _Diagnostics;
  // The reason of the latest refusal of ComputeOptimization, "" when the latest call succeeded.
  char _LastMessage[256];
  // The subproblem solver of the next global iterations (SetSubproblemSolver).
  ZorOzoSubproblemSolver _SubproblemSolver;
  // The approximation (a ZorOzoApproximation value) and, with moving poles, the run's pole
  // distances, last start point and step signs (owned, null until the first successful call).
  int _Approximation;
  ZorOzoPoles* _Poles;
  // The processes of a design split by variable (owned; null: this process holds every
  // variable). Attached by the distributed library (distributed/ZorOzoDistributed.h); not copied
  // by assignment.
  zorozo::core::Collective* _Collective;

  // White-box access for the tests (the object's manager: its counts and fault injection).
  friend struct ZorOzoOptimizeTestAccess;
  // The report's text, formatted for the listing (optimize/OptimizationReport.cpp).
  friend struct ZorOzoReportText;
  // The distributed library's attachment of a communicator.
  friend struct ZorOzoCollectiveAccess;
};

// Self-check of the optimiser: runs one global iteration of a built-in problem (4 parameters, 5
// constraints: the first with a lower limit only and violated at the start, so the relaxation
// phase runs; the other four with both limits) through ZorOzoOptimize, and writes its report to
// the listing a second time.
// returns kZorOzoOk; kZorOzoFail when the global iteration fails; the manager's code
//         (kZorOzoOutOfMemory) when the check's own arrays cannot be obtained.
ZOROZO_API int ComputeBatchOptimization();

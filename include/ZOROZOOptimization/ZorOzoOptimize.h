// ZorOzoOptimize: the problem object through which an analysis loop drives the optimiser, one
// global iteration per ComputeOptimization call. The object references the caller's arrays and
// never copies, changes or frees them; it owns the memory manager that holds the work of a global
// iteration and the arrays of its results. Nothing is thrown across this interface.
#pragma once
#include "ZOROZOOptimization/ZorOzoExport.h"

class ZorOzoMemoryManager;
struct ZorOzoDiagnostics;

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
};

class ZOROZO_API ZorOzoOptimize {
 public:
  ZorOzoOptimize();
  ~ZorOzoOptimize();
  // Copies the whole state; the assigned-to object gets its own manager, its own copy of the
  // result array and its own previous-point copy.
  ZorOzoOptimize& operator=(const ZorOzoOptimize& other);
  ZorOzoOptimize(const ZorOzoOptimize&) = delete;

  void SetParameters(int n, double* values, double* minimum, double* maximum);
  void SetObjectiveFunction(double value, double* gradient);
  void SetConstraints(int m,
                      double* values,
                      double* gradients,
                      double* lowerLimits,
                      double* upperLimits,
                      int* kinds);

  // One global iteration; 0 on success, 0x80004005 or the manager's code on failure. A failed
  // call keeps the previous result and says why on the listing.
  int ComputeOptimization(double precision);

  // objective := approximate objective at the new point; copies n values into parameters.
  // Before any successful computation the caller's array is left untouched.
  void GetResults(double& objective, double*& parameters);
  void GetAccuracy(int& iteration, double& precision);
  void OptimizationReport();
  void OptimizationSmooth();

  // ---- Diagnostics of the latest successful ComputeOptimization ----
  // Multipliers of the constraints in the caller's units, as the sensitivity of the optimum of
  // the convex approximation to each limit (once the loop has converged, that of the design
  // problem itself): lower[j] = d(objective)/d(lower limit j) >= 0, upper[j] =
  // d(objective)/d(upper limit j) <= 0. Raising a lower limit that holds the design raises the
  // objective; raising an upper limit that holds it lowers the objective. A side that a kind
  // does not use, or that does not hold the design, gives 0.
  //   m       in: number of constraints; must equal that of the latest successful call
  //   lower   out: m values, the lower-limit side (kinds 1 and 3)
  //   upper   out: m values, the upper-limit side (kinds 2 and 3)
  // returns kZorOzoOk; kZorOzoNoResult when there is no design phase to report (no successful
  //         call yet, or RelaxationOnly); kZorOzoInvalidArgument for another m or a null array
  //         with m > 0. On failure nothing is written.
  int GetMultipliers(int m, double* lower, double* upper) const;
  // Which limits hold the design (their multiplier is not 0): active[j] = 0 none, 1 the lower
  // limit, 2 the upper limit, 3 both (a kind-3 constraint with equal limits). Arguments and
  // codes as GetMultipliers.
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

 private:
  ZorOzoMemoryManager* GetMemory();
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
  ZorOzoMemoryManager* _Memory;
  // Length of the result array _FinalParameters; it stays with the array when SetParameters
  // later changes the number of parameters, so nothing reads past its end.
  int _NbFinalParameters;
  // Diagnostics of the latest successful call (multipliers, active set, residuals, outcome);
  // owned, null before the first one.
  ZorOzoDiagnostics* _Diagnostics;

  // White-box access for the tests (the object's manager: its counts and fault injection).
  friend struct ZorOzoOptimizeTestAccess;
  // The report's text, formatted for the listing (optimize/OptimizationReport.cpp).
  friend struct ZorOzoReportText;
};

// Runs one global iteration of a built-in four-parameter problem and reports it twice.
ZOROZO_API int ComputeBatchOptimization();

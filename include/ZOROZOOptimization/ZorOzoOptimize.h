// ZorOzoOptimize: the problem object through which an analysis loop drives the optimiser, one
// global iteration per ComputeOptimization call. The object references the caller's arrays and
// never copies, changes or frees them; it owns the memory manager that holds the results.
#pragma once
#include "ZOROZOOptimization/ZorOzoExport.h"

class ZorOzoMemoryManager;

class ZOROZO_API ZorOzoOptimize {
 public:
  ZorOzoOptimize();
  ~ZorOzoOptimize();
  // Copies the whole state; the assigned-to object gets its own manager holding its own copy of
  // the result array, and its own previous-point copy.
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

  // One global iteration; 0 on success, 0x80004005 or the manager's code on failure.
  int ComputeOptimization(double precision);

  // objective := approximate objective at the new point; copies n values into parameters.
  // Before any successful computation the caller's array is left untouched.
  void GetResults(double& objective, double*& parameters);
  void GetAccuracy(int& iteration, double& precision);
  void OptimizationReport();
  void OptimizationSmooth();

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
  double* _FinalParameters;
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

  // White-box access for the tests (the object's manager: its counts and fault injection).
  friend struct ZorOzoOptimizeTestAccess;
  // The report's text, formatted for the listing (optimize/OptimizationReport.cpp).
  friend struct ZorOzoReportText;
};

// Runs one global iteration of a built-in four-parameter problem and reports it twice.
ZOROZO_API int ComputeBatchOptimization();

// White-box access to ZorOzoOptimize for the facade's tests: its fields and its memory manager.
#pragma once
#include <algorithm>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"

// Static accessors that work directly on the fields of the ZorOzoOptimize passed in and keep no
// state of their own. Those returning a reference let a test overwrite a field as well as read it,
// while those returning a value only report it.
struct ZorOzoOptimizeTestAccess {
  static ZorOzoMemoryManager*& memory(ZorOzoOptimize& o) { return o._Memory; }
  static int& globalIteration(ZorOzoOptimize& o) { return o._GlobalIteration; }
  static int& convergenceIteration(ZorOzoOptimize& o) { return o._ConvergenceIteration; }
  static double& requestedPrecision(ZorOzoOptimize& o) { return o._RequestedPrecision; }
  static double& reachedPrecision(ZorOzoOptimize& o) { return o._ReachedPrecision; }
  static double& finalObjective(ZorOzoOptimize& o) { return o._FinalObjective; }
  // Assigning a pointer here frees nothing and leaves the count alone; setResult replaces both
  // together.
  static double*& finalParameters(ZorOzoOptimize& o) { return o._FinalParameters; }
  static int& finalCount(ZorOzoOptimize& o) { return o._NbFinalParameters; }
  // Gives the object a result of its own (the object frees it).
  static void setResult(ZorOzoOptimize& o, const std::vector<double>& values) {
    // Deleting a null pointer does nothing, so an object without a result is accepted too.
    delete[] o._FinalParameters;
    // An empty vector still gives a non-null array, with a count of 0.
    o._FinalParameters = new double[values.size()];
    std::copy(values.begin(), values.end(), o._FinalParameters);
    o._NbFinalParameters = static_cast<int>(values.size());
  }
  // The elements can be written through this pointer, but the field itself cannot be redirected.
  static double* previousParameters(ZorOzoOptimize& o) { return o._PreviousParameters; }
  static int previousCount(ZorOzoOptimize& o) { return o._NbPreviousParameters; }
  static int smoothMode(ZorOzoOptimize& o) { return o._SmoothMode; }
  static const ZorOzoPoles* poles(ZorOzoOptimize& o) { return o._Poles; }
  static int nbParameters(ZorOzoOptimize& o) { return o._NbParameters; }
  static int nbConstraints(ZorOzoOptimize& o) { return o._NbConstraints; }
  static double objective(ZorOzoOptimize& o) { return o._Objective; }
  static const double* parameters(ZorOzoOptimize& o) { return o._Parameters; }
  static const double* minParameters(ZorOzoOptimize& o) { return o._MinParameters; }
  static const double* maxParameters(ZorOzoOptimize& o) { return o._MaxParameters; }
  static void printRow(
      ZorOzoOptimize& o, int number, double initial, double final, double minimum, double maximum) {
    // Four adjacent doubles: a swapped pair would still compile.
    o.PrintOptimization(number, initial, final, minimum, maximum);
  }
};

// The report of a global iteration on the listing: the counts, the precisions, the objective
// values, and a 66-character table of the parameters (number, initial, final, minimum, maximum).
// Every trace call goes through a listing print of its own.
#include <algorithm>
#include <cstdio>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optimize/ListingPrint.h"

namespace {

using zorozo::facade::ListingPrint;
using zorozo::facade::putLine;

constexpr int kTextLevel = 3;   // output level of the report's texts
constexpr int kValueLevel = 2;  // output level of the values in the table

constexpr const char* kStars = "******************************************************************";
constexpr const char* kHeader =
    "* NUMBER *   INITIAL   *    FINAL    *     MIN     *     MAX     *";

// putLine with a number after the text.
void putLine(const char* text, int value) {
  ListingPrint toListing;
  Tra_OPTPrint.OutputLevel = kTextLevel;
  Tra_OPTPrint.TraPutLN(text, value);
}

void printReal(const char* format, double value) {
  ListingPrint toListing;
  Tra_OPTPrint.TraPrint(kTextLevel, format, value);
}

// One 14-character cell: a value >= 0 gets one more leading blank than a negative one, which
// brings its own sign. A negative zero compares >= 0, so it takes the wide form with its sign
// (15 characters, like a three-digit exponent).
void printCell(double value) {
  ListingPrint toListing;
  if (value >= 0) {
    Tra_OPTPrint.TraPrint(kValueLevel, "  %.4e *", value);
  } else {
    Tra_OPTPrint.TraPrint(kValueLevel, " %.4e *", value);
  }
}

}  // namespace

void ZorOzoOptimize::OptimizationReport() {
  ZOROZOTraceState("OPTPrint", 1);
  putLine(" ");
  putLine("Results");
  putLine("-------");
  putLine(" ");
  putLine("Global iteration number  : ", _GlobalIteration);
  putLine("Number of parameters     : ", _NbParameters);
  putLine("Number of constraints    : ", _NbConstraints);
  putLine(" ");
  printReal("Requested precision      :  %.3e", _RequestedPrecision);
  putLine(" ");
  putLine("Convergence at iteration : ", _ConvergenceIteration);
  printReal("Precision reached        :  %.3e", _ReachedPrecision);
  putLine(" ");
  putLine(" ");
  printReal("Initial objective value  :  %.3e", _Objective);
  putLine(" ");
  printReal("Final objective value    :  %.3e", _FinalObjective);
  putLine(" ");
  putLine(" ");
  putLine("Parameters values");
  putLine(" ");
  putLine(kStars);
  putLine(kHeader);
  putLine(kStars);
  // Before the first successful global iteration there are no final values: the table stays
  // empty instead of reading through a null result.
  const int rows = _FinalParameters != nullptr ? std::min(_NbParameters, _NbFinalParameters) : 0;
  for (int i = 0; i < rows; ++i) {
    PrintOptimization(i + 1, _Parameters[i], _FinalParameters[i], _MinParameters[i],
                      _MaxParameters[i]);
  }
  putLine(kStars);
}

void ZorOzoOptimize::PrintOptimization(
    int number, double initial, double final, double minimum, double maximum) {
  {
    ListingPrint toListing;
    Tra_OPTPrint.TraPrint(kTextLevel, "*  %4d  *", number);
  }
  printCell(initial);
  printCell(final);
  printCell(minimum);
  printCell(maximum);
  putLine(" ");
}

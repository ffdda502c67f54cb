// The optimiser's listing as it is made one trace call at a time, each inside a listing print of
// its own (the heading's two calls in one): the bytes that the listing written as one text per
// print must keep, on every destination.
#pragma once
#include <algorithm>
#include <string>

#include "OptimizeAccess.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optimize/ListingPrint.h"

namespace listing_reference {

// Produces the optimisation report, its heading and its timing lines as reference text, straight
// through the global trace objects. A report reads its values from the optimiser through the test
// access struct and passes them to small helpers for a line, a number or a table row. The helpers
// share Tra_OPTPrint, whose OutputLevel keeps its last setting, so putLine sets it before each
// write. Table borders and column titles are both 66 characters wide, and the row formats must add
// up to the same width.
const std::string kStars(66, '*');
const std::string kHeader = "* NUMBER *   INITIAL   *    FINAL    *     MIN     *     MAX     *";

namespace per_call {

using zorozo::facade::ListingPrint;
using Access = ZorOzoOptimizeTestAccess;
constexpr int kText = 3;
constexpr int kValue = 2;

inline void putLine(const char* text) {
  ListingPrint toListing;
  Tra_OPTPrint.OutputLevel = kText;
  Tra_OPTPrint.TraPutLN(text);
}
inline void putLine(const char* text, int value) {
  ListingPrint toListing;
  Tra_OPTPrint.OutputLevel = kText;
  Tra_OPTPrint.TraPutLN(text, value);
}
inline void printReal(const char* format, double value) {
  ListingPrint toListing;
  Tra_OPTPrint.TraPrint(kText, format, value);
}
// A sign takes the place of one leading space, so both forms fill 14 characters with a two-digit
// exponent: 1.5 gives "  1.5000e+00 *" and -1.5 gives " -1.5000e+00 *".
inline void printCell(double value) {
  ListingPrint toListing;
  if (value >= 0) {
    Tra_OPTPrint.TraPrint(kValue, "  %.4e *", value);
  } else {
    Tra_OPTPrint.TraPrint(kValue, " %.4e *", value);
  }
}
inline void row(int number, double initial, double final, double minimum, double maximum) {
  {
    // The inner block ends this print before printCell opens its own. The number cell takes 10
    // characters up to 9999, and four cells of 14 bring the row to 66.
    ListingPrint toListing;
    Tra_OPTPrint.TraPrint(kText, "*  %4d  *", number);
  }
  printCell(initial);
  printCell(final);
  printCell(minimum);
  printCell(maximum);
  putLine(" ");
}

inline void report(ZorOzoOptimize& o) {
  ZOROZOTraceState("OPTPrint", 1);
  putLine(" ");
  putLine("Results");
  putLine("-------");
  putLine(" ");
  putLine("Global iteration number  : ", Access::globalIteration(o));
  putLine("Number of parameters     : ", Access::nbParameters(o));
  putLine("Number of constraints    : ", Access::nbConstraints(o));
  putLine(" ");
  printReal("Requested precision      :  %.3e", Access::requestedPrecision(o));
  putLine(" ");
  putLine("Convergence at iteration : ", Access::convergenceIteration(o));
  printReal("Precision reached        :  %.3e", Access::reachedPrecision(o));
  putLine(" ");
  putLine(" ");
  printReal("Initial objective value  :  %.3e", Access::objective(o));
  putLine(" ");
  printReal("Final objective value    :  %.3e", Access::finalObjective(o));
  putLine(" ");
  putLine(" ");
  putLine("Parameters values");
  putLine(" ");
  putLine(kStars.c_str());
  putLine(kHeader.c_str());
  putLine(kStars.c_str());
  const double* finalX = Access::finalParameters(o);
  // A null result gives no rows, yet the borders and titles still appear. With 5 parameters and 3
  // final values, 3 rows are printed, which keeps the index inside the final array.
  const int rows = finalX != nullptr ? std::min(Access::nbParameters(o), Access::finalCount(o)) : 0;
  for (int i = 0; i < rows; ++i) {
    row(i + 1, Access::parameters(o)[i], finalX[i], Access::minParameters(o)[i],
        Access::maxParameters(o)[i]);
  }
  putLine(kStars.c_str());
}

inline void heading() {
  ZOROZOTraceState("OPTPrint", 1);
  ListingPrint toListing;
  Tra_OPTPrint.TraPutLN(" ");
  // The level changes between the two calls, so the blank line goes out at whatever level was set
  // before.
  Tra_OPTPrint.OutputLevel = 0;
  Tra_OPTPrint.TraPut("OPTIMIZATION Computation");
}

inline void times(double cpu, double elapsed) {
  putLine(" ");
  {
    ListingPrint toListing;
    // This format has no newline while the elapsed one ends with it, and the two go through
    // different trace objects.
    Tra_TEVPrint.TraPrint(kValue, "   cpu = %10.2f sec     ", cpu);
  }
  {
    ListingPrint toListing;
    Tra_OPTPrint.TraPrint(kValue, "   elapse = %10.2f sec  \n", elapsed);
  }
}

}  // namespace per_call

}  // namespace listing_reference

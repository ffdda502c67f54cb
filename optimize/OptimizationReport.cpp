// The report of a global iteration on the listing: the counts, the precisions, the objective
// values, and a 66-character table of the parameters (number, initial, final, minimum, maximum).
// The report is formatted into one listing text, exactly the bytes of its trace calls one by
// one, and reaches the listing in one listing print; while the listing is discarded it is not
// formatted at all.
#include <algorithm>
#include <charconv>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optimize/ListingText.h"
#include "optimize/ReportText.h"

namespace {

using zorozo::facade::ListingText;

constexpr const char* kStars = "******************************************************************";
constexpr const char* kHeader =
    "* NUMBER *   INITIAL   *    FINAL    *     MIN     *     MAX     *";

// Room for the text around the table and for one table row (with a wide number or exponent).
constexpr std::size_t kReportBytes = 1024;
constexpr std::size_t kRowBytes = 80;

constexpr int kNumberWidth = 4;  // "%4d": at least four places, right-aligned
constexpr int kDigits = 4;       // "%.4e": four digits after the point

// The number cell, the bytes of "*  %4d  *".
void numberCell(ListingText& text, int number) {
  char cell[32] = "*  ";
  char* digits = cell + 3;
  const std::to_chars_result end = std::to_chars(digits, cell + sizeof cell, number);
  const int width = static_cast<int>(end.ptr - digits);
  text.append(cell, 3);
  for (int pad = width; pad < kNumberWidth; ++pad) text.append(" ", 1);
  text.append(digits, static_cast<std::size_t>(width));
  text.append("  *", 3);
}

// One value cell, the bytes of "  %.4e *" for a value >= 0 and of " %.4e *" for a negative one,
// which brings its own sign: 14 characters with a two-digit exponent. A negative zero compares
// >= 0, so it takes the wide form with its sign (15 characters, like a three-digit exponent).
// std::to_chars with a precision writes what printf writes in the C locale (correctly rounded,
// ties to even), at a fraction of the cost; a report has four of these per parameter.
void valueCell(ListingText& text, double value) {
  char cell[48] = "  ";
  char* number = cell + 2;
  const std::to_chars_result end =
      std::to_chars(number, cell + sizeof cell - 2, value, std::chars_format::scientific, kDigits);
  end.ptr[0] = ' ';
  end.ptr[1] = '*';
  const char* from = value >= 0 ? cell : cell + 1;
  text.append(from, static_cast<std::size_t>(end.ptr + 2 - from));
}

// One table row: the 10-character number cell, four 14-character value cells, the line end.
void appendRow(
    ListingText& text, int number, double initial, double final, double minimum, double maximum) {
  numberCell(text, number);
  valueCell(text, initial);
  valueCell(text, final);
  valueCell(text, minimum);
  valueCell(text, maximum);
  text.line(" ");
}

}  // namespace

void ZorOzoReportText::append(const ZorOzoOptimize& o, ListingText& text) {
  // Before the first successful global iteration there are no final values: the table stays
  // empty instead of reading through a null result.
  const int rows =
      o._FinalParameters != nullptr ? std::min(o._NbParameters, o._NbFinalParameters) : 0;
  text.reserve(text.text().size() + kReportBytes + kRowBytes * static_cast<std::size_t>(rows));
  text.line(" ");
  text.line("Results");
  text.line("-------");
  text.line(" ");
  text.line("Global iteration number  : ", o._GlobalIteration);
  text.line("Number of parameters     : ", o._NbParameters);
  text.line("Number of constraints    : ", o._NbConstraints);
  text.line(" ");
  text.print("Requested precision      :  %.3e", o._RequestedPrecision);
  text.line(" ");
  text.line("Convergence at iteration : ", o._ConvergenceIteration);
  text.print("Precision reached        :  %.3e", o._ReachedPrecision);
  text.line(" ");
  text.line(" ");
  text.print("Initial objective value  :  %.3e", o._Objective);
  text.line(" ");
  text.print("Final objective value    :  %.3e", o._FinalObjective);
  text.line(" ");
  text.line(" ");
  text.line("Parameters values");
  text.line(" ");
  text.line(kStars);
  text.line(kHeader);
  text.line(kStars);
  for (int i = 0; i < rows; ++i) {
    appendRow(text, i + 1, o._Parameters[i], o._FinalParameters[i], o._MinParameters[i],
              o._MaxParameters[i]);
  }
  text.line(kStars);
}

void ZorOzoOptimize::OptimizationReport() {
  ZOROZOTraceState("OPTPrint", 1);
  if (ZorOzoListingServices::IsDiscarded()) return;
  ListingText text;
  ZorOzoReportText::append(*this, text);
  zorozo::facade::writeListing(text);
}

void ZorOzoOptimize::PrintOptimization(
    int number, double initial, double final, double minimum, double maximum) {
  if (ZorOzoListingServices::IsDiscarded()) return;
  ListingText text;
  appendRow(text, number, initial, final, minimum, maximum);
  zorozo::facade::writeListing(text);
}

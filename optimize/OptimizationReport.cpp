// The report of a global iteration on the listing: the counts, the precisions, the objective
// values, and a 66-character table of the parameters (number, initial, final, minimum, maximum).
// The report is formatted into one listing text, exactly the bytes of its trace calls one by
// one, and reaches the listing in one listing print; while the listing is discarded it is not
// formatted at all.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optcore/Collective.h"
#include "optimize/ListingText.h"
#include "optimize/NoThrow.h"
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

// The number cell, the bytes of "*  %4d  *", at p; returns its end.
char* numberCell(char* p, int number) {
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  const int width = static_cast<int>(end.ptr - digits);
  *p++ = '*';
  *p++ = ' ';
  *p++ = ' ';
  for (int pad = width; pad < kNumberWidth; ++pad) *p++ = ' ';
  for (int c = 0; c < width; ++c) *p++ = digits[c];
  *p++ = ' ';
  *p++ = ' ';
  *p++ = '*';
  return p;
}

// "00" to "99".
constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Exact powers of ten, 10^0 .. 10^22 (every one of them is a double).
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The five significant digits of |value| as "d.dddde±XX" into out (10 characters), when they
// can be had exactly from one correctly rounded multiplication or division by an exact power of
// ten: the value times 10^(4 - e) lies within half a unit in the last place (below 1e-11) of the
// computed product, so its rounding to an integer is certain unless the fraction is that close to
// one half. False for zero, a value out of that range or a near tie: to_chars decides those.
bool fiveDigits(double value, char* out) {
  const double a = value < 0 ? -value : value;
  if (!(a >= 1e-17 && a < 1e17)) return false;  // 4 - e within the table of powers
  // a = f·2^(b - 1) with 1 <= f < 2, b from the bits; floor(log10(a)), or one less, is
  // floor((b - 1)·log10(2)), formed as (b - 1)·78913 / 2^18 (floor division).
  const int b = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7FF) - 1022;
  int e = ((b - 1) * 78913) >> 18;
  double scaled = 0.0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int shift = 4 - e;
    scaled = shift >= 0 ? a * kPowersOfTen[shift] : a / kPowersOfTen[-shift];
    if (scaled < 100000.0) break;
    ++e;  // the estimate was one short
  }
  if (scaled < 10000.0 || scaled >= 100000.0) return false;
  const double whole = static_cast<double>(static_cast<int>(scaled));  // floor: 0 < scaled < 2^31
  const double fraction = scaled - whole;
  if (fraction > 0.5 - 1e-9 && fraction < 0.5 + 1e-9) return false;
  int digits = static_cast<int>(whole) + (fraction > 0.5 ? 1 : 0);
  if (digits == 100000) {  // 9.99995 and above round to the next power of ten
    digits = 10000;
    ++e;
  }
  const int rest = digits % 10000;
  out[0] = static_cast<char>('0' + digits / 10000);
  out[1] = '.';
  std::memcpy(out + 2, kTwoDigits + 2 * (rest / 100), 2);
  std::memcpy(out + 4, kTwoDigits + 2 * (rest % 100), 2);
  out[6] = 'e';
  out[7] = e < 0 ? '-' : '+';
  std::memcpy(out + 8, kTwoDigits + 2 * (e < 0 ? -e : e), 2);
  return true;
}

// One value cell, the bytes of "  %.4e *" for a value >= 0 and of " %.4e *" for a negative one,
// which brings its own sign: 14 characters with a two-digit exponent. A negative zero compares
// >= 0, so it takes the wide form with its sign (15 characters, like a three-digit exponent).
// The digits come from fiveDigits when it can tell them, else from std::to_chars with a
// precision, which writes what printf writes in the C locale (correctly rounded, ties to even);
// a report has four of these per parameter.
char* valueCell(char* p, double value) {
  // "  " before a value >= 0, " " before a negative one and its sign.
  p[0] = ' ';
  p[1] = value < 0 ? '-' : ' ';
  char* number = p + 2;
  if (fiveDigits(value, number)) {
    number += 10;
  } else {
    // to_chars brings the sign itself; only a value >= 0 keeps the second blank (a negative
    // zero therefore has both, and its sign).
    char* from = value >= 0 ? p + 2 : p + 1;
    number = std::to_chars(from, from + 40, value, std::chars_format::scientific, kDigits).ptr;
  }
  number[0] = ' ';
  number[1] = '*';
  return number + 2;
}

// The last cell of one column of the table: the bounds, and often the initial values, repeat
// from one parameter to the next, and a value with the bits of the last one takes its bytes.
struct ColumnCell {
  std::uint64_t bits = 0;
  int length = 0;  // 0: no cell yet
  char bytes[48];
};

char* cachedValueCell(char* p, double value, ColumnCell& last) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (last.length != 0 && bits == last.bits) {
    std::memcpy(p, last.bytes, static_cast<std::size_t>(last.length));
    return p + last.length;
  }
  char* end = valueCell(p, value);
  last.bits = bits;
  last.length = static_cast<int>(end - p);
  std::memcpy(last.bytes, p, static_cast<std::size_t>(last.length));
  return end;
}

// One table row: the 10-character number cell, four 14-character value cells, the line end of
// TraPutLN(" "); formed in place and appended at once. `columns` holds the last cell of each of
// the four value columns.
void appendRow(ListingText& text,
               int number,
               double initial,
               double final,
               double minimum,
               double maximum,
               ColumnCell* columns) {
  char row[kRowBytes + 128];
  char* p = numberCell(row, number);
  p = cachedValueCell(p, initial, columns[0]);
  p = cachedValueCell(p, final, columns[1]);
  p = cachedValueCell(p, minimum, columns[2]);
  p = cachedValueCell(p, maximum, columns[3]);
  *p++ = ' ';
  *p++ = '\n';
  text.append(row, static_cast<std::size_t>(p - row));
}

// The report up to the table's rows, for a design of `parameters` parameters.
void appendHead(ListingText& text,
                int globalIteration,
                int parameters,
                int constraints,
                double requested,
                int convergence,
                double reached,
                double objective,
                double finalObjective) {
  text.line(" ");
  text.line("Results");
  text.line("-------");
  text.line(" ");
  text.line("Global iteration number  : ", globalIteration);
  text.line("Number of parameters     : ", parameters);
  text.line("Number of constraints    : ", constraints);
  text.line(" ");
  text.print("Requested precision      :  %.3e", requested);
  text.line(" ");
  text.line("Convergence at iteration : ", convergence);
  text.print("Precision reached        :  %.3e", reached);
  text.line(" ");
  text.line(" ");
  text.print("Initial objective value  :  %.3e", objective);
  text.line(" ");
  text.print("Final objective value    :  %.3e", finalObjective);
  text.line(" ");
  text.line(" ");
  text.line("Parameters values");
  text.line(" ");
  text.line(kStars);
  text.line(kHeader);
  text.line(kStars);
}

constexpr int kRowValues = 4;  // initial, final, minimum, maximum

}  // namespace

void ZorOzoReportText::appendEnd(ListingText& text) {
  text.line(kStars);
}

bool ZorOzoReportText::writeAcross(const ZorOzoOptimize& o) {
  zorozo::core::Collective& group = *o._Collective;
  const bool root = group.root();
  if (group.fromRoot(root && !ZorOzoListingServices::IsDiscarded() ? 1 : 0) == 0) return false;
  // The parameters of the whole design (also before the first global iteration).
  long long parameters = o._NbParameters;
  group.sumCounts(&parameters, 1);
  // This process's rows, as append counts them.
  int rows = 0;
  if (o._FinalParameters != nullptr) rows = std::min(o._NbParameters, o._NbFinalParameters);
  if (!root) {
    std::vector<double> piece;
    for (int at = 0; at < rows; at += zorozo::core::Collective::kRowPiece) {
      const int count = std::min(zorozo::core::Collective::kRowPiece, rows - at);
      piece.resize(static_cast<std::size_t>(count) * kRowValues);
      for (int i = 0; i < count; ++i) {
        const double values[kRowValues] = {o._Parameters[at + i], o._FinalParameters[at + i],
                                           o._MinParameters[at + i], o._MaxParameters[at + i]};
        std::copy_n(values, kRowValues, piece.data() + static_cast<std::size_t>(i) * kRowValues);
      }
      group.sendRows(piece.data(), count, kRowValues);
    }
    group.sendRows(nullptr, 0, kRowValues);
    return false;
  }
  ListingText text;
  text.reserve(kReportBytes + kRowBytes * static_cast<std::size_t>(rows));
  appendHead(text, o._GlobalIteration, static_cast<int>(parameters), o._NbConstraints,
             o._RequestedPrecision, o._ConvergenceIteration, o._ReachedPrecision, o._Objective,
             o._FinalObjective);
  ColumnCell columns[4];
  for (int i = 0; i < rows; ++i) {
    appendRow(text, i + 1, o._Parameters[i], o._FinalParameters[i], o._MinParameters[i],
              o._MaxParameters[i], columns);
  }
  zorozo::facade::writeListing(text);
  int number = rows + 1;
  std::vector<double> piece(static_cast<std::size_t>(zorozo::core::Collective::kRowPiece) *
                            kRowValues);
  for (int from = 1; from < group.size(); ++from) {
    for (;;) {
      const int count = group.receiveRows(from, piece.data(), kRowValues);
      if (count == 0) break;
      ListingText part;
      part.reserve(kRowBytes * static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        const double* v = piece.data() + static_cast<std::size_t>(i) * kRowValues;
        appendRow(part, number++, v[0], v[1], v[2], v[3], columns);
      }
      zorozo::facade::writeListing(part);
    }
  }
  return true;
}

void ZorOzoReportText::append(const ZorOzoOptimize& o, ListingText& text) {
  // Before the first successful global iteration there are no final values: the table stays
  // empty instead of reading through a null result.
  const int rows =
      o._FinalParameters != nullptr ? std::min(o._NbParameters, o._NbFinalParameters) : 0;
  text.reserve(text.text().size() + kReportBytes + kRowBytes * static_cast<std::size_t>(rows));
  appendHead(text, o._GlobalIteration, o._NbParameters, o._NbConstraints, o._RequestedPrecision,
             o._ConvergenceIteration, o._ReachedPrecision, o._Objective, o._FinalObjective);
  ColumnCell columns[4];
  for (int i = 0; i < rows; ++i) {
    appendRow(text, i + 1, o._Parameters[i], o._FinalParameters[i], o._MinParameters[i],
              o._MaxParameters[i], columns);
  }
  text.line(kStars);
}

// Without memory for its text the report is not written (the listing loses it); nothing is
// thrown.
void ZorOzoOptimize::OptimizationReport() {
  zorozo::facade::noThrow([&] {
    ZOROZOTraceState("OPTPrint", 1);
    // Across processes the first writes the whole design's report, the others send it rows.
    if (_Collective != nullptr) {
      if (!ZorOzoReportText::writeAcross(*this)) return;
      ListingText end;
      ZorOzoReportText::appendEnd(end);
      zorozo::facade::writeListing(end);
      return;
    }
    if (ZorOzoListingServices::IsDiscarded()) return;
    ListingText text;
    ZorOzoReportText::append(*this, text);
    zorozo::facade::writeListing(text);
  });
}

void ZorOzoOptimize::PrintOptimization(
    int number, double initial, double final, double minimum, double maximum) {
  zorozo::facade::noThrow([&] {
    if (ZorOzoListingServices::IsDiscarded()) return;
    ListingText text;
    ColumnCell columns[4];
    appendRow(text, number, initial, final, minimum, maximum, columns);
    zorozo::facade::writeListing(text);
  });
}

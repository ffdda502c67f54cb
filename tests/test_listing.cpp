// The optimiser's listing: the report of a global iteration byte for byte, its 66-character
// table rows, and the listing print that sends every line to the host's listing and leaves
// standard output as it was, also when there is no listing or it cannot be redirected. The report
// and the listing of a global iteration are formatted into one text and written in one listing
// print: they are checked byte for byte against the listing made one trace call per listing print
// (the reference below), on every destination. A discarded listing is neither formatted nor
// written, and the results stay the same to the bit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ListingReference.h"
#include "OptimizeAccess.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optimize/ListingText.h"

namespace {

using listing_test::ListingFile;
using listing_test::openDescriptors;
using listing_test::StdoutCapture;
using Access = ZorOzoOptimizeTestAccess;

using listing_reference::kHeader;
using listing_reference::kStars;
namespace per_call = listing_reference::per_call;

// A report-ready object over arrays of its own: three parameters with positive, negative and
// zero values, two constraints, and the results of a global iteration that did not converge.
struct ReportedObject {
  std::vector<double> x{1.5, -0.25, 0.0};
  std::vector<double> finalX{2.0, -0.5, 1e-3};
  std::vector<double> lower{0.0, -1.0, -2.5e-3};
  std::vector<double> upper{10.0, 0.25, 12345.678};
  std::vector<double> grad{1.0, 1.0, 1.0};
  std::vector<double> g{0.0, 0.0}, dg{0, 0, 0, 0, 0, 0}, gl{0.0, 0.0}, gu{1.0, 1.0};
  std::vector<int> kinds{2, 2};
  ZorOzoOptimize object;

  ReportedObject() {
    object.SetParameters(3, x.data(), lower.data(), upper.data());
    object.SetObjectiveFunction(-3.5, grad.data());
    object.SetConstraints(2, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
    Access::globalIteration(object) = 7;
    Access::requestedPrecision(object) = 1e-8;
    Access::convergenceIteration(object) = -12;
    Access::reachedPrecision(object) = 2.5e-8;
    Access::finalObjective(object) = 1250.0;
    Access::setResult(object, finalX);
  }
};

const char* const kReport =
    " \n"
    "Results\n"
    "-------\n"
    " \n"
    "Global iteration number  : 7\n"
    "Number of parameters     : 3\n"
    "Number of constraints    : 2\n"
    " \n"
    "Requested precision      :  1.000e-08 \n"
    "Convergence at iteration : -12\n"
    "Precision reached        :  2.500e-08 \n"
    " \n"
    "Initial objective value  :  -3.500e+00 \n"
    "Final objective value    :  1.250e+03 \n"
    " \n"
    "Parameters values\n"
    " \n"
    "******************************************************************\n"
    "* NUMBER *   INITIAL   *    FINAL    *     MIN     *     MAX     *\n"
    "******************************************************************\n"
    "*     1  *  1.5000e+00 *  2.0000e+00 *  0.0000e+00 *  1.0000e+01 * \n"
    "*     2  * -2.5000e-01 * -5.0000e-01 * -1.0000e+00 *  2.5000e-01 * \n"
    "*     3  *  0.0000e+00 *  1.0000e-03 * -2.5000e-03 *  1.2346e+04 * \n"
    "******************************************************************\n";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(OptimizationReport, WritesTheWholeReportToTheListingAndNothingToStdout) {
  ReportedObject reported;
  ListingFile listing;
  StdoutCapture out;
  const int descriptors = openDescriptors();
  reported.object.OptimizationReport();
  EXPECT_TRUE(out.stdoutIsCapture());  // standard output restored after the last line
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(listing.text(), kReport);
}

TEST(OptimizationReport, TableRowsAre66CharactersBeforeTheClosingBlank) {
  ReportedObject reported;
  ListingFile listing;
  reported.object.OptimizationReport();
  const std::vector<std::string> all = lines(listing.text());
  int tableLines = 0;
  for (const std::string& line : all) {
    if (line.empty() || line[0] != '*') continue;
    ++tableLines;
    // Parameter rows end with the blank of the line end that closes them.
    const std::string row = line.back() == ' ' ? line.substr(0, line.size() - 1) : line;
    EXPECT_EQ(row.size(), 66u) << line;
  }
  EXPECT_EQ(tableLines, 3 + 3 + 1);
}

TEST(OptimizationReport, WithoutParametersTheTableHasOnlyItsFrame) {
  ZorOzoOptimize object;
  ListingFile listing;
  object.OptimizationReport();
  const std::string expectedTail = kStars + "\n" + kHeader + "\n" + kStars + "\n" + kStars + "\n";
  const std::string text = listing.text();
  ASSERT_GE(text.size(), expectedTail.size());
  EXPECT_EQ(text.substr(text.size() - expectedTail.size()), expectedTail);
  EXPECT_NE(text.find("Number of parameters     : 0\n"), std::string::npos);
}

// Before any global iteration there is no result to print: the table has no rows, instead of
// reading the parameters through a null result.
TEST(OptimizationReport, BeforeAnyComputationPrintsNoRows) {
  std::vector<double> x{1.0, 2.0}, lo{0.0, 0.0}, hi{3.0, 3.0};
  ZorOzoOptimize object;
  object.SetParameters(2, x.data(), lo.data(), hi.data());
  ListingFile listing;
  object.OptimizationReport();
  const std::string text = listing.text();
  EXPECT_NE(text.find("Number of parameters     : 2\n"), std::string::npos);
  EXPECT_EQ(text.find("*     1  *"), std::string::npos);
}

struct RowCase {
  int number;
  double initial, final, minimum, maximum;
  const char* row;  // without the closing " \n"
};

class PrintOptimizationRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(PrintOptimizationRow, FormatsEveryCell) {
  const RowCase& c = GetParam();
  ZorOzoOptimize object;
  ListingFile listing;
  Access::printRow(object, c.number, c.initial, c.final, c.minimum, c.maximum);
  EXPECT_EQ(listing.text(), std::string(c.row) + " \n");
}

INSTANTIATE_TEST_SUITE_P(
    Cells,
    PrintOptimizationRow,
    ::testing::Values(
        // Negative values bring their own sign in place of the second leading blank.
        RowCase{3, 1.5, -0.25, 0.0, 10.0,
                "*     3  *  1.5000e+00 * -2.5000e-01 *  0.0000e+00 *  1.0000e+01 *"},
        RowCase{42, -1e-300, 6.02e23, -7.0, 0.5,
                "*    42  * -1.0000e-300 *  6.0200e+23 * -7.0000e+00 *  5.0000e-01 *"},
        // A negative zero compares >= 0: it takes the two leading blanks and prints its sign.
        RowCase{7, -0.0, 1.0, 0.0, 1.0,
                "*     7  *  -0.0000e+00 *  1.0000e+00 *  0.0000e+00 *  1.0000e+00 *"},
        // A five-digit number widens the number cell: the format gives at least four digits.
        RowCase{12345, 1.0, 2.0, 0.0, 3.0,
                "*  12345  *  1.0000e+00 *  2.0000e+00 *  0.0000e+00 *  3.0000e+00 *"}));

TEST(ListingPrint, WithoutAListingEveryLineGoesToStdoutAndNoDescriptorIsOpened) {
  ReportedObject reported;
  ZorOzoListingServices::SetDescriptor(-1);
  StdoutCapture out;
  const int descriptors = openDescriptors();
  reported.object.OptimizationReport();
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(out.stdoutIsCapture());
  EXPECT_EQ(out.text(), kReport);
}

// A listing descriptor that does not exist cannot take standard output: every line stays on
// standard output, and standard output is the same after each line.
TEST(ListingPrint, WhenTheListingCannotBeRedirectedLinesStayOnStdout) {
  ReportedObject reported;
  constexpr int kClosedDescriptor = 987;  // far above anything the test opens
  ZorOzoListingServices::SetDescriptor(kClosedDescriptor);
  StdoutCapture out;
  const int descriptors = openDescriptors();
  reported.object.OptimizationReport();
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(out.stdoutIsCapture());
  ZorOzoListingServices::SetDescriptor(-1);
  EXPECT_EQ(out.text(), kReport);
}

// Standard output is restored after every single line: text written to it between two report
// lines by someone else lands on standard output, not in the listing. Checked by interleaving
// rows and direct writes.
TEST(ListingPrint, StdoutIsRestoredAfterEachLine) {
  ZorOzoOptimize object;
  ListingFile listing;
  StdoutCapture out;
  for (int k = 1; k <= 3; ++k) {
    Access::printRow(object, k, 1.0, 1.0, 1.0, 1.0);
    ASSERT_EQ(::write(1, "x", 1), 1);
  }
  EXPECT_EQ(out.text(), "xxx");
  EXPECT_EQ(lines(listing.text()).size(), 3u);
}

TEST(OptimizationReport, SwitchesTheOptimiserTraceOn) {
  ReportedObject reported;
  ZOROZOTraceState("OPTPrint", 0);
  ListingFile listing;
  reported.object.OptimizationReport();
  EXPECT_EQ(listing.text(), kReport);
  EXPECT_TRUE(Tra_OPTPrint.IsOn());
}

// ---- destinations -----------------------------------------------------------------------------

enum class To { kFile, kStandardOutput, kClosedDescriptor, kNoSpareDescriptor };

const char* name(To to) {
  switch (to) {
    case To::kFile:
      return "file";
    case To::kStandardOutput:
      return "standard_output";
    case To::kClosedDescriptor:
      return "closed_descriptor";
    case To::kNoSpareDescriptor:
      return "no_spare_descriptor";
  }
  return "?";
}

// What a piece of listing work left behind: the listing file's text and standard output's.
struct Output {
  std::string listing;
  std::string console;
  bool stdoutRestored = false;
  bool descriptorsKept = false;
};

constexpr int kClosedDescriptor = 987;  // far above anything the tests open

// Runs write with the listing sent to the destination: a file; standard output (no listing); a
// descriptor that is not open, which standard output cannot be pointed at; a file, while the
// process has no descriptor to spare for keeping standard output aside.
Output written(To to, const std::function<void()>& write) {
  Output out;
  ListingFile file;
  if (to == To::kStandardOutput) ZorOzoListingServices::SetStandardOutput();
  if (to == To::kClosedDescriptor) ZorOzoListingServices::SetDescriptor(kClosedDescriptor);
  StdoutCapture console;
  const int descriptors = openDescriptors();
  {
    std::optional<listing_test::NoSpareDescriptor> none;
    if (to == To::kNoSpareDescriptor) {
      none.emplace();
      EXPECT_TRUE(none->exhausted());
    }
    write();
  }
  out.descriptorsKept = openDescriptors() == descriptors;
  out.stdoutRestored = console.stdoutIsCapture();
  ZorOzoListingServices::SetStandardOutput();
  out.listing = file.text();
  out.console = console.text();
  return out;
}

// The timing values, which change from run to run, made alike.
std::string maskTimes(const std::string& text) {
  static const std::regex times(R"((cpu|elapse) = +[0-9.]+ sec)");
  return std::regex_replace(text, times, "$1 = <t> sec");
}

void expectSameOutput(const Output& got, const Output& reference) {
  EXPECT_TRUE(got.stdoutRestored);
  EXPECT_TRUE(got.descriptorsKept);
  EXPECT_EQ(maskTimes(got.listing), maskTimes(reference.listing));
  EXPECT_EQ(maskTimes(got.console), maskTimes(reference.console));
}

// An object with many parameters whose values try every corner of the cells: both signs, zeros
// of both signs, ties of the fourth decimal, subnormals, the extremes, three-digit exponents.
struct WideObject {
  std::vector<double> x, finalX, lower, upper, grad;
  ZorOzoOptimize object;

  // run > 1: each column's value repeated over runs of that many rows (as bounds repeat).
  explicit WideObject(int n, int run = 1) : x(n), finalX(n), lower(n), upper(n), grad(n, 1.0) {
    std::mt19937_64 engine(20261224u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double corners[] = {0.0,
                              -0.0,
                              1.03125,  // 33/32: halfway between 1.0312 and 1.0313
                              -2.00005,
                              9.99995,
                              99999.5,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              1e-300,
                              -1e100,
                              9.999949999999999,  // just below the tie that rounds up to 1e1
                              99999.49999999999,
                              1e16,
                              -9.99995e16,
                              1.00005e-17,
                              0.1,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    double* columns[] = {x.data(), finalX.data(), lower.data(), upper.data()};
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 4; ++c) {
        const int k = 4 * i + c;
        double v = 0.0;
        switch (k % 4) {
          case 0:  // corners, then exact multiples of 2^-12 (many ties)
            v = k / 4 < static_cast<int>(std::size(corners))
                    ? corners[k / 4]
                    : std::ldexp(static_cast<double>(engine() % 2000000), -12);
            break;
          case 1:  // design-like values
            v = 0.01 + 10.0 * unit(engine);
            break;
          case 2:  // any magnitude, either sign
            v = std::ldexp(unit(engine) - 0.5, static_cast<int>(engine() % 2000) - 1000);
            break;
          default:  // negative, small
            v = -unit(engine) * 1e-3;
            break;
        }
        columns[c][i] = v;
      }
    }
    for (double* column : columns) {
      for (int i = 0; i < n; ++i) column[i] = column[i - i % run];
    }
    object.SetParameters(n, x.data(), lower.data(), upper.data());
    object.SetObjectiveFunction(-0.0, grad.data());
    Access::globalIteration(object) = 123456;
    Access::requestedPrecision(object) = 1e-300;
    Access::convergenceIteration(object) = INT_MIN;
    Access::reachedPrecision(object) = 9.9995e-9;
    Access::finalObjective(object) = -std::numeric_limits<double>::denorm_min();
    Access::setResult(object, finalX);
  }
};

class ListingDestination : public ::testing::TestWithParam<To> {
 protected:
  void TearDown() override { ZorOzoListingServices::SetStandardOutput(); }
};

TEST_P(ListingDestination, ReportIsTheBytesOfOneTraceCallPerPrint) {
  ReportedObject reported;
  ZorOzoOptimize empty;
  WideObject wide(40);
  ZorOzoOptimize* objects[] = {&reported.object, &empty, &wide.object};
  for (ZorOzoOptimize* o : objects) {
    SCOPED_TRACE(Access::nbParameters(*o));
    const Output got = written(GetParam(), [&] { o->OptimizationReport(); });
    const Output reference = written(GetParam(), [&] { per_call::report(*o); });
    expectSameOutput(got, reference);
    EXPECT_FALSE(got.listing.empty() && got.console.empty());
  }
}

TEST_P(ListingDestination, RowIsTheBytesOfOneTraceCallPerPrint) {
  ZorOzoOptimize object;
  const struct {
    int number;
    double values[4];
  } rows[] = {{1, {1.5, -0.25, 0.0, 10.0}},
              {-7, {-0.0, 1e-310, -1e300, 2.5e-5}},
              {INT_MIN, {1.03125, 99999.5, -9.99995, 0.1}}};
  for (const auto& r : rows) {
    const double* v = r.values;
    const Output got =
        written(GetParam(), [&] { Access::printRow(object, r.number, v[0], v[1], v[2], v[3]); });
    const Output reference =
        written(GetParam(), [&] { per_call::row(r.number, v[0], v[1], v[2], v[3]); });
    expectSameOutput(got, reference);
  }
}

// A small design: minimise sum c_i x_i subject to sum_i a_ji / x_i <= b_j, 0.01 <= x <= 10,
// x0 = 1, with the first row violated at the start (the relaxation phase runs).
struct SmallDesign {
  static constexpr int kN = 12;
  static constexpr int kM = 3;
  std::vector<double> x, lower, upper, df, g, dg, gLower, gUpper;
  std::vector<int> kinds;
  double f = 0.0;

  SmallDesign()
      : x(kN, 1.0),
        lower(kN, 0.01),
        upper(kN, 10.0),
        df(kN),
        g(kM),
        dg(kN * kM),
        gLower(kM, 0.0),
        gUpper(kM),
        kinds(kM, 2) {
    for (int i = 0; i < kN; ++i) df[i] = 0.5 + 0.125 * i;
    const double limitFactors[kM] = {0.8, 1.1, 1.3};
    for (int j = 0; j < kM; ++j) {
      double sum = 0.0;
      for (int i = 0; i < kN; ++i) sum += a(j, i);
      gUpper[j] = sum * limitFactors[j];
    }
    analyse();
  }
  static double a(int j, int i) { return 0.1 + 0.9 * ((7 * i + 3 * j) % 11) / 10.0; }
  void analyse() {
    f = 0.0;
    for (int i = 0; i < kN; ++i) f += df[i] * x[i];
    for (int j = 0; j < kM; ++j) {
      g[j] = 0.0;
      for (int i = 0; i < kN; ++i) {
        g[j] += a(j, i) / x[i];
        dg[j * kN + i] = -a(j, i) / (x[i] * x[i]);
      }
    }
  }
  void setAll(ZorOzoOptimize& o) {
    o.SetParameters(kN, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(f, df.data());
    o.SetConstraints(kM, g.data(), dg.data(), gLower.data(), gUpper.data(), kinds.data());
  }
};

// The listing of whole global iterations: the heading, the report and the timing lines, compared
// with the same listing made one trace call per print (timing values masked).
TEST_P(ListingDestination, GlobalIterationIsTheBytesOfOneTraceCallPerPrint) {
  SmallDesign design;
  ZorOzoOptimize o;
  o.OptimizationSmooth();
  for (int iteration = 1; iteration <= 3; ++iteration) {
    SCOPED_TRACE(iteration);
    design.setAll(o);
    const Output got = written(GetParam(), [&] { ASSERT_EQ(o.ComputeOptimization(1e-8), 0); });
    const Output reference = written(GetParam(), [&] {
      per_call::heading();
      per_call::report(o);
      per_call::times(0.0, 0.0);
    });
    expectSameOutput(got, reference);
    std::vector<double> next(SmallDesign::kN);
    double* into = next.data();
    double objective = 0.0;
    o.GetResults(objective, into);
    design.x = next;
    design.analyse();
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations,
                         ListingDestination,
                         ::testing::Values(To::kFile,
                                           To::kStandardOutput,
                                           To::kClosedDescriptor,
                                           To::kNoSpareDescriptor),
                         [](const ::testing::TestParamInfo<To>& param) {
                           return name(param.param);
                         });

// The value cells are formed without printf: over thousands of values of every kind they are the
// bytes printf gives, row by row; also where a column repeats its value over runs of rows (a
// repeated value takes the bytes of the cell above it; 0 and -0, or two NaNs, are not the same).
TEST(OptimizationReport, CellsAreThoseOfPrintfForEveryKindOfValue) {
  constexpr int kRows = 5000;
  for (const int run : {1, 3}) {
    SCOPED_TRACE("runs of " + std::to_string(run));
    WideObject wide(kRows, run);
    ListingFile listing;
    wide.object.OptimizationReport();
    std::string expected;
    char cell[64];
    for (int i = 0; i < kRows; ++i) {
      std::snprintf(cell, sizeof cell, "*  %4d  *", i + 1);
      expected += cell;
      for (const double v : {wide.x[i], wide.finalX[i], wide.lower[i], wide.upper[i]}) {
        std::snprintf(cell, sizeof cell, v >= 0 ? "  %.4e *" : " %.4e *", v);
        expected += cell;
      }
      expected += " \n";
    }
    const std::string text = listing.text();
    const std::string tableHead = kStars + "\n" + kHeader + "\n" + kStars + "\n";
    const std::size_t from = text.find(tableHead);
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(text.substr(from + tableHead.size()), expected + kStars + "\n");
  }
}

// ---- one write, one redirection ---------------------------------------------------------------

// The report reaches the listing in a single write, whatever its length; a global iteration in
// five: the heading's two before the core runs, then the report with its closing blank line, the
// CPU time and the elapsed time, in one listing print.
TEST(ListingWrites, ReportInOneWriteAndAGlobalIterationInFive) {
  ReportedObject reported;
  listing_test::ListingWrites writes;
  ASSERT_TRUE(writes.ready());
  StdoutCapture out;
  reported.object.OptimizationReport();
  EXPECT_EQ(writes.writes(), std::vector<std::string>{kReport});

  SmallDesign design;
  ZorOzoOptimize o;
  design.setAll(o);
  ASSERT_EQ(o.ComputeOptimization(1e-8), 0);
  const std::vector<std::string> call = writes.writes();
  ASSERT_EQ(call.size(), 5u);
  EXPECT_EQ(call[0], " \n");
  EXPECT_EQ(call[1], "OPTIMIZATION Computation");
  EXPECT_EQ(call[2].substr(0, 11), " \nResults\n-");
  EXPECT_EQ(call[2].substr(call[2].size() - kStars.size() - 3), kStars + "\n \n");
  EXPECT_TRUE(std::regex_match(call[3], std::regex("   cpu = +[0-9.]+ sec     ")));
  EXPECT_TRUE(std::regex_match(call[4], std::regex("   elapse = +[0-9.]+ sec  \n")));
  EXPECT_TRUE(out.stdoutIsCapture());
  EXPECT_EQ(out.text(), "");
}

// ---- a discarded listing ----------------------------------------------------------------------

class DiscardedListing : public ::testing::Test {
 protected:
  void TearDown() override { ZorOzoListingServices::SetStandardOutput(); }
};

struct IterationResult {
  int code = 0;
  std::vector<double> x;
  double objective = 0.0;
  int designIterations = 0;
  double reached = 0.0;
};

// Global iterations of the small design from its start point; the results of each.
std::vector<IterationResult> runDesign(int iterations) {
  SmallDesign design;
  ZorOzoOptimize o;
  o.OptimizationSmooth();
  std::vector<IterationResult> out;
  for (int k = 0; k < iterations; ++k) {
    design.setAll(o);
    IterationResult r;
    r.code = o.ComputeOptimization(1e-8);
    r.x.assign(SmallDesign::kN, 0.0);
    double* into = r.x.data();
    o.GetResults(r.objective, into);
    o.GetAccuracy(r.designIterations, r.reached);
    out.push_back(r);
    if (r.code != 0) break;
    design.x = r.x;
    design.analyse();
  }
  return out;
}

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Nothing reaches standard output, the listing file the host had before, or any descriptor (the
// process's count of written bytes does not move, outside the sanitizers); nothing is formatted;
// the results are those of the same run with a listing, bit for bit.
TEST_F(DiscardedListing, NothingIsFormattedOrWrittenAndTheResultsStay) {
  const std::vector<IterationResult> listed = [] {
    ListingFile listing;
    const std::uint64_t formatted = zorozo::facade::listingBytesFormatted();
    std::vector<IterationResult> r = runDesign(4);
    EXPECT_GT(zorozo::facade::listingBytesFormatted(), formatted);  // the count sees the reports
    EXPECT_FALSE(listing.text().empty());
    return r;
  }();

  ListingFile earlier;
  ZorOzoListingServices::Discard();
  EXPECT_TRUE(ZorOzoListingServices::IsDiscarded());
  StdoutCapture out;
  const int descriptors = openDescriptors();
  const std::uint64_t formatted = zorozo::facade::listingBytesFormatted();
  const std::int64_t bytes = listing_test::bytesWrittenByProcess();
  const std::vector<IterationResult> discarded = runDesign(4);
  if (listing_test::kWrittenBytesAreCountable) {
    EXPECT_EQ(listing_test::bytesWrittenByProcess(), bytes);
    EXPECT_NE(bytes, -1);
  }
  EXPECT_EQ(zorozo::facade::listingBytesFormatted(), formatted);
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(out.stdoutIsCapture());
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(earlier.text(), "");

  ASSERT_EQ(discarded.size(), listed.size());
  for (std::size_t k = 0; k < listed.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(discarded[k].code, listed[k].code);
    ASSERT_EQ(listed[k].code, 0);
    for (int i = 0; i < SmallDesign::kN; ++i) {
      EXPECT_TRUE(sameBits(discarded[k].x[i], listed[k].x[i])) << i;
    }
    EXPECT_TRUE(sameBits(discarded[k].objective, listed[k].objective));
    EXPECT_EQ(discarded[k].designIterations, listed[k].designIterations);
    EXPECT_TRUE(sameBits(discarded[k].reached, listed[k].reached));
  }
}

// The report on its own, a table row, and a refused call's message: nothing either.
TEST_F(DiscardedListing, ReportRowAndRefusalWriteNothing) {
  ReportedObject reported;
  ZorOzoOptimize missing;  // no parameters: the call is refused with a listing message
  ZorOzoListingServices::Discard();
  StdoutCapture out;
  const std::uint64_t formatted = zorozo::facade::listingBytesFormatted();
  const std::int64_t bytes = listing_test::bytesWrittenByProcess();
  ZOROZOTraceState("OPTPrint", 0);
  reported.object.OptimizationReport();
  EXPECT_TRUE(Tra_OPTPrint.IsOn());  // the trace state is switched on as always
  Access::printRow(reported.object, 1, 1.0, 2.0, 3.0, 4.0);
  EXPECT_NE(missing.ComputeOptimization(1e-8), 0);
  if (listing_test::kWrittenBytesAreCountable) {
    EXPECT_EQ(listing_test::bytesWrittenByProcess(), bytes);
  }
  EXPECT_EQ(zorozo::facade::listingBytesFormatted(), formatted);
  EXPECT_EQ(out.text(), "");

  // Another destination brings the listing back.
  ZorOzoListingServices::SetStandardOutput();
  StdoutCapture again;
  reported.object.OptimizationReport();
  EXPECT_EQ(again.text(), kReport);
}

}  // namespace

// The optimiser's listing: the report of a global iteration byte for byte, its 66-character
// table rows, and the listing print that sends every line to the host's listing and leaves
// standard output as it was, also when there is no listing or it cannot be redirected.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "OptimizeAccess.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"

namespace {

using listing_test::ListingFile;
using listing_test::openDescriptors;
using listing_test::StdoutCapture;
using Access = ZorOzoOptimizeTestAccess;

const std::string kStars(66, '*');
const std::string kHeader = "* NUMBER *   INITIAL   *    FINAL    *     MIN     *     MAX     *";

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

}  // namespace

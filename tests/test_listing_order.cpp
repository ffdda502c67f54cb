// The core's messages within the listing of a global iteration: printed while the core runs,
// they come after the heading and before the report, on every destination, as they did when
// every line had a listing print of its own. The optimiser's method switch is wrapped (--wrap)
// so that the core prints two messages in the middle of every call.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ListingReference.h"
#include "MethodSwitchWrap.h"
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

const std::string kFirst = "core message: relaxation phase";
const std::string kSecond = "core message: design phase";

// The core prints one message before the method switch and one after it.
const bool printsAroundTheSwitch = [] {
  method_switch_wrap::hooks().before = [](const int*) {
    eaoprnt(kFirst.data(), static_cast<int>(kFirst.size()));
  };
  method_switch_wrap::hooks().after = [] {
    eaoprnt(kSecond.data(), static_cast<int>(kSecond.size()));
  };
  return true;
}();

using listing_test::ListingFile;
using listing_test::StdoutCapture;
namespace per_call = listing_reference::per_call;

// Two parameters, one constraint violated at the start: x1 x2 >= 4 at x = (1, 2), f = x1 + x2.
struct Design {
  std::vector<double> x{1.0, 2.0}, lower{0.1, 0.1}, upper{10.0, 10.0}, grad{1.0, 1.0};
  std::vector<double> g{2.0}, dg{2.0, 1.0}, gLower{4.0}, gUpper{0.0};
  std::vector<int> kinds{1};
  void setAll(ZorOzoOptimize& o) {
    o.SetParameters(2, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(3.0, grad.data());
    o.SetConstraints(1, g.data(), dg.data(), gLower.data(), gUpper.data(), kinds.data());
  }
};

std::string maskTimes(const std::string& text) {
  static const std::regex times(R"((cpu|elapse) = +[0-9.]+ sec)");
  return std::regex_replace(text, times, "$1 = <t> sec");
}

// The listing a call must give: the heading, the core's two lines, the report and the timing
// lines, made one trace call per print into a file.
std::string expectedListing(ZorOzoOptimize& o) {
  ListingFile file;
  per_call::heading();
  eaoprnt(kFirst.data(), static_cast<int>(kFirst.size()));
  eaoprnt(kSecond.data(), static_cast<int>(kSecond.size()));
  per_call::report(o);
  per_call::times(0.0, 0.0);
  return maskTimes(file.text());
}

class CoreMessages : public ::testing::Test {
 protected:
  void TearDown() override { ZorOzoListingServices::SetStandardOutput(); }
};

TEST_F(CoreMessages, ComeBetweenTheHeadingAndTheReportInAFile) {
  Design design;
  ZorOzoOptimize o;
  design.setAll(o);
  std::string text;
  {
    ListingFile listing;
    StdoutCapture out;
    ASSERT_EQ(o.ComputeOptimization(1e-8), 0);
    EXPECT_EQ(out.text(), "");
    text = maskTimes(listing.text());
  }
  EXPECT_EQ(text, expectedListing(o));
  // The heading is left open for the report's first line; a core line ends it first.
  EXPECT_NE(text.find("OPTIMIZATION Computation\n" + kFirst + "\n" + kSecond + "\n \nResults\n"),
            std::string::npos);
}

TEST_F(CoreMessages, ComeBetweenTheHeadingAndTheReportOnStandardOutput) {
  Design design;
  ZorOzoOptimize o;
  design.setAll(o);
  ZorOzoListingServices::SetStandardOutput();
  StdoutCapture out;
  ASSERT_EQ(o.ComputeOptimization(1e-8), 0);
  const std::string text = maskTimes(out.text());
  EXPECT_EQ(text, expectedListing(o));
}

// Write by write: the heading's two, the core's two, then the report with the timing lines.
TEST_F(CoreMessages, WriteByWrite) {
  Design design;
  ZorOzoOptimize o;
  design.setAll(o);
  listing_test::ListingWrites writes;
  ASSERT_TRUE(writes.ready());
  ASSERT_EQ(o.ComputeOptimization(1e-8), 0);
  const std::vector<std::string> got = writes.writes();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], " \n");
  EXPECT_EQ(got[1], "OPTIMIZATION Computation");
  EXPECT_EQ(got[2], "\n" + kFirst + "\n");  // the heading's line ended in the same write
  EXPECT_EQ(got[3], kSecond + "\n");
  EXPECT_EQ(got[4].substr(0, 10), " \nResults\n");
  EXPECT_EQ(got[5].substr(0, 9), "   cpu = ");
  EXPECT_EQ(got[6].substr(0, 12), "   elapse = ");
}

// The built-in check: its global iteration with the core's lines inside, then its report again.
TEST_F(CoreMessages, BatchCheckKeepsTheOrder) {
  ListingFile listing;
  ASSERT_EQ(ComputeBatchOptimization(), 0);
  const std::string text = listing.text();
  const std::size_t heading = text.find("OPTIMIZATION Computation");
  const std::size_t first = text.find(kFirst);
  const std::size_t second = text.find(kSecond);
  const std::size_t report = text.find("Results");
  const std::size_t times = text.find("   cpu = ");
  const std::size_t again = text.find("Results", report + 1);
  EXPECT_EQ(heading, 2u);
  EXPECT_LT(heading, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, report);
  EXPECT_LT(report, times);
  EXPECT_LT(times, again);
  EXPECT_NE(again, std::string::npos);
}

}  // namespace

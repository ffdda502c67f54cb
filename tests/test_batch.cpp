// The built-in batch check: one global iteration of its fixed problem, reported twice on the
// listing, a new object and manager at every call; and the relaxation phase that its violated
// first constraint sends the outer iteration through.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optimize/BatchProblem.h"

// The new point and the approximate objective of every global iteration, exactly, in the
// caller's units: recorded by wrapping eaopti2 at link time (the static twin).
namespace {
std::string& exactResults() {
  static std::string text;
  return text;
}
}  // namespace

extern "C" void __real_eaopti2(
    const int*, double*, const double*, const double*, const double*, double*, double*, double*);
extern "C" void __wrap_eaopti2(const int* n,
                               double* y,
                               const double* scale,
                               const double* shift,
                               const double* objScale,
                               double* normObjective,
                               double* xNew,
                               double* approxObjective) {
  __real_eaopti2(n, y, scale, shift, objScale, normObjective, xNew, approxObjective);
  char line[64];
  std::snprintf(line, sizeof line, "approximate objective %a\n", *approxObjective);
  exactResults() += line;
  for (int i = 0; i < *n; ++i) {
    std::snprintf(line, sizeof line, "parameter %d %a\n", i + 1, xNew[i]);
    exactResults() += line;
  }
}

namespace {

using listing_test::ListingFile;
namespace batch = zorozo::facade::batch;

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A report runs from its " \nResults" line to the third row of stars (the frame of the table
// header, then the closing row after the parameter rows).
std::vector<std::string> reports(const std::string& text) {
  std::vector<std::string> out;
  const std::string start = " \nResults\n";
  const std::string stars = std::string(66, '*') + "\n";
  for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    std::size_t end = at;
    for (int k = 0; k < 3 && end != std::string::npos; ++k) {
      end = text.find(stars, end);
      if (end != std::string::npos) end += stars.size();
    }
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

TEST(BatchCheck, SucceedsAndReportsItsIterationTwice) {
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    ListingFile listing;
    ASSERT_EQ(ComputeBatchOptimization(), 0);
    const std::string text = listing.text();
    EXPECT_EQ(occurrences(text, "OPTIMIZATION Computation"), 1);
    EXPECT_EQ(occurrences(text, "   cpu = "), 1);
    EXPECT_EQ(occurrences(text, "   elapse = "), 1);
    // A new object at every call: the iteration is always number 1.
    EXPECT_EQ(occurrences(text, "Global iteration number  : 1\n"), 2);
    EXPECT_EQ(occurrences(text, "Number of parameters     : 4\n"), 2);
    EXPECT_EQ(occurrences(text, "Number of constraints    : 5\n"), 2);
    EXPECT_EQ(occurrences(text, "Requested precision      :  1.000e-08 \n"), 2);
    EXPECT_EQ(occurrences(text, "*  6.4516e-04 *"), 2 * 4);  // every start value, both reports
    const std::vector<std::string> both = reports(text);
    ASSERT_EQ(both.size(), 2u) << text;
    EXPECT_EQ(both[0], both[1]);
    // The timing lines sit between the two reports.
    EXPECT_LT(text.find(both[0]) + both[0].size(), text.find("   cpu = "));
    EXPECT_GT(text.rfind(both[1]), text.find("   elapse = "));
  }
}

// The whole listing of the check against its golden copy, with the digits of the two timing lines
// masked, followed by the exact new point and approximate objective: the data of the problem,
// the iteration count and precision reached, the final values and the format of every line, the
// timing lines included, are pinned in one comparison. On a difference the text is written to
// batch_listing.actual in the working directory.
std::string maskTimings(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.find("   cpu = ") != std::string::npos ||
        line.find("   elapse = ") != std::string::npos) {
      for (char& ch : line) {
        if (std::isdigit(static_cast<unsigned char>(ch))) ch = '9';
      }
    }
    out += line;
    if (!in.eof()) out += '\n';
  }
  return out;
}

TEST(BatchCheck, ListingMatchesTheGoldenListing) {
  std::ifstream golden(ZOROZO_BATCH_LISTING_FILE, std::ios::binary);
  ASSERT_TRUE(golden.good()) << ZOROZO_BATCH_LISTING_FILE;
  std::ostringstream expected;
  expected << golden.rdbuf();
  ListingFile listing;
  exactResults().clear();
  ASSERT_EQ(ComputeBatchOptimization(), 0);
  const std::string actual = maskTimings(listing.text()) + "\n" + exactResults();
  if (actual != expected.str()) {
    std::ofstream("batch_listing.actual", std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, expected.str());
}

// The batch problem run through the entry and the method switch as the driver runs it: the
// first constraint is below its lower limit at the start, so its row is positive and the outer
// iteration solves a relaxation phase before the design phase.
TEST(BatchCheck, StartPointViolatesTheFirstConstraintAndTakesTheRelaxationPhase) {
  constexpr int n = batch::kParameters;
  int m = batch::kConstraints;
  int r = 0;
  eaoplim(&m, batch::kConstraintKinds, &r);
  ASSERT_EQ(r, 9);

  std::vector<double> x(n, batch::kStart), lower(n, batch::kLowerBound),
      upper(n, batch::kUpperBound);
  std::vector<double> y(n + 1), bounds(2 * n + 2), objGradient(n), rowValues(r),
      rowGradients(r * n), scale(n + 1), shift(n + 1), xNew(n);
  std::vector<int> boundFlags(2 * n + 2), rowFlags(r);
  const int mode = 1, one = 1, zero = 0, nn = n;
  const double f = batch::kObjective;
  double objScale = 0, normObjective = 0;
  int status = 0;
  ASSERT_EQ(
      eaopti1(&mode, &nn, &nn, &r, x.data(), lower.data(), upper.data(), &one, &m, &f,
              batch::kObjectiveGradient, batch::kConstraintValues, batch::kConstraintGradients,
              batch::kLimitPairs, batch::kConstraintKinds, &zero, &zero, nullptr, nullptr, nullptr,
              nullptr, &objScale, y.data(), boundFlags.data(), bounds.data(), &normObjective,
              objGradient.data(), rowValues.data(), rowGradients.data(), scale.data(), shift.data(),
              rowFlags.data(), &status),
      0);
  ASSERT_EQ(status, 0);
  EXPECT_GT(rowValues[0], 0.0);  // (lower limit - value) / |value|

  auto* memory = new ZorOzoMemoryManager(100);
  const int limit = 1000;
  const double precision = batch::kPrecision, unused = 0.0;
  double approx = 0, designRatio = 0, relaxRatio = 0, relaxValue = 0;
  int designIterations = 0, relaxIterations = 0;
  EXPECT_EQ(
      eaopsh(memory, &one, &one, &nn, y.data(), boundFlags.data(), bounds.data(), &normObjective,
             objGradient.data(), &r, &zero, rowValues.data(), rowGradients.data(), &unused, &unused,
             &unused, rowFlags.data(), &limit, &precision, xNew.data(), &approx, &designIterations,
             &designRatio, &relaxIterations, &relaxRatio, &relaxValue, &status),
      0);
  EXPECT_EQ(status, 0);
  EXPECT_GE(relaxIterations, 0);  // -1 when the phase is skipped
  EXPECT_GT(relaxValue, 0.0);
  EXPECT_LE(relaxValue, 1.0);
  EXPECT_NE(designIterations, -1);  // the design phase ran after it
  delete memory;
}

}  // namespace

// ComputeOptimization, one global iteration: the listing it writes, the refused calls (a precision
// that is not a finite positive number, missing, negative, non-finite or out-of-order data, no
// manager, the manager or the core failing, a new design that is not finite) which leave the
// object as it was, the infinite values it takes, the rows and work arrays it takes, the
// oscillation damping, and the memory it holds over a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "MethodSwitchWrap.h"
#include "OptimizeAccess.h"
#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "tools/Cantilever.h"

// The iteration limit the driver hands to the method switch, recorded by wrapping eaopsh at link
// time (the static twin); the call goes on to the real routine.
namespace {
int& lastIterationLimit() {
  static int limit = -1;
  return limit;
}
const bool recordsTheLimit = [] {
  method_switch_wrap::hooks().before = [](const int* iterLimit) {
    lastIterationLimit() = *iterLimit;
  };
  return true;
}();
}  // namespace

namespace {

using listing_test::ListingFile;
using listing_test::StdoutCapture;
using Access = ZorOzoOptimizeTestAccess;
using zorozo::tools::Cantilever;

constexpr double kPrecision = 1e-8;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUntouched = -777.0;
const int kRefused = static_cast<int>(kZorOzoMemoryRefused);
const std::string kHeading = " \nOPTIMIZATION Computation";

// Bytes of the eleven work arrays of one global iteration.
std::int64_t workBytes(std::int64_t n, std::int64_t m, std::int64_t r) {
  const std::int64_t rows = std::max<std::int64_t>(r, 1);
  return 8 * 2 * m + 8 * (n + 1) + 8 * n + 4 * (2 * n + 2) + 8 * (2 * n + 2) + 8 * n + 8 * rows +
         8 * rows * n + 4 * rows + 8 * (n + 1) + 8 * (n + 1);
}

// A design with two parameters and up to four constraints of kinds 1, 2, 3 and an ignored one:
// f = x1 + x2, g1 = x1 x2 >= 4, g2 = x1 + x2 <= 8, -3 <= g3 = x1 - x2 <= 3, at x = (2, 3).
struct TwoBars {
  std::vector<double> x{2.0, 3.0}, lower{0.5, 0.5}, upper{10.0, 10.0};
  double f = 5.0;
  std::vector<double> grad{1.0, 1.0};
  std::vector<double> g{6.0, 5.0, -1.0, 0.0};
  std::vector<double> dg{3.0, 2.0, 1.0, 1.0, 1.0, -1.0, 0.0, 0.0};
  std::vector<double> gLower{4.0, 0.0, -3.0, 0.0};
  std::vector<double> gUpper{100.0, 8.0, 3.0, 0.0};
  std::vector<int> kinds{1, 2, 3, 0};

  void setAll(ZorOzoOptimize& o, int m = 4) {
    o.SetParameters(2, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(f, grad.data());
    o.SetConstraints(m, g.data(), dg.data(), gLower.data(), gUpper.data(), kinds.data());
  }
};

// One parameter under its bounds only, f = s x: the new point is the move limit that the slope
// points away from (0.2 x below, within the bounds and half their range above).
struct OneParameter {
  std::vector<double> x{5.0}, lower{0.001}, upper{10.0}, grad{1.0};
  void set(ZorOzoOptimize& o, double at, double slope) {
    x[0] = at;
    grad[0] = slope;
    o.SetParameters(1, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(slope * at, grad.data());
  }
};

// The caller's way to the next design: new values into the same array, which the object
// references.
void moveTo(std::vector<double>& x, const std::vector<double>& next) {
  std::copy(next.begin(), next.end(), x.begin());
}

std::vector<double> results(ZorOzoOptimize& o, int n) {
  std::vector<double> out(static_cast<std::size_t>(n), kUntouched);
  double* p = out.data();
  double objective = kUntouched;
  o.GetResults(objective, p);
  return out;
}

// ---- the listing of a call -------------------------------------------------------------------

TEST(ComputeOptimization, ListingOfASuccessfulCall) {
  OneParameter p;
  ZorOzoOptimize o;
  p.set(o, 5.0, 1.0);
  ListingFile listing;
  StdoutCapture out;
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  EXPECT_TRUE(out.stdoutIsCapture());
  EXPECT_EQ(out.text(), "");

  const std::string text = listing.text();
  EXPECT_EQ(text.rfind(kHeading + " \nResults\n-------\n \nGlobal iteration number  : 1\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("Number of parameters     : 1\nNumber of constraints    : 0\n"),
            std::string::npos);
  EXPECT_NE(text.find("Requested precision      :  1.000e-08 \n"), std::string::npos);
  EXPECT_NE(text.find("Initial objective value  :  5.000e+00 \n"), std::string::npos);
  // Without constraints the new point is the lower move limit, 0.2 x, and the design phase is
  // the primal solve alone: one iteration, ratio 0.
  EXPECT_NE(text.find("Convergence at iteration : 1\nPrecision reached        :  0.000e+00 \n"),
            std::string::npos);
  EXPECT_NE(text.find("*     1  *  5.0000e+00 *  1.0000e+00 *  1.0000e-03 *  1.0000e+01 * \n"),
            std::string::npos);
  // The timing lines close the listing of the call, each number 10 characters wide.
  const std::regex timing(
      "\\*{66}\n \n   cpu = ([ 0-9.]{10}) sec        elapse = ([ 0-9.]{10}) sec  \n$");
  std::smatch times;
  ASSERT_TRUE(std::regex_search(text, times, timing)) << text;
  EXPECT_GE(std::stod(times[1].str()), 0.0);
  EXPECT_GE(std::stod(times[2].str()), 0.0);
  EXPECT_NEAR(results(o, 1)[0], 1.0, 1e-12);
}

// ---- refused calls ---------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  void (*spoil)(TwoBars&);
  bool setParameters, setObjective;
  const char* line;
  int n = 2, m = 4;                            // the counts given to the setters
  bool nullArrays[3] = {false, false, false};  // parameters, objective gradient, constraints
};

const RefusalCase kRefusals[] = {
    {"no parameters", [](TwoBars&) {}, false, true, "Missing data : PARAMETERS"},
    {"no objective", [](TwoBars&) {}, true, false, "Missing data : OBJECTIVE FUNCTION"},
    {"neither", [](TwoBars&) {}, false, false, "Missing data : PARAMETERS, OBJECTIVE FUNCTION"},
    {"null parameter arrays",
     [](TwoBars&) {},
     true,
     true,
     "Missing data : PARAMETERS",
     2,
     4,
     {true, false, false}},
    {"null objective gradient",
     [](TwoBars&) {},
     true,
     true,
     "Missing data : OBJECTIVE FUNCTION",
     2,
     4,
     {false, true, false}},
    {"null constraint arrays",
     [](TwoBars&) {},
     true,
     true,
     "Missing data : CONSTRAINTS",
     2,
     4,
     {false, false, true}},
    {"all arrays null",
     [](TwoBars&) {},
     true,
     true,
     "Missing data : PARAMETERS, OBJECTIVE FUNCTION, CONSTRAINTS",
     2,
     4,
     {true, true, true}},
    {"negative n", [](TwoBars&) {}, true, true, "Invalid number of parameters : -1", -1, 4},
    {"negative m", [](TwoBars&) {}, true, true, "Invalid number of constraints : -3", 2, -3},
    {"negative m, null arrays",
     [](TwoBars&) {},
     true,
     true,
     "Invalid number of constraints : -3",
     2,
     -3,
     {false, false, true}},
    {"parameter", [](TwoBars& t) { t.x[1] = kNaN; }, true, true,
     "Non-finite value in PARAMETERS at index 2"},
    {"infinite parameter", [](TwoBars& t) { t.x[0] = kInf; }, true, true,
     "Non-finite value in PARAMETERS at index 1"},
    {"lower bound", [](TwoBars& t) { t.lower[0] = -kInf; }, true, true,
     "Non-finite value in LOWER BOUNDS at index 1"},
    {"upper bound", [](TwoBars& t) { t.upper[1] = kNaN; }, true, true,
     "Non-finite value in UPPER BOUNDS at index 2"},
    {"objective", [](TwoBars& t) { t.f = kNaN; }, true, true,
     "Non-finite value in OBJECTIVE FUNCTION"},
    {"objective gradient", [](TwoBars& t) { t.grad[1] = kInf; }, true, true,
     "Non-finite value in OBJECTIVE GRADIENT at index 2"},
    {"constraint value", [](TwoBars& t) { t.g[2] = kNaN; }, true, true,
     "Non-finite value in CONSTRAINT VALUES at index 3"},
    {"infinite constraint value", [](TwoBars& t) { t.g[0] = -kInf; }, true, true,
     "Non-finite value in CONSTRAINT VALUES at index 1"},
    {"constraint gradient", [](TwoBars& t) { t.dg[3] = kNaN; }, true, true,
     "Non-finite value in CONSTRAINT GRADIENTS at index 2 of constraint 2"},
    {"used lower limit", [](TwoBars& t) { t.gLower[0] = kInf; }, true, true,
     "Non-finite value in CONSTRAINT LOWER LIMITS at index 1"},
    {"upper limit", [](TwoBars& t) { t.gUpper[2] = -kInf; }, true, true,
     "Non-finite value in CONSTRAINT UPPER LIMITS at index 3"},
    // The limit a kind does not use scales a constraint whose value is 0.
    {"unused limit of a zero constraint",
     [](TwoBars& t) {
       t.g[1] = 0.0;
       t.gLower[1] = -kInf;
     },
     true, true, "Non-finite value in CONSTRAINT LOWER LIMITS at index 2"},
    {"NaN unused limit of a zero constraint",
     [](TwoBars& t) {
       t.g[0] = 0.0;
       t.gUpper[0] = kNaN;
     },
     true, true, "Non-finite value in CONSTRAINT UPPER LIMITS at index 1"},
    // The first offending input in the order parameters, bounds, objective, constraints.
    {"first of several",
     [](TwoBars& t) {
       t.g[0] = kNaN;
       t.upper[0] = kNaN;
       t.grad[0] = kNaN;
     },
     true, true, "Non-finite value in UPPER BOUNDS at index 1"},
    {"lower bound above upper bound",
     [](TwoBars& t) {
       t.lower[1] = 4.0;
       t.upper[1] = 3.5;
     },
     true, true, "Invalid bounds : lower bound above upper bound at index 2"},
    {"kind-3 lower limit above its upper limit", [](TwoBars& t) { t.gLower[2] = 3.5; }, true, true,
     "Invalid limits : lower limit above upper limit at index 3"},
    {"start point below its lower bound", [](TwoBars& t) { t.x[0] = 0.25; }, true, true,
     "Invalid start point : outside its bounds at index 1"},
    {"start point above its upper bound", [](TwoBars& t) { t.x[1] = 10.5; }, true, true,
     "Invalid start point : outside its bounds at index 2"},
    // An upper bound of +inf is left out of the slack's magnitude, which would otherwise be
    // infinite and take any start point.
    {"start point below its lower bound, upper bound +inf",
     [](TwoBars& t) {
       t.x[0] = 0.25;
       t.upper[0] = kInf;
     },
     true, true, "Invalid start point : outside its bounds at index 1"},
    {"lower bound of +inf", [](TwoBars& t) { t.lower[1] = kInf; }, true, true,
     "Non-finite value in LOWER BOUNDS at index 2"},
    {"both bounds +inf",
     [](TwoBars& t) {
       t.lower[0] = kInf;
       t.upper[0] = kInf;
     },
     true, true, "Non-finite value in LOWER BOUNDS at index 1"},
    {"upper bound of -inf", [](TwoBars& t) { t.upper[0] = -kInf; }, true, true,
     "Invalid bounds : lower bound above upper bound at index 1"},
};

// Hands the object the data of a refusal case: the setters it calls, with null arrays where
// the case has them.
void setRefusalCase(ZorOzoOptimize& o, const RefusalCase& c, TwoBars& t) {
  if (c.setParameters) {
    if (c.nullArrays[0]) {
      o.SetParameters(c.n, nullptr, nullptr, nullptr);
    } else {
      o.SetParameters(c.n, t.x.data(), t.lower.data(), t.upper.data());
    }
  }
  if (c.setObjective) o.SetObjectiveFunction(t.f, c.nullArrays[1] ? nullptr : t.grad.data());
  if (c.nullArrays[2]) {
    o.SetConstraints(c.m, nullptr, nullptr, nullptr, nullptr, nullptr);
  } else {
    o.SetConstraints(c.m, t.g.data(), t.dg.data(), t.gLower.data(), t.gUpper.data(),
                     t.kinds.data());
  }
}

// Each refusal writes the heading and one line naming the data, and leaves the object as a new
// one except for the requested precision; the manager holds nothing.
TEST(ComputeOptimization, RefusesMissingOrUnusableDataAndNamesIt) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    TwoBars t;
    c.spoil(t);
    ZorOzoOptimize o;
    setRefusalCase(o, c, t);
    ListingFile listing;
    EXPECT_EQ(o.ComputeOptimization(1e-5), kZorOzoFail);
    EXPECT_EQ(listing.text(), kHeading + " \n" + c.line + "\n");
    EXPECT_EQ(Access::globalIteration(o), 0);
    EXPECT_EQ(Access::finalParameters(o), nullptr);
    EXPECT_EQ(Access::previousParameters(o), nullptr);
    EXPECT_EQ(Access::requestedPrecision(o), 1e-5);
    EXPECT_EQ(Access::memory(o)->BlockCount(), 0);
  }
}

// The listing discarded for the length of a test; standard output again afterwards.
struct DiscardedListing {
  DiscardedListing() { ZorOzoListingServices::Discard(); }
  ~DiscardedListing() { ZorOzoListingServices::SetStandardOutput(); }
  DiscardedListing(const DiscardedListing&) = delete;
  DiscardedListing& operator=(const DiscardedListing&) = delete;
};

// With the listing discarded, the object still says why each refusal happened: the line the
// listing would have shown for every refused input, and a line of its own for the refusals of the
// manager, the core and the result; a successful call clears it, assignment copies it.
TEST(ComputeOptimization, GetLastMessageSaysWhyWithTheListingDiscarded) {
  const DiscardedListing discarded;
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    TwoBars t;
    c.spoil(t);
    ZorOzoOptimize o;
    setRefusalCase(o, c, t);
    EXPECT_EQ(o.ComputeOptimization(1e-5), kZorOzoFail);
    EXPECT_STREQ(o.GetLastMessage(), c.line);
  }

  const struct {
    const char* name;
    std::string (*refuse)(ZorOzoOptimize&, TwoBars&);  // the message of a refused call
  } others[] = {
      {"precision",
       [](ZorOzoOptimize& o, TwoBars&) {
         EXPECT_EQ(o.ComputeOptimization(-1.0), kZorOzoFail);
         return std::string("Invalid requested precision : -1.000e+00");
       }},
      {"no manager",
       [](ZorOzoOptimize& o, TwoBars&) {
         delete Access::memory(o);
         Access::memory(o) = nullptr;
         EXPECT_EQ(o.ComputeOptimization(kPrecision), kZorOzoFail);
         return std::string("No memory manager : the object could not make one");
       }},
      {"work arrays",
       [](ZorOzoOptimize& o, TwoBars&) {
         Access::memory(o)->RefuseRequest(1);
         EXPECT_EQ(o.ComputeOptimization(kPrecision), kRefused);
         Access::memory(o)->RefuseRequest(0);
         return std::string("Work arrays refused by the memory manager (code 0x8007000E)");
       }},
      {"work array of the core",
       [](ZorOzoOptimize& o, TwoBars&) {
         Access::memory(o)->RefuseRequest(2);
         EXPECT_EQ(o.ComputeOptimization(kPrecision), kZorOzoFail);
         Access::memory(o)->RefuseRequest(0);
         return std::string("Core failure : the memory manager refused a work array of the core");
       }},
      {"relaxation that stops",
       [](ZorOzoOptimize& o, TwoBars& t) {
         t.g[0] = 0.5;  // x1 x2 >= 400 cannot be met within the move limits
         t.gLower[0] = 400.0;
         const long severity = ZorOzoErrorLog::Severity();
         ZorOzoErrorLog::SetSeverity(1);
         EXPECT_EQ(o.ComputeOptimization(kPrecision), kZorOzoFail);
         ZorOzoErrorLog::SetSeverity(severity);
         ZorOzoErrorLog::Clear();
         return std::string(
             "Core failure : the approximate constraints cannot be met within the move limits, "
             "and the host's error severity stops the computation (ZorOzoaniOptiError "
             "ERR_0003)");
       }},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.name);
    TwoBars t;
    ZorOzoOptimize o;
    t.setAll(o);
    const std::string expected = c.refuse(o, t);
    EXPECT_EQ(o.GetLastMessage(), expected);
    ZorOzoOptimize copy;
    copy = o;
    EXPECT_EQ(copy.GetLastMessage(), expected);
  }

  // A new design that is not finite (see ANewDesignThatIsNotFiniteIsRefused); then a sound call.
  OneParameter p;
  ZorOzoOptimize o;
  EXPECT_STREQ(o.GetLastMessage(), "");
  p.lower[0] = 1e-320;
  p.set(o, 1e-310, 1.0);
  EXPECT_EQ(o.ComputeOptimization(kPrecision), kZorOzoFail);
  EXPECT_EQ(std::string(o.GetLastMessage()).rfind("Result refused : ", 0), 0u)
      << o.GetLastMessage();
  p.lower[0] = 0.001;
  p.set(o, 5.0, 1.0);
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  EXPECT_STREQ(o.GetLastMessage(), "");
}

// Every code the library returns has a text of its own; any other value is unknown.
TEST(ZorOzoCodeText, NamesEveryCodeOfTheLibrary) {
  const int codes[] = {kZorOzoOk,
                       kZorOzoFail,
                       kZorOzoOutOfMemory,
                       kZorOzoInvalidArgument,
                       kZorOzoNoResult,
                       kZorOzoSkyLineRefused,
                       kZorOzoSkyLineOutOfMemory,
                       kZorOzoSkyLineBadArgument,
                       kZorOzoSkyLineNoPattern};
  std::vector<std::string> texts;
  for (int code : codes) {
    const std::string text = ZorOzoCodeText(code);
    EXPECT_NE(text, "unknown code") << code;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
    texts.push_back(text);
  }
  EXPECT_STREQ(ZorOzoCodeText(kZorOzoSkyLineOk), "success");
  EXPECT_NE(std::string(ZorOzoCodeText(kZorOzoFail)).find("GetLastMessage"), std::string::npos);
  EXPECT_STREQ(ZorOzoCodeText(5), "unknown code");
  EXPECT_STREQ(ZorOzoCodeText(-1), "unknown code");
}

// A precision that is not a number between 1e-300 and 0.1 is refused with a line that names it,
// and the object is left exactly as it was, its requested precision included. (1e300 gave a
// design ten times beyond its limit as converged, at zero multipliers.)
TEST(ComputeOptimization, RefusesAPrecisionThatIsNotAFinitePositiveNumber) {
  const struct {
    double precision;
    const char* shown;
  } cases[] = {{kNaN, "nan"},      {kInf, "inf"},          {-kInf, "-inf"},
               {0.0, "0.000e+00"}, {-1e-5, "-1.000e-05"},  {1e300, "1.000e+300"},
               {0.5, "5.000e-01"}, {5e-324, "4.941e-324"}, {1e-301, "1.000e-301"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TwoBars t;
    ZorOzoOptimize o;
    t.setAll(o);
    ListingFile listing;
    ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
    const std::vector<double> first = results(o, 2);
    const std::size_t before = listing.text().size();
    EXPECT_EQ(o.ComputeOptimization(c.precision), kZorOzoFail);
    EXPECT_EQ(listing.text().substr(before),
              kHeading + " \nInvalid requested precision : " + c.shown + "\n");
    EXPECT_EQ(Access::requestedPrecision(o), kPrecision);
    EXPECT_EQ(Access::globalIteration(o), 1);
    EXPECT_EQ(results(o, 2), first);
  }
}

// Infinite values that the computation can take give the design it gives with 1e300 in their
// place, bit for bit: a +inf upper bound, and the limit that a constraint's kind does not use
// (of a constraint whose value is not 0), infinite or NaN, over two global iterations.
TEST(ComputeOptimization, InfiniteBoundsAndUnusedLimitsGiveTheDesignOfTheirLargeFiniteValue) {
  const struct {
    const char* name;
    void (*put)(TwoBars&, double);  // the value, +inf or 1e300 (its sign adjusted)
  } cases[] = {
      {"upper bound", [](TwoBars& t, double v) { t.upper[1] = v; }},
      {"every upper bound",
       [](TwoBars& t, double v) {
         t.upper = {v, v};
       }},
      {"unused upper limit of kind 1", [](TwoBars& t, double v) { t.gUpper[0] = v; }},
      {"unused lower limit of kind 2", [](TwoBars& t, double v) { t.gLower[1] = -v; }},
      {"NaN unused lower limit of kind 2",
       [](TwoBars& t, double v) { t.gLower[1] = std::isinf(v) ? kNaN : -v; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListingFile listing;
    std::vector<double> designs[2];
    double objectives[2] = {};
    for (int k = 0; k < 2; ++k) {
      TwoBars t;
      c.put(t, k == 0 ? kInf : 1e300);
      ZorOzoOptimize o;
      t.setAll(o);
      for (int call = 0; call < 2; ++call) {
        ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
        moveTo(t.x, results(o, 2));
      }
      designs[k] = t.x;
      objectives[k] = Access::finalObjective(o);
    }
    EXPECT_EQ(designs[0], designs[1]);
    EXPECT_EQ(objectives[0], objectives[1]);
  }
}

// No parameters is a problem with nothing to move, not a bad count: the call succeeds, reports
// it and keeps its result.
TEST(ComputeOptimization, NoParametersIsNotRefused) {
  ZorOzoOptimize o;
  o.SetParameters(0, nullptr, nullptr, nullptr);
  o.SetObjectiveFunction(2.0, nullptr);
  o.SetConstraints(0, nullptr, nullptr, nullptr, nullptr, nullptr);
  ListingFile listing;
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0) << listing.text();
  const std::string text = listing.text();
  EXPECT_NE(text.find("Number of parameters     : 0\nNumber of constraints    : 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Final objective value    :  2.000e+00 \n"), std::string::npos) << text;
  EXPECT_EQ(Access::globalIteration(o), 1);
  // The result, of no values, is a result: GetResults gives its objective, on a copy too.
  ZorOzoOptimize copy;
  copy = o;
  for (ZorOzoOptimize* object : {&o, &copy}) {
    double objective = kUntouched;
    double* none = nullptr;
    object->GetResults(objective, none);
    EXPECT_EQ(objective, 2.0);
  }
}

// Equal bounds fix a parameter: they are not crossed, so the call goes on, the fixed parameter
// keeps its value and the other one moves.
TEST(ComputeOptimization, EqualBoundsFixAParameter) {
  TwoBars t;
  t.lower[1] = t.upper[1] = t.x[1];
  ZorOzoOptimize o;
  t.setAll(o);
  ListingFile listing;
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0) << listing.text();
  const std::vector<double> next = results(o, 2);
  EXPECT_EQ(next[1], t.x[1]);
  EXPECT_NE(next[0], t.x[0]);
}

// A start point so close to a bound of 0 that the scaling 1 / x overflows: the core's answer is
// not finite, and the call fails with the line that says so, keeping the previous result.
TEST(ComputeOptimization, ANewDesignThatIsNotFiniteIsRefused) {
  OneParameter p;
  ZorOzoOptimize o;
  p.set(o, 5.0, 1.0);
  ListingFile listing;
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  const std::vector<double> first = results(o, 1);
  p.lower[0] = 1e-320;
  p.set(o, 1e-310, 1.0);
  const std::size_t before = listing.text().size();
  EXPECT_EQ(o.ComputeOptimization(kPrecision), kZorOzoFail);
  const std::string failed = listing.text().substr(before);
  EXPECT_EQ(failed.rfind(kHeading + " \nResult refused : ", 0), 0u) << failed;
  EXPECT_EQ(failed.find("Results"), std::string::npos);
  EXPECT_EQ(results(o, 1), first);
  EXPECT_EQ(Access::globalIteration(o), 1);
}

// The data of a constraint of an ignored kind is never read, so it is not checked.
TEST(ComputeOptimization, IgnoredKindsAreNotChecked) {
  TwoBars t;
  t.kinds[1] = 4;
  for (double* v : {&t.g[1], &t.dg[2], &t.dg[3], &t.gLower[1], &t.gUpper[1], &t.g[3], &t.dg[6],
                    &t.gLower[3], &t.gUpper[3]}) {
    *v = kNaN;
  }
  ZorOzoOptimize o;
  t.setAll(o);
  ListingFile listing;
  EXPECT_EQ(o.ComputeOptimization(kPrecision), 0);
  for (double xi : results(o, 2)) EXPECT_TRUE(std::isfinite(xi));
}

TEST(ComputeOptimization, WithoutAManagerFailsAfterTheHeading) {
  OneParameter p;
  ZorOzoOptimize o;
  p.set(o, 5.0, 1.0);
  delete Access::memory(o);
  Access::memory(o) = nullptr;
  ListingFile listing;
  EXPECT_EQ(o.ComputeOptimization(kPrecision), kZorOzoFail);
  EXPECT_EQ(listing.text(), kHeading);
  EXPECT_EQ(Access::globalIteration(o), 0);
}

// The core cannot meet the rows within the move limits (g = x >= 100 from x = 5 with x <= 10)
// and raises its solver error; with a severity that stops the computation the call fails, and
// the object keeps the result of the call before.
TEST(ComputeOptimization, AFailureOfTheCoreLeavesTheObjectAsItWas) {
  ListingFile listing;
  std::vector<double> x{5.0}, lower{1.0}, upper{10.0}, grad{1.0};
  std::vector<double> g{5.0}, dg{1.0}, gl{100.0}, gu{0.0};
  std::vector<int> kinds{1};
  ZorOzoOptimize o;
  o.SetParameters(1, x.data(), lower.data(), upper.data());
  o.SetObjectiveFunction(5.0, grad.data());
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);  // bounds only: the first result
  const std::vector<double> first = results(o, 1);

  o.SetConstraints(1, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
  const long severity = ZorOzoErrorLog::Severity();
  ZorOzoErrorLog::SetSeverity(1);
  const std::size_t before = listing.text().size();
  EXPECT_EQ(o.ComputeOptimization(kPrecision), kZorOzoFail);
  ZorOzoErrorLog::SetSeverity(severity);
  ZorOzoErrorLog::Clear();
  const std::string failed = listing.text().substr(before);
  EXPECT_EQ(failed.rfind(kHeading, 0), 0u);
  EXPECT_EQ(failed.find("Results"), std::string::npos);  // no report, no timing
  EXPECT_EQ(failed.find("cpu ="), std::string::npos);
  EXPECT_EQ(Access::globalIteration(o), 1);
  EXPECT_EQ(results(o, 1), first);

  // The core stopped holding work arrays of its own; the next call releases them with the rest.
  o.SetConstraints(0, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  EXPECT_EQ(Access::globalIteration(o), 2);
  EXPECT_EQ(Access::memory(o)->BlockCount(), 11);
  EXPECT_EQ(Access::memory(o)->BytesHeld(), workBytes(1, 0, 0));
}

// Make the manager refuse its k-th request from the call on, for k = 1, 2, ... until the call
// goes through: the driver's own request (the work arrays) gives the manager's code, those of
// the core a general failure. After each refusal the object is as before the call and its earlier
// result intact; the call that goes through gives the same design as a run without refusals.
TEST(ComputeOptimization, EveryRefusalOfTheManagerLeavesTheObjectAsItWas) {
  ListingFile listing;
  TwoBars reference;
  ZorOzoOptimize plain;
  reference.setAll(plain);
  ASSERT_EQ(plain.ComputeOptimization(kPrecision), 0);
  ASSERT_EQ(plain.ComputeOptimization(kPrecision), 0);
  const std::vector<double> expected = results(plain, 2);

  TwoBars t;
  ZorOzoOptimize o;
  t.setAll(o);
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    const std::vector<double> before = results(o, 2);
    const int driverRequests = 1;
    int k = 1;
    for (;; ++k) {
      Access::memory(o)->RefuseRequest(k);
      const int answer = o.ComputeOptimization(kPrecision);
      Access::memory(o)->RefuseRequest(0);
      if (answer == 0) break;
      EXPECT_EQ(answer, k <= driverRequests ? kRefused : kZorOzoFail) << "k = " << k;
      EXPECT_EQ(Access::globalIteration(o), call - 1);
      EXPECT_EQ(results(o, 2), before);
      ASSERT_LT(k, 1000);
    }
    EXPECT_GT(k, driverRequests + 1);  // the core's own requests were refused too
    EXPECT_EQ(Access::globalIteration(o), call);
  }
  EXPECT_EQ(results(o, 2), expected);
}

// ---- rows and work arrays --------------------------------------------------------------------

struct RowCountCase {
  std::vector<int> kinds;
  int rows;
};

// After a call the manager holds the eleven work arrays, whose sizes follow the optimiser rows: one
// per kind 1 or 2, two per kind 3, none for other kinds, and one row's arrays when there is none (m
// = 0 included).
TEST(ComputeOptimization, WorkArraysFollowTheOptimiserRows) {
  const RowCountCase cases[] = {{{}, 0},  {{1}, 1},    {{2}, 1},         {{3}, 2},
                                {{0}, 0}, {{4, 0}, 0}, {{1, 3, 2, 3}, 6}};
  for (const RowCountCase& c : cases) {
    const int m = static_cast<int>(c.kinds.size());
    SCOPED_TRACE(m);
    TwoBars t;
    std::vector<int> kinds = c.kinds;
    std::vector<double> g(4 * 1, 1.0), dg(2 * 4, 0.5), gl(4, 0.0), gu(4, 2.0);
    ZorOzoOptimize o;
    o.SetParameters(2, t.x.data(), t.lower.data(), t.upper.data());
    o.SetObjectiveFunction(t.f, t.grad.data());
    if (m > 0) o.SetConstraints(m, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
    ListingFile listing;
    ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
    EXPECT_EQ(Access::memory(o)->BlockCount(), 11);
    EXPECT_EQ(Access::memory(o)->BytesHeld(), workBytes(2, m, c.rows));
  }
}

// The inner iteration limit is max(10·r·n, 1000): 1000 up to r·n = 100, then ten per row and
// parameter.
TEST(ComputeOptimization, IterationLimitIsTenPerRowAndParameterAndAtLeast1000) {
  struct Case {
    int n;
    int kind;  // of the one constraint; 0 gives no row
    int limit;
  };
  for (const Case& c : {Case{1, 0, 1000}, Case{100, 1, 1000}, Case{101, 1, 1010}, Case{51, 3, 1020},
                        Case{99, 2, 1000}}) {
    SCOPED_TRACE(c.n);
    std::vector<double> x(c.n, 1.0), lower(c.n, 0.5), upper(c.n, 2.0), grad(c.n, 1.0);
    std::vector<double> g{-1.0}, dg(c.n, 1.0), gl{-2.0}, gu{2.0};
    std::vector<int> kinds{c.kind};
    ZorOzoOptimize o;
    o.SetParameters(c.n, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(1.0, grad.data());
    o.SetConstraints(1, g.data(), dg.data(), gl.data(), gu.data(), kinds.data());
    ListingFile listing;
    lastIterationLimit() = -1;
    ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
    EXPECT_EQ(lastIterationLimit(), c.limit);
  }
}

// ---- oscillation damping ---------------------------------------------------------------------

struct DampingCase {
  const char* name;
  bool smoothBefore;  // OptimizationSmooth before the first call
  bool smoothAfter;   // ... or only between the two calls
  double secondStart;
  double secondSlope;
  double firstZ, secondZ;
};

// One parameter, f = s x, x = 5 then the caller moves to the new point: the first call goes down
// to 0.2 x = 1; the second, with the slope reversed, goes up to its move limit 5, which steps back
// past three quarters of the last step, so with damping the step is halved to 3. The first call
// never damps (there is no previous start point), and a start point equal to the previous one
// never counts as a swing.
TEST(ComputeOptimization, DampingActsFromTheSecondCallOn) {
  const DampingCase cases[] = {
      {"plain", false, false, 1.0, -1.0, 1.0, 5.0},
      {"smooth", true, false, 1.0, -1.0, 1.0, 3.0},
      {"smooth switched on later", false, true, 1.0, -1.0, 1.0, 3.0},
      {"same start point", true, false, 5.0, -1.0, 1.0, 9.9995},
      {"no swing", true, false, 1.0, 1.0, 1.0, 0.2},
  };
  for (const DampingCase& c : cases) {
    SCOPED_TRACE(c.name);
    OneParameter p;
    ZorOzoOptimize o;
    if (c.smoothBefore) o.OptimizationSmooth();
    p.set(o, 5.0, 1.0);
    ListingFile listing;
    ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
    EXPECT_NEAR(results(o, 1)[0], c.firstZ, 1e-9);
    ASSERT_EQ(Access::previousCount(o), 1);
    EXPECT_EQ(Access::previousParameters(o)[0], 5.0);
    if (c.smoothAfter) o.OptimizationSmooth();
    p.set(o, c.secondStart, c.secondSlope);
    ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
    EXPECT_NEAR(results(o, 1)[0], c.secondZ, 1e-9);
    EXPECT_NEAR(Access::previousParameters(o)[0], c.secondStart, 1e-12);
  }
}

// The three-quarter rule at its edge: from x = 1 the second call goes up to z = 5, back towards
// the previous start p. It damps when z passes 0.75·p + 0.25·x, that is when p < 19/3: p = 6.3
// damps (a rule of 0.8 would not), p = 6.37 does not (a rule of 0.7 would).
TEST(ComputeOptimization, DampingStartsWhenTheStepGoesBackMoreThanThreeQuarters) {
  struct Case {
    double previousStart;
    double z;
  };
  for (const Case& c : {Case{6.3, 3.0}, Case{6.37, 5.0}}) {
    SCOPED_TRACE(c.previousStart);
    OneParameter p;
    ZorOzoOptimize o;
    o.OptimizationSmooth();
    p.set(o, c.previousStart, 1.0);
    ListingFile listing;
    ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
    p.set(o, 1.0, -1.0);
    ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
    EXPECT_NEAR(results(o, 1)[0], c.z, 1e-9);
  }
}

// One parameter swings back, the other goes on: the whole step is halved.
TEST(ComputeOptimization, DampingHalvesTheStepOfEveryParameter) {
  std::vector<double> x{5.0, 5.0}, lower{0.001, 0.001}, upper{10.0, 10.0}, grad{1.0, 1.0};
  ZorOzoOptimize o;
  o.OptimizationSmooth();
  o.SetParameters(2, x.data(), lower.data(), upper.data());
  o.SetObjectiveFunction(10.0, grad.data());
  ListingFile listing;
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  moveTo(x, results(o, 2));
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  grad = {-1.0, 1.0};
  o.SetObjectiveFunction(0.0, grad.data());
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  const std::vector<double> z = results(o, 2);
  EXPECT_NEAR(z[0], (1.0 + 5.0) / 2, 1e-9);
  EXPECT_NEAR(z[1], (1.0 + 0.2) / 2, 1e-9);
}

// ---- memory over a run -----------------------------------------------------------------------

// 1000 global iterations on one object over the five-segment cantilever: after each the manager
// holds one call's work, the same number of bytes every time.
TEST(ComputeOptimization, MemoryStaysBoundedOverALongRun) {
  Cantilever beam;
  std::vector<double> x(Cantilever::kSegments);
  beam.startPoint(x.data());
  ZorOzoOptimize o;
  o.OptimizationSmooth();
  o.SetParameters(Cantilever::kSegments, x.data(), beam.lowerBounds(), beam.upperBounds());
  o.SetConstraints(1, beam.constraintValues(), beam.constraintGradients(), beam.lowerLimits(),
                   beam.upperLimits(), beam.constraintKinds());
  ListingFile listing;
  const std::int64_t held = workBytes(5, 1, 1);
  for (int k = 1; k <= 1000; ++k) {
    ASSERT_EQ(beam.analyse(x.data()), 0) << k;
    o.SetObjectiveFunction(beam.objective(), beam.objectiveGradient());
    ASSERT_EQ(o.ComputeOptimization(kPrecision), 0) << k;
    ASSERT_EQ(Access::memory(o)->BlockCount(), 11) << k;
    ASSERT_EQ(Access::memory(o)->BytesHeld(), held) << k;
    moveTo(x, results(o, 5));
    if (k % 100 == 0) {  // keep the listing small
      ASSERT_EQ(::ftruncate(listing.fd(), 0), 0);
      ASSERT_EQ(::lseek(listing.fd(), 0, SEEK_SET), 0);
    }
  }
  EXPECT_EQ(Access::globalIteration(o), 1000);
  EXPECT_NEAR(beam.objective(), Cantilever::kOptimum, Cantilever::kOptimum * 1e-3);
}

// A new number of parameters: the result of the old size stays readable while the new problem
// fails, whatever the failure, and the first success of the new size replaces it; the manager
// holds one call's work.
TEST(ComputeOptimization, ANewNumberOfParametersKeepsTheOldResultUntilASuccess) {
  TwoBars t;
  ZorOzoOptimize o;
  t.setAll(o);
  ListingFile listing;
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  const std::vector<double> two = results(o, 2);
  auto expectTheOldResult = [&] {
    ASSERT_EQ(Access::finalCount(o), 2);
    const double* kept = Access::finalParameters(o);
    EXPECT_EQ(std::vector<double>(kept, kept + 2), two);
    EXPECT_EQ(Access::globalIteration(o), 1);
  };

  OneParameter p;
  p.set(o, 5.0, 1.0);
  o.SetConstraints(0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Every request of the manager refused in turn: the work arrays, then the core's own.
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Access::memory(o)->RefuseRequest(k);
    const int answer = o.ComputeOptimization(kPrecision);
    Access::memory(o)->RefuseRequest(0);
    if (answer == 0) break;
    EXPECT_EQ(answer, k == 1 ? kRefused : kZorOzoFail);
    expectTheOldResult();
    ASSERT_LT(k, 1000);
  }
  EXPECT_NEAR(results(o, 1)[0], 1.0, 1e-12);
  EXPECT_EQ(Access::finalCount(o), 1);
  EXPECT_EQ(Access::globalIteration(o), 2);
  EXPECT_EQ(Access::memory(o)->BlockCount(), 11);
  EXPECT_EQ(Access::memory(o)->BytesHeld(), workBytes(1, 0, 0));

  // Back to two parameters, refused by the data and then by the core's answer: the one-value
  // result stays.
  t.setAll(o);
  t.x[0] = kNaN;
  EXPECT_EQ(o.ComputeOptimization(kPrecision), kZorOzoFail);
  EXPECT_EQ(Access::finalCount(o), 1);
  EXPECT_NEAR(Access::finalParameters(o)[0], 1.0, 1e-12);
}

// A success with the number of parameters of the last one writes its point into the result array
// the object already holds, in place.
TEST(ComputeOptimization, TheResultArrayIsReusedWhileTheNumberOfParametersStays) {
  TwoBars t;
  ZorOzoOptimize o;
  t.setAll(o);
  ListingFile listing;
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  const double* first = Access::finalParameters(o);
  moveTo(t.x, results(o, 2));
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  EXPECT_EQ(Access::finalParameters(o), first);
  EXPECT_EQ(Access::finalCount(o), 2);
}

// An object assigned from another holds a copy of its result in a manager of its own and goes on
// from there like the original.
TEST(ComputeOptimization, AnAssignedObjectGoesOnFromItsCopy) {
  TwoBars t;
  ZorOzoOptimize original;
  original.OptimizationSmooth();
  t.setAll(original);
  ListingFile listing;
  ASSERT_EQ(original.ComputeOptimization(kPrecision), 0);
  ZorOzoOptimize copy;
  copy = original;
  moveTo(t.x, results(original, 2));
  ASSERT_EQ(original.ComputeOptimization(kPrecision), 0);
  ASSERT_EQ(copy.ComputeOptimization(kPrecision), 0);
  EXPECT_EQ(results(copy, 2), results(original, 2));
  EXPECT_EQ(Access::globalIteration(copy), 2);
  EXPECT_EQ(Access::memory(copy)->BlockCount(), 11);
  EXPECT_EQ(Access::memory(copy)->BytesHeld(), Access::memory(original)->BytesHeld());
}

}  // namespace

// Optimiser entry (eaopti1), return to the caller's units (eaopti2) and the empty second
// method (eaopg0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

constexpr double kSentinel = -777.0;
constexpr int kIntSentinel = -9;

using ListingCapture = listing_test::ListingFile;

// The 33 arguments of eaopti1; outputs start as sentinels so that untouched entries show.
struct Entry {
  int mode = 1, n, L, rowCount = 0, p = 1, m = 0, q = 0, unused17 = 0;
  std::vector<double> x, lower, upper, objValues, objGradients, conValues, conGradients, limits;
  std::vector<int> kinds, linStarts{0}, linVariables{0};
  std::vector<double> linCoefficients{0.0}, linRhs{0.0};
  double objScale = kSentinel, normObjective = kSentinel;
  std::vector<double> y, bounds, objGradient, rowValues, rowGradients, scale, shift;
  std::vector<int> boundFlags, rowFlags;
  int status = kIntSentinel;

  static constexpr int kRows = 12;  // room for every row of the cases below

  explicit Entry(int nv, int ld = -1)
      : n(nv),
        L(ld < 0 ? nv : ld),
        x(nv, 1.0),
        lower(nv, 0.0),
        upper(nv, 10.0),
        objValues(4, 1.0),
        objGradients(4 * std::max(nv, 1), 0.0),
        conValues(8, 0.0),
        conGradients(8 * std::max(nv, 1), 0.0),
        limits(16, 0.0),
        kinds(8, 0),
        y(nv + 1, kSentinel),
        bounds(2 * (nv + 1), kSentinel),
        objGradient(nv + 1, kSentinel),
        rowValues(kRows, kSentinel),
        rowGradients(kRows * (nv + 1), kSentinel),
        scale(nv + 1, kSentinel),
        shift(nv + 1, kSentinel),
        boundFlags(2 * (nv + 1), kIntSentinel),
        rowFlags(kRows, kIntSentinel) {}

  int run() {
    return eaopti1(&mode, &n, &L, &rowCount, x.data(), lower.data(), upper.data(), &p, &m,
                   objValues.data(), objGradients.data(), conValues.data(), conGradients.data(),
                   limits.data(), kinds.data(), &q, &unused17, linStarts.data(),
                   linVariables.data(), linCoefficients.data(), linRhs.data(), &objScale, y.data(),
                   boundFlags.data(), bounds.data(), &normObjective, objGradient.data(),
                   rowValues.data(), rowGradients.data(), scale.data(), shift.data(),
                   rowFlags.data(), &status);
  }
  double grad(int i, int row) const { return rowGradients[(i - 1) + (row - 1) * L]; }
  double& conGrad(int i, int j) { return conGradients[(i - 1) + (j - 1) * n]; }
  double& objGrad(int i, int k) { return objGradients[(i - 1) + (k - 1) * n]; }
  void setParameter(int i, double xi, double l, double u) {
    x[i - 1] = xi;
    lower[i - 1] = l;
    upper[i - 1] = u;
  }
  void setConstraint(int j, double g, double l, double u, int kind) {
    conValues[j - 1] = g;
    limits[2 * (j - 1)] = l;
    limits[2 * (j - 1) + 1] = u;
    kinds[j - 1] = kind;
  }
};

// ---- scaled variables -------------------------------------------------------------------------

struct ParameterCase {
  const char* name;
  double x, l, u;
  double shift, scale, scaledLower, scaledUpper;
};

const ParameterCase kParameters[] = {
    // Positive lower bound: no shift; the range (l, u) binds on both sides.
    {"positive_lower_bound", 4.0, 2.0, 10.0, 0.0, 0.25, 0.5, 2.0},
    // Half the range binds below, the upper bound above.
    {"half_range_below", 10.0, 1.0, 12.0, 0.0, 0.1, 1.0 - 0.5 * 0.1 * 11.0, 1.2},
    // Lower bound 0: shift 1; the growth limit 5 binds.
    {"lower_bound_zero", 0.0, 0.0, 100.0, 1.0, 1.0, 1.0, 5.0},
    // Negative bounds: shift 1 - l = 11, x + s = 7.
    {"negative_bounds", -4.0, -10.0, -2.0, 11.0, 1.0 / 7.0, 1.0 - 0.5 * (1.0 / 7.0) * 8.0,
     9.0 * (1.0 / 7.0)},
    // Wide symmetric range: the shrink limit 0.2 binds below, half the range above.
    {"shrink_limit", 0.0, -100.0, 100.0, 101.0, 1.0 / 101.0, 0.2,
     1.0 + 0.5 * (1.0 / 101.0) * 200.0},
};

class ScaledVariables : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ScaledVariables, ShiftScaleAndMoveLimits) {
  const ParameterCase& pc = GetParam();
  Entry e(1);
  e.setParameter(1, pc.x, pc.l, pc.u);
  ASSERT_EQ(e.run(), 0);
  EXPECT_EQ(e.shift[0], pc.shift);
  EXPECT_DOUBLE_EQ(e.scale[0], pc.scale);
  EXPECT_DOUBLE_EQ(e.y[0], 1.0);
  EXPECT_DOUBLE_EQ(e.bounds[0], pc.scaledLower);
  EXPECT_DOUBLE_EQ(e.bounds[1], pc.scaledUpper);
  EXPECT_EQ(e.boundFlags[0], 1);
  EXPECT_EQ(e.boundFlags[1], 1);
  // Back in the caller's units the move limits keep the parameter within its bounds.
  EXPECT_GE(e.bounds[0] / e.scale[0] - e.shift[0], pc.l - 1e-12 * std::fabs(pc.l));
  EXPECT_LE(e.bounds[1] / e.scale[0] - e.shift[0], pc.u + 1e-12 * std::fabs(pc.u));
}

INSTANTIATE_TEST_SUITE_P(Table,
                         ScaledVariables,
                         ::testing::ValuesIn(kParameters),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- constraint rows and the objective of mode 1 ----------------------------------------------

// Two parameters with scale factors 0.25 and 1; constraint gradients (4, -2) for every constraint.
Entry twoParameters() {
  Entry e(2);
  e.setParameter(1, 4.0, 2.0, 10.0);   // c = 0.25
  e.setParameter(2, 0.0, 0.0, 100.0);  // c = 1
  return e;
}

TEST(EntryRows, ConstraintKindsAndMagnitudes) {
  Entry e = twoParameters();
  e.m = 5;
  e.setConstraint(1, 0.0, -5.0, 2.0, 3);   // value 0: divided by max(|U|, |L|) = 5
  e.setConstraint(2, 0.0, 0.0, 0.0, 2);    // value 0 and limits 0: divided by 1
  e.setConstraint(3, 3.0, 1.0, 4.0, 0);    // ignored
  e.setConstraint(4, -2.0, -1.0, 5.0, 1);  // divided by 2
  e.setConstraint(5, 7.0, 1.0, 4.0, 4);    // ignored
  for (int j = 1; j <= 5; ++j) {
    e.conGrad(1, j) = 4.0;
    e.conGrad(2, j) = -2.0;
  }
  e.objValues[0] = -8.0;
  e.objGrad(1, 1) = 2.0;
  e.objGrad(2, 1) = -3.0;
  ASSERT_EQ(e.run(), 0);
  EXPECT_EQ(e.status, kIntSentinel) << "status untouched on success";

  // Constraint 1, kind 3: lower-limit row, then upper-limit row, same magnitude 5.
  EXPECT_EQ(e.rowValues[0], (-5.0 - 0.0) / 5.0);
  EXPECT_EQ(e.grad(1, 1), -4.0 / (5.0 * 0.25));
  EXPECT_EQ(e.grad(2, 1), 2.0 / 5.0);
  EXPECT_EQ(e.rowValues[1], (0.0 - 2.0) / 5.0);
  EXPECT_EQ(e.grad(1, 2), 4.0 / (5.0 * 0.25));
  EXPECT_EQ(e.grad(2, 2), -2.0 / 5.0);
  // Constraint 2, kind 2.
  EXPECT_EQ(e.rowValues[2], 0.0);
  EXPECT_EQ(e.grad(1, 3), 16.0);
  EXPECT_EQ(e.grad(2, 3), -2.0);
  // Constraint 4, kind 1.
  EXPECT_EQ(e.rowValues[3], (-1.0 + 2.0) / 2.0);
  EXPECT_EQ(e.grad(1, 4), -4.0 / (2.0 * 0.25));
  EXPECT_EQ(e.grad(2, 4), 1.0);
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(e.rowFlags[row - 1], 1) << row;
  // Kinds 0 and 4 give no row.
  EXPECT_EQ(e.rowValues[4], kSentinel);
  EXPECT_EQ(e.rowFlags[4], kIntSentinel);

  // Objective divided by its magnitude.
  EXPECT_EQ(e.objScale, 8.0);
  EXPECT_EQ(e.normObjective, -1.0);
  EXPECT_EQ(e.objGradient[0], 2.0 / (8.0 * 0.25));
  EXPECT_EQ(e.objGradient[1], -3.0 / 8.0);
  EXPECT_EQ(e.objGradient[2], kSentinel) << "mode 1 has no auxiliary variable";
  EXPECT_EQ(e.y[2], kSentinel);
}

TEST(EntryRows, ZeroObjectiveAndNoRows) {
  Entry e = twoParameters();
  e.objValues[0] = 0.0;
  e.objGrad(1, 1) = 1.0;
  ASSERT_EQ(e.run(), 0);
  EXPECT_EQ(e.objScale, 1.0);
  EXPECT_EQ(e.normObjective, 0.0);
  EXPECT_EQ(e.objGradient[0], 4.0);
  EXPECT_EQ(e.rowValues[0], kSentinel);
  EXPECT_EQ(e.rowFlags[0], kIntSentinel);
  EXPECT_EQ(e.status, kIntSentinel);
}

// ---- modes 2 and 3 ----------------------------------------------------------------------------

class MinMax : public ::testing::TestWithParam<int> {};

TEST_P(MinMax, ThreeObjectiveValuesAndTheAuxiliaryVariable) {
  Entry e(2, 3);
  e.mode = GetParam();
  e.setParameter(1, 4.0, 2.0, 10.0);
  e.setParameter(2, 0.0, 0.0, 100.0);
  e.m = 1;
  e.setConstraint(1, 1.0, 0.0, 0.5, 2);
  e.conGrad(1, 1) = 1.0;
  e.conGrad(2, 1) = 1.0;
  e.p = 3;
  e.objValues = {4.0, -10.0, 0.0, 0.0};
  for (int k = 1; k <= 3; ++k) {
    e.objGrad(1, k) = k;
    e.objGrad(2, k) = -k;
  }
  // One linear row after the objective rows: 2 x_2 <= 1.
  e.q = 1;
  e.linStarts = {0, 1};
  e.linVariables = {2};
  e.linCoefficients = {2.0};
  e.linRhs = {1.0};
  ASSERT_EQ(e.run(), 0);

  // Auxiliary variable n+1.
  EXPECT_EQ(e.y[2], 1.0);
  EXPECT_EQ(e.boundFlags[4], 1);
  EXPECT_EQ(e.boundFlags[5], 1);
  EXPECT_EQ(e.scale[2], 1.0);
  EXPECT_EQ(e.shift[2], 0.0);
  EXPECT_EQ(e.bounds[4], 0.001);
  EXPECT_EQ(e.bounds[5], 100.0);
  EXPECT_EQ(e.objScale, 10.0);
  EXPECT_EQ(e.normObjective, 1.0);
  EXPECT_EQ(e.objGradient[0], 0.0);
  EXPECT_EQ(e.objGradient[1], 0.0);
  EXPECT_EQ(e.objGradient[2], 1.0);

  // Row 1: the constraint, auxiliary entry 0.
  EXPECT_EQ(e.rowValues[0], (1.0 - 0.5) / 1.0);
  EXPECT_EQ(e.grad(3, 1), 0.0);
  // Rows 2..4: f_k - y_{n+1} a0 <= 0, divided by |f_k| (or 1).
  const double ak[] = {4.0, 10.0, 1.0};
  for (int k = 1; k <= 3; ++k) {
    const int row = 1 + k;
    EXPECT_EQ(e.rowValues[row - 1], (e.objValues[k - 1] - 10.0) / ak[k - 1]) << k;
    EXPECT_EQ(e.grad(1, row), k / (0.25 * ak[k - 1])) << k;
    EXPECT_EQ(e.grad(2, row), -k / (1.0 * ak[k - 1])) << k;
    EXPECT_EQ(e.grad(3, row), -10.0 / ak[k - 1]) << k;
    EXPECT_EQ(e.rowFlags[row - 1], 1) << k;
  }
  // Row 5: the linear row, 2 * 0 - 1 with magnitude |rhs| = 1.
  EXPECT_EQ(e.rowValues[4], -1.0);
  EXPECT_EQ(e.grad(1, 5), 0.0);
  EXPECT_EQ(e.grad(2, 5), 2.0);
  EXPECT_EQ(e.grad(3, 5), 0.0);
  EXPECT_EQ(e.rowFlags[4], 1);
  EXPECT_EQ(e.rowValues[5], kSentinel);
}

INSTANTIATE_TEST_SUITE_P(Modes, MinMax, ::testing::Values(2, 3));

// ---- linear rows ------------------------------------------------------------------------------

// Three parameters x = (4, 2, 1), no shifts, scale factors (0.25, 0.5, 1). The row
// 1*x1 - 2*x2 + v0*x3 sums to exactly v0, with largest term 4: it cancels when
// |v0| < 1e-6 * 4.
Entry cancellingRow(double v0, double rhs) {
  Entry e(3);
  e.setParameter(1, 4.0, 1.0, 10.0);
  e.setParameter(2, 2.0, 1.0, 10.0);
  e.setParameter(3, 1.0, 0.5, 10.0);
  e.q = 1;
  e.linStarts = {0, 3};
  e.linVariables = {1, 2, 3};
  e.linCoefficients = {1.0, -2.0, v0};
  e.linRhs = {rhs};
  return e;
}

TEST(LinearRows, CancellationJustBelowAndAboveTheThreshold) {
  const double threshold = 1e-6 * 4.0;
  struct Case {
    double v0;
    bool cancels;
  };
  const Case cases[] = {
      {std::nextafter(threshold, 0.0), true},
      {-std::nextafter(threshold, 0.0), true},
      {threshold, false},  // the comparison is strict
      {std::nextafter(threshold, 1.0), false},
  };
  for (const Case& cs : cases) {
    for (const double rhs : {0.5, 0.0}) {
      Entry e = cancellingRow(cs.v0, rhs);
      ASSERT_EQ(e.run(), 0);
      const double v = cs.cancels ? 0.0 : cs.v0;
      const double a = cs.cancels ? (rhs != 0.0 ? rhs : 1.0) : std::fabs(cs.v0);
      EXPECT_EQ(e.rowValues[0], (v - rhs) / a) << cs.v0 << " rhs " << rhs;
      EXPECT_EQ(e.grad(1, 1), 1.0 / (a * 0.25)) << cs.v0;
      EXPECT_EQ(e.grad(2, 1), -2.0 / (a * 0.5)) << cs.v0;
      EXPECT_EQ(e.grad(3, 1), cs.v0 / a) << cs.v0;
      EXPECT_EQ(e.rowFlags[0], 1);
    }
  }
  // Cancelled with rhs 0.5: value -(rhs)/|rhs| = -1.
  Entry e = cancellingRow(1e-7, 0.5);
  ASSERT_EQ(e.run(), 0);
  EXPECT_EQ(e.rowValues[0], -1.0);
}

TEST(LinearRows, SeveralRowsAndUnnamedVariablesAreZero) {
  Entry e = cancellingRow(0.0, 0.0);
  e.q = 2;
  e.linStarts = {0, 1, 3};
  e.linVariables = {3, 1, 2};
  e.linCoefficients = {3.0, 1.0, 1.0};
  e.linRhs = {1.0, 2.0};
  ASSERT_EQ(e.run(), 0);
  // Row 1: 3 x3 = 3, a = 3.
  EXPECT_EQ(e.rowValues[0], (3.0 - 1.0) / 3.0);
  EXPECT_EQ(e.grad(1, 1), 0.0);
  EXPECT_EQ(e.grad(2, 1), 0.0);
  EXPECT_EQ(e.grad(3, 1), 3.0 / 3.0);
  // Row 2: x1 + x2 = 6, a = 6.
  EXPECT_EQ(e.rowValues[1], (6.0 - 2.0) / 6.0);
  EXPECT_EQ(e.grad(1, 2), 1.0 / (6.0 * 0.25));
  EXPECT_EQ(e.grad(2, 2), 1.0 / (6.0 * 0.5));
  EXPECT_EQ(e.grad(3, 2), 0.0);
}

// A variable named by two terms of one row: the gradient holds the sum of both coefficients, as
// the row value does (x1 + 2 x1 = 12, so the scaled derivative is 3 / (12 * 0.25) = 1).
TEST(LinearRows, RepeatedVariableSumsItsCoefficients) {
  Entry e = cancellingRow(0.0, 0.0);
  e.linStarts = {0, 2};
  e.linVariables = {1, 1};
  e.linCoefficients = {1.0, 2.0};
  ASSERT_EQ(e.run(), 0);
  EXPECT_EQ(e.rowValues[0], 1.0);
  EXPECT_DOUBLE_EQ(e.grad(1, 1), 1.0);
}

// ---- failures ---------------------------------------------------------------------------------

TEST(EntryFailures, ModeOneWithTwoObjectiveValues) {
  ListingCapture listing;
  Entry e = twoParameters();
  e.p = 2;
  e.m = 1;
  e.setConstraint(1, 1.0, 0.0, 0.5, 2);
  EXPECT_EQ(e.run(), 1);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(listing.text(), "INVALID NUMBER OF OBJECTIVE VALUES 2\n");
  // The scaled variables and the constraint rows are written before the check.
  EXPECT_EQ(e.scale[0], 0.25);
  EXPECT_EQ(e.rowValues[0], 0.5);
  EXPECT_EQ(e.objScale, kSentinel);
}

TEST(EntryFailures, MinMaxWithoutRoomForTheAuxiliaryVariable) {
  for (const int mode : {2, 3}) {
    ListingCapture listing;
    Entry e = twoParameters();  // L = n
    e.mode = mode;
    e.p = 3;
    EXPECT_EQ(e.run(), 1);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(listing.text(), "INVALID NUMBER OF PARAMETERS 2\n");
    EXPECT_EQ(e.scale[1], 1.0);
    EXPECT_EQ(e.objScale, kSentinel);
  }
}

// An unknown mode is reported and refused, whatever the report answers: the objective outputs
// are never computed for it. The host's report answers 1 on a non-zero status and leaves the
// status as it was, so a status of 5 stays 5; on a status of 0 it answers 0 and the refusal
// sets 1.
TEST(EntryFailures, UnknownModeFailsWhateverTheReportAnswers) {
  for (const int statusIn : {0, 5}) {
    for (const int mode : {0, 4, -1}) {
      ListingCapture listing;
      Entry e = twoParameters();
      e.mode = mode;
      e.status = statusIn;
      e.q = 1;
      e.linStarts = {0, 1};
      e.linVariables = {1};
      e.linCoefficients = {1.0};
      e.linRhs = {1.0};
      EXPECT_EQ(e.run(), 1) << mode << " " << statusIn;
      EXPECT_EQ(e.status, statusIn == 0 ? 1 : statusIn) << mode << " " << statusIn;
      EXPECT_EQ(e.objScale, kSentinel);
      EXPECT_EQ(e.normObjective, kSentinel);
      EXPECT_EQ(e.rowValues[0], kSentinel) << "no linear row after the refusal";
      const std::string text = listing.text();
      EXPECT_EQ(text.rfind("PROCESS NON-IMPLEMENTED", 0), 0u) << text;
      EXPECT_NE(text.find(std::to_string(mode)), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
  }
}

// ---- eaopti2 and eaopg0 -----------------------------------------------------------------------

TEST(Finishing, BackToTheCallersUnits) {
  Entry e(3, 4);
  e.mode = 2;
  e.p = 1;
  e.setParameter(1, 4.0, 2.0, 10.0);
  e.setParameter(2, -4.0, -10.0, -2.0);
  e.setParameter(3, 0.3, 0.0, 1.0);
  e.objValues[0] = -6.0;
  ASSERT_EQ(e.run(), 0);
  double norm = e.normObjective;
  double approx = 0.25;
  std::vector<double> next = {2.0, 0.5, 1.0, 7.0};
  std::vector<double> y = e.y;
  int n = 3;
  eaopti2(&n, y.data(), e.scale.data(), e.shift.data(), &e.objScale, &norm, next.data(), &approx);
  EXPECT_EQ(norm, 1.0 * 6.0);
  EXPECT_EQ(approx, 0.25 * 6.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(y[i], e.x[i], 1e-14 * (1.0 + std::fabs(e.x[i]))) << i;
    EXPECT_EQ(next[i], (i == 0 ? 2.0 : i == 1 ? 0.5 : 1.0) / e.scale[i] - e.shift[i]) << i;
  }
  EXPECT_EQ(y[3], 1.0) << "the auxiliary variable stays scaled";
  EXPECT_EQ(next[3], 7.0);
}

TEST(Finishing, NoParametersStillRescalesBothObjectives) {
  int n = 0;
  double y = kSentinel, scale = 0.0, shift = 0.0, objScale = 4.0, norm = 0.5, next = kSentinel;
  double approx = -0.25;
  eaopti2(&n, &y, &scale, &shift, &objScale, &norm, &next, &approx);
  EXPECT_EQ(norm, 2.0);
  EXPECT_EQ(approx, -1.0);
  EXPECT_EQ(y, kSentinel);
  EXPECT_EQ(next, kSentinel);
}

TEST(SecondMethod, AnswersZeroAndLeavesEverythingAsItWas) {
  int n = 2, m = 1, iterLimit = 10, scratch = kIntSentinel, designIterations = 12, status = 4;
  std::vector<double> y{1.0, 1.0}, bounds{0.5, 2.0, 0.5, 2.0}, grad{1.0, 1.0}, rows{0.5},
      rowGradients{1.0, 1.0}, xNew{kSentinel, kSentinel};
  std::vector<int> flags{1, 1, 1, 1}, rowFlags{1};
  double f = 1.0, r1 = 0, r2 = 0, r3 = 0, precision = 1e-8, approx = kSentinel, ratio = 3.5;
  EXPECT_EQ(eaopg0(&n, y.data(), flags.data(), bounds.data(), &f, grad.data(), &m, rows.data(),
                   rowGradients.data(), &r1, &r2, &r3, rowFlags.data(), &iterLimit, &precision,
                   xNew.data(), &approx, &scratch, &designIterations, &ratio, &status),
            0);
  EXPECT_EQ(xNew[0], kSentinel);
  EXPECT_EQ(xNew[1], kSentinel);
  EXPECT_EQ(approx, kSentinel);
  EXPECT_EQ(designIterations, 12);
  EXPECT_EQ(ratio, 3.5);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(scratch, kIntSentinel);
}

}  // namespace

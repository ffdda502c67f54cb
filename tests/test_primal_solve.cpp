// Primal solve (eaoplxx) and approximation check (eaoplfc) of the optimiser's outer level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

// The failure line of the primal solve: its 40 characters, blanks included, then the line end.
const std::string kInfiniteLine = " >>> INFINITE VALUE <<<" + std::string(17, ' ') + "\n";

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSentinel = -777.0;

using ListingCapture = listing_test::ListingFile;

// Inputs and outputs of one primal solve; arrays sized for N+1 variables and M rows.
struct PrimalProblem {
  int N = 0, M = 0, P = 0;
  std::vector<int> flags, reserved, T;
  std::vector<double> bounds, coef, G, c, r, lambda;
  std::vector<int> freeList, interior;
  std::vector<double> A, B, Y;
  int nfree = -1, nprim = -1, errorCode = -1;

  PrimalProblem(int n, int m)
      : N(n),
        M(m),
        flags(2 * (n + 1), 1),
        reserved(n + 1, 0),
        T((n + 1) * std::max(m, 1), 1),
        bounds(2 * (n + 1), 0.0),
        coef(2 * (n + 1), 0.0),
        G((n + 1) * std::max(m, 1), 0.0),
        c(std::max(m, 1), 0.0),
        r(std::max(m, 1), 0.0),
        lambda(std::max(m, 1), 0.0),
        freeList(std::max(m, 1), 0),
        interior(n + 1, -9),
        A(n + 1, kSentinel),
        B(n + 1, kSentinel),
        Y(2 * (n + 1), kSentinel) {}

  int solve() {
    return eaoplxx(&N, &M, &P, flags.data(), bounds.data(), coef.data(), reserved.data(), G.data(),
                   c.data(), T.data(), r.data(), lambda.data(), &nfree, freeList.data(), A.data(),
                   B.data(), Y.data(), interior.data(), &nprim, &errorCode);
  }
  // 1-based accessors in the layouts of the routine.
  double& g(int j, int i) { return G[(j - 1) + (i - 1) * (N + 1)]; }
  int& t(int j, int i) { return T[(j - 1) + (i - 1) * (N + 1)]; }
  double x(int j) const { return Y[2 * (j - 1)]; }
  double xInv(int j) const { return Y[2 * (j - 1) + 1]; }
  void setVariable(int j, double a, double b, int lowerFlag, int upperFlag, double l, double u) {
    coef[2 * (j - 1)] = a;
    coef[2 * (j - 1) + 1] = b;
    flags[2 * (j - 1)] = lowerFlag;
    flags[2 * (j - 1) + 1] = upperFlag;
    bounds[2 * (j - 1)] = l;
    bounds[2 * (j - 1) + 1] = u;
  }
};

// One variable of the selection table: sums A, B (the objective pair, no rows), flags, bounds.
struct TableCase {
  const char* name;
  double a, b;
  int lowerFlag, upperFlag;
  double l, u;
  bool fails;
  double x;
  bool interior;
};

const TableCase kTable[] = {
    // A > 0, B > 0: sqrt(B/A), clipped by the applying bounds; interior only strictly inside.
    {"both positive, no bounds", 4, 1, 0, 0, 0.2, 1.5, false, 0.5, true},
    {"both positive, inside", 4, 1, 1, 1, 0.2, 1.5, false, 0.5, true},
    {"both positive, clipped above", 1, 4, 1, 1, 0.2, 1.5, false, 1.5, false},
    {"both positive, clipped below", 4, 1, 1, 1, 0.8, 1.5, false, 0.8, false},
    {"both positive, t equal to lower", 1, 4, 1, 1, 2.0, 3.0, false, 2.0, false},
    {"both positive, t equal to upper", 1, 4, 1, 1, 1.0, 2.0, false, 2.0, false},
    {"both positive, t on a lower bound that does not apply", 1, 4, 0, 1, 2.0, 3.0, false, 2.0,
     true},
    {"both positive, t on an upper bound that does not apply", 1, 4, 1, 0, 1.0, 2.0, false, 2.0,
     true},
    {"both positive, above an upper bound that does not apply", 1, 4, 1, 0, 0.2, 1.5, false, 2.0,
     true},
    // A > 0, B <= 0 and A = 0, B < 0: the lower bound.
    {"A > 0, B = 0", 1, 0, 1, 0, 0.5, 2.0, false, 0.5, false},
    {"A > 0, B = 0, no lower bound", 1, 0, 0, 1, 0.5, 2.0, true, 0, false},
    {"A > 0, B = 0, lower bound below zero", 1, 0, 1, 1, -1.0, 2.0, false, -1.0, false},
    {"A > 0, B < 0", 1, -1, 1, 1, 0.5, 2.0, false, 0.5, false},
    {"A > 0, B < 0, no lower bound", 1, -1, 0, 1, 0.5, 2.0, true, 0, false},
    {"A = 0, B < 0", 0, -1, 1, 0, 0.5, 2.0, false, 0.5, false},
    {"A = 0, B < 0, no lower bound", 0, -1, 0, 1, 0.5, 2.0, true, 0, false},
    // A <= 0, B > 0 and A < 0, B = 0: the upper bound.
    {"A < 0, B > 0", -1, 1, 0, 1, 0.5, 2.0, false, 2.0, false},
    {"A < 0, B > 0, no upper bound", -1, 1, 1, 0, 0.5, 2.0, true, 0, false},
    {"A = 0, B > 0", 0, 1, 1, 1, 0.5, 2.0, false, 2.0, false},
    {"A = 0, B > 0, no upper bound", 0, 1, 1, 0, 0.5, 2.0, true, 0, false},
    {"A = -0, B > 0", -0.0, 1, 1, 1, 0.5, 2.0, false, 2.0, false},
    {"A < 0, B = 0", -1, 0, 0, 1, 0.5, 2.0, false, 2.0, false},
    {"A < 0, B = 0, no upper bound", -1, 0, 1, 0, 0.5, 2.0, true, 0, false},
    // A < 0, B < 0: the better end, u on a tie.
    {"both negative, tie", -1, -1, 1, 1, 0.5, 2.0, false, 2.0, false},
    {"both negative, lower better", -1, -4, 1, 1, 0.5, 2.0, false, 0.5, false},
    {"both negative, upper better", -4, -1, 1, 1, 0.5, 2.0, false, 2.0, false},
    {"both negative, no lower bound", -1, -1, 0, 1, 0.5, 2.0, true, 0, false},
    {"both negative, no upper bound", -1, -1, 1, 0, 0.5, 2.0, true, 0, false},
    // A = 0, B = 0: midpoint, or the one applying bound.
    {"flat, both bounds", 0, 0, 1, 1, 0.5, 2.0, false, 1.25, false},
    {"flat, lower only", 0, 0, 1, 0, 0.5, 2.0, false, 0.5, false},
    {"flat, upper only", 0, 0, 0, 1, 0.5, 2.0, false, 2.0, false},
    {"flat, no bounds", 0, 0, 0, 0, 0.5, 2.0, true, 0, false},
    {"flat, negative zero", -0.0, -0.0, 1, 1, 0.5, 2.0, false, 1.25, false},
    // Sums that are not numbers cannot be placed.
    {"NaN sum", kNaN, 1, 1, 1, 0.5, 2.0, true, 0, false},
};

class SelectionTable : public ::testing::TestWithParam<TableCase> {};

// One variable takes the scalar rule; four equal variables take the lanes of the trial kernels,
// which form sqrt(B/A) for all of them at once when every one has both bounds and A, B > 0.
TEST_P(SelectionTable, ChoosesValueInteriorAndFailure) {
  const TableCase& tc = GetParam();
  for (const int copies : {1, 4}) {
    SCOPED_TRACE(copies == 1 ? "one variable" : "four equal variables");
    ListingCapture listing;
    PrimalProblem pb(copies, 0);
    for (int j = 1; j <= copies; ++j) {
      pb.setVariable(j, tc.a, tc.b, tc.lowerFlag, tc.upperFlag, tc.l, tc.u);
    }
    const int result = pb.solve();
    if (tc.fails) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(pb.errorCode, 1);
      EXPECT_EQ(pb.nprim, 0);
      EXPECT_EQ(pb.xInv(1), kSentinel) << "Y(2, .) is not updated on failure";
      EXPECT_EQ(listing.text(), kInfiniteLine);
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pb.errorCode, 0);
    EXPECT_EQ(pb.nprim, tc.interior ? copies : 0);
    for (int j = 1; j <= copies; ++j) {
      EXPECT_EQ(pb.A[j - 1], tc.a);
      EXPECT_EQ(pb.x(j), tc.x);
      EXPECT_EQ(pb.xInv(j), 1.0 / tc.x);
      if (tc.interior) {
        EXPECT_EQ(pb.interior[j - 1], j);
      }
    }
    EXPECT_EQ(listing.text(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRow,
                         SelectionTable,
                         ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<TableCase>& param) {
                           std::string s;
                           for (const char* p = param.param.name; *p; ++p) {
                             if (*p == '>') {
                               s += "Gt";
                             } else if (*p == '<') {
                               s += "Lt";
                             } else if (*p == '=') {
                               s += "Eq";
                             } else {
                               s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                           }
                           return s;
                         });

TEST(PrimalSolve, FailureKeepsValuesChosenSoFar) {
  ListingCapture listing;
  PrimalProblem pb(4, 0);
  pb.setVariable(1, 4, 1, 0, 0, 0, 0);      // interior 0.5
  pb.setVariable(2, 1, 4, 1, 1, 0.2, 1.5);  // clipped 1.5
  pb.setVariable(3, 1, 1, 1, 1, 0.2, 1.5);  // interior 1.0
  pb.setVariable(4, 1, 0, 0, 1, 0.2, 1.5);  // needs the lower bound
  EXPECT_EQ(pb.solve(), 1);
  EXPECT_EQ(pb.errorCode, 1);
  EXPECT_EQ(pb.nprim, 2);
  EXPECT_EQ(pb.interior[0], 1);
  EXPECT_EQ(pb.interior[1], 3);
  EXPECT_EQ(pb.x(1), 0.5);
  EXPECT_EQ(pb.x(2), 1.5);
  EXPECT_EQ(pb.x(3), 1.0);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(pb.xInv(j), kSentinel) << j;
  EXPECT_EQ(listing.text(), kInfiniteLine);
}

// Two variables, three rows: objective pair (1, 1) each; rows with both term kinds.
PrimalProblem rowsProblem() {
  PrimalProblem pb(2, 3);
  pb.setVariable(1, 1, 1, 0, 0, 0, 0);
  pb.setVariable(2, 1, 1, 0, 0, 0, 0);
  // Row 1 cannot be evaluated: it must be skipped when its multiplier is 0.
  pb.g(1, 1) = std::numeric_limits<double>::infinity();
  pb.g(2, 1) = std::numeric_limits<double>::infinity();
  pb.g(1, 2) = 2.0;
  pb.t(1, 2) = 1;
  pb.g(2, 2) = 3.0;
  pb.t(2, 2) = 2;
  pb.g(1, 3) = 5.0;
  pb.t(1, 3) = 2;
  pb.g(2, 3) = 7.0;
  pb.t(2, 3) = 1;
  // Row N+1 exists for the relaxation variable and must be ignored with P = 0.
  pb.g(3, 1) = pb.g(3, 2) = pb.g(3, 3) = kNaN;
  pb.lambda = {0.0, 0.5, 2.0};
  return pb;
}

TEST(PrimalSolve, EveryNonZeroMultiplierEntersWithMinusOne) {
  PrimalProblem pb = rowsProblem();
  pb.nfree = -1;
  ASSERT_EQ(pb.solve(), 0);
  EXPECT_EQ(pb.A[0], 1.0 + 0.5 * 2.0);
  EXPECT_EQ(pb.B[0], 1.0 + 2.0 * 5.0);
  EXPECT_EQ(pb.A[1], 1.0 + 2.0 * 7.0);
  EXPECT_EQ(pb.B[1], 1.0 + 0.5 * 3.0);
  EXPECT_EQ(pb.x(1), std::sqrt(11.0 / 2.0));
  EXPECT_EQ(pb.x(2), std::sqrt(2.5 / 15.0));
  EXPECT_EQ(pb.nprim, 2);
  // Pair N+1 belongs to the relaxation variable: untouched with P = 0.
  EXPECT_EQ(pb.A[2], kSentinel);
  EXPECT_EQ(pb.B[2], kSentinel);
  EXPECT_EQ(pb.Y[4], kSentinel);
  EXPECT_EQ(pb.Y[5], kSentinel);
}

TEST(PrimalSolve, FreeListNamesTheRowsInUse) {
  PrimalProblem pb = rowsProblem();
  pb.nfree = 1;
  pb.freeList = {3, 2, 1};  // only the first entry counts
  ASSERT_EQ(pb.solve(), 0);
  EXPECT_EQ(pb.A[0], 1.0);
  EXPECT_EQ(pb.B[0], 1.0 + 2.0 * 5.0);
  EXPECT_EQ(pb.A[1], 1.0 + 2.0 * 7.0);
  EXPECT_EQ(pb.B[1], 1.0);
}

TEST(PrimalSolve, OnlyObjectiveWithEmptyFreeListOrZeroMultipliers) {
  for (const int nfree : {0, -1}) {
    PrimalProblem pb = rowsProblem();
    pb.nfree = nfree;
    if (nfree == -1) pb.lambda = {0.0, 0.0, 0.0};
    ASSERT_EQ(pb.solve(), 0) << nfree;
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(pb.A[j], 1.0) << nfree;
      EXPECT_EQ(pb.B[j], 1.0) << nfree;
      EXPECT_EQ(pb.x(j + 1), 1.0) << nfree;
    }
  }
}

TEST(PrimalSolve, RelaxationVariableTakesItsReciprocalTerms) {
  PrimalProblem pb(1, 2);
  pb.P = 1;
  pb.setVariable(1, 1, 1, 0, 0, 0, 0);
  pb.setVariable(2, 1.0, 0.0, 1, 1, 0.9999990000010001, 3.000003);  // relaxation variable
  pb.g(1, 1) = 1.0;
  pb.g(1, 2) = 1.0;
  pb.g(2, 1) = 3.0;
  pb.t(2, 1) = 2;  // r_1 / x_{N+1}
  pb.g(2, 2) = 0.0;
  pb.t(2, 2) = 2;  // a met row with r = 0
  pb.t(1, 2) = 7;  // any kind other than 1 is reciprocal
  pb.lambda = {2.0, 4.0};
  ASSERT_EQ(pb.solve(), 0);
  EXPECT_EQ(pb.A[0], 3.0);
  EXPECT_EQ(pb.B[0], 5.0);
  EXPECT_EQ(pb.A[1], 1.0);
  EXPECT_EQ(pb.B[1], 6.0);
  EXPECT_EQ(pb.x(2), std::sqrt(6.0));
  EXPECT_EQ(pb.xInv(2), 1.0 / std::sqrt(6.0));
}

// Property: on random sums and bounds the chosen x is never beaten by a bounded point.
TEST(PrimalSolve, NoBoundedPointDoesBetter) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> mag(0.01, 10.0);
  std::uniform_int_distribution<int> sign(-1, 1);
  std::uniform_real_distribution<double> lowDist(0.05, 1.0);
  std::uniform_real_distribution<double> widthDist(0.01, 5.0);
  std::bernoulli_distribution applies(0.75);
  const int n = 200;
  for (int trial = 0; trial < 20; ++trial) {
    PrimalProblem pb(n, 0);
    for (int j = 1; j <= n; ++j) {
      const double l = lowDist(rng);
      pb.setVariable(j, sign(rng) * mag(rng), sign(rng) * mag(rng), applies(rng), applies(rng), l,
                     l + widthDist(rng));
      // Keep the variables solvable: a missing bound on the side the minimiser needs is a
      // failure, tested in the table.
      const double a = pb.coef[2 * (j - 1)], b = pb.coef[2 * (j - 1) + 1];
      if (!(a > 0 && b > 0)) pb.flags[2 * (j - 1)] = pb.flags[2 * (j - 1) + 1] = 1;
    }
    ASSERT_EQ(pb.solve(), 0);
    int interiorSeen = 0;
    for (int j = 1; j <= n; ++j) {
      const double a = pb.A[j - 1], b = pb.B[j - 1];
      const bool hasL = pb.flags[2 * (j - 1)] == 1, hasU = pb.flags[2 * (j - 1) + 1] == 1;
      const double l = pb.bounds[2 * (j - 1)], u = pb.bounds[2 * (j - 1) + 1];
      const double x = pb.x(j);
      if (hasL) {
        ASSERT_GE(x, l);
      }
      if (hasU) {
        ASSERT_LE(x, u);
      }
      ASSERT_GT(x, 0.0);
      // Search range: the applying bounds, or far beyond the chosen x on a free side.
      const double lo = hasL ? l : x / 100.0;
      const double hi = hasU ? u : x * 100.0;
      const double fx = a * x + b / x;
      for (int s = 0; s <= 400; ++s) {
        const double z = lo + (hi - lo) * s / 400.0;
        const double fz = a * z + b / z;
        ASSERT_LE(fx, fz + 1e-12 * std::max(1.0, std::fabs(fz)))
            << "trial " << trial << " j " << j << " a " << a << " b " << b << " x " << x << " z "
            << z;
      }
      const bool inside = a > 0 && b > 0 && (!hasL || x > l) && (!hasU || x < u);
      if (inside) {
        ASSERT_LT(interiorSeen, pb.nprim);
        ASSERT_EQ(pb.interior[interiorSeen], j);
        ++interiorSeen;
      }
    }
    EXPECT_EQ(interiorSeen, pb.nprim);
  }
}

// ---- eaoplfc ----------------------------------------------------------------------------------

struct CheckProblem {
  int N = 2, M = 2;
  std::vector<double> coef{2.0, 3.0, 0.5, 4.0}, G, c{0.0, 0.0}, Y;
  std::vector<int> T, reserved{0, 0, 0};
  double f0 = 1.5, approx = kSentinel;
  int violation = -1;
  CheckProblem() : G(3 * 2, 0.0), Y{2.0, 0.5, 4.0, 0.25, 1.0, 1.0}, T(3 * 2, 1) {}
  void run() {
    eaoplfc(&N, &M, coef.data(), &f0, reserved.data(), G.data(), c.data(), T.data(), Y.data(),
            &approx, &violation);
  }
};

TEST(ApproximationCheck, ObjectiveUsesBothCoefficientsOfEveryPair) {
  CheckProblem pb;
  pb.run();
  EXPECT_EQ(pb.approx, 1.5 + (2.0 * 2.0 + 3.0 * 0.5) + (0.5 * 4.0 + 4.0 * 0.25));
}

TEST(ApproximationCheck, RowAtExactlyZeroIsMetAndPositiveIsViolated) {
  CheckProblem pb;
  // Row 1: -4 + 1*x_1 + 8/x_2 = -4 + 2 + 2 = 0 exactly.
  pb.c[0] = -4.0;
  pb.G[0] = 1.0;
  pb.G[1] = 8.0;
  pb.T[1] = 2;
  pb.c[1] = -1.0;  // row 2 met
  pb.run();
  EXPECT_EQ(pb.violation, 0);
  pb.c[1] = std::nextafter(0.0, 1.0);  // row 2 violated by the smallest amount
  pb.violation = -1;
  pb.run();
  EXPECT_EQ(pb.violation, 1);
}

TEST(ApproximationCheck, RelaxationRowPlaysNoPart) {
  CheckProblem pb;
  pb.c = {-1.0, -1.0};
  pb.G[2] = 1e300;  // row N+1 of row 1: the relaxation variable's term
  pb.G[5] = 1e300;
  pb.run();
  EXPECT_EQ(pb.violation, 0);
}

TEST(ApproximationCheck, NoRows) {
  CheckProblem pb;
  pb.M = 0;
  pb.c = {1.0, 1.0};
  pb.run();
  EXPECT_EQ(pb.violation, 0);
}

}  // namespace

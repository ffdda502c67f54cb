// Dual value (eaoplcl), dual gradient (eaopldr) and stationarity measures (eaoplcv) of the inner
// minimiser, against an independent evaluation of the separable approximation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "DualProblem.h"
#include "ListingCapture.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

// The failure line of the primal solve: its 40 characters, blanks included, then the line end.
const std::string kInfiniteLine = " >>> INFINITE VALUE <<<" + std::string(17, ' ') + "\n";

using dualtest::DualProblem;
using dualtest::kSentinel;
using ListingCapture = listing_test::ListingFile;

// NaN carries through sums and products and fails the comparisons, so one stray read of such an
// entry makes a test fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three design variables, unbounded, with positive objective pairs, and three rows mixing linear
// and reciprocal terms with positive coefficients, so every variable stays interior for λ ≥ 0.
// With P = 1 variable 4 is the relaxation variable and the rows carry r; with P = 0 pair 4 and
// row 4 of G hold NaN, which would show if they were read.
DualProblem makeProblem(int P) {
  // The same data serves both values of P, so differences between the two come from the relaxation
  // variable and r alone.
  DualProblem pb(3, 3, P);
  pb.f0 = 0.7;
  pb.setVariable(1, 1.0, 2.0);
  pb.setVariable(2, 2.0, 1.0);
  pb.setVariable(3, 0.5, 0.5);
  pb.setTerm(1, 1, 1.0, 1);
  pb.setTerm(2, 1, 2.0, 2);
  pb.setTerm(2, 2, 0.5, 1);
  pb.setTerm(3, 2, 1.5, 2);
  pb.setTerm(1, 3, 0.25, 2);
  pb.setTerm(3, 3, 0.75, 1);
  pb.c = {-3.0, -1.0, 0.5};
  pb.r = {0.2, 0.4, 0.6};
  if (P == 1) {
    pb.setVariable(4, 1.0, 1.0);
    // Variable 4 is reciprocal in row 2 and linear in rows 1 and 3, so both term kinds are
    // exercised for it.
    for (int i = 1; i <= 3; ++i) pb.setTerm(4, i, 0.3, i == 2 ? 2 : 1);
  } else {
    pb.setVariable(4, kNaN, kNaN);
    for (int i = 1; i <= 3; ++i) pb.setTerm(4, i, kNaN, 1);
  }
  return pb;
}

// The routine leaves the primal sums, the interior list and the point Y in pb and writes the dual
// value to ell. The return value is 0 on success and 1 on failure, with the reason in
// pb.errorCode.
int callValue(DualProblem& pb,
              const std::vector<double>& lambda,
              int nfree,
              const std::vector<int>& freeList,
              double& ell) {
  return eaoplcl(&pb.N, &pb.M, &pb.P, pb.flags.data(), pb.bounds.data(), pb.coef.data(), &pb.f0,
                 pb.reserved.data(), pb.G.data(), pb.c.data(), pb.T.data(), pb.r.data(),
                 lambda.data(), &nfree, freeList.data(), pb.A.data(), pb.B.data(), &pb.nprim,
                 pb.interior.data(), pb.Y.data(), &ell, &pb.errorCode);
}

// Unlike the other two wrappers this one passes neither Y nor nprim: the routine takes its own
// point array from the memory manager. Tests must not expect pb.Y or pb.nprim to be filled after
// it.
int callGradient(ZorOzoMemoryManager& mm,
                 DualProblem& pb,
                 int range,
                 const std::vector<double>& lambda,
                 int nfree,
                 const std::vector<int>& freeList,
                 std::vector<double>& g) {
  return eaopldr(&mm, &range, &pb.N, &pb.M, &pb.P, pb.flags.data(), pb.bounds.data(),
                 pb.coef.data(), pb.reserved.data(), pb.G.data(), pb.c.data(), pb.T.data(),
                 pb.r.data(), lambda.data(), &nfree, freeList.data(), pb.A.data(), pb.B.data(),
                 pb.interior.data(), g.data(), &pb.errorCode);
}

// g is an input here, not computed from lambda, so a test can choose its signs freely and check
// the norms apart from the gradient.
int callMeasures(DualProblem& pb,
                 const std::vector<double>& lambda,
                 int nfree,
                 const std::vector<int>& freeList,
                 const std::vector<double>& g,
                 double& ell,
                 double& gNorm,
                 double& pgNorm) {
  return eaoplcv(&pb.N, &pb.M, &pb.P, pb.flags.data(), pb.bounds.data(), pb.coef.data(), &pb.f0,
                 pb.reserved.data(), pb.G.data(), pb.c.data(), pb.T.data(), pb.r.data(), &nfree,
                 freeList.data(), pb.A.data(), pb.B.data(), &pb.nprim, pb.interior.data(),
                 lambda.data(), g.data(), pb.Y.data(), &ell, &gNorm, &pgNorm, &pb.errorCode);
}

// Multipliers given, and the multipliers that actually enter (0 for the rows not selected).
struct ValueCase {
  const char* name;
  int nfree;
  std::vector<int> freeList;
  std::vector<double> lambda;
  std::vector<double> inUse;
};

// In the first free-list case row 2 has the multiplier 7.0 but is not listed, so it must act as 0.
// A routine that ignored the list would be far off.
const ValueCase kValueCases[] = {
    {"nfree 0: objective part only", 0, {0, 0, 0}, {1.0, 2.0, 3.0}, {0, 0, 0}},
    {"nfree -1: rows with a zero multiplier add nothing",
     -1,
     {0, 0, 0},
     {0.5, 0.0, 2.0},
     {0.5, 0.0, 2.0}},
    {"nfree -1: every multiplier 0", -1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {"free list: rows outside it do not enter", 2, {3, 1, 0}, {0.5, 7.0, 2.0}, {0.5, 0.0, 2.0}},
    {"free list: one row", 1, {2, 0, 0}, {1.0, 1.5, 1.0}, {0.0, 1.5, 0.0}},
};

TEST(DualValue, SelectedRowsOnlyWithAndWithoutRelaxation) {
  for (int P : {0, 1}) {
    for (const ValueCase& tc : kValueCases) {
      SCOPED_TRACE(std::string(tc.name) + (P == 1 ? ", P = 1" : ", P = 0"));
      DualProblem pb = makeProblem(P);
      double ell = kSentinel;
      ASSERT_EQ(callValue(pb, tc.lambda, tc.nfree, tc.freeList, ell), 0);
      EXPECT_EQ(pb.errorCode, 0);
      // The tolerance scales with ℓ. If ℓ were NaN the comparison would fail, which also catches a
      // read of the NaN entries used with P = 0.
      EXPECT_NEAR(ell, pb.referenceDual(tc.inUse), 1e-13 * std::abs(ell));
      const std::vector<double> xs = pb.referenceX(tc.inUse);
      EXPECT_EQ(pb.nprim, pb.K());
      for (int j = 1; j <= pb.K(); ++j) {
        EXPECT_NEAR(pb.x(j), xs[j], 1e-14 * xs[j]) << "x_" << j;
        // Exact equality is intended: the second entry of each pair must be the rounded quotient
        // 1.0/x itself, not a value reached by another formula.
        EXPECT_EQ(pb.Y[2 * j - 1], 1.0 / pb.x(j));
      }
      if (P == 0) {
        EXPECT_EQ(pb.A[3], kSentinel) << "pair N+1 is not written with P = 0";
        // Y[6] is the x entry of variable 4, at index 2·(4 − 1).
        EXPECT_EQ(pb.Y[6], kSentinel);
      }
    }
  }
}

// The gradient is the derivative of the dual value (the primal point minimises the Lagrangian).
TEST(DualGradient, IsTheDerivativeOfTheDualValue) {
  ZorOzoMemoryManager mm;
  for (int P : {0, 1}) {
    SCOPED_TRACE(P);
    DualProblem pb = makeProblem(P);
    const std::vector<double> lambda = {0.4, 1.3, 0.8};
    const std::vector<int> none = {0, 0, 0};
    std::vector<double> g(3, kSentinel);
    ASSERT_EQ(callGradient(mm, pb, 1, lambda, -1, none, g), 0);
    // The truncation error of the central difference is of order h² = 1e-10 and its rounding error
    // about 1e-16/1e-5 = 1e-11. Both lie below the 1e-8 tolerance, and the closed form checks the
    // same value more tightly.
    const double h = 1e-5;
    for (int i = 1; i <= 3; ++i) {
      std::vector<double> up = lambda, down = lambda;
      up[i - 1] += h;
      down[i - 1] -= h;
      double fUp = 0.0, fDown = 0.0;
      // A separate problem takes the evaluations, so pb keeps the data of the gradient call. The
      // selection −1 makes all three multipliers enter, which the shifts need in order to have an
      // effect.
      DualProblem work = makeProblem(P);
      ASSERT_EQ(callValue(work, up, -1, none, fUp), 0);
      ASSERT_EQ(callValue(work, down, -1, none, fDown), 0);
      EXPECT_NEAR(g[i - 1], (fUp - fDown) / (2 * h), 1e-8) << "row " << i;
      EXPECT_NEAR(g[i - 1], pb.referenceGrad(i, lambda), 1e-14);
    }
  }
}

TEST(DualGradient, RelaxationSubtractsRAndAddsTheRelaxationVariable) {
  ZorOzoMemoryManager mm;
  DualProblem relaxed = makeProblem(1);
  DualProblem plain = makeProblem(0);
  // Same design part; the relaxation variable contributes nothing to the rows here.
  for (int i = 1; i <= 3; ++i) relaxed.g(4, i) = 0.0;
  const std::vector<double> lambda = {0.4, 1.3, 0.8};
  const std::vector<int> none = {0, 0, 0};
  std::vector<double> gRelaxed(3), gPlain(3);
  ASSERT_EQ(callGradient(mm, relaxed, 1, lambda, -1, none, gRelaxed), 0);
  ASSERT_EQ(callGradient(mm, plain, 1, lambda, -1, none, gPlain), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(gRelaxed[i], gPlain[i] - relaxed.r[i], 1e-14);
  // With its terms back, variable N + 1 enters the row values.
  DualProblem full = makeProblem(1);
  ASSERT_EQ(callGradient(mm, full, 1, lambda, -1, none, gRelaxed), 0);
  const std::vector<double> xs = full.referenceX(lambda);
  // Row 1 is linear in variable 4 and adds 0.3·x4, while row 2 is reciprocal and adds 0.3/x4. The
  // constants 0.2 and 0.4 are r for these rows, so they must follow any change in makeProblem.
  EXPECT_NEAR(gRelaxed[0], gPlain[0] - 0.2 + 0.3 * xs[4], 1e-14);
  EXPECT_NEAR(gRelaxed[1], gPlain[1] - 0.4 + 0.3 / xs[4], 1e-14);
}

// range decides which rows of g are written, while nfree and freeList decide which multipliers
// shape the primal point. The two choices are separate.
struct RangeCase {
  const char* name;
  int range;
  int nfree;
  std::vector<int> freeList;
  std::vector<bool> written;
};

// In the first case only multiplier 2 enters the point, yet all three rows are written.
const RangeCase kRangeCases[] = {
    {"all rows", 1, 1, {2, 0, 0}, {true, true, true}},
    {"free rows only", 0, 2, {3, 1, 0}, {true, false, true}},
    {"any other range is free rows only", 7, 1, {2, 0, 0}, {false, true, false}},
    {"free rows only, empty free list", 0, 0, {0, 0, 0}, {false, false, false}},
};

TEST(DualGradient, RangeSelectsTheRowsWritten) {
  ZorOzoMemoryManager mm;
  for (const RangeCase& tc : kRangeCases) {
    SCOPED_TRACE(tc.name);
    DualProblem pb = makeProblem(0);
    const std::vector<double> lambda = {0.4, 1.3, 0.8};
    std::vector<double> inUse(3, 0.0);
    // Builds the multipliers the reference needs: λ for the listed rows and 0 elsewhere. This
    // covers only nfree ≥ 0, so a case with −1 would need all of λ copied.
    for (int q = 0; q < tc.nfree; ++q) inUse[tc.freeList[q] - 1] = lambda[tc.freeList[q] - 1];
    std::vector<double> g(3, kSentinel);
    const int before = mm.GetIndiceAllocation();
    ASSERT_EQ(callGradient(mm, pb, tc.range, lambda, tc.nfree, tc.freeList, g), 0);
    EXPECT_EQ(pb.errorCode, 0);
    EXPECT_EQ(mm.GetIndiceAllocation(), before) << "its own Y is released";
    for (int i = 1; i <= 3; ++i) {
      if (tc.written[i - 1]) {
        EXPECT_NEAR(g[i - 1], pb.referenceGrad(i, inUse), 1e-14) << "row " << i;
      } else {
        EXPECT_EQ(g[i - 1], kSentinel) << "row " << i << " keeps its value";
      }
    }
    // The primal sums and the interior list of the point are handed back.
    EXPECT_NE(pb.A[0], kSentinel);
    EXPECT_EQ(pb.interior[0], 1);
  }
}

TEST(DualGradient, NoRowsWritesNothing) {
  ZorOzoMemoryManager mm;
  DualProblem pb(1, 0);
  pb.setVariable(1, 1.0, 1.0);
  // The arrays have one element although M = 0, so the pointers passed are valid and a stray write
  // would be seen.
  std::vector<double> g(1, kSentinel);
  const std::vector<double> lambda(1, 0.0);
  ASSERT_EQ(callGradient(mm, pb, 1, lambda, -1, {0}, g), 0);
  EXPECT_EQ(g[0], kSentinel);
  // Without rows the linear sum is just the objective coefficient 1.0. The primal solve still runs
  // even though no gradient entry is produced.
  EXPECT_EQ(pb.A[0], 1.0);
  EXPECT_EQ(pb.interior[0], 1);
}

TEST(DualGradient, RefusedWorkArrayIsCodeTwo) {
  ZorOzoMemoryManager mm;
  DualProblem pb = makeProblem(0);
  std::vector<double> g(3, kSentinel);
  // Refuses the next request, which is the point array of the gradient routine. Code 2 stands for
  // this failure and code 1 for a failed primal solve.
  mm.RefuseRequest(1);
  EXPECT_EQ(callGradient(mm, pb, 1, {0.4, 1.3, 0.8}, -1, {0, 0, 0}, g), 1);
  EXPECT_EQ(pb.errorCode, 2);
  EXPECT_EQ(g[0], kSentinel);
  // The next request is granted again.
  EXPECT_EQ(callGradient(mm, pb, 1, {0.4, 1.3, 0.8}, -1, {0, 0, 0}, g), 0);
  // A successful call sets the code back to 0, so the 2 from the refused call does not linger.
  EXPECT_EQ(pb.errorCode, 0);
}

TEST(DualGradient, PrimalPointArrayHoldsTwoNPlusTwoReals) {
  DualProblem pb = makeProblem(1);
  // With N = 3 this is 8·8 = 64 bytes. Refusal at 63 and success at 64 together pin the size of
  // the request.
  const std::int64_t bytes = 8 * (2 * pb.N + 2);
  const std::vector<double> lambda = {0.4, 1.3, 0.8};
  std::vector<double> g(3, kSentinel);
  ZorOzoMemoryManager tight;
  tight.SetByteBudget(bytes - 1);
  EXPECT_EQ(callGradient(tight, pb, 1, lambda, -1, {0, 0, 0}, g), 1);
  EXPECT_EQ(pb.errorCode, 2);
  ZorOzoMemoryManager exact;
  exact.SetByteBudget(bytes);
  EXPECT_EQ(callGradient(exact, pb, 1, lambda, -1, {0, 0, 0}, g), 0);
  EXPECT_EQ(exact.BytesHeld(), 0);
}

// A variable whose minimiser needs a missing bound: every evaluation passes the failure up.
TEST(DualEvaluations, PrimalFailureIsPassedUp) {
  ZorOzoMemoryManager mm;
  // Must exist before the first failing call, since the listing is compared as a whole at the end.
  ListingCapture listing;
  DualProblem pb(1, 1);
  // With B = 0 the term A·x + B/x keeps falling as x goes to 0, so there is no interior minimiser.
  // The linear row term only increases A and does not change this.
  pb.setVariable(1, 1.0, 0.0);  // A > 0, B = 0 needs the lower bound
  pb.setTerm(1, 1, 1.0, 1);
  const std::vector<double> lambda = {1.0};
  const std::vector<int> none = {0};
  double ell = kSentinel;
  EXPECT_EQ(callValue(pb, lambda, -1, none, ell), 1);
  EXPECT_EQ(pb.errorCode, 1);
  EXPECT_EQ(ell, kSentinel);

  std::vector<double> g(1, kSentinel);
  const int before = mm.GetIndiceAllocation();
  EXPECT_EQ(callGradient(mm, pb, 1, lambda, -1, none, g), 1);
  EXPECT_EQ(pb.errorCode, 1);
  EXPECT_EQ(g[0], kSentinel);
  // The index stays raised after the failure, so a caller that goes on after an error has to free
  // the work array itself.
  EXPECT_GT(mm.GetIndiceAllocation(), before) << "a failing routine does not release";

  double gNorm = kSentinel, pgNorm = kSentinel;
  // nfree = 0 leaves the row out, and the objective pair alone is enough to fail.
  EXPECT_EQ(callMeasures(pb, lambda, 0, none, {1.0}, ell, gNorm, pgNorm), 1);
  EXPECT_EQ(pb.errorCode, 1);
  EXPECT_EQ(gNorm, kSentinel);
  // One line from each of the three calls, with nothing printed in between.
  EXPECT_EQ(listing.text(), kInfiniteLine + kInfiniteLine + kInfiniteLine);
}

// ‖Pg‖ counts every positive component and the negative ones of free multipliers, once each.
struct NormCase {
  const char* name;
  int nfree;
  std::vector<int> freeList;
  double pgNorm;
};

// For g = (3, −4, −12) the results are 3, √(9 + 16) = 5 and √(9 + 16 + 144) = 13. Counting the
// free positive component twice would give √18 instead of 3.
const NormCase kNormCases[] = {
    {"held at 0: negative components do not count", 0, {0, 0, 0}, 3.0},
    {"a free multiplier with a negative component counts", 1, {2, 0, 0}, 5.0},
    {"both negative components free", 2, {3, 2, 0}, 13.0},
    {"a free positive component counts once", 1, {1, 0, 0}, 3.0},
    {"nfree -1 names no free multiplier", -1, {2, 3, 0}, 3.0},
};

TEST(StationarityMeasures, ProjectedNormSignRules) {
  // These components make the expected norms whole numbers, so they can be compared exactly.
  const std::vector<double> g = {3.0, -4.0, -12.0};
  // All multipliers are positive even where none is listed as free. The norm therefore has to take
  // freedom from the list, not from the sign of λ.
  const std::vector<double> lambda = {0.4, 1.3, 0.8};
  for (const NormCase& tc : kNormCases) {
    SCOPED_TRACE(tc.name);
    DualProblem pb = makeProblem(0);
    double ell = kSentinel, gNorm = kSentinel, pgNorm = kSentinel;
    ASSERT_EQ(callMeasures(pb, lambda, tc.nfree, tc.freeList, g, ell, gNorm, pgNorm), 0);
    EXPECT_EQ(gNorm, 13.0);
    EXPECT_EQ(pgNorm, tc.pgNorm);
    // ℓ and the primal point are those of the dual value at the same selection.
    DualProblem same = makeProblem(0);
    double expected = 0.0;
    // The same nfree goes to both calls. For −1 all multipliers enter the dual value, although the
    // projected norm treats none as free.
    ASSERT_EQ(callValue(same, lambda, tc.nfree, tc.freeList, expected), 0);
    EXPECT_EQ(ell, expected);
    EXPECT_EQ(pb.nprim, same.nprim);
    EXPECT_EQ(pb.Y, same.Y);
  }
}

}  // namespace

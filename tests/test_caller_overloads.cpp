// The overloads for a caller's own containers: setters of read-only arrays, GetResults into a
// buffer with its length, and the solves of ZorOzoSkyLine on pointers from data() without casts.
// Each gives the same results as the original call, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ListingCapture.h"
#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace {

using listing_test::ListingFile;

// f = x1 + x2 with x1 x2 >= 4 at x = (2, 3), within [0.5, 10]^2.
struct Design {
  std::vector<double> x{2.0, 3.0}, lower{0.5, 0.5}, upper{10.0, 10.0}, grad{1.0, 1.0};
  std::vector<double> g{6.0}, dg{3.0, 2.0}, gl{4.0}, gu{0.0};
  std::vector<int> kinds{1};
};

TEST(CallerOverloads, ReadOnlyArraysAndAResultBufferGiveTheSameDesign) {
  ListingFile listing;
  Design d;
  ZorOzoOptimize plain;
  plain.SetParameters(2, d.x.data(), d.lower.data(), d.upper.data());
  plain.SetObjectiveFunction(5.0, d.grad.data());
  plain.SetConstraints(1, d.g.data(), d.dg.data(), d.gl.data(), d.gu.data(), d.kinds.data());
  ASSERT_EQ(plain.ComputeOptimization(1e-8), kZorOzoOk);
  std::vector<double> expected(2);
  double expectedObjective = 0.0;
  double* into = expected.data();
  plain.GetResults(expectedObjective, into);

  const Design c;  // every array read-only
  ZorOzoOptimize o;
  std::vector<double> buffer(3, -7.0);
  double objective = -7.0;
  EXPECT_EQ(o.GetResults(objective, buffer.data(), 3), kZorOzoNoResult);
  EXPECT_EQ(objective, -7.0);
  o.SetParameters(2, c.x.data(), c.lower.data(), d.upper.data());  // const and not, mixed
  o.SetObjectiveFunction(5.0, c.grad.data());
  o.SetConstraints(1, c.g.data(), c.dg.data(), c.gl.data(), c.gu.data(), c.kinds.data());
  ASSERT_EQ(o.ComputeOptimization(1e-8), kZorOzoOk);
  EXPECT_EQ(o.GetResults(objective, buffer.data(), 1), kZorOzoInvalidArgument);
  EXPECT_EQ(o.GetResults(objective, nullptr, 2), kZorOzoInvalidArgument);
  EXPECT_EQ(buffer, std::vector<double>(3, -7.0));
  EXPECT_EQ(objective, -7.0);
  ASSERT_EQ(o.GetResults(objective, buffer.data(), 3), kZorOzoOk);
  EXPECT_EQ(objective, expectedObjective);
  EXPECT_EQ(buffer, (std::vector<double>{expected[0], expected[1], -7.0}));
}

// A = [4 1 0; 1 4 1; 0 1 4] on the skyline path; b = (5, 6, 5) solves to (1, 1, 1).
TEST(CallerOverloads, SolvesTakePointersFromData) {
  std::vector<int> colptr{0, 1, 3, 5}, rows{1, 1, 2, 2, 3};
  std::vector<double> values{4, 1, 4, 1, 4};
  ZorOzoSkyLine solver;
  ASSERT_EQ(solver.Factorize(3, 5, colptr.data(), rows.data(), values.data()), kZorOzoSkyLineOk);
  std::vector<double> b{5, 6, 5};
  double* lvalue = b.data();
  std::vector<double> reference = b;
  double* into = reference.data();
  ASSERT_EQ(solver.Solve(3, into), kZorOzoSkyLineOk);

  ASSERT_EQ(solver.Solve(3, b.data()), kZorOzoSkyLineOk);
  EXPECT_EQ(b, reference);
  EXPECT_EQ(lvalue, b.data());

  // 17 right-hand sides: more pointers than the overload keeps on its stack.
  constexpr int kSides = 17;
  std::vector<double> block(3 * kSides);
  std::vector<std::vector<double>> sides(kSides);
  std::vector<double*> pointers(kSides);
  for (int k = 0; k < kSides; ++k) {
    sides[k] = {5.0 * (k + 1), 6.0 * (k + 1), 5.0 * (k + 1)};
    std::copy(sides[k].begin(), sides[k].end(), block.begin() + 3 * k);
    pointers[k] = sides[k].data();
  }
  // The reference: the same sides through the char** form.
  std::vector<std::vector<double>> expected = sides;
  std::vector<char*> chars(kSides);
  for (int k = 0; k < kSides; ++k) chars[k] = reinterpret_cast<char*>(expected[k].data());
  char** list = chars.data();
  ASSERT_EQ(solver.MultiSolve(3, kSides, list), kZorOzoSkyLineOk);
  ASSERT_EQ(solver.MultiSolve(3, kSides, pointers.data()), kZorOzoSkyLineOk);
  ASSERT_EQ(solver.MultiSolve(3, kSides, block.data()), kZorOzoSkyLineOk);
  for (int k = 0; k < kSides; ++k) {
    EXPECT_EQ(sides[k], expected[k]) << k;
    EXPECT_EQ(std::vector<double>(block.begin() + 3 * k, block.begin() + 3 * k + 3), expected[k])
        << k;
  }
  EXPECT_EQ(expected[0], reference);
  const struct {
    int n, nrhs;
    bool null;
  } refused[] = {{2, 1, false}, {3, 0, false}, {3, -1, false}, {3, 1, true}};
  for (const auto& r : refused) {
    EXPECT_EQ(solver.MultiSolve(r.n, r.nrhs, r.null ? nullptr : block.data()),
              kZorOzoSkyLineBadArgument);
    EXPECT_EQ(solver.MultiSolve(r.n, r.nrhs, r.null ? nullptr : pointers.data()),
              kZorOzoSkyLineBadArgument);
  }
  EXPECT_EQ(solver.Solve(2, b.data()), kZorOzoSkyLineBadArgument);
  // An object whose factorisation was refused has its order but no factor.
  std::vector<double> indefinite{-4, 1, 4, 1, 4};
  ZorOzoSkyLine refusedFactor;
  ASSERT_EQ(refusedFactor.Factorize(3, 5, colptr.data(), rows.data(), indefinite.data()),
            kZorOzoSkyLineRefused);
  EXPECT_EQ(refusedFactor.Solve(3, b.data()), kZorOzoSkyLineRefused);
  EXPECT_EQ(refusedFactor.MultiSolve(3, 1, b.data()), kZorOzoSkyLineRefused);
}

}  // namespace

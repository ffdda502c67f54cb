// The host solvers behind the dense and sparse paths: the packed Cholesky kernels of the kernel
// services (eaxfch, eacort, e_dpptrs) and ZorOzoSparse on CHOLMOD.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "ZOROZOSparseSolver/ZorOzoSparse.h"
#include "host/LapackRoutines.h"
#include "tests/SkylineHarness.h"

using namespace skytest;

namespace {

// ---- dense packed Cholesky ----------------------------------------------------------------------

// The packed upper triangle of a full-triangle matrix is its values array.
std::vector<double> packed(const Csc& a) {
  // This holds only while each column lists rows 1 to j in ascending order, which puts (i, j) at
  // position j(j-1)/2 + i - 1. A matrix with shuffled rows must not be passed here.
  return a.values;
}

// R = sqrt(D) U from the reference, packed like dpptrf "U".
std::vector<double> referenceR(const DenseLdl& f) {
  std::vector<double> r;
  // Columns are appended one after another, each ending with its diagonal, so (2, 3) lands at
  // position 3 + 2 - 1 = 4. U has a unit diagonal, which is why the diagonal of R is just the root
  // of d.
  for (int j = 1; j <= f.n; ++j) {
    for (int i = 1; i < j; ++i) r.push_back(std::sqrt(f.d[i]) * f.U(i, j));
    r.push_back(std::sqrt(f.d[j]));
  }
  return r;
}

// Orders on both sides of the order (16) from which eaxfch unpacks to a full array.
const int kDenseOrders[] = {1, 2, 5, 15, 16, 17, 64, 130};

TEST(DenseKernels, FactorIsThePackedUpperCholeskyFactor) {
  for (int n : kDenseOrders) {
    SCOPED_TRACE(n);
    const Csc a = fullTriangle(n, 300 + n);
    std::vector<double> ap = packed(a);
    const int nnz = a.nnz(), mode = 1;
    const double shift = 0.0;
    double rcond = 0.0;
    // The start value is neither success nor a code tested here, so the zero asserted below proves
    // that eaxfch wrote the status.
    int status = -5;
    eaxfch(&nnz, &mode, &n, &shift, ap.data(), &status, &rcond);
    ASSERT_EQ(status, 0);
    // eaxfch has replaced ap with the factor, so the reference starts from the untouched matrix a.
    const std::vector<double> r = referenceR(denseLdl(toDense(a), n));
    for (std::size_t k = 0; k < r.size(); ++k) {
      // The bound acts as an absolute one for small entries and as a relative one for large
      // entries.
      EXPECT_NEAR(ap[k], r[k], 1e-12 * (1.0 + std::fabs(r[k]))) << "position " << k;
    }
    // One side through eacort, three through e_dpptrs.
    const Problem p = knownSolutions(a, 3, 301);
    std::vector<double> x = p.b[0];
    eacort(&nnz, &n, ap.data(), x.data());
    EXPECT_LT(relativeResidual(a, x, p.b[0]), 1e-13);
    std::vector<double> block;
    // The sides are stacked column after column with leading dimension n, so side k starts at k *
    // n. With n = 5, side 2 fills positions 10 to 14.
    for (const auto& b : p.b) block.insert(block.end(), b.begin(), b.end());
    const int nrhs = 3;
    int info = -5;
    // The trailing 5 is the length of the string "Upper", passed the way Fortran character
    // arguments expect it.
    e_dpptrs("Upper", &n, &nrhs, ap.data(), block.data(), &n, &info, 5);
    ASSERT_EQ(info, 0);
    for (int k = 0; k < 3; ++k) {
      const std::vector<double> xk(block.begin() + k * n, block.begin() + (k + 1) * n);
      EXPECT_LT(relativeResidual(a, xk, p.b[k]), 1e-13);
    }
  }
}

TEST(DenseKernels, NotPositiveDefiniteReportsTheFailingMinor) {
  for (int n : kDenseOrders) {
    if (n < 2) continue;
    SCOPED_TRACE(n);
    Csc a = fullTriangle(n, 310 + n);
    const int bad = n / 2 + 1;
    // In packed order the diagonal (j, j) sits at j(j+1)/2 - 1. For n = 5, bad is 3 and the
    // position is 5. Elimination only subtracts from this entry, so its pivot stays negative,
    // while the columns before it are unchanged.
    a.values[bad * (bad + 1) / 2 - 1] = -1.0;  // (bad, bad)
    const DenseLdl ref = denseLdl(toDense(a), n);
    ASSERT_FALSE(ref.ok);
    std::vector<double> ap = packed(a);
    const int nnz = a.nnz(), mode = 1;
    const double shift = 0.0;
    double rcond = 0.0;
    // Starting from 0 means a status that was never written cannot pass, because the failing
    // column counts from 1.
    int status = 0;
    eaxfch(&nnz, &mode, &n, &shift, ap.data(), &status, &rcond);
    EXPECT_EQ(status, ref.failedColumn);
  }
}

TEST(DenseKernels, ShiftAndBadArguments) {
  const int n = 70;
  const Csc a = fullTriangle(n, 320);
  Csc shifted = a;
  // The shift is checked against a matrix with 2.5 added to its diagonal by hand: factoring a with
  // shift 2.5 must agree with factoring this one with shift 0.
  for (int j = 1; j <= n; ++j) shifted.values[j * (j + 1) / 2 - 1] += 2.5;
  std::vector<double> ap = packed(a), expected = packed(shifted);
  const int nnz = a.nnz(), mode = 1;
  const double shift = 2.5;
  double rcond = 0.0;
  int status = -5;
  eaxfch(&nnz, &mode, &n, &shift, ap.data(), &status, &rcond);
  ASSERT_EQ(status, 0);
  const double zero = 0.0;
  eaxfch(&nnz, &mode, &n, &zero, expected.data(), &status, &rcond);
  ASSERT_EQ(status, 0);
  for (std::size_t k = 0; k < ap.size(); ++k) EXPECT_NEAR(ap[k], expected[k], 1e-13);

  // A full triangle of order 70 has 70 * 71 / 2 = 2485 entries, so 2484 contradicts the order.
  const int otherMode = 2, wrongCount = nnz - 1;
  std::vector<double> untouched = packed(a);
  eaxfch(&nnz, &otherMode, &n, &zero, untouched.data(), &status, &rcond);
  EXPECT_EQ(status, -1);
  eaxfch(&wrongCount, &mode, &n, &zero, untouched.data(), &status, &rcond);
  EXPECT_EQ(status, -1);
  // One array went through both refused calls, and the exact comparison shows that neither of them
  // wrote to it.
  EXPECT_EQ(untouched, packed(a));
}

// ---- ZorOzoSparse -------------------------------------------------------------------------------

int sparseFactorize(ZorOzoSparse& s, Csc& a) {
  return s.Factorize(a.n, a.nnz(), a.colptr.data(), a.rows.data(), a.values.data());
}

// Solves count known sides through Solve and MultiSolve and checks the residuals.
void expectSparseSolves(ZorOzoSparse& s, const Csc& a, int count) {
  const Problem p = knownSolutions(a, count, 401);
  // Solve overwrites the side with the solution, so each call gets a copy and p.b keeps the
  // original for the residual. A failed ASSERT here leaves only this helper; the calling test goes
  // on.
  for (int k = 0; k < count; ++k) {
    std::vector<double> x = p.b[k];
    double* px = x.data();
    ASSERT_EQ(s.Solve(a.n, px), ZorOzoSparse::kOk);
    EXPECT_LT(relativeResidual(a, x, p.b[k]), 1e-12);
  }
  // MultiSolve takes an array of pointers to separate vectors, typed char* although they hold
  // doubles. The vectors in xs must not be resized or moved once their addresses are collected.
  std::vector<std::vector<double>> xs = p.b;
  std::vector<char*> pointers;
  for (auto& v : xs) pointers.push_back(reinterpret_cast<char*>(v.data()));
  char** rhs = pointers.data();
  ASSERT_EQ(s.MultiSolve(a.n, count, rhs), ZorOzoSparse::kOk);
  for (int k = 0; k < count; ++k) EXPECT_LT(relativeResidual(a, xs[k], p.b[k]), 1e-12);
}

TEST(Sparse, SolvesWithoutWritingTheCallersArrays) {
  // The matrix with shuffled rows is the telling one for the comparisons below: sorting its rows
  // in place would still solve correctly but would change the caller's arrays.
  Csc matrices[] = {band(5, 2, 402), randomProfile(400, 50, 0.3, 403),
                    shuffledRows(randomProfile(3200, 40, 0.3, 404), 405),
                    zorozo::tools::gridStiffness(9, 9, 9)};
  for (Csc& a : matrices) {
    SCOPED_TRACE(a.n);
    const Csc original = a;
    ZorOzoSparse s;
    ASSERT_EQ(sparseFactorize(s, a), ZorOzoSparse::kOk);
    EXPECT_EQ(a.colptr, original.colptr);
    EXPECT_EQ(a.rows, original.rows);
    EXPECT_EQ(a.values, original.values);
    expectSparseSolves(s, a, 6);
  }
}

TEST(Sparse, EntryGivenTwiceKeepsTheLaterValue) {
  const Csc a = band(50, 4, 410);
  Csc twice;  // every off-diagonal entry given first with a wrong value, then with the right one
  twice.n = a.n;
  twice.colptr.assign(1, 0);
  for (int j = 0; j < a.n; ++j) {
    for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
      // j counts from 0 and rows from 1, so row j + 1 is the diagonal, which is given once. A
      // column with rows 1, 2, 3 becomes 1, 2, 1, 2, 3: the top row still comes first and the
      // diagonal last.
      if (a.rows[k] != j + 1) {
        twice.rows.push_back(a.rows[k]);
        twice.values.push_back(1e3);
      }
    }
    for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
      twice.rows.push_back(a.rows[k]);
      twice.values.push_back(a.values[k]);
    }
    twice.colptr.push_back(twice.nnz());
  }
  ZorOzoSparse s;
  ASSERT_EQ(sparseFactorize(s, twice), ZorOzoSparse::kOk);
  // The residual is taken with a, not with twice. Summing the repeated entries, or keeping the
  // first of them, would leave values near 1e3 off the diagonal and fail the bound.
  expectSparseSolves(s, a, 2);
}

TEST(Sparse, CodesAndRefactorisation) {
  ZorOzoSparse s;
  std::vector<double> x(10, 1.0);
  double* px = x.data();
  // Without a factor the order is not judged: 10 gives the same code as a refused factorisation,
  // whereas a fresh ZorOzoSkyLine answers 3 to an order other than 0.
  EXPECT_EQ(s.Solve(10, px), ZorOzoSparse::kNotPositiveDefinite);  // no factor yet

  Csc bads[4] = {band(10, 2, 420), band(10, 2, 420), band(10, 2, 420), band(10, 2, 420)};
  bads[0].rows[bads[0].colptr[3]] = 0;    // row 0
  bads[1].colptr[2] = bads[1].colptr[1];  // empty column
  bads[2].values[4] = std::nan("");
  bads[3].colptr[10] += 1;  // last pointer beyond nnz
  for (Csc& bad : bads) EXPECT_EQ(sparseFactorize(s, bad), ZorOzoSparse::kBadInput);
  EXPECT_EQ(s.Factorize(0, 1, bads[0].colptr.data(), bads[0].rows.data(), bads[0].values.data()),
            ZorOzoSparse::kBadInput);

  Csc indefinite = band(30, 3, 421);
  // colptr[j] is the end of column j counted from 1, and the diagonal is the last entry of its
  // column.
  indefinite.values[indefinite.colptr[20] - 1] = -50.0;  // diagonal of column 20
  EXPECT_EQ(sparseFactorize(s, indefinite), ZorOzoSparse::kNotPositiveDefinite);
  // x has only 10 elements while the order is 30, so the call has to be refused before the vector
  // is touched.
  EXPECT_EQ(s.Solve(30, px), ZorOzoSparse::kNotPositiveDefinite);

  Csc first = band(200, 5, 422), second = randomProfile(3100, 20, 0.5, 423);
  ASSERT_EQ(sparseFactorize(s, first), ZorOzoSparse::kOk);
  expectSparseSolves(s, first, 2);
  ASSERT_EQ(sparseFactorize(s, second), ZorOzoSparse::kOk);  // the same workspace again
  expectSparseSolves(s, second, 3);

  std::vector<double> y(second.n, 1.0);
  double* py = y.data();
  double* none = nullptr;
  EXPECT_EQ(s.Solve(second.n - 1, py), ZorOzoSparse::kBadInput);
  EXPECT_EQ(s.Solve(second.n, none), ZorOzoSparse::kBadInput);
  char* one[1] = {reinterpret_cast<char*>(y.data())};
  char** rhs = one;
  EXPECT_EQ(s.MultiSolve(second.n, 0, rhs), ZorOzoSparse::kBadInput);
  EXPECT_EQ(s.MultiSolve(second.n, -1, rhs), ZorOzoSparse::kBadInput);
  // For order 3100 the count is 692736 + 1, and 692737 * 3100 = 2147484700 no longer fits an int.
  // The array holds a single pointer, so the refusal must also come before the vectors are
  // visited.
  EXPECT_EQ(s.MultiSolve(second.n, INT_MAX / second.n + 1, rhs), ZorOzoSparse::kBadInput);
  EXPECT_EQ(y, std::vector<double>(second.n, 1.0));
}

// The analysis chooses the method from the profile of the caller's order; each method solves to
// the level of a LAPACK solve, refactorises, and names the refused column in the caller's
// numbering.
TEST(Sparse, MethodFollowsTheProfileOfTheGivenOrder) {
  using Method = ZorOzoSparse::Method;
  struct Case {
    const char* name;
    Csc a;
    Method method;
  };
  // A diagonal matrix counts as a band of width zero, so it belongs to kBand as well.
  Case cases[] = {
      {"full band", band(3200, 40, 430), Method::kBand},
      {"diagonal", diagonal(std::vector<double>(3100, 3.0)), Method::kBand},
      {"band with a few gaps", randomProfile(3300, 30, 0.8, 431, true), Method::kBand},
      {"short columns of many heights", randomProfile(3400, 60, 1.0, 432), Method::kNatural},
      {"plane grid", zorozo::tools::gridStiffness(60, 60), Method::kFillReducing},
      {"solid grid", zorozo::tools::gridStiffness(9, 9, 9), Method::kFillReducing},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorOzoSparse s;
    EXPECT_EQ(s.GetMethod(), Method::kNone);
    ASSERT_EQ(sparseFactorize(s, c.a), ZorOzoSparse::kOk);
    EXPECT_EQ(s.GetMethod(), c.method);
    expectSparseSolves(s, c.a, 3);
    // A negative diagonal in the middle: refused at that column, by Factorize and Refactorize.
    const int bad = c.a.n / 2;
    Csc indefinite = c.a;
    // Only this diagonal changes, so the pattern still fits the analysis held by s. Without row
    // and column bad the matrix stays positive definite, so in any elimination order the first bad
    // pivot is this one. That gives a single right answer even when the method reorders the
    // columns.
    indefinite.values[indefinite.colptr[bad] - 1] = -1e3;
    ASSERT_EQ(s.Refactorize(c.a.n, c.a.nnz(), indefinite.colptr.data(), indefinite.rows.data(),
                            indefinite.values.data()),
              ZorOzoSparse::kNotPositiveDefinite);
    EXPECT_EQ(s.GetFailedColumn(), bad);
    ZorOzoSparse fresh;
    EXPECT_EQ(sparseFactorize(fresh, indefinite), ZorOzoSparse::kNotPositiveDefinite);
    EXPECT_EQ(fresh.GetFailedColumn(), bad);
    // A refused Refactorize keeps the analysis, so good values can follow on the same object
    // without a new Factorize, and the method stays as it was.
    ASSERT_EQ(
        s.Refactorize(c.a.n, c.a.nnz(), c.a.colptr.data(), c.a.rows.data(), c.a.values.data()),
        ZorOzoSparse::kOk);
    EXPECT_EQ(s.GetMethod(), c.method);
    expectSparseSolves(s, c.a, 2);
  }
}

// A row outside the band of the analysed pattern is refused by a band Refactorize, and the solves
// then answer 1 until a factorisation succeeds.
TEST(Sparse, BandRefactorizeRefusesARowOutsideTheBand) {
  Csc a = band(3100, 6, 440);
  ZorOzoSparse s;
  ASSERT_EQ(sparseFactorize(s, a), ZorOzoSparse::kOk);
  ASSERT_EQ(s.GetMethod(), ZorOzoSparse::Method::kBand);
  Csc wide = a;
  // The entry now lies 100 rows above its diagonal. Count and pointers are unchanged and row 1 is
  // a valid top, so only the comparison with the analysed band can reveal it.
  wide.rows[wide.colptr[100]] = 1;  // the top of column 101 moved up to row 1
  EXPECT_EQ(s.Refactorize(a.n, a.nnz(), wide.colptr.data(), wide.rows.data(), wide.values.data()),
            ZorOzoSparse::kBadInput);
  std::vector<double> x(a.n, 1.0);
  double* px = x.data();
  // The factor from before the refused call is gone too, unlike in ZorOzoSkyLine, where code 3
  // leaves the previous one usable. The analysis remains, as the Refactorize below shows.
  EXPECT_EQ(s.Solve(a.n, px), ZorOzoSparse::kNotPositiveDefinite);
  ASSERT_EQ(s.Refactorize(a.n, a.nnz(), a.colptr.data(), a.rows.data(), a.values.data()),
            ZorOzoSparse::kOk);
  expectSparseSolves(s, a, 1);
}

// LAPACK's band Cholesky solve of A x = b (dpbtrf, dpbtrs on the band of A's widest column).
std::vector<double> lapackBandSolve(const Csc& a, std::vector<double> b) {
  int kd = 0;
  // The first entry of a column is its top row, so j minus that row is the column's height above
  // the diagonal. A column 10 starting at row 4 gives 6.
  for (int j = 1; j <= a.n; ++j) kd = std::max(kd, j - a.rows[a.colptr[j - 1]]);
  const int ldab = kd + 1, one = 1;
  // Gaps inside the band stay 0 from this fill. The cast keeps the product of ldab and the order
  // out of int arithmetic.
  std::vector<double> ab(static_cast<std::size_t>(ldab) * a.n, 0.0);
  for (int j = 1; j <= a.n; ++j) {
    for (int k = a.colptr[j - 1]; k < a.colptr[j]; ++k) {
      // LAPACK's upper band layout keeps the diagonal in the last row of each column of ab. With
      // kd = 2 and ldab = 3, entry (3, 4) goes to 2 + 3 - 4 + 3 * 3 = 10.
      ab[kd + a.rows[k] - j + static_cast<std::size_t>(j - 1) * ldab] = a.values[k];
    }
  }
  int info = 0;
  dpbtrf_("U", &a.n, &kd, ab.data(), &ldab, &info, 1);
  // EXPECT is needed here because the ASSERT macros return without a value and so cannot be used
  // in a function that returns a vector.
  EXPECT_EQ(info, 0);
  dpbtrs_("U", &a.n, &kd, &one, ab.data(), &ldab, b.data(), &a.n, &info, 1);
  return b;
}

// On every path, through Solve and MultiSolve, the relative residual stays within a small factor
// of LAPACK's on the same matrix and right-hand sides.
TEST(SolverResiduals, AtTheLevelOfLapackOnEveryPath) {
  struct Case {
    const char* name;
    Csc a;
    Path path;
  };
  Case cases[] = {
      {"dense 12", fullTriangle(12, 450), Path::Dense},
      {"dense 300", fullTriangle(300, 451), Path::Dense},
      {"skyline band", band(2000, 60, 452), Path::Skyline},
      {"skyline profile", randomProfile(2500, 80, 0.5, 453), Path::Skyline},
      {"skyline plane grid", zorozo::tools::gridStiffness(50, 50), Path::Skyline},
      {"sparse band", band(4000, 50, 454), Path::Sparse},
      {"sparse profile", randomProfile(3500, 60, 1.0, 455), Path::Sparse},
      {"sparse plane grid", zorozo::tools::gridStiffness(80, 80), Path::Sparse},
  };
  constexpr double kFactor = 8.0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorOzoSkyLine s;
    ASSERT_EQ(factorize(s, c.a), 0);
    // Without this check a change in the choice of path would let a case pass while measuring a
    // different solver.
    ASSERT_EQ(ZorOzoSkyLineProbe::path(s), c.path);
    const Problem p = knownSolutions(c.a, 4, 456);
    std::vector<std::vector<double>> multi = p.b;
    std::vector<char*> pointers;
    for (auto& v : multi) pointers.push_back(reinterpret_cast<char*>(v.data()));
    char** rhs = pointers.data();
    ASSERT_EQ(s.MultiSolve(c.a.n, 4, rhs), 0);
    for (int k = 0; k < 4; ++k) {
      // LAPACK solves the same side, so the bound follows how hard this matrix and side are rather
      // than a fixed number. Each call factorises the band again.
      const double lapack = relativeResidual(c.a, lapackBandSolve(c.a, p.b[k]), p.b[k]);
      std::vector<double> x = p.b[k];
      double* px = x.data();
      ASSERT_EQ(s.Solve(c.a.n, px), 0);
      // With a LAPACK residual of 1e-16 the limit is 8e-16 plus kEps; the added term leaves room
      // when LAPACK's residual is zero or nearly so.
      EXPECT_LE(relativeResidual(c.a, x, p.b[k]), kFactor * lapack + kEps) << "side " << k;
      EXPECT_LE(relativeResidual(c.a, multi[k], p.b[k]), kFactor * lapack + kEps) << "side " << k;
    }
  }
}

}  // namespace

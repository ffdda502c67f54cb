// The BLAS thread count while the library works: the dense kernels and the sparse solver run
// OpenBLAS on the library's thread count (ZorOzoThreadServices) and give the host's count back.
// The program defines the OpenBLAS thread calls and the LAPACK/BLAS routines the library uses
// (dpotrf_, dpptrs_, dtrsm_); being the executable's, these definitions are the ones the shared
// libraries reach, so each records the count OpenBLAS has when the library calls it and then
// forwards to the real routine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"
#include "tests/SkylineHarness.h"

namespace {

std::vector<int> countsInsideBlas;  // openblas_get_num_threads() at every recorded BLAS call
int setCalls = 0;

template <class F>
F real(const char* name) {
  static_assert(sizeof(F) == sizeof(void*));
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) std::abort();
  F f;
  __builtin_memcpy(&f, &symbol, sizeof f);
  return f;
}

}  // namespace

// Visible to the shared libraries (the build hides symbols by default).
#define WATCHED extern "C" __attribute__((visibility("default")))

WATCHED int openblas_get_num_threads(void) {
  static const auto f = real<int (*)(void)>("openblas_get_num_threads");
  return f();
}
WATCHED void openblas_set_num_threads(int count) {
  static const auto f = real<void (*)(int)>("openblas_set_num_threads");
  ++setCalls;
  f(count);
}
WATCHED void dpotrf_(
    const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t l) {
  using F = void (*)(const char*, const int*, double*, const int*, int*, std::size_t);
  static const auto f = real<F>("dpotrf_");
  countsInsideBlas.push_back(openblas_get_num_threads());
  f(uplo, n, a, lda, info, l);
}
WATCHED void dpptrs_(const char* uplo,
                     const int* n,
                     const int* nrhs,
                     const double* ap,
                     double* b,
                     const int* ldb,
                     int* info,
                     std::size_t l) {
  using F = void (*)(const char*, const int*, const int*, const double*, double*, const int*, int*,
                     std::size_t);
  static const auto f = real<F>("dpptrs_");
  countsInsideBlas.push_back(openblas_get_num_threads());
  f(uplo, n, nrhs, ap, b, ldb, info, l);
}
WATCHED void dtrsm_(const char* side,
                    const char* uplo,
                    const char* transa,
                    const char* diag,
                    const int* m,
                    const int* n,
                    const double* alpha,
                    const double* a,
                    const int* lda,
                    double* b,
                    const int* ldb,
                    std::size_t l1,
                    std::size_t l2,
                    std::size_t l3,
                    std::size_t l4) {
  using F = void (*)(const char*, const char*, const char*, const char*, const int*, const int*,
                     const double*, const double*, const int*, double*, const int*, std::size_t,
                     std::size_t, std::size_t, std::size_t);
  static const auto f = real<F>("dtrsm_");
  countsInsideBlas.push_back(openblas_get_num_threads());
  f(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb, l1, l2, l3, l4);
}

namespace {

using namespace skytest;

struct ThreadCase {
  int host;     // the host's OpenBLAS count before the call
  int library;  // ZorOzoThreadServices::SetThreadCount
};

// Factorize, Solve, MultiSolve and Refactorize on the dense and the sparse path.
TEST(BlasThreads, LibraryCountInsideHostCountRestored) {
  const ThreadCase cases[] = {{4, 1}, {1, 3}, {2, 2}};
  Csc matrices[] = {fullTriangle(120, 1), zorozo::tools::gridStiffness(80, 80)};
  for (const ThreadCase& c : cases) {
    for (Csc& a : matrices) {
      SCOPED_TRACE(testing::Message()
                   << "host " << c.host << ", library " << c.library << ", order " << a.n);
      ZorOzoThreadServices::SetThreadCount(c.library);
      openblas_set_num_threads(c.host);
      ASSERT_EQ(openblas_get_num_threads(), c.host);
      countsInsideBlas.clear();
      setCalls = 0;

      ZorOzoSkyLine s;
      ASSERT_EQ(factorize(s, a), 0);
      EXPECT_EQ(openblas_get_num_threads(), c.host);
      std::vector<double> x(a.n, 1.0), y(a.n, 2.0);
      double* px = x.data();
      ASSERT_EQ(s.Solve(a.n, px), 0);
      EXPECT_EQ(openblas_get_num_threads(), c.host);
      char* sides[2] = {reinterpret_cast<char*>(x.data()), reinterpret_cast<char*>(y.data())};
      char** rhs = sides;
      ASSERT_EQ(s.MultiSolve(a.n, 2, rhs), 0);
      EXPECT_EQ(openblas_get_num_threads(), c.host);
      ASSERT_EQ(s.Refactorize(a.values.data()), 0);
      EXPECT_EQ(openblas_get_num_threads(), c.host);

      ASSERT_FALSE(countsInsideBlas.empty());  // the BLAS was reached
      for (int inside : countsInsideBlas) EXPECT_EQ(inside, c.library);
      // Nothing is written when the counts agree; else one setting and one restoring per call.
      if (c.host == c.library) {
        EXPECT_EQ(setCalls, 0);
      } else {
        EXPECT_GT(setCalls, 0);
        EXPECT_EQ(setCalls % 2, 0);
      }
    }
  }
  ZorOzoThreadServices::SetThreadCount(1);
}

// A refused factorisation restores the host's count too.
TEST(BlasThreads, RestoredAfterARefusal) {
  ZorOzoThreadServices::SetThreadCount(1);
  openblas_set_num_threads(3);
  Csc dense = fullTriangle(40, 2), sparse = band(3100, 4, 3);
  dense.values[dense.nnz() - 1] = -1.0;           // (40, 40)
  sparse.values[sparse.colptr[2000] - 1] = -1e3;  // (2000, 2000)
  for (Csc* a : {&dense, &sparse}) {
    ZorOzoSkyLine s;
    EXPECT_EQ(factorize(s, *a), 1);
    EXPECT_EQ(openblas_get_num_threads(), 3);
  }
  openblas_set_num_threads(1);
}

}  // namespace

// Dense packed Cholesky kernels on OpenBLAS's LAPACK. The factor they exchange is the packed upper
// triangle R with A = R^T R, column by column: (1,1), (1,2), (2,2), (1,3), ... as dpptrf "U".
//
// OpenBLAS runs the packed dpptrf far slower than the blocked full-storage dpotrf, so from a
// moderate order on eaxfch unpacks the triangle into a full array (dtpttr), factorises it with
// dpotrf and packs the factor back (dtrttp); the benchmark bench_skyline measures both.
//
// ZorOzoSkyLine's dense path keeps its factor in full storage instead (ZorOzoDenseFactor and
// ZorOzoDenseSolve): the triangle is placed there straight from the caller's columns, and the
// solves of many sides run as one blocked dpotrs.
//
// Every kernel runs the BLAS on the library's thread count and gives the host's back after
// (ZorOzoBlasThreads).
#include <cstddef>
#include <cstdint>
#include <new>

#include "LapackRoutines.h"
#include "ZOROZOMathKernel/ZorOzoBlasThreads.h"
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"

namespace {

// Order from which the unpacked dpotrf route is taken: bench_skyline (Dense/*) on OpenBLAS 0.3.21
// with one thread has it faster than packed dpptrf from order 16 on (1.3x at 16, 1.9x at 32, 3x
// from 128 on, 3.7x at 2000); below, the copies cost what the blocked factorisation gains.
constexpr int kUnpackFromOrder = 16;
constexpr int kFactorMode = 1;
constexpr int kBadArgumentStatus = -1;

// Factorises through a full n x n copy; false when the copy cannot be had.
bool factorUnpacked(int n, double* ap, int* info) {
  const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  double* full = new (std::nothrow) double[count];
  if (full == nullptr) return false;
  dtpttr_("U", &n, ap, full, &n, info, 1);
  if (*info == 0) dpotrf_("U", &n, full, &n, info, 1);
  if (*info == 0) dtrttp_("U", &n, full, &n, ap, info, 1);
  delete[] full;
  return true;
}

}  // namespace

// Cholesky factor of the packed upper triangle ap of order n, in place. mode 1 factorises (the
// only mode); shift is added to the diagonal first when it is not 0. status: 0 on success, the
// LAPACK info otherwise (> 0: the leading minor of that order is not positive definite), -1 for a
// bad argument. rcond is not estimated and is left as it is.
extern "C" void eaxfch(const int* nnz,
                       const int* mode,
                       const int* n,
                       const double* shift,
                       double* ap,
                       int* status,
                       double* /*rcond*/) {
  const int order = *n;
  if (*mode != kFactorMode || order < 0 ||
      *nnz != static_cast<std::int64_t>(order) * (order + 1) / 2) {
    *status = kBadArgumentStatus;
    return;
  }
  if (*shift != 0.0) {
    for (std::int64_t j = 1; j <= order; ++j) ap[j * (j + 1) / 2 - 1] += *shift;
  }
  ZorOzoBlasThreads blas;
  int info = 0;
  if (order < kUnpackFromOrder || !factorUnpacked(order, ap, &info)) {
    dpptrf_("U", &order, ap, &info, 1);
  }
  *status = info;
}

// x := A^-1 x with the packed factor of eaxfch. The profile argument is not read.
extern "C" void eacort(const int* /*profile*/, const int* n, const double* ap, double* x) {
  ZorOzoBlasThreads blas;
  const int one = 1;
  int info = 0;
  dpptrs_("U", n, &one, ap, x, n, &info, 1);
}

extern "C" void e_dpptrs(const char* uplo,
                         const int* n,
                         const int* nrhs,
                         const double* ap,
                         double* b,
                         const int* ldb,
                         int* info,
                         int uploLength) {
  ZorOzoBlasThreads blas;
  dpptrs_(uplo, n, nrhs, ap, b, ldb, info,
          uploLength < 0 ? 0 : static_cast<std::size_t>(uploLength));
}

extern "C" void ZorOzoDenseFactor(const int* n, double* a, const int* lda, int* status) {
  ZorOzoBlasThreads blas;
  int info = 0;
  dpotrf_("U", n, a, lda, &info, 1);
  *status = info;
}

// One side through two triangular solves (R^T y = b, R x = y): OpenBLAS's dpotrs takes one
// column through dtrsm at about half their speed (bench_skyline, Path/dense_*).
extern "C" void ZorOzoDenseSolve(const int* n,
                                 const int* nrhs,
                                 const double* a,
                                 const int* lda,
                                 double* b,
                                 const int* ldb,
                                 int* status) {
  ZorOzoBlasThreads blas;
  if (*nrhs == 1 && *n >= 0) {
    const int one = 1;
    dtrsv_("U", "T", "N", n, a, lda, b, &one, 1, 1, 1);
    dtrsv_("U", "N", "N", n, a, lda, b, &one, 1, 1, 1);
    *status = 0;
    return;
  }
  int info = 0;
  dpotrs_("U", n, nrhs, a, lda, b, ldb, &info, 1);
  *status = info;
}

// The dense kernels need no preparation: the index is cleared for the allocation that follows.
extern "C" void ehaldb(int* index) {
  *index = 0;
}

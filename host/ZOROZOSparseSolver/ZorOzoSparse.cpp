// ZorOzoSparse on SuiteSparse CHOLMOD: supernodal Cholesky with CHOLMOD's default fill-reducing
// ordering. The caller's upper triangle (1-based rows, compressed columns) is converted into a
// CHOLMOD matrix of its own (0-based rows, an entry given twice keeping the later value); the
// caller's arrays are only read and are not kept. One cholmod_common, with its workspace, serves
// every call of the object.
//
// Codes: 0 success, 1 not positive definite (or no usable factor for a solve), 2 out of memory,
// 3 bad input, 4 no analysed pattern for Refactorize.
//
// A factorisation refused as not positive definite keeps the analysis (ordering and symbolic
// factor), so that Refactorize can give the pattern new values; the solves then answer 1 until a
// factorisation succeeds.
#include "ZOROZOSparseSolver/ZorOzoSparse.h"

#include <cholmod.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "ZOROZOMathKernel/ZorOzoBlasThreads.h"

namespace {

int codeOf(int status) {
  switch (status) {
    case CHOLMOD_OK:
      return ZorOzoSparse::kOk;
    case CHOLMOD_NOT_POSDEF:
      return ZorOzoSparse::kNotPositiveDefinite;
    case CHOLMOD_OUT_OF_MEMORY:
    case CHOLMOD_TOO_LARGE:
      return ZorOzoSparse::kOutOfMemory;
    default:
      return ZorOzoSparse::kBadInput;
  }
}

// Column pointers strictly increasing from an implied 0 up to nnz, rows of column j in 1 .. j,
// finite values.
bool inputValid(int n, int nnz, const int* colptr, const int* rows, const double* values) {
  int begin = 0;
  for (int j = 1; j <= n; ++j) {
    const int end = colptr[j];
    if (end <= begin || end > nnz) return false;
    for (int k = begin; k < end; ++k) {
      if (rows[k] < 1 || rows[k] > j || !std::isfinite(values[k])) return false;
    }
    begin = end;
  }
  return begin == nnz;
}

}  // namespace

struct ZorOzoSparse::Impl {
  cholmod_common common;
  cholmod_factor* factor = nullptr;  // analysed, and numerically usable when order > 0
  int order = 0;
  int analysedNnz = 0;
  int failedColumn = 0;
  // Reused by the solves: solution, CHOLMOD's two workspaces, and the block of MultiSolve.
  cholmod_dense* x = nullptr;
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;
  cholmod_dense* block = nullptr;

  Impl() {
    cholmod_start(&common);
    common.print = 0;  // the library prints nothing; failures are codes
    common.supernodal = CHOLMOD_SUPERNODAL;
  }
  ~Impl() {
    dropFactor();
    cholmod_free_dense(&x, &common);
    cholmod_free_dense(&y, &common);
    cholmod_free_dense(&e, &common);
    cholmod_free_dense(&block, &common);
    cholmod_finish(&common);
  }
  void dropFactor() {
    cholmod_free_factor(&factor, &common);
    order = 0;
    analysedNnz = 0;
  }

  // The caller's triangle as a CHOLMOD upper-triangular matrix, or null (status set).
  cholmod_sparse* convert(int n, int nnz, const int* colptr, const int* rows, const double* values);
  // Solves in place on the n x ncol block b (leading dimension n); a CHOLMOD status.
  int solveBlock(int ncol, double* b);
  // Numerical factorisation of the converted matrix a on the analysed factor; a code.
  int factorNumeric(cholmod_sparse* a);
};

int ZorOzoSparse::Impl::factorNumeric(cholmod_sparse* a) {
  cholmod_common& c = common;
  cholmod_factorize(a, factor, &c);
  if (c.status == CHOLMOD_NOT_POSDEF || factor->minor < factor->n) {
    // minor is the failing column of the permuted matrix; Perm gives it back in the caller's
    // numbering.
    const int* perm = static_cast<const int*>(factor->Perm);
    const std::size_t k = factor->minor < factor->n ? factor->minor : 0;
    failedColumn = (perm != nullptr ? perm[k] : static_cast<int>(k)) + 1;
    return kNotPositiveDefinite;
  }
  if (c.status != CHOLMOD_OK) return codeOf(c.status);
  return kOk;
}

cholmod_sparse* ZorOzoSparse::Impl::convert(
    int n, int nnz, const int* colptr, const int* rows, const double* values) {
  cholmod_sparse* a = cholmod_allocate_sparse(n, n, nnz, 1, 1, 1, CHOLMOD_REAL, &common);
  int* where = static_cast<int*>(cholmod_malloc(n, sizeof(int), &common));  // row -> position
  if (a == nullptr || where == nullptr) {
    cholmod_free_sparse(&a, &common);
    cholmod_free(n, sizeof(int), where, &common);
    return nullptr;
  }
  for (int r = 0; r < n; ++r) where[r] = -1;
  int* ap = static_cast<int*>(a->p);
  int* ai = static_cast<int*>(a->i);
  double* ax = static_cast<double*>(a->x);
  bool sorted = true;
  int out = 0, begin = 0;
  ap[0] = 0;
  for (int j = 0; j < n; ++j) {
    const int columnStart = out;
    const int end = colptr[j + 1];
    for (int k = begin; k < end; ++k) {
      const int r = rows[k] - 1;
      if (where[r] >= columnStart) {  // given twice in this column: the later value holds
        ax[where[r]] = values[k];
        continue;
      }
      if (out > columnStart && ai[out - 1] > r) sorted = false;
      where[r] = out;
      ai[out] = r;
      ax[out] = values[k];
      ++out;
    }
    ap[j + 1] = out;
    begin = end;
  }
  cholmod_free(n, sizeof(int), where, &common);
  a->sorted = sorted ? 1 : 0;
  if (!sorted && !cholmod_sort(a, &common)) cholmod_free_sparse(&a, &common);
  return a;
}

int ZorOzoSparse::Impl::solveBlock(int ncol, double* b) {
  cholmod_dense rhs;
  rhs.nrow = static_cast<std::size_t>(order);
  rhs.ncol = static_cast<std::size_t>(ncol);
  rhs.nzmax = rhs.nrow * rhs.ncol;
  rhs.d = rhs.nrow;
  rhs.x = b;
  rhs.z = nullptr;
  rhs.xtype = CHOLMOD_REAL;
  rhs.dtype = CHOLMOD_DOUBLE;
  if (!cholmod_solve2(CHOLMOD_A, factor, &rhs, nullptr, &x, nullptr, &y, &e, &common)) {
    return common.status == CHOLMOD_OK ? CHOLMOD_INVALID : common.status;
  }
  std::memcpy(b, x->x, sizeof(double) * rhs.nzmax);
  return CHOLMOD_OK;
}

ZorOzoSparse::ZorOzoSparse() : impl_(new (std::nothrow) Impl()) {}

ZorOzoSparse::~ZorOzoSparse() {
  delete impl_;
}

int ZorOzoSparse::Factorize(int n, int nnz, int* colptr, int* rows, double* values) {
  if (impl_ == nullptr) return kOutOfMemory;
  if (n < 1 || nnz < 1 || colptr == nullptr || rows == nullptr || values == nullptr ||
      !inputValid(n, nnz, colptr, rows, values)) {
    return kBadInput;
  }
  ZorOzoBlasThreads blas;
  Impl& s = *impl_;
  s.dropFactor();
  s.failedColumn = 0;
  cholmod_common& c = s.common;
  c.status = CHOLMOD_OK;
  cholmod_sparse* a = s.convert(n, nnz, colptr, rows, values);
  if (a == nullptr) return codeOf(c.status == CHOLMOD_OK ? CHOLMOD_OUT_OF_MEMORY : c.status);
  s.factor = cholmod_analyze(a, &c);
  int code = kOk;
  if (s.factor == nullptr) {
    code = codeOf(c.status == CHOLMOD_OK ? CHOLMOD_INVALID : c.status);
  } else {
    code = s.factorNumeric(a);
  }
  cholmod_free_sparse(&a, &c);
  if (code == kNotPositiveDefinite) {
    s.analysedNnz = nnz;  // the analysis stays for Refactorize
    return code;
  }
  if (code != kOk) {
    s.dropFactor();
    return code;
  }
  s.analysedNnz = nnz;
  s.order = n;
  return kOk;
}

int ZorOzoSparse::Refactorize(int n, int nnz, int* colptr, int* rows, double* values) {
  if (impl_ == nullptr) return kOutOfMemory;
  Impl& s = *impl_;
  if (s.factor == nullptr || s.analysedNnz == 0 || static_cast<std::size_t>(n) != s.factor->n ||
      nnz != s.analysedNnz) {
    return kNoAnalysis;
  }
  if (colptr == nullptr || rows == nullptr || values == nullptr ||
      !inputValid(n, nnz, colptr, rows, values)) {
    return kBadInput;
  }
  ZorOzoBlasThreads blas;
  s.order = 0;  // not usable until the new factorisation succeeds
  s.failedColumn = 0;
  cholmod_common& c = s.common;
  c.status = CHOLMOD_OK;
  cholmod_sparse* a = s.convert(n, nnz, colptr, rows, values);
  if (a == nullptr) return codeOf(c.status == CHOLMOD_OK ? CHOLMOD_OUT_OF_MEMORY : c.status);
  const int code = s.factorNumeric(a);
  cholmod_free_sparse(&a, &c);
  if (code == kOk) s.order = n;
  return code;
}

int ZorOzoSparse::GetFailedColumn() const {
  return impl_ == nullptr ? 0 : impl_->failedColumn;
}

int ZorOzoSparse::Solve(int n, double*& x) {
  if (x == nullptr || n < 1) return kBadInput;
  if (impl_ == nullptr || impl_->factor == nullptr || impl_->order == 0) {
    return kNotPositiveDefinite;
  }
  if (n != impl_->order) return kBadInput;
  ZorOzoBlasThreads blas;
  return codeOf(impl_->solveBlock(1, x));
}

int ZorOzoSparse::MultiSolve(int n, int nrhs, char**& rhs) {
  if (rhs == nullptr || n < 1 || nrhs < 1 || static_cast<std::int64_t>(n) * nrhs > INT_MAX) {
    return kBadInput;
  }
  for (int k = 0; k < nrhs; ++k) {
    if (rhs[k] == nullptr) return kBadInput;
  }
  if (impl_ == nullptr || impl_->factor == nullptr || impl_->order == 0) {
    return kNotPositiveDefinite;
  }
  if (n != impl_->order) return kBadInput;
  ZorOzoBlasThreads blas;
  Impl& s = *impl_;
  const std::size_t rowsCount = static_cast<std::size_t>(n);
  if (cholmod_ensure_dense(&s.block, rowsCount, static_cast<std::size_t>(nrhs), rowsCount,
                           CHOLMOD_REAL, &s.common) == nullptr) {
    return kOutOfMemory;
  }
  double* b = static_cast<double*>(s.block->x);
  const std::size_t bytes = sizeof(double) * rowsCount;
  for (int k = 0; k < nrhs; ++k) std::memcpy(b + k * rowsCount, rhs[k], bytes);
  const int code = codeOf(s.solveBlock(nrhs, b));
  if (code != kOk) return code;
  for (int k = 0; k < nrhs; ++k) std::memcpy(rhs[k], b + k * rowsCount, bytes);
  return kOk;
}

// ZorOzoSparse on SuiteSparse CHOLMOD and LAPACK. The analysis chooses how to factorise the
// pattern from what the caller's own order costs, which the column tops give at once: with
// top_j the smallest row of column j, the profile sum (j - top_j + 1) bounds the factor of that
// order (no fill lies above a column top), and the entries given bound every factor from below.
//   - band: the band of half-bandwidth max (j - top_j) holds at most kBandFill times the entries;
//     LAPACK's band Cholesky (dpbtrf, dpbtrs) on that order, with no ordering or symbolic work;
//   - natural: the profile is at most kNaturalFill times the entries; CHOLMOD with the caller's
//     order only (postordered), no fill-reducing ordering tried;
//   - otherwise CHOLMOD chooses among the caller's order, AMD and, when AMD's factor is large,
//     METIS, keeping the best by its own measure of the factor.
// CHOLMOD chooses a supernodal or a simplicial factor from its flop estimate (CHOLMOD_AUTO).
// The caller's upper triangle (1-based rows, compressed columns) is converted into a CHOLMOD
// matrix of its own (0-based rows, an entry given twice keeping the later value) or placed in
// LAPACK's band storage; the caller's arrays are only read and are not kept. One cholmod_common,
// with its workspace, serves every call of the object.
//
// Codes: 0 success, 1 not positive definite (or no usable factor for a solve), 2 out of memory,
// 3 bad input, 4 no analysed pattern for Refactorize.
//
// A factorisation refused as not positive definite keeps the analysis (the method, ordering and
// symbolic factor), so that Refactorize can give the pattern new values; the solves then answer 1
// until a factorisation succeeds.
#include "ZOROZOSparseSolver/ZorOzoSparse.h"

#include <cholmod.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "LapackRoutines.h"
#include "ZOROZOMathKernel/ZorOzoBlasThreads.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace {

// CHOLMOD's OpenMP team on the library's thread count for the length of a call. CHOLMOD's
// supernodal kernels open OpenMP regions with a team size of their own (4 as Debian builds it),
// and the OpenMP runtime keeps the threads of a team alive afterwards: without a limit a sparse
// solve would leave three idle threads in the host's process, even with OMP_NUM_THREADS=1. With a
// thread count of 1 no region may start a team (max-active-levels 0, which a region's own team
// size does not override); with more, a region without a size of its own takes that count. The
// host's two settings are given back at the end. The runtime's entries are looked up in the
// process (CHOLMOD loads it), so the library neither needs nor starts an OpenMP runtime of its
// own; without one there is nothing to limit.
class CholmodTeam {
 public:
  CholmodTeam() {
    if (runtime().setLevels == nullptr) return;
    levels_ = runtime().getLevels();
    threads_ = runtime().getThreads();
    const int count = ZorOzoThreadServices::GetThreadCount();
    if (count <= 1) {
      runtime().setLevels(0);
    } else {
      runtime().setThreads(count);
    }
  }
  ~CholmodTeam() {
    if (runtime().setLevels == nullptr) return;
    runtime().setLevels(levels_);
    runtime().setThreads(threads_);
  }
  CholmodTeam(const CholmodTeam&) = delete;
  CholmodTeam& operator=(const CholmodTeam&) = delete;

 private:
  struct Runtime {
    int (*getLevels)() = nullptr;
    void (*setLevels)(int) = nullptr;
    int (*getThreads)() = nullptr;
    void (*setThreads)(int) = nullptr;
  };
  static const Runtime& runtime() {
    static const Runtime found = [] {
      Runtime r;
      r.getLevels = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
      r.setLevels =
          reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
      r.getThreads = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
      r.setThreads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
      if (r.getLevels == nullptr || r.setLevels == nullptr || r.getThreads == nullptr ||
          r.setThreads == nullptr) {
        return Runtime{};
      }
      return r;
    }();
    return found;
  }

  int levels_ = 0;
  int threads_ = 1;
};

using Method = ZorOzoSparse::Method;

// Band storage of at most 1.5 times the entries: the band's zeros cost less than the index work
// of a sparse factor (bench_skyline: dpbtrf 2 to 3 times faster than CHOLMOD's numerical
// factorisation alone on full bands of half-bandwidth 50 to 400).
constexpr double kBandFill = 1.5;
// A profile of at most 1.5 times the entries leaves a fill-reducing ordering little to gain and
// costs it more than the factorisation (AMD and METIS on a band of half-bandwidth 400 take seven
// times the numerical factorisation).
constexpr double kNaturalFill = 1.5;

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

// The caller's order seen from its column tops: the profile (entries between each column's
// smallest row and its diagonal) and the half-bandwidth (the largest j - top_j).
struct Envelope {
  std::int64_t profile = 0;
  int halfBandwidth = 0;
};

// Column pointers strictly increasing from an implied 0 up to nnz, rows of column j in 1 .. j,
// finite values; the envelope of the pattern when they are.
bool inputValid(
    int n, int nnz, const int* colptr, const int* rows, const double* values, Envelope& envelope) {
  int begin = 0;
  envelope = Envelope{};
  for (int j = 1; j <= n; ++j) {
    const int end = colptr[j];
    if (end <= begin || end > nnz) return false;
    int top = j;
    for (int k = begin; k < end; ++k) {
      if (rows[k] < 1 || rows[k] > j || !std::isfinite(values[k])) return false;
      top = std::min(top, rows[k]);
    }
    envelope.profile += j - top + 1;
    envelope.halfBandwidth = std::max(envelope.halfBandwidth, j - top);
    begin = end;
  }
  return begin == nnz;
}

}  // namespace

struct ZorOzoSparse::Impl {
  cholmod_common common;
  Method method = Method::kNone;
  cholmod_factor* factor = nullptr;  // kNatural, kFillReducing: analysed
  // kBand: LAPACK's upper band storage, (halfBandwidth + 1) x order, entry (i, j) at
  // band[halfBandwidth + i - j + (j - 1) (halfBandwidth + 1)].
  double* band = nullptr;
  int halfBandwidth = 0;
  int analysedOrder = 0;
  int order = 0;  // the order of a usable factor, 0 when there is none
  int analysedNnz = 0;
  int failedColumn = 0;
  // Reused by the solves: solution, CHOLMOD's two workspaces, and the block of MultiSolve. The
  // solves take solveLock, since objects that share one solver (ZorOzoSkyLine assignment) may
  // solve on two threads at once.
  std::mutex solveLock;
  cholmod_dense* x = nullptr;
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;
  cholmod_dense* block = nullptr;

  Impl() {
    cholmod_start(&common);
    common.print = 0;                  // the library prints nothing; failures are codes
    common.supernodal = CHOLMOD_AUTO;  // simplicial when flops / nnz(L) < supernodal_switch
    // A simplicial factor is L L^T too (not L D L^T), so that it refuses every matrix that is not
    // positive definite, as the supernodal one does.
    common.final_ll = 1;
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
    delete[] band;
    band = nullptr;
    method = Method::kNone;
    analysedOrder = 0;
    order = 0;
    analysedNnz = 0;
  }

  std::size_t bandRows() const { return static_cast<std::size_t>(halfBandwidth) + 1; }
  // The caller's triangle as a CHOLMOD upper-triangular matrix, or null (status set).
  cholmod_sparse* convert(int n, int nnz, const int* colptr, const int* rows, const double* values);
  // CHOLMOD's analysis of a by the method; a code.
  int analyse(cholmod_sparse* a);
  // Numerical factorisation of the converted matrix a on the analysed factor; a code.
  int factorNumeric(cholmod_sparse* a);
  // Checks the triangle as inputValid does, places it in the band storage in the same pass and
  // factorises it with dpbtrf; a code (kBadInput for input outside the format or a row outside
  // the band, the factor then unusable).
  int factorBand(int n, int nnz, const int* colptr, const int* rows, const double* values);
  // Solves in place on the n x ncol block b (leading dimension n); a code.
  int solveBlock(int ncol, double* b);
};

int ZorOzoSparse::Impl::analyse(cholmod_sparse* a) {
  cholmod_common& c = common;
  if (method == Method::kNatural) {
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_NATURAL;
    c.postorder = 1;
    factor = cholmod_analyze(a, &c);
  } else {
    // The caller's order as a candidate beside CHOLMOD's own choice (AMD, then METIS when AMD's
    // factor is large).
    c.nmethods = 0;
    int* natural = static_cast<int*>(cholmod_malloc(a->nrow, sizeof(int), &c));
    if (natural == nullptr) return kOutOfMemory;
    for (std::size_t k = 0; k < a->nrow; ++k) natural[k] = static_cast<int>(k);
    factor = cholmod_analyze_p(a, natural, nullptr, 0, &c);
    cholmod_free(a->nrow, sizeof(int), natural, &c);
  }
  if (factor == nullptr) return codeOf(c.status == CHOLMOD_OK ? CHOLMOD_INVALID : c.status);
  return kOk;
}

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

int ZorOzoSparse::Impl::factorBand(
    int n, int nnz, const int* colptr, const int* rows, const double* values) {
  const std::size_t ldab = bandRows();
  int begin = 0;
  for (int j = 1; j <= n; ++j) {
    // Column j of the band storage, cleared and filled while it is in cache; row i of the
    // matrix at column[i - j].
    double* column = band + halfBandwidth + static_cast<std::size_t>(j - 1) * ldab;
    std::memset(column - halfBandwidth, 0, sizeof(double) * ldab);
    const int end = colptr[j];
    if (end <= begin || end > nnz) return kBadInput;
    for (int k = begin; k < end; ++k) {
      const int offset = rows[k] - j;
      if (offset < -halfBandwidth || offset > 0 || !std::isfinite(values[k])) return kBadInput;
      column[offset] = values[k];
    }
    begin = end;
  }
  if (begin != nnz) return kBadInput;
  const int kd = halfBandwidth, ld = static_cast<int>(ldab);
  int info = 0;
  dpbtrf_("U", &n, &kd, band, &ld, &info, 1);
  if (info > 0) {
    failedColumn = info;  // the leading minor of that order is not positive definite
    return kNotPositiveDefinite;
  }
  return info == 0 ? kOk : kBadInput;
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
  if (method == Method::kBand) {
    const int kd = halfBandwidth, ld = static_cast<int>(bandRows());
    int info = 0;
    dpbtrs_("U", &order, &kd, &ncol, band, &ld, b, &order, &info, 1);
    return info == 0 ? kOk : kBadInput;
  }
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
    return codeOf(common.status == CHOLMOD_OK ? CHOLMOD_INVALID : common.status);
  }
  std::memcpy(b, x->x, sizeof(double) * rhs.nzmax);
  return kOk;
}

ZorOzoSparse::ZorOzoSparse() : impl_(new (std::nothrow) Impl()) {}

ZorOzoSparse::~ZorOzoSparse() {
  delete impl_;
}

int ZorOzoSparse::Factorize(int n, int nnz, int* colptr, int* rows, double* values) {
  if (impl_ == nullptr) return kOutOfMemory;
  Envelope envelope;
  if (n < 1 || nnz < 1 || colptr == nullptr || rows == nullptr || values == nullptr ||
      !inputValid(n, nnz, colptr, rows, values, envelope)) {
    return kBadInput;
  }
  ZorOzoBlasThreads blas;
  CholmodTeam team;
  Impl& s = *impl_;
  s.dropFactor();
  s.failedColumn = 0;
  const double entries = nnz;
  const double bandStorage = static_cast<double>(n) * (envelope.halfBandwidth + 1.0);
  int code = kOk;
  if (bandStorage <= kBandFill * entries) {
    s.method = Method::kBand;
    s.halfBandwidth = envelope.halfBandwidth;
    s.band = new (std::nothrow) double[s.bandRows() * static_cast<std::size_t>(n)];
    if (s.band == nullptr) {
      s.dropFactor();
      return kOutOfMemory;
    }
    code = s.factorBand(n, nnz, colptr, rows, values);
  } else {
    s.method = static_cast<double>(envelope.profile) <= kNaturalFill * entries
                   ? Method::kNatural
                   : Method::kFillReducing;
    cholmod_common& c = s.common;
    c.status = CHOLMOD_OK;
    cholmod_sparse* a = s.convert(n, nnz, colptr, rows, values);
    if (a == nullptr) {
      s.dropFactor();
      return codeOf(c.status == CHOLMOD_OK ? CHOLMOD_OUT_OF_MEMORY : c.status);
    }
    code = s.analyse(a);
    if (code == kOk) code = s.factorNumeric(a);
    cholmod_free_sparse(&a, &c);
  }
  if (code != kOk && code != kNotPositiveDefinite) {
    s.dropFactor();
    return code;
  }
  // The analysis stays for Refactorize, also after a matrix refused as not positive definite.
  s.analysedOrder = n;
  s.analysedNnz = nnz;
  if (code == kOk) s.order = n;
  return code;
}

int ZorOzoSparse::Refactorize(int n, int nnz, int* colptr, int* rows, double* values) {
  if (impl_ == nullptr) return kOutOfMemory;
  Impl& s = *impl_;
  if (s.method == Method::kNone || n != s.analysedOrder || nnz != s.analysedNnz) {
    return kNoAnalysis;
  }
  if (colptr == nullptr || rows == nullptr || values == nullptr) return kBadInput;
  ZorOzoBlasThreads blas;
  CholmodTeam team;
  s.failedColumn = 0;
  int code = kOk;
  if (s.method == Method::kBand) {
    s.order = 0;  // not usable until the new factorisation succeeds
    code = s.factorBand(n, nnz, colptr, rows, values);
  } else {
    Envelope envelope;
    if (!inputValid(n, nnz, colptr, rows, values, envelope)) return kBadInput;
    s.order = 0;
    cholmod_common& c = s.common;
    c.status = CHOLMOD_OK;
    cholmod_sparse* a = s.convert(n, nnz, colptr, rows, values);
    if (a == nullptr) return codeOf(c.status == CHOLMOD_OK ? CHOLMOD_OUT_OF_MEMORY : c.status);
    code = s.factorNumeric(a);
    cholmod_free_sparse(&a, &c);
  }
  if (code == kOk) s.order = n;
  return code;
}

int ZorOzoSparse::GetFailedColumn() const {
  return impl_ == nullptr ? 0 : impl_->failedColumn;
}

ZorOzoSparse::Method ZorOzoSparse::GetMethod() const {
  return impl_ == nullptr ? Method::kNone : impl_->method;
}

int ZorOzoSparse::Solve(int n, double*& x) {
  if (x == nullptr || n < 1) return kBadInput;
  if (impl_ == nullptr || impl_->order == 0) return kNotPositiveDefinite;
  if (n != impl_->order) return kBadInput;
  const std::lock_guard<std::mutex> lock(impl_->solveLock);
  ZorOzoBlasThreads blas;
  CholmodTeam team;
  return impl_->solveBlock(1, x);
}

int ZorOzoSparse::MultiSolve(int n, int nrhs, char**& rhs) {
  if (rhs == nullptr || n < 1 || nrhs < 1 || static_cast<std::int64_t>(n) * nrhs > INT_MAX) {
    return kBadInput;
  }
  for (int k = 0; k < nrhs; ++k) {
    if (rhs[k] == nullptr) return kBadInput;
  }
  if (impl_ == nullptr || impl_->order == 0) return kNotPositiveDefinite;
  if (n != impl_->order) return kBadInput;
  const std::lock_guard<std::mutex> lock(impl_->solveLock);
  ZorOzoBlasThreads blas;
  CholmodTeam team;
  Impl& s = *impl_;
  const std::size_t rowsCount = static_cast<std::size_t>(n);
  if (cholmod_ensure_dense(&s.block, rowsCount, static_cast<std::size_t>(nrhs), rowsCount,
                           CHOLMOD_REAL, &s.common) == nullptr) {
    return kOutOfMemory;
  }
  double* b = static_cast<double*>(s.block->x);
  const std::size_t bytes = sizeof(double) * rowsCount;
  for (int k = 0; k < nrhs; ++k) std::memcpy(b + k * rowsCount, rhs[k], bytes);
  const int code = s.solveBlock(nrhs, b);
  if (code != kOk) return code;
  for (int k = 0; k < nrhs; ++k) std::memcpy(rhs[k], b + k * rowsCount, bytes);
  return kOk;
}

// ZorOzoSkyLine: factorises a real symmetric matrix, given as its upper triangle in compressed
// columns, on one of three paths chosen from the order and nnz alone, then solves for one or many
// right-hand sides:
//   dense   - the triangle is full: Cholesky in LAPACK's full storage (ZorOzoDenseFactor, dpotrf),
//             the triangle placed there straight from the caller's columns; packed Cholesky of
//             the kernel services (eaxfch) below order 16;
//   sparse  - order above 3000, triangle not full: the sparse direct solver ZorOzoSparse;
//   skyline - otherwise: profile storage (eafapsk) and U^T D U factorisation (eafask).
// The arrays of a dense or skyline factor come from one memory manager owned by the object;
// assignment shares that manager (or the sparse solver) with a holder count, and the last holder
// deletes it. Once made, a shared factor is only read; the block of a MultiSolve comes from a
// second manager that each object has to itself, and the sparse solver's solves take its lock,
// so objects that share a factor can solve on two threads at once. Factorize keeps a copy of the
// pattern (order, entry count, column pointers and rows), which Refactorize gives new values,
// reusing the analysis of the path.
#include "ZOROZOOptimization/ZorOzoSkyLine.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "ZOROZOSparseSolver/ZorOzoSparse.h"
#include "optimize/NoThrow.h"

// The pattern of the last Factorize that accepted its matrix, which Refactorize gives new values.
struct ZorOzoSkyLinePattern {
  int n = 0;
  int nnz = 0;
  ZorOzoSkyLinePath path = ZorOzoSkyLinePath::kNone;
  std::vector<int> colptr;  // n + 1
  std::vector<int> rows;    // nnz; empty for a full triangle given in order (rowsInOrder)
  // Every column j holds the rows 1 .. j in increasing order: a full triangle whose values are the
  // packed triangle itself, placed by position without its row numbers.
  bool rowsInOrder = false;
  // The path's analysis and storage are complete: the sparse solver's ordering and symbolic
  // factor, or the skyline profile and the factor's arrays, or the dense factor's array.
  bool analysed = false;
};

namespace {

constexpr int kOk = kZorOzoSkyLineOk;
constexpr int kRefused = kZorOzoSkyLineRefused;          // not positive definite, or not factorised
constexpr int kOutOfMemory = kZorOzoSkyLineOutOfMemory;  // the manager refused an allocation
constexpr int kBadArgument = kZorOzoSkyLineBadArgument;
constexpr int kNoPattern = kZorOzoSkyLineNoPattern;
constexpr int kSparseFromOrder = 3001;  // orders above 3000 go to the sparse solver
// Dense orders from which the factor is kept in LAPACK's full storage and factorised by dpotrf;
// below, the packed triangle and dpptrf, faster at such orders (bench_skyline, Dense/*), with the
// kernel services' packed solves.
constexpr int kDenseFullFromOrder = 16;
constexpr int kManagerBlocks = 100;             // block-count hint of the factor's manager
constexpr int kSolveBlocks = 1;                 // the solve's manager holds one block at a time
constexpr double kSmallestPivot = 1e-20;        // real option 1
constexpr double kInverseLargestRatio = 1e-12;  // real option 2: largest diagonal ratio 1e12

// Whether no value is infinite or NaN, in one pass in vector registers: v - v is 0 for a finite v
// and NaN otherwise, and a lane of NaN stays NaN through the sums (four sums of two lanes each).
bool allFinite(int nnz, const double* values) {
  typedef double Pair __attribute__((vector_size(16)));
  Pair probe[4] = {};
  int k = 0;
  for (; k + 8 <= nnz; k += 8) {
    for (int p = 0; p < 4; ++p) {
      Pair v;
      std::memcpy(&v, values + k + 2 * p, sizeof v);
      probe[p] += v - v;
    }
  }
  for (; k < nnz; ++k) {
    if (!std::isfinite(values[k])) return false;
  }
  const Pair all = (probe[0] + probe[1]) + (probe[2] + probe[3]);
  return all[0] == 0.0 && all[1] == 0.0;
}

// The compressed-column layout every path relies on: column pointers strictly increasing from an
// implied 0 (no column is empty), the last one equal to nnz, and in column j rows between 1 and j
// with the first entry carrying the smallest row. A full triangle is held to it too, so that the
// dense path reads the same matrix as the others from the same arrays. inOrder tells whether
// every column holds the rows 1 .. j in increasing order.
// Whether the j rows at rows are 1 .. j in order: eight compared at once (two registers of four),
// without a branch per row.
bool rowsAscendFromOne(const int* rows, int j) {
  typedef int Quad __attribute__((vector_size(16)));
  Quad low = {1, 2, 3, 4}, high = {5, 6, 7, 8};
  Quad differ = {};
  int i = 0;
  for (; i + 8 <= j; i += 8) {
    Quad a, b;
    std::memcpy(&a, rows + i, sizeof a);
    std::memcpy(&b, rows + i + 4, sizeof b);
    differ |= (a ^ low) | (b ^ high);
    low += 8;
    high += 8;
  }
  int rest = 0;
  for (; i < j; ++i) rest |= rows[i] ^ (i + 1);
  return (rest | differ[0] | differ[1] | differ[2] | differ[3]) == 0;
}

// A column of j entries is first compared whole with the rows 1 .. j (the common case of a full
// triangle), and read entry by entry only when it differs.
bool columnsValid(int n, int nnz, const int* colptr, const int* rows, bool& inOrder) {
  int begin = 0;
  inOrder = true;
  for (int j = 1; j <= n; ++j) {
    const int end = colptr[j];
    if (end <= begin || end > nnz) return false;
    if (end - begin == j && rowsAscendFromOne(rows + begin, j)) {
      begin = end;
      continue;
    }
    const int top = rows[begin];
    if (top < 1 || top > j) return false;
    bool ascending = top == 1 && end - begin == j;
    for (int k = begin + 1; k < end; ++k) {
      if (rows[k] < top || rows[k] > j) return false;
      ascending = ascending && rows[k] == rows[k - 1] + 1;
    }
    inOrder = inOrder && ascending;
    begin = end;
  }
  return begin == nnz;
}

// The triangle into the upper part of the n x n column-major array full, in one pass (rows null:
// the rows 1 .. j of every column in order, values the packed triangle): each
// column is cleared down to its diagonal and its entries placed by row number while it is in
// cache, so the rows of a column may come in any order, an entry given twice keeps the later value
// and an entry not given is 0, as on the skyline path. The part below the diagonal is not written
// (the dense kernels never read it). Column 1 starts at entry 0 whatever colptr[0] holds.
void scatterFull(int n, const int* colptr, const int* rows, const double* values, double* full) {
  if (rows == nullptr) {  // the rows 1 .. j of every column in order: the packed triangle
    for (std::size_t j = 1; j <= static_cast<std::size_t>(n); ++j) {
      std::memcpy(full + (j - 1) * static_cast<std::size_t>(n), values + j * (j - 1) / 2,
                  sizeof(double) * j);
    }
    return;
  }
  int begin = 0;
  for (int j = 1; j <= n; ++j) {
    double* column = full + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n);
    std::memset(column, 0, sizeof(double) * static_cast<std::size_t>(j));
    const int end = colptr[j];
    for (int k = begin; k < end; ++k) column[rows[k] - 1] = values[k];
    begin = end;
  }
}

// The triangle into packed columns, (1,1), (1,2), (2,2), (1,3), ...: each entry goes to the place
// of its row, as scatterFull does; rows null as there.
void scatterPacked(
    int n, const int* colptr, const int* rows, const double* values, double* packed) {
  if (rows == nullptr) {  // the rows 1 .. j of every column in order: the packed triangle
    std::memcpy(packed, values, sizeof(double) * static_cast<std::size_t>(colptr[n]));
    return;
  }
  std::memset(packed, 0, sizeof(double) * static_cast<std::size_t>(colptr[n]));
  int begin = 0;
  for (std::int64_t j = 1; j <= n; ++j) {
    const std::int64_t columnStart = j * (j - 1) / 2;  // entries of columns 1 .. j-1
    const int end = colptr[j];
    for (int k = begin; k < end; ++k) packed[columnStart + rows[k] - 1] = values[k];
    begin = end;
  }
}

// One typed Allocation of count elements into pointer; 0 on success.
template <class T>
long allocate(ZorOzoMemoryManager& memory, int& index, T*& pointer, int count) {
  return memory.Allocation(index, ZorOzoTypeEncapMemory(pointer), count, EmptyEncapMem, 0,
                           EmptyEncapMem, 0, EmptyEncapMem, 0, EmptyEncapMem, 0, EmptyEncapMem, 0,
                           EmptyEncapMem, 0, EmptyEncapMem, 0, EmptyEncapMem, 0, EmptyEncapMem, 0,
                           EmptyEncapMem, 0);
}

}  // namespace

ZorOzoSkyLine::ZorOzoSkyLine() = default;

ZorOzoSkyLine::~ZorOzoSkyLine() {
  releaseFactor();
  delete _SolveMemory;
}

// Drops this object's hold on the factor; the last holder deletes the memory manager (and with it
// every array of the factor) and the sparse solver.
void ZorOzoSkyLine::releaseFactor() {
  if (_Holders != nullptr && __atomic_sub_fetch(_Holders, 1, __ATOMIC_ACQ_REL) == 0) {
    delete _Sparse;
    delete _Memory;
    delete _Pattern;
    delete _Holders;
  }
  _Holders = nullptr;
  _Pattern = nullptr;
  _Sparse = nullptr;
  _Memory = nullptr;
  _SkylinePointers = nullptr;
  _Factor = nullptr;
  _InversePivots = nullptr;
  _RhsBlock = nullptr;
}

ZorOzoSkyLine& ZorOzoSkyLine::operator=(const ZorOzoSkyLine& other) {
  if (this == &other) return *this;
  // First, in case both share one factor. Atomic: objects sharing a factor may be assigned and
  // destroyed on different threads.
  if (other._Holders != nullptr) __atomic_add_fetch(other._Holders, 1, __ATOMIC_RELAXED);
  releaseFactor();
  _Memory = other._Memory;
  _Factorized = other._Factorized;
  _Order = other._Order;
  _ProfileLength = other._ProfileLength;
  _SkylinePointers = other._SkylinePointers;
  _Factor = other._Factor;
  _InversePivots = other._InversePivots;
  std::memcpy(_IntOptions, other._IntOptions, sizeof _IntOptions);
  std::memcpy(_RealOptions, other._RealOptions, sizeof _RealOptions);
  _RhsCount = other._RhsCount;
  _RhsBlock = other._RhsBlock;
  _Dense = other._Dense;
  _Sparse = other._Sparse;
  _Holders = other._Holders;
  _Pattern = other._Pattern;
  _FailedColumn = other._FailedColumn;
  return *this;
}

// The exported operations answer with codes and throw nothing: std::bad_alloc gives 2, anything
// else 0x80004005 (NoThrow.h).
int ZorOzoSkyLine::Factorize(int n, int nnz, int* colptr, int* rows, double* values) {
  return zorozo::facade::noThrow(kOutOfMemory, kZorOzoFail,
                                 [&] { return factorize(n, nnz, colptr, rows, values); });
}

int ZorOzoSkyLine::Refactorize(double* values) {
  return zorozo::facade::noThrow(kOutOfMemory, kZorOzoFail, [&] { return refactorize(values); });
}

int ZorOzoSkyLine::MultiSolve(int n, int nrhs, char**& rhs) {
  return zorozo::facade::noThrow(kOutOfMemory, kZorOzoFail,
                                 [&] { return multiSolve(n, nrhs, rhs); });
}

int ZorOzoSkyLine::factorize(int n, int nnz, int* colptr, int* rows, double* values) {
  if (n < 1 || nnz < 1 || colptr == nullptr || rows == nullptr || values == nullptr) {
    return kBadArgument;
  }
  // No column is empty, so there are at least as many entries as columns. Checked before the
  // n + 1 column pointers are read, which a huge order with short arrays does not have.
  if (n > nnz) return kBadArgument;
  // In 64 bits: n + 1 and n (n + 1) / 2 overflow 32 bits for orders near 2^31.
  const std::int64_t order = n;
  const std::int64_t fullCount = order * (order + 1) / 2;
  const bool full = nnz == fullCount;
  // Input outside the format is refused before the previous factor is touched: non-finite values
  // and a broken column layout, on every path.
  if (!allFinite(nnz, values)) return kBadArgument;
  bool inOrder = false;
  if (!columnsValid(n, nnz, colptr, rows, inOrder)) return kBadArgument;

  // A full triangle of the order of this object's own dense factor in full storage goes into that
  // factor's array: no fresh n x n block, whose first touch would cost a page fault per page.
  if (full && n >= kDenseFullFromOrder && _Pattern != nullptr &&
      _Pattern->path == ZorOzoSkyLinePath::kDense && _Pattern->n == n && _Pattern->analysed &&
      __atomic_load_n(_Holders, __ATOMIC_ACQUIRE) == 1) {
    ZorOzoSkyLinePattern& pattern = *_Pattern;
    _Factorized = 0;
    _FailedColumn = 0;
    try {
      pattern.colptr.assign(colptr, colptr + n + 1);
      pattern.rowsInOrder = inOrder;
      if (inOrder) {
        pattern.rows.clear();
      } else {
        pattern.rows.assign(rows, rows + nnz);
      }
      return factorDense(values, true);
    } catch (const std::bad_alloc&) {
      // the pattern is half new: dropped with the factor below, and made again
    }
  }

  _Order = n;
  _Factorized = 0;
  _Dense = 0;
  _FailedColumn = 0;
  releaseFactor();

  try {
    _Holders = new int(1);
    _Pattern = new ZorOzoSkyLinePattern;
    ZorOzoSkyLinePattern& pattern = *_Pattern;
    pattern.n = n;
    pattern.nnz = nnz;
    pattern.path = full                    ? ZorOzoSkyLinePath::kDense
                   : n >= kSparseFromOrder ? ZorOzoSkyLinePath::kSparse
                                           : ZorOzoSkyLinePath::kSkyline;
    pattern.colptr.assign(colptr, colptr + n + 1);
    pattern.rowsInOrder = full && inOrder;
    if (!pattern.rowsInOrder) pattern.rows.assign(rows, rows + nnz);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return factorPath(values, false);
}

int ZorOzoSkyLine::refactorize(double* values) {
  if (_Pattern == nullptr) return kNoPattern;
  if (values == nullptr || !allFinite(_Pattern->nnz, values)) return kBadArgument;
  _Factorized = 0;
  _FailedColumn = 0;
  if (_Pattern->analysed && __atomic_load_n(_Holders, __ATOMIC_ACQUIRE) == 1) {
    return factorPath(values, true);
  }

  // The factor is shared with an assigned copy, or the last Factorize stopped before its
  // analysis was complete: a factor of this object's own, from the pattern.
  try {
    std::unique_ptr<ZorOzoSkyLinePattern> pattern(new ZorOzoSkyLinePattern(*_Pattern));
    pattern->analysed = false;
    _Dense = 0;
    releaseFactor();
    _Holders = new int(1);
    _Pattern = pattern.release();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return factorPath(values, false);
}

// The manager of this object's MultiSolve blocks, made once per object (by its first
// factorisation on the dense or skyline path, or by its first MultiSolve after assignment).
bool ZorOzoSkyLine::makeSolveMemory() {
  if (_SolveMemory == nullptr) _SolveMemory = new (std::nothrow) ZorOzoMemoryManager(kSolveBlocks);
  return _SolveMemory != nullptr;
}

int ZorOzoSkyLine::GetFailedColumn() const {
  return _FailedColumn;
}

ZorOzoSkyLinePath ZorOzoSkyLine::GetPath() const {
  return _Pattern == nullptr ? ZorOzoSkyLinePath::kNone : _Pattern->path;
}

// The numerical work of Factorize (reuse false: the analysis and the storage are made first) or
// of Refactorize (reuse true: they are taken as the last factorisation left them).
int ZorOzoSkyLine::factorPath(double* values, bool reuse) {
  switch (_Pattern->path) {
    case ZorOzoSkyLinePath::kSparse:
      return factorSparse(values, reuse);
    case ZorOzoSkyLinePath::kDense:
      return factorDense(values, reuse);
    default:
      return factorSkyline(values, reuse);
  }
}

// Sparse path: the sparse solver keeps its ordering and symbolic factorisation, also when the
// numerical factorisation refuses the matrix.
int ZorOzoSkyLine::factorSparse(double* values, bool reuse) {
  ZorOzoSkyLinePattern& pattern = *_Pattern;
  int code = kOk;
  if (reuse) {
    code = _Sparse->Refactorize(pattern.n, pattern.nnz, pattern.colptr.data(), pattern.rows.data(),
                                values);
  } else {
    try {
      _Sparse = new ZorOzoSparse();
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    code = _Sparse->Factorize(pattern.n, pattern.nnz, pattern.colptr.data(), pattern.rows.data(),
                              values);
  }
  pattern.analysed = code == kOk || code == ZorOzoSparse::kNotPositiveDefinite;
  if (code == ZorOzoSparse::kNotPositiveDefinite) _FailedColumn = _Sparse->GetFailedColumn();
  if (code != kOk) return code;
  _Factorized = 1;
  return kOk;
}

// Dense path: Cholesky of the triangle placed by row number, in LAPACK's full storage (dpotrf)
// from order kDenseFullFromOrder on, packed (eaxfch) below.
int ZorOzoSkyLine::factorDense(double* values, bool reuse) {
  ZorOzoSkyLinePattern& pattern = *_Pattern;
  const bool full = pattern.n >= kDenseFullFromOrder;
  if (!reuse) {
    try {
      _Memory = new ZorOzoMemoryManager(kManagerBlocks);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    _Dense = 1;
    makeSolveMemory();
    int index = 0;
    ehaldb(&index);
    // n x n doubles counted in bytes: the count exceeds an int from order 46 341 on.
    const std::int64_t bytes =
        static_cast<std::int64_t>(sizeof(double)) *
        (full ? static_cast<std::int64_t>(pattern.n) * pattern.n : pattern.nnz);
    if (_Memory->Allocation(1, index, reinterpret_cast<char**>(&_Factor), bytes) != 0) {
      return kOutOfMemory;
    }
    pattern.analysed = true;
  }
  const int* rows = pattern.rowsInOrder ? nullptr : pattern.rows.data();
  int status = 0;
  if (full) {
    scatterFull(pattern.n, pattern.colptr.data(), rows, values, _Factor);
    ZorOzoDenseFactor(&_Order, _Factor, &_Order, &status);
  } else {
    scatterPacked(pattern.n, pattern.colptr.data(), rows, values, _Factor);
    int nnz = pattern.nnz;
    const int mode = 1;
    const double shift = 0.0;
    double rcond = 0.0;
    eaxfch(&nnz, &mode, &_Order, &shift, _Factor, &status, &rcond);
  }
  if (status != 0) {
    _FailedColumn = status > 0 ? status : 0;  // LAPACK info: the leading minor that failed
    return kRefused;
  }
  _Factorized = 1;
  return kOk;
}

// Skyline path: the profile (eafapsk mode 1) and the storage are made once per pattern; every
// factorisation clears the profile, scatters the values into it (mode 2) and runs eafask.
int ZorOzoSkyLine::factorSkyline(double* values, bool reuse) {
  ZorOzoSkyLinePattern& pattern = *_Pattern;
  int n = pattern.n, nnz = pattern.nnz;
  int* colptr = pattern.colptr.data();
  int* rows = pattern.rows.data();
  const int profileMode = 1, scatterMode = 2;
  int index = 0;
  if (!reuse) {
    try {
      _Memory = new ZorOzoMemoryManager(kManagerBlocks);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    makeSolveMemory();
    if (allocate(*_Memory, index, _SkylinePointers, n + 1) != 0) return kOutOfMemory;
    eafapsk(&profileMode, &n, &nnz, colptr, rows, values, &_ProfileLength, _SkylinePointers,
            nullptr);
    if (allocate(*_Memory, index, _Factor, _ProfileLength) != 0) return kOutOfMemory;
  }
  std::memset(_Factor, 0, sizeof(double) * static_cast<std::size_t>(_ProfileLength));
  eafapsk(&scatterMode, &n, &nnz, colptr, rows, values, &_ProfileLength, _SkylinePointers, _Factor);
  if (!reuse) {
    if (allocate(*_Memory, index, _InversePivots, n) != 0) return kOutOfMemory;
    pattern.analysed = true;
  }

  std::memset(_IntOptions, 0, sizeof _IntOptions);
  std::memset(_RealOptions, 0, sizeof _RealOptions);
  _IntOptions[4 - 1] = 1;  // diagonal-ratio test on
  _RealOptions[1 - 1] = kSmallestPivot;
  _RealOptions[2 - 1] = kInverseLargestRatio;
  const int notRead = 0;
  const int noRhs = 0;
  int errorCode = 0;
  eafask(&_Order, _Factor, _InversePivots, &_ProfileLength, _SkylinePointers, _IntOptions,
         _RealOptions, nullptr, &notRead, _RhsBlock, &_Order, &noRhs, &errorCode);
  if (errorCode != 0) {
    // Integer option 16 names the refused column, 17 the kind of refusal.
    if (_IntOptions[17 - 1] != 0) _FailedColumn = _IntOptions[16 - 1];
    return errorCode;
  }
  _Factorized = 1;
  return kOk;
}

int ZorOzoSkyLine::Solve(int n, double*& x) {
  if (n != _Order || x == nullptr) return kBadArgument;
  if (_Factorized == 0) return kRefused;
  if (_Sparse != nullptr) return _Sparse->Solve(n, x);
  _RhsCount = 1;
  _RhsBlock = x;
  if (_Dense != 0) {
    int status = 0;
    if (_Order >= kDenseFullFromOrder) {
      ZorOzoDenseSolve(&_Order, &_RhsCount, _Factor, &_Order, x, &_Order, &status);
    } else {
      eacort(&_ProfileLength, &_Order, _Factor, x);
    }
    return kOk;
  }
  eagadsk(&_Order, &_ProfileLength, _SkylinePointers, _Factor, _InversePivots, &_RhsCount, x);
  eagarsk(&_Order, &_ProfileLength, _SkylinePointers, _Factor, &_RhsCount, x);
  return kOk;
}

int ZorOzoSkyLine::multiSolve(int n, int nrhs, char**& rhs) {
  if (n != _Order || nrhs == 0 || rhs == nullptr) return kBadArgument;
  if (_Factorized == 0) return kRefused;
  // On a factor, a negative count, or a block of more than 2147483647 doubles (its count is an
  // int), is an argument error like a count of 0; so is a null vector inside the array. An object
  // without a factor answers 1 to them, as to any solve.
  if (nrhs < 0 || static_cast<std::int64_t>(nrhs) * n > INT_MAX) return kBadArgument;
  for (int k = 0; k < nrhs; ++k) {
    if (rhs[k] == nullptr) return kBadArgument;
  }
  if (_Sparse != nullptr) return _Sparse->MultiSolve(n, nrhs, rhs);
  _RhsCount = nrhs;
  if (_Memory == nullptr) {
    ZorOzoErrorTools::Create(nullptr);
    return kZorOzoFail;
  }

  // The block comes from a manager of this object's own, never from the factor's, which objects
  // made by assignment share: two of them may solve at once on two threads, and a release to
  // the block's index in a shared manager could free the other's block.
  if (!makeSolveMemory()) return kOutOfMemory;
  int index = 0;
  const int blockCount = nrhs * n;
  if (allocate(*_SolveMemory, index, _RhsBlock, blockCount) != 0) return kOutOfMemory;
  const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(n);
  const std::ptrdiff_t ld = n;
  for (int k = 0; k < nrhs; ++k) std::memcpy(_RhsBlock + k * ld, rhs[k], bytes);

  if (_Dense != 0) {
    int status = 0;
    if (_Order >= kDenseFullFromOrder) {
      ZorOzoDenseSolve(&_Order, &_RhsCount, _Factor, &_Order, _RhsBlock, &_Order, &status);
    } else {
      e_dpptrs("Upper", &_Order, &_RhsCount, _Factor, _RhsBlock, &_Order, &status, 5);
    }
    if (status != 0) return status;
  } else {
    eagadsk(&_Order, &_ProfileLength, _SkylinePointers, _Factor, _InversePivots, &_RhsCount,
            _RhsBlock);
    eagarsk(&_Order, &_ProfileLength, _SkylinePointers, _Factor, &_RhsCount, _RhsBlock);
  }
  for (int k = 0; k < nrhs; ++k) std::memcpy(rhs[k], _RhsBlock + k * ld, bytes);

  if (_SolveMemory->Desallocation(index) != 0) return kOutOfMemory;
  _RhsBlock = nullptr;
  return kOk;
}

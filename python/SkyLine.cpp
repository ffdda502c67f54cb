// zorozo.SkyLine: ZorOzoSkyLine from NumPy and SciPy. The matrix is turned into the upper
// triangle in compressed columns with 1-based rows that Factorize takes; solve() copies the
// right-hand sides once into the array it returns and solves there in place.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"
#include "python/Bindings.h"

namespace zorozo::python {

namespace {

using namespace pybind11::literals;

constexpr int kOk = kZorOzoSkyLineOk;
constexpr int kRefused = kZorOzoSkyLineRefused;
constexpr int kOutOfMemory = kZorOzoSkyLineOutOfMemory;
constexpr int kBadArgument = kZorOzoSkyLineBadArgument;

// The same code means different things for a factorisation and for a solve, so the caller says
// which it made: code 1 is a matrix that is not positive definite in the first case and a missing
// factor in the second. Codes without a case here are put down to the sparse solver.
std::string codeMeaning(int code, bool factorizing) {
  switch (code) {
    case kRefused:
      return factorizing ? "the matrix is not positive definite (a pivot below 1e-20 or a "
                           "diagonal ratio above 1e12)"
                         : "the object is not factorised";
    case kOutOfMemory:
      return "the memory manager refused an allocation";
    case kBadArgument:
      return factorizing ? "the matrix is outside the input format (no entry, a non-finite "
                           "value, or an empty column in the upper triangle); the previous "
                           "factor is kept"
                         : "the right-hand side does not match the factorisation (or the object "
                           "was never factorised)";
    default:
      return "answered by the sparse direct solver";
  }
}

// Must be called with the GIL held, since raiseRefusal builds a Python exception. The column is
// named only for code 1 with a positive column; a solve after a failed factorisation therefore
// still names the column that stopped it.
[[noreturn]] void refuse(const char* call, int code, bool factorizing, int failedColumn) {
  std::string where;
  if (code == kRefused && failedColumn > 0) {
    where = " at column " + std::to_string(failedColumn) + " (1-based)";
  }
  // The column is clamped to 0 or more because raiseRefusal leaves out the failed_column attribute
  // for a negative one; a SkyLine refusal thus has the attribute in every case.
  raiseRefusal({static_cast<std::uint32_t>(code),
                std::string(call) + " refused the call (code " + std::to_string(code) +
                    "): " + codeMeaning(code, factorizing) + where,
                std::string(), std::max(failedColumn, 0)});
}

// The path of the last factorisation, as the Python property names it.
const char* pathName(int path) {
  // The switch has no default, so a value that matches none of the enumerators drops out of it and
  // is named "unknown".
  switch (static_cast<ZorOzoSkyLinePath>(path)) {
    case ZorOzoSkyLinePath::kNone:
      return "none";
    case ZorOzoSkyLinePath::kDense:
      return "dense";
    case ZorOzoSkyLinePath::kSkyline:
      return "skyline";
    case ZorOzoSkyLinePath::kSparse:
      return "sparse";
  }
  return "unknown";
}

// Which triangle of the caller's matrix is read: "upper" or "lower" as the caller says, or found
// ("auto"): the one given when the other holds no entry, else the upper one of a matrix that is
// symmetric to kSymmetryTolerance.
enum class Triangle { kAuto, kUpper, kLower };

// A full matrix is symmetric when |a_ij - a_ji| <= kSymmetryTolerance * max |a| for every pair.
constexpr double kSymmetryTolerance = 1e-10;

// The match is exact and case-sensitive; "Upper" is refused with a ValueError.
Triangle triangleNamed(const std::string& name) {
  if (name == "auto") return Triangle::kAuto;
  if (name == "upper") return Triangle::kUpper;
  if (name == "lower") return Triangle::kLower;
  throw py::value_error("triangle must be \"auto\", \"upper\" or \"lower\", not \"" + name + "\"");
}

// The indices in the message are 0-based, as NumPy counts them, unlike the 1-based column that
// refuse() reports.
[[noreturn]] void refuseUnsymmetric(double worst, double largest, py::ssize_t i, py::ssize_t j) {
  char text[256];
  std::snprintf(text, sizeof text,
                "A is not symmetric: |A[%zd, %zd] - A[%zd, %zd]| = %.3e exceeds %.0e times its "
                "largest entry %.3e; give triangle=\"upper\" (or \"lower\") to take one "
                "triangle as it is",
                static_cast<std::ptrdiff_t>(i), static_cast<std::ptrdiff_t>(j),
                static_cast<std::ptrdiff_t>(j), static_cast<std::ptrdiff_t>(i), worst,
                kSymmetryTolerance, largest);
  throw py::value_error(text);
}

// The triangle to read of a matrix whose strict upper and lower parts hold the given numbers of
// non-zero entries; a matrix with both is checked for symmetry by `worst` (the largest
// |a_ij - a_ji|, at (i, j)) against its largest entry.
Triangle chooseTriangle(Triangle asked,
                        bool upperGiven,
                        bool lowerGiven,
                        double worst,
                        double largest,
                        py::ssize_t i,
                        py::ssize_t j) {
  // A triangle named by the caller wins before any symmetry test, which is how an unsymmetric
  // array can be passed on purpose with one half ignored.
  if (asked != Triangle::kAuto) return asked;
  if (lowerGiven && !upperGiven) return Triangle::kLower;
  // The bound scales with the matrix: with a largest entry of 4.0 a pair may differ by up to
  // 4e-10, and a gap of 1e-9 is refused.
  if (upperGiven && lowerGiven && worst > kSymmetryTolerance * largest) {
    refuseUnsymmetric(worst, largest, i, j);
  }
  // Also the answer for a diagonal matrix, where neither strict part holds an entry and both
  // triangles are the same.
  return Triangle::kUpper;
}

using ColumnsArray = py::array_t<double, py::array::f_style | py::array::forcecast>;
using IndexArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Holds one library solver together with the arrays its factor may still read. Every use of
// solver_ happens under mutex_ with the GIL released, while Python objects are touched only with
// the GIL held. factorize sets the pattern, refactorize reuses it for new values, and solve needs
// order_ above 0, meaning the last attempt the library accepted also succeeded.
class SkyLine {
 public:
  SkyLine() = default;

  void factorize(const MatrixArg& given, const std::string& triangle) {
    const py::handle matrix = given.value;
    // The name is checked first, so a misspelt triangle fails before any work is done on the
    // matrix.
    const Triangle asked = triangleNamed(triangle);
    // An empty object, which tests false below, means the matrix is to be read as a dense array.
    py::object sparse = sparseModule(matrix);
    std::vector<int> colptr, rows;
    RealArray values;
    int n = 0;
    if (sparse) {
      n = triangleFromSparse(sparse, matrix, asked, colptr, rows, values);
    } else {
      n = triangleFromDense(matrix, asked, colptr, rows, values);
    }
    // The cast cannot overflow: both builders refuse a triangle of more than INT_MAX entries.
    const int nnz = static_cast<int>(rows.size());
    int code = kOk;
    {
      // The GIL goes before the mutex is taken, so a thread waiting for the mutex does not stop
      // the interpreter. On leaving the block the lock is destroyed first and the GIL taken back
      // afterwards; a thread therefore never waits for the GIL while it holds the mutex, which
      // could deadlock.
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(mutex_);
      code =
          solver_.Factorize(n, nnz, colptr.data(), rows.data(), const_cast<double*>(values.data()));
      // Path and failed column are copied out while the mutex is held, so that they belong to this
      // factorisation and not to one started by another thread.
      path_ = static_cast<int>(solver_.GetPath());
      failedColumn_ = solver_.GetFailedColumn();
      // A matrix outside the input format leaves the previous factor (and its arrays) in place;
      // otherwise the arrays stay with the object as long as the new factor, which the sparse
      // path may read them from.
      if (code != kBadArgument) {
        // Swapping vectors exchanges their buffers without moving the elements, so pointers handed
        // to Factorize stay valid once the arrays belong to the object. The previous arrays end up
        // in the locals and are freed on return, after the library has replaced the factor that
        // used them.
        colptr_.swap(colptr);
        rows_.swap(rows);
        // The pattern is recorded even when the factorisation failed, for example on a matrix that
        // is not positive definite, so refactorize can follow with better values. order_ and nnz_
        // drop to 0 in that case, which marks the object as not factorised.
        patternOrder_ = n;
        order_ = code == kOk ? n : 0;
        nnz_ = code == kOk ? nnz : 0;
      }
    }
    if (code != kBadArgument) values_ = std::move(values);
    if (code != kOk) refuse("SkyLine.factorize", code, true, failedColumn_);
  }

  // New values on the pattern of the last accepted factorisation, its analysis reused.
  void refactorize(const MatrixArg& given, const std::string& triangle) {
    // The triangle is extracted again in full, exactly as factorize does it, because the pattern
    // can only be compared in its final compressed form. The saving lies in the library's
    // analysis, not in this conversion.
    const py::handle matrix = given.value;
    const Triangle asked = triangleNamed(triangle);
    py::object sparse = sparseModule(matrix);
    std::vector<int> colptr, rows;
    RealArray values;
    int n = 0;
    if (sparse) {
      n = triangleFromSparse(sparse, matrix, asked, colptr, rows, values);
    } else {
      n = triangleFromDense(matrix, asked, colptr, rows, values);
    }
    int code = kOk;
    {
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(mutex_);
      // Tested before the comparison, so that an object without a pattern answers with code 4
      // rather than with a complaint about differing patterns.
      if (patternOrder_ == 0) {
        code = kZorOzoSkyLineNoPattern;
      } else if (n != patternOrder_ || colptr != colptr_ || rows != rows_) {
        // A marker local to this method for a pattern that differs. Nothing is raised inside the
        // block, since building a Python exception needs the GIL; the outcome is carried out in
        // code and turned into an exception below.
        code = -1;
      } else {
        // The library gets values only. It works on the pattern it already has, which is why
        // colptr and rows had to match entry for entry, and why colptr_ and rows_ are left as they
        // are.
        code = solver_.Refactorize(const_cast<double*>(values.data()));
        path_ = static_cast<int>(solver_.GetPath());
        failedColumn_ = solver_.GetFailedColumn();
        // After a bad argument the earlier factor is still in place, so order_ and nnz_ keep
        // describing it.
        if (code != kBadArgument) {
          order_ = code == kOk ? n : 0;
          nnz_ = code == kOk ? static_cast<int>(rows.size()) : 0;
        }
      }
    }
    if (code == -1) {
      throw py::value_error("A must have the pattern of the last factorised matrix (order " +
                            std::to_string(patternOrder_) + ", " + std::to_string(rows_.size()) +
                            " entries in its triangle)");
    }
    if (code == kZorOzoSkyLineNoPattern) {
      raiseRefusal({static_cast<std::uint32_t>(code),
                    "SkyLine.refactorize refused the call (code 4): no factorize has accepted a "
                    "matrix, so there is no pattern",
                    std::string(), 0});
    }
    if (code != kBadArgument) values_ = std::move(values);
    if (code != kOk) refuse("SkyLine.refactorize", code, true, failedColumn_);
  }

  py::array solve(const ArrayArg& rhs) {
    const py::array b = numberArray(rhs.value, "b");
    if (b.ndim() != 1 && b.ndim() != 2) {
      throw py::value_error("b must have shape (n,) or (n, k), not " + shapeText(b));
    }
    const py::ssize_t n = b.shape(0);
    // Read without the mutex, for an early and clear ValueError. Solve and MultiSolve are given n
    // as well, and a size that does not match the factor is answered there with code 3. With order
    // 0 the check is skipped and the library's own refusal is reported.
    const int order = order_;
    if (order > 0 && n != order) {
      throw py::value_error("b must have " + std::to_string(order) +
                            " rows (the order of the matrix), not " + std::to_string(n));
    }
    // Still needed after the order check, which is skipped on an object that is not factorised; n
    // is narrowed to int below.
    if (n > INT_MAX) throw py::value_error("b has more than 2**31-1 rows");
    py::module_ numpy = py::module_::import("numpy");
    // The solution is written into a copy of b: one column per right-hand side, each contiguous.
    ColumnsArray x =
        numpy.attr("array")(b, "dtype"_a = "float64", "order"_a = "F", "copy"_a = true);
    int code = kOk;
    if (b.ndim() == 1) {
      // The pointer is taken while the GIL is held, because asking the array for it reads a Python
      // object; the solve then works on plain memory.
      double* column = x.mutable_data();
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(mutex_);
      code = solver_.Solve(static_cast<int>(n), column);
    } else {
      const py::ssize_t k = b.shape(1);
      if (k < 1) throw py::value_error("b must hold at least one right-hand side (column)");
      // The limit is on the total, not on each dimension: n = 65536 with k = 32768 gives 2**31
      // values and is refused, one column fewer passes.
      if (n * k > INT_MAX) throw py::value_error("b holds more than 2**31-1 values");
      std::vector<char*> columns(static_cast<std::size_t>(k));
      for (py::ssize_t c = 0; c < k; ++c) {
        // The copy is column-major, so column c starts c * n values in: with n = 3 the columns
        // begin at offsets 0, 3 and 6. MultiSolve takes the list as char pointers, hence the cast.
        columns[static_cast<std::size_t>(c)] = reinterpret_cast<char*>(x.mutable_data() + c * n);
      }
      char** list = columns.data();
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(mutex_);
      code = solver_.MultiSolve(static_cast<int>(n), static_cast<int>(k), list);
    }
    // On a refusal the copy is dropped with whatever was written to it; the caller's b is
    // untouched either way.
    if (code != kOk) refuse("SkyLine.solve", code, false, failedColumn_);
    return x;
  }

  // The properties read the atomics without taking the mutex, so they answer at once while another
  // thread factorises, and show the earlier state until that call stores its result.
  int order() const { return order_; }
  int nnz() const { return nnz_; }
  bool factorized() const { return order_ > 0; }
  std::string path() const { return pathName(path_); }
  int failedColumn() const { return failedColumn_; }

 private:
  // scipy.sparse when the matrix is one of its matrices, else None (SciPy is not needed then).
  static py::object sparseModule(const py::handle& matrix) {
    // NumPy arrays leave here before the import, which spares dense callers the cost of loading
    // SciPy.
    if (py::isinstance<py::array>(matrix)) return py::object();
    try {
      py::module_ sparse = py::module_::import("scipy.sparse");
      if (sparse.attr("issparse")(matrix).cast<bool>()) return sparse;
    } catch (const py::error_already_set& e) {
      // Only a failed import is swallowed: without SciPy the argument cannot be one of its
      // matrices, so it is tried as a dense array. Any other Python error is passed on.
      if (!e.matches(PyExc_ImportError)) throw;
    }
    return py::object();
  }

  static int checkedOrder(py::ssize_t rows, py::ssize_t columns, const std::string& shape) {
    // Order 0 is refused here too, so the builders can count on at least one column, and
    // patternOrder_ == 0 is free to mean that no pattern is kept.
    if (rows != columns || rows < 1) {
      throw py::value_error("A must be a square matrix of order at least 1, not of shape " + shape);
    }
    if (rows > INT_MAX) throw py::value_error("A is of order above 2**31-1");
    return static_cast<int>(rows);
  }

  // One triangle of a dense matrix, as the upper triangle packed column by column (the lower
  // triangle read row by row is the same); the other triangle is read only to choose.
  static int triangleFromDense(const py::handle& matrix,
                               Triangle asked,
                               std::vector<int>& colptr,
                               std::vector<int>& rows,
                               RealArray& values) {
    const py::array given = numberArray(matrix, "A");
    if (given.ndim() != 2) {
      throw py::value_error("A must be a 2-D array or a scipy.sparse matrix, not of shape " +
                            shapeText(given));
    }
    const int n = checkedOrder(given.shape(0), given.shape(1), shapeText(given));
    // Computed in 64 bits because n * (n + 1) leaves the int range long before the halved result
    // does. Order 65535 gives 2147450880 entries, which still fits an int; order 65536 gives
    // 2147516416 and is refused.
    const std::int64_t nnz = static_cast<std::int64_t>(n) * (n + 1) / 2;
    if (nnz > INT_MAX) throw py::value_error("A is too large for a dense triangle (order 65536+)");
    const RealArray a = RealArray::ensure(given);
    // Allocated here, before the GIL is released further down, because creating a NumPy array
    // needs it; the packing loop then writes through the plain pointer.
    values = RealArray(static_cast<py::ssize_t>(nnz));
    double* packed = values.mutable_data();
    const double* full = a.data();
    // Relies on a row-major array without gaps. The index is widened before the multiplication,
    // since i * n passes the int range for orders above about 46341.
    const auto at = [full, n](int i, int j) { return full[static_cast<std::size_t>(i) * n + j]; };
    // The scan over both halves is needed only to choose; a named triangle skips it.
    if (asked == Triangle::kAuto) {
      bool upperGiven = false, lowerGiven = false;
      double worst = 0.0, largest = 0.0;
      int wi = 0, wj = 0;
      for (int i = 0; i < n; ++i) {
        largest = std::max(largest, std::fabs(at(i, i)));
        for (int j = i + 1; j < n; ++j) {
          const double upper = at(i, j), lower = at(j, i);
          // Compared by value, as a dense array has no notion of a missing entry: a half filled
          // with zeros counts as not given.
          upperGiven = upperGiven || upper != 0.0;
          lowerGiven = lowerGiven || lower != 0.0;
          largest = std::max({largest, std::fabs(upper), std::fabs(lower)});
          const double gap = std::fabs(upper - lower);
          if (gap > worst || std::isnan(gap)) {
            worst = std::isnan(gap) ? 0.0 : gap;
            wi = i;
            wj = j;
          }
        }
      }
      asked = chooseTriangle(asked, upperGiven, lowerGiven, worst, largest, wi, wj);
    }
    const bool lower = asked == Triangle::kLower;
    // From here on only plain memory is used. This guard is declared after the arrays, so it is
    // destroyed before them and the GIL is back when their references are dropped.
    py::gil_scoped_release released;
    // Column starts are 0-based while row numbers are 1-based. For [[4, 1], [1, 3]] the result is
    // colptr 0, 1, 3, rows 1, 1, 2 and values 4, 1, 3.
    colptr.assign(1, 0);
    rows.resize(static_cast<std::size_t>(nnz));
    std::size_t k = 0;
    for (int j = 0; j < n; ++j) {
      // Zeros are packed as well, so the pattern depends on n alone, and a dense array of the same
      // order always matches it in refactorize.
      for (int i = 0; i <= j; ++i, ++k) {
        rows[k] = i + 1;
        // Entry (i, j) of the upper triangle is entry (j, i) of the lower one, so swapping the
        // indices is all the lower triangle needs.
        packed[k] = lower ? at(j, i) : at(i, j);
      }
      colptr.push_back(static_cast<int>(k));
    }
    return n;
  }

  // The stored entries of one triangle of a scipy.sparse matrix, as the upper triangle in
  // compressed columns, rows ascending; duplicates are summed, as SciPy itself reads them.
  static int triangleFromSparse(const py::object& sparse,
                                const py::handle& matrix,
                                Triangle asked,
                                std::vector<int>& colptr,
                                std::vector<int>& rows,
                                RealArray& values) {
    const py::tuple shape = matrix.attr("shape");
    const auto r = shape[0].cast<py::ssize_t>(), c = shape[1].cast<py::ssize_t>();
    const int n = checkedOrder(r, c, std::string(py::str(py::handle(shape))));
    const py::dtype type = matrix.attr("dtype");
    // Boolean and complex matrices are refused here; integers pass and are converted to double
    // below.
    if (type.kind() != 'f' && type.kind() != 'i' && type.kind() != 'u') {
      throw py::value_error("A must hold real numbers, not dtype " +
                            std::string(py::str(py::handle(type))));
    }
    if (asked == Triangle::kAuto) {
      // The offsets 1 and -1 leave out the diagonal, which belongs to both triangles.
      // count_nonzero looks at values, so a half that stores nothing but explicit zeros counts as
      // not given.
      const bool upperGiven =
          sparse.attr("triu")(matrix, 1).attr("count_nonzero")().cast<py::ssize_t>() > 0;
      const bool lowerGiven =
          sparse.attr("tril")(matrix, -1).attr("count_nonzero")().cast<py::ssize_t>() > 0;
      double worst = 0.0, largest = 0.0;
      py::ssize_t wi = 0, wj = 0;
      // With one half empty there is nothing to compare; worst stays 0 and the choice rests on the
      // two flags.
      if (upperGiven && lowerGiven) {
        py::object csr = sparse.attr("csr_matrix")(matrix);
        // The absolute difference with the transpose holds the gap of every pair, and the COO form
        // gives row and column beside each value.
        py::object gap = (csr - csr.attr("T")).attr("__abs__")().attr("tocoo")();
        const RealArray gaps = RealArray::ensure(gap.attr("data"));
        const RealArray entries = RealArray::ensure(csr.attr("__abs__")().attr("data"));
        for (py::ssize_t k = 0; k < entries.size(); ++k) {
          largest = std::max(largest, entries.data()[k]);
        }
        for (py::ssize_t k = 0; k < gaps.size(); ++k) {
          // A NaN compares false and is passed over, so it does not show up as a lack of symmetry;
          // in the triangle that is read, the library answers it with code 3. Row and column are
          // fetched through Python only when the maximum grows.
          if (gaps.data()[k] > worst) {
            worst = gaps.data()[k];
            wi = gap.attr("row").attr("__getitem__")(k).cast<py::ssize_t>();
            wj = gap.attr("col").attr("__getitem__")(k).cast<py::ssize_t>();
          }
        }
        // Each gap appears twice, at (i, j) and (j, i); the swap names the pair with the smaller
        // index first, as the dense scan does.
        if (wi > wj) std::swap(wi, wj);
      }
      asked = chooseTriangle(asked, upperGiven, lowerGiven, worst, largest, wi, wj);
    }
    // Transposing turns the lower triangle into an upper one with the same values, so a single
    // extraction serves both choices.
    py::object source =
        asked == Triangle::kLower ? matrix.attr("T") : py::reinterpret_borrow<py::object>(matrix);
    py::object upper = sparse.attr("triu")(source, "format"_a = "csc");
    // This also sorts the rows within each column. Without a unique order the same matrix could
    // yield different rows arrays, and the comparison in refactorize would fail.
    upper.attr("sum_duplicates")();
    // SciPy stores its indices in 32 or 64 bits; reading both as 64-bit integers leaves one
    // narrowing step, after the size check.
    const IndexArray pointers = IndexArray::ensure(upper.attr("indptr"));
    const IndexArray indices = IndexArray::ensure(upper.attr("indices"));
    values = RealArray::ensure(upper.attr("data"));
    // This check covers the column pointers as well: they ascend to the number of entries, so none
    // exceeds it when they are narrowed to int.
    if (indices.size() > INT_MAX) throw py::value_error("A holds more than 2**31-1 entries");
    colptr.assign(pointers.data(), pointers.data() + pointers.size());
    rows.resize(static_cast<std::size_t>(indices.size()));
    for (py::ssize_t k = 0; k < indices.size(); ++k) {
      // Only the rows are shifted to 1-based: indices 0, 0, 1 become 1, 1, 2, while colptr keeps
      // its start at 0.
      rows[static_cast<std::size_t>(k)] = static_cast<int>(indices.data()[k]) + 1;
    }
    return n;
  }

  ZorOzoSkyLine solver_;
  // The pattern as handed to the library. It serves twice, as memory the factor may still read and
  // as the reference refactorize compares with, so it must not be changed in place.
  std::vector<int> colptr_, rows_;
  // Kept alive for the same reason as the pattern. It is a Python object, so it is replaced only
  // with the GIL held, outside the locked block.
  RealArray values_;
  // Written under mutex_ without the GIL, read with the GIL: atomic.
  std::atomic<int> order_{0};
  std::atomic<int> nnz_{0};
  std::atomic<int> path_{0};
  std::atomic<int> failedColumn_{0};
  int patternOrder_ = 0;  // order of the pattern kept in colptr_ and rows_ (0: none); under mutex_
  // Serialises the calls into solver_. Release the GIL before locking it, as the three methods do.
  std::mutex mutex_;
};

}  // namespace

void registerSkyLine(py::module_& m) {
  py::class_<SkyLine>(m, "SkyLine", R"doc(
Factorisation of a real symmetric positive definite matrix, then solves with it.

The matrix goes to the library as its upper triangle in compressed columns. The library takes
its dense packed Cholesky path when every entry of the triangle is given (always for a dense
array), its sparse direct solver above order 3000, and its own skyline U^T D U factorisation
otherwise.

Parameters
----------
A : scipy.sparse matrix or array_like, shape (n, n), optional
    When given, factorised at once (see :meth:`factorize`).

Notes
-----
Thread rules: separate SkyLine objects share nothing and may work in separate threads at once;
one object serves one call at a time (a second call waits). The GIL is released while the
library works.
)doc")
      .def(py::init<>())
      .def(py::init([](const MatrixArg& matrix, const std::string& triangle) {
             // The unique_ptr frees the object when factorize throws, so a refused matrix in the
             // constructor leaves no half-built SkyLine behind.
             auto solver = std::make_unique<SkyLine>();
             solver->factorize(matrix, triangle);
             return solver;
           }),
           py::arg("A"), py::arg("triangle") = "auto")
      .def("factorize", &SkyLine::factorize, py::arg("A"), py::arg("triangle") = "auto", R"doc(
Factorise A, discarding any earlier factor.

Parameters
----------
A : scipy.sparse matrix (any format) or array_like, shape (n, n)
    A real symmetric matrix, given whole or as one triangle. Of a sparse matrix the stored
    entries of the triangle are taken (duplicates summed); of a dense array every entry of it.
triangle : {"auto", "upper", "lower"}, optional
    Which triangle to read. ``"auto"`` (the default): the triangle given when the other holds
    no entry (a lower triangle alone is taken as the lower triangle); a matrix with entries on
    both sides must be symmetric, ``|A[i, j] - A[j, i]| <= 1e-10 * max |A|``, and its upper
    triangle is read. ``"upper"`` or ``"lower"``: that triangle, the other one not read.

Raises
------
ValueError
    A is not a square real matrix, or (``triangle="auto"``) has entries on both sides of the
    diagonal and is not symmetric; the message names the worst pair.
RefusedError
    The library refused the matrix: code 1 when it is not positive definite (the object is then
    not factorised; :attr:`failed_column` names the column), 3 when an entry is not finite or
    a column of the triangle is empty (the previous factor stays usable).
)doc")
      .def("refactorize", &SkyLine::refactorize, py::arg("A"), py::arg("triangle") = "auto",
           R"doc(
Factorise new values on the pattern of the last matrix :meth:`factorize` accepted, reusing its
analysis (the sparse solver's ordering and symbolic factorisation, the skyline profile): the
factor is bit for bit that of ``factorize(A)``, for less work.

Parameters
----------
A : scipy.sparse matrix or array_like, shape (n, n)
    The matrix with its new values; its triangle (read as :meth:`factorize` reads it) must
    have the entries of the last accepted matrix, in the same places.
triangle : {"auto", "upper", "lower"}, optional
    As for :meth:`factorize`.

Raises
------
ValueError
    A is not a square real matrix, is not symmetric, or its pattern differs.
RefusedError
    Code 4 when no factorize has accepted a matrix yet; otherwise as :meth:`factorize`.
)doc")
      .def("solve", &SkyLine::solve, py::arg("b"), R"doc(
Solve A x = b with the factor.

Parameters
----------
b : array_like of float, shape (n,) or (n, k)
    One right-hand side, or k of them as columns.

Returns
-------
numpy.ndarray of float, the shape of b
    The solution, a new array (column-major for k right-hand sides).

Raises
------
ValueError
    b is not of shape (n,) or (n, k) with n the order of the factorisation, or has no column.
RefusedError
    Code 1 when the object is not factorised.
)doc")
      .def_property_readonly("order", &SkyLine::order,
                             "Order n of the factorised matrix; 0 when not factorised.")
      .def_property_readonly(
          "nnz", &SkyLine::nnz,
          "Entries of the upper triangle handed to the library; 0 when not factorised.")
      .def_property_readonly("factorized", &SkyLine::factorized,
                             "Whether the last factorize succeeded.")
      .def_property_readonly("path", &SkyLine::path, R"doc(
The path the library took for the last matrix it accepted, whether the factorisation then
succeeded or not: ``"dense"`` (packed Cholesky, every entry of the triangle given),
``"skyline"`` (its own U^T D U, order up to 3000), ``"sparse"`` (the sparse direct solver,
above order 3000); ``"none"`` before any.
)doc")
      .def_property_readonly("failed_column", &SkyLine::failedColumn, R"doc(
The 1-based column whose pivot the last factorize refused (the matrix is not positive
definite there), 0 when it was not refused for that reason. On the sparse path the column is
the one the solver stopped at in its fill-reducing order, not necessarily the first such column.
)doc");
}

}  // namespace zorozo::python

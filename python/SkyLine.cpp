// zorozo.SkyLine: ZorOzoSkyLine from NumPy and SciPy. The matrix is turned into the upper
// triangle in compressed columns with 1-based rows that Factorize takes; solve() copies the
// right-hand sides once into the array it returns and solves there in place.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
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

[[noreturn]] void refuse(const char* call, int code, bool factorizing, int failedColumn) {
  std::string where;
  if (code == kRefused && failedColumn > 0) {
    where = " at column " + std::to_string(failedColumn) + " (1-based)";
  }
  raiseRefusal({static_cast<std::uint32_t>(code),
                std::string(call) + " refused the call (code " + std::to_string(code) +
                    "): " + codeMeaning(code, factorizing) + where,
                std::string(), std::max(failedColumn, 0)});
}

// The path of the last factorisation, as the Python property names it.
const char* pathName(int path) {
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

using ColumnsArray = py::array_t<double, py::array::f_style | py::array::forcecast>;
using IndexArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

class SkyLine {
 public:
  SkyLine() = default;

  void factorize(const py::handle& matrix) {
    py::object sparse = sparseModule(matrix);
    std::vector<int> colptr, rows;
    RealArray values;
    int n = 0;
    if (sparse) {
      n = triangleFromSparse(sparse, matrix, colptr, rows, values);
    } else {
      n = triangleFromDense(matrix, colptr, rows, values);
    }
    const int nnz = static_cast<int>(rows.size());
    int code = kOk;
    {
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(mutex_);
      code =
          solver_.Factorize(n, nnz, colptr.data(), rows.data(), const_cast<double*>(values.data()));
      path_ = static_cast<int>(solver_.GetPath());
      failedColumn_ = solver_.GetFailedColumn();
      // A matrix outside the input format leaves the previous factor (and its arrays) in place;
      // otherwise the arrays stay with the object as long as the new factor, which the sparse
      // path may read them from.
      if (code != kBadArgument) {
        colptr_.swap(colptr);
        rows_.swap(rows);
        order_ = code == kOk ? n : 0;
        nnz_ = code == kOk ? nnz : 0;
      }
    }
    if (code != kBadArgument) values_ = std::move(values);
    if (code != kOk) refuse("SkyLine.factorize", code, true, failedColumn_);
  }

  py::array solve(const py::handle& rhs) {
    const py::array b = numberArray(rhs, "b");
    if (b.ndim() != 1 && b.ndim() != 2) {
      throw py::value_error("b must have shape (n,) or (n, k), not " + shapeText(b));
    }
    const py::ssize_t n = b.shape(0);
    const int order = order_;
    if (order > 0 && n != order) {
      throw py::value_error("b must have " + std::to_string(order) +
                            " rows (the order of the matrix), not " + std::to_string(n));
    }
    if (n > INT_MAX) throw py::value_error("b has more than 2**31-1 rows");
    py::module_ numpy = py::module_::import("numpy");
    // The solution is written into a copy of b: one column per right-hand side, each contiguous.
    ColumnsArray x =
        numpy.attr("array")(b, "dtype"_a = "float64", "order"_a = "F", "copy"_a = true);
    int code = kOk;
    if (b.ndim() == 1) {
      double* column = x.mutable_data();
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(mutex_);
      code = solver_.Solve(static_cast<int>(n), column);
    } else {
      const py::ssize_t k = b.shape(1);
      if (k < 1) throw py::value_error("b must hold at least one right-hand side (column)");
      if (n * k > INT_MAX) throw py::value_error("b holds more than 2**31-1 values");
      std::vector<char*> columns(static_cast<std::size_t>(k));
      for (py::ssize_t c = 0; c < k; ++c) {
        columns[static_cast<std::size_t>(c)] = reinterpret_cast<char*>(x.mutable_data() + c * n);
      }
      char** list = columns.data();
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(mutex_);
      code = solver_.MultiSolve(static_cast<int>(n), static_cast<int>(k), list);
    }
    if (code != kOk) refuse("SkyLine.solve", code, false, failedColumn_);
    return x;
  }

  int order() const { return order_; }
  int nnz() const { return nnz_; }
  bool factorized() const { return order_ > 0; }
  std::string path() const { return pathName(path_); }
  int failedColumn() const { return failedColumn_; }

 private:
  // scipy.sparse when the matrix is one of its matrices, else None (SciPy is not needed then).
  static py::object sparseModule(const py::handle& matrix) {
    if (py::isinstance<py::array>(matrix)) return py::object();
    try {
      py::module_ sparse = py::module_::import("scipy.sparse");
      if (sparse.attr("issparse")(matrix).cast<bool>()) return sparse;
    } catch (const py::error_already_set& e) {
      if (!e.matches(PyExc_ImportError)) throw;
    }
    return py::object();
  }

  static int checkedOrder(py::ssize_t rows, py::ssize_t columns, const std::string& shape) {
    if (rows != columns || rows < 1) {
      throw py::value_error("A must be a square matrix of order at least 1, not of shape " + shape);
    }
    if (rows > INT_MAX) throw py::value_error("A is of order above 2**31-1");
    return static_cast<int>(rows);
  }

  // The upper triangle of a dense matrix, packed column by column; the lower one is not read.
  static int triangleFromDense(const py::handle& matrix,
                               std::vector<int>& colptr,
                               std::vector<int>& rows,
                               RealArray& values) {
    const py::array given = numberArray(matrix, "A");
    if (given.ndim() != 2) {
      throw py::value_error("A must be a 2-D array or a scipy.sparse matrix, not of shape " +
                            shapeText(given));
    }
    const int n = checkedOrder(given.shape(0), given.shape(1), shapeText(given));
    const std::int64_t nnz = static_cast<std::int64_t>(n) * (n + 1) / 2;
    if (nnz > INT_MAX) throw py::value_error("A is too large for a dense triangle (order 65536+)");
    const RealArray a = RealArray::ensure(given);
    values = RealArray(static_cast<py::ssize_t>(nnz));
    double* packed = values.mutable_data();
    const double* full = a.data();
    py::gil_scoped_release released;
    colptr.assign(1, 0);
    rows.resize(static_cast<std::size_t>(nnz));
    std::size_t k = 0;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i <= j; ++i, ++k) {
        rows[k] = i + 1;
        packed[k] = full[static_cast<std::size_t>(i) * n + j];
      }
      colptr.push_back(static_cast<int>(k));
    }
    return n;
  }

  // The stored entries of the upper triangle of a scipy.sparse matrix in compressed columns,
  // rows ascending; duplicates are summed, as SciPy itself reads them.
  static int triangleFromSparse(const py::object& sparse,
                                const py::handle& matrix,
                                std::vector<int>& colptr,
                                std::vector<int>& rows,
                                RealArray& values) {
    const py::tuple shape = matrix.attr("shape");
    const auto r = shape[0].cast<py::ssize_t>(), c = shape[1].cast<py::ssize_t>();
    const int n = checkedOrder(r, c, std::string(py::str(py::handle(shape))));
    const py::dtype type = matrix.attr("dtype");
    if (type.kind() != 'f' && type.kind() != 'i' && type.kind() != 'u') {
      throw py::value_error("A must hold real numbers, not dtype " +
                            std::string(py::str(py::handle(type))));
    }
    py::object upper = sparse.attr("triu")(matrix, "format"_a = "csc");
    upper.attr("sum_duplicates")();
    const IndexArray pointers = IndexArray::ensure(upper.attr("indptr"));
    const IndexArray indices = IndexArray::ensure(upper.attr("indices"));
    values = RealArray::ensure(upper.attr("data"));
    if (indices.size() > INT_MAX) throw py::value_error("A holds more than 2**31-1 entries");
    colptr.assign(pointers.data(), pointers.data() + pointers.size());
    rows.resize(static_cast<std::size_t>(indices.size()));
    for (py::ssize_t k = 0; k < indices.size(); ++k) {
      rows[static_cast<std::size_t>(k)] = static_cast<int>(indices.data()[k]) + 1;
    }
    return n;
  }

  ZorOzoSkyLine solver_;
  std::vector<int> colptr_, rows_;
  RealArray values_;
  // Written under mutex_ without the GIL, read with the GIL: atomic.
  std::atomic<int> order_{0};
  std::atomic<int> nnz_{0};
  std::atomic<int> path_{0};
  std::atomic<int> failedColumn_{0};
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
      .def(py::init([](const py::handle& matrix) {
             auto solver = std::make_unique<SkyLine>();
             solver->factorize(matrix);
             return solver;
           }),
           py::arg("A"))
      .def("factorize", &SkyLine::factorize, py::arg("A"), R"doc(
Factorise A, discarding any earlier factor.

Parameters
----------
A : scipy.sparse matrix (any format) or array_like, shape (n, n)
    A real symmetric matrix; only its upper triangle is read. Of a sparse matrix the stored
    entries of the upper triangle are taken (duplicates summed); of a dense array every entry of
    the upper triangle.

Raises
------
ValueError
    A is not a square real matrix.
RefusedError
    The library refused the matrix: code 1 when it is not positive definite (the object is then
    not factorised; :attr:`failed_column` names the column), 3 when an entry is not finite or
    a column of the triangle is empty (the previous factor stays usable).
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

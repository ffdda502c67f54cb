// Shared pieces of the Python module zorozo: the refusal exception, the checked conversions of
// the arguments, the process-wide lock of the optimiser and the listing setting. The module holds
// no numerics: it converts, checks, calls the library and converts back.
#pragma once
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zorozo::python {

namespace py = pybind11;

// A C-contiguous float64 array: the layout every real array of the library takes.
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A call the library refused: its own code (the 32-bit pattern, so 0x80004005 reads as such) and
// the listing line it wrote about the refusal ("" when it wrote none or the listing is off).
struct Refusal {
  std::uint32_t code;
  std::string message;
  std::string listingLine;
  int failedColumn = -1;  // a SkyLine refusal's failed_column; -1: not a SkyLine refusal
};
// Raises zorozo.RefusedError. Must be called with the GIL held.
[[noreturn]] void raiseRefusal(const Refusal& refusal);

// Issues zorozo.LibraryWarning: an error the library recorded without refusing the call. With
// the GIL; raises when the warning filters turn it into an error.
void warnLibrary(const std::string& message);

// The argument as a NumPy array of integers or reals, its dtype unchanged (a list becomes an
// array), or ValueError naming it.
py::array numberArray(const py::handle& value, const char* name);
// The argument as a real array of the given shape (-1: any length in that dimension), or
// ValueError naming it. Integer and real dtypes are accepted; the array is copied only when it is
// not already C-contiguous float64.
RealArray realArray(const py::handle& value, const char* name, std::vector<py::ssize_t> shape);
// A real scalar (Python or NumPy number, or a 0-d array), or ValueError naming it.
double realScalar(const py::handle& value, const char* name);
// An integer array of the given length whose values fit 32-bit ints, as a copy of int32.
std::vector<int> intArray(const py::handle& value, const char* name, py::ssize_t length);
// "(3, 4)" for the shape of an array.
std::string shapeText(const py::array& array);

// One global iteration at a time in the process: the optimiser's trace level, trace state and
// listing descriptor are process-wide. Take it with the GIL released.
std::mutex& optimizerMutex();

// The listing of the library's global iterations, as the module sets it: standard output
// (sys.stdout, the default), a file, or off.
class ListingCapture {
 public:
  ListingCapture() = default;
  ~ListingCapture();
  ListingCapture(const ListingCapture&) = delete;
  ListingCapture& operator=(const ListingCapture&) = delete;

  // Points the library's listing at the destination for one call. Under optimizerMutex.
  void begin();
  // After the call, under optimizerMutex: keeps the text meant for sys.stdout and, when the call
  // was refused, the last line written; extraLines go to the destination after the text. The
  // library's listing descriptor is back at its default afterwards.
  void finish(bool refused, const std::vector<std::string>& extraLines);
  // With the GIL: writes the kept text to sys.stdout when that is the destination.
  void forward();
  const std::string& lastLine() const { return lastLine_; }

 private:
  bool active_ = false;
  int fd_ = -1;
  long start_ = 0;
  bool toFile_ = false;
  bool toStdout_ = false;
  std::string text_;
  std::string lastLine_;
};

void registerListing(py::module_& m);
void registerOptimizer(py::module_& m);
void registerSkyLine(py::module_& m);

// Arguments taken as they come and checked by the module itself (the conversions above), named in
// the signatures that help() shows by what they should be rather than "handle".
struct ArrayArg {  // an array of numbers: numpy.ndarray or what NumPy makes one of
  py::handle value;
};
struct MatrixArg {  // a matrix: numpy.ndarray or a scipy.sparse matrix
  py::handle value;
};
struct RealArg {  // a real number
  py::handle value;
};

}  // namespace zorozo::python

namespace pybind11::detail {

// Loads any object (the module checks it); the name is what the signature shows.
template <class Arg>
struct named_argument_caster {
  Arg value;
  bool load(handle source, bool) {
    value.value = source;
    return true;
  }
  static handle cast(const Arg& argument, return_value_policy, handle) {
    return argument.value.inc_ref();
  }
  operator Arg&() { return value; }
  template <typename>
  using cast_op_type = Arg&;
};

template <>
struct type_caster<zorozo::python::ArrayArg> : named_argument_caster<zorozo::python::ArrayArg> {
  static constexpr auto name = const_name("numpy.ndarray");
};
template <>
struct type_caster<zorozo::python::MatrixArg> : named_argument_caster<zorozo::python::MatrixArg> {
  static constexpr auto name = const_name("numpy.ndarray | scipy.sparse.spmatrix");
};
template <>
struct type_caster<zorozo::python::RealArg> : named_argument_caster<zorozo::python::RealArg> {
  static constexpr auto name = const_name("float");
};

}  // namespace pybind11::detail

// Checked conversions of the module's arguments: NumPy arrays of the right shape and dtype, or a
// ValueError that names the argument before anything reaches the library.
#include <cstdint>
#include <limits>
#include <sstream>

#include "python/Bindings.h"

namespace zorozo::python {

namespace {

// dtype kinds that convert to the library's reals without loss of meaning: signed and unsigned
// integers and reals. Booleans, complex numbers, strings and objects are refused.
bool isRealKind(char kind) {
  return kind == 'i' || kind == 'u' || kind == 'f';
}

bool isIntegerKind(char kind) {
  return kind == 'i' || kind == 'u';
}

std::string expectedShape(const std::vector<py::ssize_t>& shape) {
  std::ostringstream text;
  text << '(';
  for (std::size_t k = 0; k < shape.size(); ++k) {
    if (k > 0) text << ", ";
    if (shape[k] < 0) {
      text << "any";
    } else {
      text << shape[k];
    }
  }
  text << (shape.size() == 1 ? ",)" : ")");
  return text.str();
}

// The argument as a NumPy array without converting its dtype (a list becomes an array).
py::array asArray(const py::handle& value, const char* name) {
  if (value.is_none()) throw py::value_error(std::string(name) + " must be an array, not None");
  py::array array = py::array::ensure(value);  // null, error cleared, when it cannot convert
  if (!array) throw py::value_error(std::string(name) + " must be an array of numbers");
  return array;
}

}  // namespace

std::string shapeText(const py::array& array) {
  std::vector<py::ssize_t> shape(array.shape(), array.shape() + array.ndim());
  return expectedShape(shape);
}

py::array numberArray(const py::handle& value, const char* name) {
  py::array array = asArray(value, name);
  if (!isRealKind(array.dtype().kind())) {
    throw py::value_error(std::string(name) + " must hold real numbers, not dtype " +
                          std::string(py::str(array.dtype())));
  }
  return array;
}

RealArray realArray(const py::handle& value, const char* name, std::vector<py::ssize_t> shape) {
  py::array array = numberArray(value, name);
  bool matches = array.ndim() == static_cast<py::ssize_t>(shape.size());
  for (std::size_t k = 0; matches && k < shape.size(); ++k) {
    matches = shape[k] < 0 || array.shape(static_cast<py::ssize_t>(k)) == shape[k];
  }
  if (!matches) {
    throw py::value_error(std::string(name) + " must have shape " + expectedShape(shape) +
                          ", not " + shapeText(array));
  }
  return RealArray::ensure(array);
}

double realScalar(const py::handle& value, const char* name) {
  if (!value.is_none()) {
    py::array array = asArray(value, name);
    if (array.ndim() == 0 && isRealKind(array.dtype().kind())) {
      return RealArray::ensure(array).data()[0];
    }
  }
  throw py::value_error(std::string(name) + " must be a real number");
}

std::vector<int> intArray(const py::handle& value, const char* name, py::ssize_t length) {
  py::array array = asArray(value, name);
  // An empty list reads as an empty float64 array: nothing to convert then.
  const bool empty = array.ndim() == 1 && array.size() == 0 && isRealKind(array.dtype().kind());
  if (!empty && !isIntegerKind(array.dtype().kind())) {
    throw py::value_error(std::string(name) + " must be an array of integers, not dtype " +
                          std::string(py::str(array.dtype())));
  }
  if (array.ndim() != 1 || array.shape(0) != length) {
    throw py::value_error(std::string(name) + " must have shape (" + std::to_string(length) +
                          ",), not " + shapeText(array));
  }
  std::vector<int> out(static_cast<std::size_t>(length));
  if (empty) return out;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  if (array.dtype().kind() == 'u') {
    const auto wide =
        py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(array);
    for (py::ssize_t k = 0; k < length; ++k) {
      if (wide.data()[k] > kLargest) {
        throw py::value_error(std::string(name) + " holds a value that does not fit a 32-bit int");
      }
      out[static_cast<std::size_t>(k)] = static_cast<int>(wide.data()[k]);
    }
    return out;
  }
  const auto wide =
      py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
  for (py::ssize_t k = 0; k < length; ++k) {
    const std::int64_t v = wide.data()[k];
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
      throw py::value_error(std::string(name) + " holds a value that does not fit a 32-bit int");
    }
    out[static_cast<std::size_t>(k)] = static_cast<int>(v);
  }
  return out;
}

}  // namespace zorozo::python

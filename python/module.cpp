// The Python module zorozo: the library's optimiser and linear solver from NumPy.
#include "ZOROZOOptimization/ZorOzoVersion.h"
#include "python/Bindings.h"
#include "python/Communicator.h"

namespace zorozo::python {

namespace {

// zorozo.RefusedError, made once at import; kept for the life of the process.
PyObject* refusedError = nullptr;
// zorozo.LibraryWarning, likewise.
PyObject* libraryWarning = nullptr;

}  // namespace

// Needs the GIL. The attributes are set on the instance before it is raised, so a handler finds
// them on the exception it catches.
void raiseRefusal(const Refusal& refusal) {
  // The global keeps its own reference to the class; the borrowed one here only adds a temporary
  // one for the call.
  py::object error = py::reinterpret_borrow<py::object>(refusedError)(refusal.message);
  error.attr("code") = refusal.code;
  error.attr("listing_line") = refusal.listingLine;
  // A negative column means the refusal has none, and the attribute is then missing rather than 0.
  if (refusal.failedColumn >= 0) error.attr("failed_column") = refusal.failedColumn;
  // The error must be pending before the throw below, because error_already_set picks up Python's
  // current error when it is constructed. PyErr_SetObject takes its own reference, so the local
  // may go out of scope.
  PyErr_SetObject(refusedError, error.ptr());
  throw py::error_already_set();
}

void warnLibrary(const std::string& message) {
  // A non-zero result means the caller's warning filters turned the warning into an exception,
  // which is then already set and only has to be passed on. Otherwise the call continues normally.
  if (PyErr_WarnEx(libraryWarning, message.c_str(), 1) != 0) throw py::error_already_set();
}

}  // namespace zorozo::python

PYBIND11_MODULE(zorozo, m) {
  namespace zp = zorozo::python;
  m.doc() = R"doc(
ZOROZOOptimization from Python.

Optimizer
    Drives the optimisation of a design: the caller's loop analyses each design and hands the
    results to Optimizer.step, one global iteration per call.
SkyLine
    Factorises a real symmetric positive definite matrix (scipy.sparse or dense) once and
    solves for one or many right-hand sides.
listing_to_file, listing_to_stdout, listing_off, listing_destination
    Where the report of every global iteration goes.
RefusedError
    Raised when the library refuses a call.
__version__
    The version of the library loaded, "major.minor.patch".
mpi_available
    True when Optimizer takes an mpi4py communicator (a module built with MPI and mpi4py).
LibraryWarning
    Issued for an error the library records without refusing the call.

Thread rules: one global iteration at a time per process (Optimizer.step waits for a running
one); separate SkyLine objects share nothing, and one SkyLine serves one call at a time. The
GIL is released while the library works.
)doc";
  // The new reference returned here is kept in the global, so raiseRefusal can use the class even
  // if a script deletes the module attribute.
  zp::refusedError = PyErr_NewExceptionWithDoc("zorozo.RefusedError", R"doc(
The library refused a call.

Attributes
----------
code : int
    The library's result code as an unsigned 32-bit value: 0x80004005 (general failure) or the
    memory manager's code for Optimizer.step; 1 (not positive definite or not factorised),
    2 (memory refused), 3 (bad argument) or the sparse solver's code for SkyLine.
listing_line : str
    The last line the library wrote to the listing during the call, "" when none (the message
    says why the call was refused whether the listing is on or off).
failed_column : int
    Of a SkyLine refusal only: the 1-based column whose pivot the factorisation refused, 0 when
    it was not refused for that reason.
)doc",
                                               PyExc_RuntimeError, nullptr);
  // A null result comes with a Python error already set; throwing it makes the import fail with
  // that error.
  if (zp::refusedError == nullptr) throw pybind11::error_already_set();
  // The attribute takes a reference of its own through the handle and leaves the global's
  // untouched.
  m.attr("RefusedError") = pybind11::handle(zp::refusedError);
  // Derived from RuntimeWarning, so Python's usual warning filters apply to it.
  zp::libraryWarning = PyErr_NewExceptionWithDoc("zorozo.LibraryWarning", R"doc(
An error the library recorded during a call that it did not refuse, such as a relaxation that
cannot meet the approximate constraints within the move limits of a global iteration (the design
returned is then the least infeasible one found).
)doc",
                                                 PyExc_RuntimeWarning, nullptr);
  if (zp::libraryWarning == nullptr) throw pybind11::error_already_set();
  m.attr("LibraryWarning") = pybind11::handle(zp::libraryWarning);
  // The version of the library the module has loaded ("major.minor.patch").
  m.attr("__version__") = ZorOzoVersion(nullptr, nullptr, nullptr);
  // Whether Optimizer takes an mpi4py communicator (a module built with MPI and mpi4py).
  m.attr("mpi_available") = zp::mpiAvailable();
  zp::registerOptimizer(m);
  zp::registerSkyLine(m);
  zp::registerListing(m);
}

// The communicator of zorozo.Optimizer (python/Communicator.h): mpi4py's C interface gives the
// MPI_Comm of the caller's object; the module works on a duplicate of it, so that its messages
// and the library's never meet the caller's own.
#include "python/Communicator.h"

#include <vector>

#if ZOROZO_PYTHON_MPI
#include <mpi.h>
#include <mpi4py/mpi4py.h>

#include "distributed/ZorOzoDistributed.h"
#endif

namespace zorozo::python {

#if ZOROZO_PYTHON_MPI

bool mpiAvailable() {
  return true;
}

struct Communicator::Handle {
  MPI_Comm comm = MPI_COMM_NULL;
  ~Handle() {
    // mpi4py finalizes MPI at the interpreter's exit, possibly before the last optimiser goes;
    // a communicator is then gone with MPI.
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized && comm != MPI_COMM_NULL) MPI_Comm_free(&comm);
  }
};

namespace {

// mpi4py's C interface, imported once (it imports mpi4py.MPI, which initialises MPI).
void importMpi4py() {
  static bool imported = false;
  if (imported) return;
  if (import_mpi4py() < 0) throw py::error_already_set();
  imported = true;
}

}  // namespace

std::unique_ptr<Communicator> Communicator::fromPython(const py::handle& comm) {
  importMpi4py();
  if (!PyObject_TypeCheck(comm.ptr(), &PyMPIComm_Type)) {
    throw py::type_error("comm must be an mpi4py communicator (mpi4py.MPI.Intracomm), not " +
                         py::str(py::type::handle_of(comm).attr("__name__")).cast<std::string>());
  }
  MPI_Comm* given = PyMPIComm_Get(comm.ptr());
  if (given == nullptr) throw py::error_already_set();
  if (*given == MPI_COMM_NULL) throw py::value_error("comm is MPI.COMM_NULL");
  int inter = 0;
  MPI_Comm_test_inter(*given, &inter);
  if (inter) throw py::type_error("comm must be an intracommunicator, not an intercommunicator");
  auto handle = std::make_unique<Handle>();
  int rank = 0, size = 1, code = MPI_SUCCESS;
  {
    py::gil_scoped_release released;
    code = MPI_Comm_dup(*given, &handle->comm);
    if (code == MPI_SUCCESS) {
      MPI_Comm_rank(handle->comm, &rank);
      MPI_Comm_size(handle->comm, &size);
    }
  }
  if (code != MPI_SUCCESS) throw std::runtime_error("MPI_Comm_dup failed on comm");
  return std::unique_ptr<Communicator>(
      new Communicator(py::reinterpret_borrow<py::object>(comm), std::move(handle), rank, size));
}

void Communicator::agreeOnSlice(long long localN,
                                const std::string& error,
                                long long& first,
                                long long& globalN) const {
  // Per process: whether it refused, and its local n.
  const long long mine[2] = {error.empty() ? 0 : 1, localN};
  std::vector<long long> all(2 * static_cast<std::size_t>(size_));
  int lowest = -1;
  {
    py::gil_scoped_release released;
    MPI_Allgather(mine, 2, MPI_LONG_LONG, all.data(), 2, MPI_LONG_LONG, handle_->comm);
  }
  first = 0;
  globalN = 0;
  for (int r = 0; r < size_; ++r) {
    if (all[2 * r] != 0 && lowest < 0) lowest = r;
    if (r < rank_) first += all[2 * r + 1];
    globalN += all[2 * r + 1];
  }
  if (lowest < 0) return;
  // The refusing process of lowest rank tells every process why.
  std::string message = rank_ == lowest ? error : std::string();
  int length = static_cast<int>(message.size());
  {
    py::gil_scoped_release released;
    MPI_Bcast(&length, 1, MPI_INT, lowest, handle_->comm);
    message.resize(static_cast<std::size_t>(length));
    MPI_Bcast(message.data(), length, MPI_CHAR, lowest, handle_->comm);
  }
  throw py::value_error("rank " + std::to_string(lowest) + ": " + message);
}

void Communicator::agree(const std::string& error) const {
  long long first = 0, globalN = 0;
  agreeOnSlice(0, error, first, globalN);
}

int Communicator::attach(ZorOzoOptimize& optimize, long long first) const {
  return zorozo::distributed::AttachCommunicator(optimize, handle_->comm, first);
}

#else  // a module built without MPI or without mpi4py's headers

bool mpiAvailable() {
  return false;
}

struct Communicator::Handle {};

std::unique_ptr<Communicator> Communicator::fromPython(const py::handle&) {
  throw std::runtime_error(
      "this zorozo module was built without MPI (Open MPI and mpi4py's headers, Debian "
      "libopenmpi-dev and python3-mpi4py): it takes no communicator");
}

void Communicator::agreeOnSlice(long long, const std::string&, long long&, long long&) const {}
void Communicator::agree(const std::string&) const {}
int Communicator::attach(ZorOzoOptimize&, long long) const {
  return 0;
}

#endif

Communicator::Communicator(py::object object, std::unique_ptr<Handle> handle, int rank, int size)
    : object_(std::move(object)), handle_(std::move(handle)), rank_(rank), size_(size) {}

Communicator::~Communicator() = default;

}  // namespace zorozo::python

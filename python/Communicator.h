// zorozo.Optimizer across the processes of an mpi4py communicator: a design split by variable,
// each process holding a slice of it. The module's side of it: the communicator taken from
// mpi4py, the agreement of the processes on each call's own checks (so that one process's
// refused argument raises on every process instead of leaving the others in a collective), and
// the communicator attached to the library's object. Only in a module built with MPI and
// mpi4py's headers (python/CMakeLists.txt); elsewhere a communicator is refused.
#pragma once
#include <memory>
#include <string>

#include "python/Bindings.h"

class ZorOzoOptimize;

namespace zorozo::python {

// True when the module was built with MPI and mpi4py (zorozo.mpi_available).
bool mpiAvailable();

class Communicator {
 public:
  // A duplicate of the communicator `comm` (an mpi4py.MPI.Intracomm), for the module's and the
  // library's own messages. Collective over it. TypeError when comm is not an intracommunicator,
  // ValueError for MPI.COMM_NULL, RuntimeError when the module was built without MPI. With the
  // GIL.
  static std::unique_ptr<Communicator> fromPython(const py::handle& comm);
  ~Communicator();
  Communicator(const Communicator&) = delete;
  Communicator& operator=(const Communicator&) = delete;

  // Collective, with the GIL: every process gives "" when its own checks passed, else its error
  // message. When any process gives a message, every process raises ValueError with the message
  // of the lowest such rank, prefixed by that rank ("rank 1: x must have ..."); none is left
  // waiting.
  void agree(const std::string& error) const;

  // Collective, with the GIL: agree(error) on the slices, then the slices laid end to end in
  // rank order. Sets first (the global index of this process's first parameter) and globalN.
  void agreeOnSlice(long long localN,
                    const std::string& error,
                    long long& first,
                    long long& globalN) const;

  // Attaches the communicator to the library's object (which keeps a duplicate of its own until
  // it goes), with this process's slice starting at the global index first; returns the
  // library's code. Collective. Without the GIL, under the optimiser's lock.
  int attach(ZorOzoOptimize& optimize, long long first) const;

  // The mpi4py communicator the caller gave.
  const py::object& object() const { return object_; }
  int rank() const { return rank_; }
  int size() const { return size_; }

 private:
  struct Handle;
  Communicator(py::object object, std::unique_ptr<Handle> handle, int rank, int size);

  py::object object_;
  std::unique_ptr<Handle> handle_;
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace zorozo::python

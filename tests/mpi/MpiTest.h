// What the MPI test programs share: this process's rank and the process count of
// MPI_COMM_WORLD, and the run of every test on every process with one exit code for all.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

namespace mpi_test {

inline int rankOf() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

inline int sizeOf() {
  int s = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &s);
  return s;
}

// Runs the tests on this process (every process prints its report) and returns failure on every
// process when any process failed, so that mpirun's exit code tells.
inline int runOnEveryProcess() {
  const int failed = RUN_ALL_TESTS();
  int anyFailed = 0;
  MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return anyFailed;
}

}  // namespace mpi_test

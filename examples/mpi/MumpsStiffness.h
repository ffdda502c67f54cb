// A symmetric positive definite stiffness on MUMPS (Debian libmumps-dev, double precision)
// across the ranks of a communicator, in MUMPS's distributed assembled input: each rank gives the
// entries of its own elements as (row, column, value) triplets of one triangle, duplicates
// summed by MUMPS, so that no rank ever holds the whole matrix (ICNTL(18) = 3). The analysis
// (ordering and symbolic factorisation, sequential, PORD) is made once for the pattern; each
// factorisation takes new values at the same triplets. The right-hand side is given on rank 0
// (MUMPS's host) and the solution comes back distributed as MUMPS keeps it (ICNTL(21) = 1): the
// caller moves it to where it is needed.
//
// Every call is collective over the communicator and returns 0 or MUMPS's INFOG(1), the same on
// every rank.
#pragma once
#include <dmumps_c.h>
#include <mpi.h>

#include <vector>

namespace mpi_topology {

class MumpsStiffness {
 public:
  explicit MumpsStiffness(MPI_Comm comm);
  ~MumpsStiffness();
  MumpsStiffness(const MumpsStiffness&) = delete;
  MumpsStiffness& operator=(const MumpsStiffness&) = delete;

  // The order n and this rank's triplets (1-based, row <= column); the arrays are referenced
  // until the next analyse, and the values are read by factorize.
  int analyse(int n, std::vector<int>& rows, std::vector<int>& columns);
  int factorize(std::vector<double>& values);
  // rhs: n values on rank 0 (ignored elsewhere). On return, this rank's share of the solution:
  // solutionIndex() (1-based free numbers) and solution(), the same length.
  int solve(std::vector<double>& rhs);
  const std::vector<int>& solutionIndex() const { return solutionIndex_; }
  const std::vector<double>& solution() const { return solution_; }

 private:
  DMUMPS_STRUC_C id_{};
  bool initialised_ = false;
  int rank_ = 0;
  std::vector<int> solutionIndex_;
  std::vector<double> solution_;
};

}  // namespace mpi_topology

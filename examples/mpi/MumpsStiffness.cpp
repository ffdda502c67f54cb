// The stiffness of the slabs on MUMPS.
#include "mpi/MumpsStiffness.h"

namespace mpi_topology {

namespace {

// MUMPS's jobs and settings (its controls are numbered from 1, as in its manual).
constexpr int kJobInit = -1, kJobEnd = -2, kJobAnalyse = 1, kJobFactorize = 2, kJobSolve = 3;
constexpr int kSymmetricPositiveDefinite = 1;
constexpr int kHostWorks = 1;  // rank 0 takes a share of the factorisation too
constexpr int kDistributedAssembled = 3;
constexpr int kDistributedSolution = 1;
constexpr int kSequentialAnalysis = 1;
constexpr int kOrderingPord = 4;  // built into every MUMPS: the same ordering on any rank count
constexpr int kNoOutput = -1;

int& control(DMUMPS_STRUC_C& id, int i) {
  return id.icntl[i - 1];
}

}  // namespace

MumpsStiffness::MumpsStiffness(MPI_Comm comm) {
  MPI_Comm_rank(comm, &rank_);
  id_.comm_fortran = static_cast<MUMPS_INT>(MPI_Comm_c2f(comm));
  id_.sym = kSymmetricPositiveDefinite;
  id_.par = kHostWorks;
  id_.job = kJobInit;
  dmumps_c(&id_);
  initialised_ = id_.infog[0] >= 0;
  // Quiet: no messages, statistics or warnings on any stream.
  control(id_, 1) = kNoOutput;
  control(id_, 2) = kNoOutput;
  control(id_, 3) = kNoOutput;
  control(id_, 4) = 0;
  control(id_, 18) = kDistributedAssembled;
  control(id_, 21) = kDistributedSolution;
  control(id_, 28) = kSequentialAnalysis;
  control(id_, 7) = kOrderingPord;
}

MumpsStiffness::~MumpsStiffness() {
  if (!initialised_) return;
  id_.job = kJobEnd;
  dmumps_c(&id_);
}

int MumpsStiffness::analyse(int n, std::vector<int>& rows, std::vector<int>& columns) {
  if (!initialised_) return id_.infog[0];
  id_.n = n;
  id_.nnz_loc = static_cast<MUMPS_INT8>(rows.size());
  id_.irn_loc = rows.data();
  id_.jcn_loc = columns.data();
  id_.job = kJobAnalyse;
  dmumps_c(&id_);
  return id_.infog[0] < 0 ? id_.infog[0] : 0;
}

int MumpsStiffness::factorize(std::vector<double>& values) {
  if (!initialised_) return id_.infog[0];
  id_.a_loc = values.data();
  id_.job = kJobFactorize;
  dmumps_c(&id_);
  if (id_.infog[0] < 0) return id_.infog[0];
  // INFO(23): the solution entries this rank will hold.
  solution_.assign(static_cast<std::size_t>(id_.info[22]), 0.0);
  solutionIndex_.assign(solution_.size(), 0);
  return 0;
}

int MumpsStiffness::solve(std::vector<double>& rhs) {
  if (!initialised_) return id_.infog[0];
  if (rank_ == 0) {
    id_.rhs = rhs.data();
    id_.nrhs = 1;
    id_.lrhs = id_.n;
  }
  id_.sol_loc = solution_.data();
  id_.isol_loc = solutionIndex_.data();
  id_.lsol_loc = static_cast<MUMPS_INT>(solution_.size());
  id_.job = kJobSolve;
  dmumps_c(&id_);
  return id_.infog[0] < 0 ? id_.infog[0] : 0;
}

}  // namespace mpi_topology

// One line-search trial (primal point, dual value and slope in chunked mode) of a design split by
// variable over the MPI processes: the median over repetitions of the slowest process's time,
// and the doubles each process sends per trial. Run it under mpirun on 1, 2, 4 and 8 processes:
//   mpirun -np P bench/mpi/bench_distributed_trial N M [repetitions]
// Each process generates only its slice: the values of variable j come from j alone, so every
// process count times the same design.
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DistributedDesign.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "distributed/ZorOzoDistributed.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/ChunkSums.h"

using bench_mpi::uniform;

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const long long N = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int M = argc > 2 ? std::atoi(argv[2]) : 1;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 21;
  const bench_mpi::ChunkShare share = bench_mpi::chunkShare(N, rank, size);
  zorozo::distributed::Slice slice;
  slice.globalN = N;
  slice.first = share.first;
  slice.localN = share.count;

  int n = slice.localN, m = M, P = 0, nfree = M;
  std::vector<int> flags(2 * (n + 1), 1), reserved(n + 1, 0), T((n + 1) * m, 2), freeList(m);
  std::vector<double> bounds(2 * (n + 1)), coef(2 * (n + 1)), G((n + 1) * m), c(m), r(m, 0.1),
      lambda(m), u(m);
  for (int j = 0; j <= n; ++j) {
    const std::uint64_t g = static_cast<std::uint64_t>(slice.first + j) * 8;
    bounds[2 * j] = uniform(g, 0.01, 0.5);
    bounds[2 * j + 1] = uniform(g + 1, 2.0, 10.0);
    coef[2 * j] = uniform(g + 2, 0.1, 2.0);
    coef[2 * j + 1] = uniform(g + 3, 0.0, 0.5);
    for (int i = 0; i < m; ++i) {
      const std::uint64_t key = (static_cast<std::uint64_t>(slice.first + j) * 131 + i) * 4 + 1;
      G[j + i * (n + 1)] = uniform(key, -0.2, 1.0);
      T[j + i * (n + 1)] = uniform(key + 1, 0.0, 1.0) < 0.3 ? 1 : 2;
    }
  }
  for (int i = 0; i < m; ++i) {
    c[i] = uniform(1u << 30 | i, -2.0, 1.0);
    lambda[i] = uniform(1u << 31 | i, 0.0, 2.0);
    u[i] = uniform(3u << 30 | i, -1.0, 1.0);
    freeList[i] = i + 1;
  }
  std::vector<double> A(n + 1), B(n + 1), Y(2 * (n + 1));
  std::vector<int> interior(n + 1);
  const double f0 = 0.5;

  zorozo::core::chunkedSums = true;
  std::vector<double> times;
  long long sent = 0;
  {
    const zorozo::distributed::ChunkExchangeScope exchange(MPI_COMM_WORLD, slice,
                                                           zorozo::core::eaopchx);
    for (int rep = 0; rep < reps; ++rep) {
      double f = 0.0, s = 0.0;
      int error = 0;
      MPI_Barrier(MPI_COMM_WORLD);
      const double t0 = MPI_Wtime();
      eaopl1s(&n, &m, &P, flags.data(), bounds.data(), coef.data(), &f0, reserved.data(), G.data(),
              c.data(), T.data(), r.data(), lambda.data(), &nfree, freeList.data(), A.data(),
              B.data(), interior.data(), u.data(), Y.data(), &f, &s, &error);
      double t = MPI_Wtime() - t0, slowest = 0.0;
      MPI_Allreduce(&t, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
      times.push_back(slowest);
    }
    sent = exchange.sentDoubles();
  }
  std::sort(times.begin(), times.end());
  if (rank == 0) {
    std::printf(
        "processes %d  N %lld  M %d  trial %.1f us (median of %d)  sent %.1f doubles "
        "per trial by rank 0\n",
        size, N, M, times[times.size() / 2] * 1e6, reps, static_cast<double>(sent) / reps);
  }
  MPI_Finalize();
  return 0;
}

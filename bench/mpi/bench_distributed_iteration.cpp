// One whole global iteration (ComputeOptimization) of a design split by parameter over the MPI
// processes, against one process in chunked mode on the whole design in the same run:
//   mpirun -np P bench/mpi/bench_distributed_iteration N M [repetitions [--listing-off]]
// The problem is the family of bench_global_iteration (minimise sum c_i x_i subject to
// sum_i a_ji / x_i <= b_j, 0.01 <= x <= 10, x0 = 1, c_i in [0.5, 2], a_ji in [0.1, 1],
// b_j = (sum_i a_ji)·U(0.8, 1.2), kinds 2, the damping on, precision 1e-8, the listing to a file
// or, with --listing-off, discarded),
// its values drawn from each parameter's global index alone, so that every process count designs
// the same problem. Each repetition times, in alternating order: the distributed call on every
// process (fresh objects, after a barrier; the slowest process's time), and the single-process
// chunked call on rank 0 alone while the other processes sleep. Medians of each, the speed-up,
// whether the designs are the same bits, and the load average before and after.
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DistributedDesign.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "distributed/ZorOzoDistributed.h"
#include "optcore/dual/ChunkSums.h"

namespace {

constexpr double kPrecision = 1e-8;

using bench_mpi::uniform;

double coefficient(long long i, int j) {  // a_ji
  return uniform((static_cast<std::uint64_t>(i) * 131 + static_cast<std::uint64_t>(j)) * 4 + 1, 0.1,
                 1.0);
}
double cost(long long i) {  // c_i
  return uniform(static_cast<std::uint64_t>(i) * 4 + 2, 0.5, 2.0);
}

// The parameters [first, first + n) of the problem at x = 1, and its replicated rows.
struct Slice {
  int n = 0, m = 0;
  long long first = 0;
  std::vector<double> x, lower, upper, df, g, dg, gLower, gUpper, next;
  std::vector<int> kinds;
  double f = 0.0;

  Slice(long long globalN, int rows, long long from, int count)
      : n(count),
        m(rows),
        first(from),
        x(count, 1.0),
        lower(count, 0.01),
        upper(count, 10.0),
        df(count),
        g(rows, 0.0),
        dg(static_cast<std::size_t>(count) * rows),
        gLower(rows, 0.0),
        gUpper(rows),
        next(count),
        kinds(rows, 2) {
    for (int i = 0; i < n; ++i) df[i] = cost(first + i);
    for (int j = 0; j < m; ++j) {
      for (int i = 0; i < n; ++i)
        dg[static_cast<std::size_t>(j) * n + i] = -coefficient(first + i, j);
    }
    // The replicated values from the whole design, in the same order on every process.
    for (long long i = 0; i < globalN; ++i) {
      f += cost(i);
      for (int j = 0; j < m; ++j) g[j] += coefficient(i, j);
    }
    for (int j = 0; j < m; ++j) gUpper[j] = g[j] * uniform(1ULL << 40 | j, 0.8, 1.2);
  }

  // One global iteration on a fresh object; the seconds of ComputeOptimization, negative on a
  // refusal. comm: attach the communicator (the slice is then this process's part).
  double solve(MPI_Comm comm, bool attach) {
    ZorOzoOptimize optimizer;
    optimizer.OptimizationSmooth();
    optimizer.SetChunkedSums(true);
    if (attach && zorozo::distributed::AttachCommunicator(optimizer, comm, first) != 0) return -1;
    optimizer.SetParameters(n, x.data(), lower.data(), upper.data());
    optimizer.SetObjectiveFunction(f, df.data());
    optimizer.SetConstraints(m, g.data(), dg.data(), gLower.data(), gUpper.data(), kinds.data());
    if (attach) MPI_Barrier(comm);
    const auto t0 = std::chrono::steady_clock::now();
    const int code = optimizer.ComputeOptimization(kPrecision);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double objective = 0.0;
    double* into = next.data();
    if (code == 0) optimizer.GetResults(objective, into);
    if (attach) zorozo::distributed::DetachCommunicator(optimizer);
    return code == 0 ? seconds : -1.0;
  }
};

// A barrier that sleeps instead of polling, so that waiting processes leave their cores to the
// one that works.
void sleepingBarrier(MPI_Comm comm) {
  MPI_Request request;
  MPI_Ibarrier(comm, &request);
  int done = 0;
  while (MPI_Test(&request, &done, MPI_STATUS_IGNORE), !done) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::string loadAverage() {
  char text[64] = "?";
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(text, sizeof text, file) == nullptr) std::strcpy(text, "?");
    std::fclose(file);
  }
  std::string line(text);
  return line.substr(0, line.find(' ', line.find(' ', line.find(' ') + 1) + 1));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const long long N = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int M = argc > 2 ? std::atoi(argv[2]) : 1;
  const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string loadBefore = loadAverage();

  const bench_mpi::ChunkShare share = bench_mpi::chunkShare(N, rank, size);
  Slice mine(N, M, share.first, share.count);
  std::vector<Slice> whole;  // rank 0: the whole design, for the single-process call
  if (rank == 0) whole.emplace_back(N, M, 0, static_cast<int>(N));

  char listing[] = "/tmp/bench_distributed_iteration_XXXXXX";
  const int fd = mkstemp(listing);
  if (fd >= 0) close(fd);
  const bool listingOff = argc > 4 && std::strcmp(argv[4], "--listing-off") == 0;
  if (listingOff) {
    ZorOzoListingServices::Discard();
  } else {
    ZorOzoListingServices::OpenListing(listing);
  }

  std::vector<double> distributed, single;
  bool failed = false;
  for (int rep = 0; rep < reps; ++rep) {
    for (int part = 0; part < 2; ++part) {
      if ((part == 0) == (rep % 2 == 0)) {
        double t = mine.solve(MPI_COMM_WORLD, true), slowest = 0.0;
        if (t < 0.0) t = 1e300;
        MPI_Allreduce(&t, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        failed = failed || slowest >= 1e300;
        distributed.push_back(slowest);
      } else {
        if (rank == 0) {
          const double t = whole[0].solve(MPI_COMM_SELF, false);
          failed = failed || t < 0.0;
          single.push_back(t);
        }
        sleepingBarrier(MPI_COMM_WORLD);
      }
    }
  }
  if (!listingOff) ZorOzoListingServices::CloseListing();
  ZorOzoListingServices::SetStandardOutput();
  std::remove(listing);

  // The distributed design gathered on rank 0 against the single process's.
  std::vector<int> counts(size), offsets(size);
  MPI_Gather(&share.count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  for (int r = 1; r < size; ++r) offsets[r] = offsets[r - 1] + counts[r - 1];
  std::vector<double> gathered(rank == 0 ? N : 0);
  MPI_Gatherv(mine.next.data(), share.count, MPI_DOUBLE, gathered.data(), counts.data(),
              offsets.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
  if (rank == 0) {
    const bool same = std::memcmp(gathered.data(), whole[0].next.data(), N * sizeof(double)) == 0;
    const char* blas = std::getenv("OPENBLAS_NUM_THREADS");
    const double d = median(distributed), s = median(single);
    std::printf(
        "processes %d  N %lld  M %d  one global iteration: distributed %.1f ms, one process "
        "chunked %.1f ms, speed-up %.2f (medians of %d)  same bits: %s%s  load %s -> %s  "
        "OPENBLAS_NUM_THREADS=%s, one library thread per process\n",
        size, N, M, d * 1e3, s * 1e3, s / d, reps, same ? "yes" : "NO",
        failed ? "  (a call was refused)" : "", loadBefore.c_str(), loadAverage().c_str(),
        blas != nullptr ? blas : "unset");
  }
  MPI_Finalize();
  return failed ? 1 : 0;
}

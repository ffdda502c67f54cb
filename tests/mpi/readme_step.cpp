// Minimise sum x_i subject to sum 1/x_i <= n/2, 0.1 <= x_i <= 10, with the variables split over
// the processes of MPI_COMM_WORLD in whole chunks of 4096.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "distributed/ZorOzoDistributed.h"

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const long long n = 20000, chunks = (n + 4095) / 4096;
  const long long first = chunks * rank / size * 4096;
  const int local = static_cast<int>(std::min(chunks * (rank + 1) / size * 4096, n) - first);

  std::vector<double> x(local, 1.0), lower(local, 0.1), upper(local, 10.0);
  std::vector<double> df(local, 1.0), dg(local);
  double g = 0.0, limitLow = 0.0, limitUp = n / 2.0;
  int kind = 2;  // g <= upper limit
  // The first process writes the listing of the whole design; the others write none.
  if (rank == 0) ZorOzoListingServices::OpenListing("step.lst");
  ZorOzoOptimize optimizer;
  zorozo::distributed::AttachCommunicator(optimizer, MPI_COMM_WORLD, first);
  for (int iteration = 0; iteration < 5; ++iteration) {
    // The analysis: each process its own terms, the sums over every process.
    double sums[2] = {0.0, 0.0};
    for (int i = 0; i < local; ++i) {
      sums[0] += x[i];
      sums[1] += 1.0 / x[i];
      dg[i] = -1.0 / (x[i] * x[i]);
    }
    MPI_Allreduce(MPI_IN_PLACE, sums, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    g = sums[1];
    optimizer.SetParameters(local, x.data(), lower.data(), upper.data());
    optimizer.SetObjectiveFunction(sums[0], df.data());
    optimizer.SetConstraints(1, &g, dg.data(), &limitLow, &limitUp, &kind);
    if (optimizer.ComputeOptimization(1e-8) != 0) {  // collective; refused alike everywhere
      if (rank == 0) std::printf("refused: %s\n", optimizer.GetLastMessage());
      break;
    }
    double objective = 0.0;
    optimizer.GetResults(objective, x.data(), local);  // this process's slice
    if (rank == 0) std::printf("iteration %d: objective %.6e\n", iteration + 1, objective);
  }
  zorozo::distributed::DetachCommunicator(optimizer);
  MPI_Finalize();
  return 0;
}

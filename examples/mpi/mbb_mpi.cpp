// Minimum-compliance topology optimisation of the MBB half-beam across MPI ranks, the way a
// distributed analysis calls ZorOzoOptimize: the elements are split into slabs of whole element
// columns, one per rank; each rank filters its densities (with a halo exchange of the border
// columns), assembles its own elements' stiffness into MUMPS's distributed input, and computes
// the compliance sensitivities of its slab; the design step runs on every rank, each holding its
// slice of the design variables.
//
//   mpirun -np 4 example_mbb_mpi [--nelx N] [--nely N] [--iterations K]
//
// Rank 0 prints one line per global iteration and the final design as characters (the one
// place where the whole design meets on one rank). The program stops when no density moves by more
// than 0.01 or after K global iterations (30 by default), and exits 0 on every rank when the
// volume is within its limit and the compliance well below that of the uniform start.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "mpi/SlabDesign.h"

namespace {

constexpr double kDesignChange = 0.01;  // settled: no density moves by more than this
constexpr double kFeasible = 1e-6;      // the volume ratio at most 1 + this
constexpr double kGain = 0.6;           // compliance below this share of the uniform start's

bool readCount(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 100000) return false;
  value = static_cast<int>(v);
  return true;
}

// The densities as characters, one per block of kBlock x kBlock elements (their mean), row by
// row from the top: '#' solid, '+' and '.' between, ' ' void.
void printPicture(const std::vector<double>& xPhys, int nelx, int nely) {
  constexpr int kBlock = 4;
  for (int by = 0; by < nely; by += kBlock) {
    std::printf("  |");
    for (int bx = 0; bx < nelx; bx += kBlock) {
      double sum = 0.0;
      int count = 0;
      for (int ex = bx; ex < std::min(bx + kBlock, nelx); ++ex) {
        for (int ey = by; ey < std::min(by + kBlock, nely); ++ey, ++count) {
          sum += xPhys[static_cast<std::size_t>(ex) * nely + ey];
        }
      }
      const double d = sum / count;
      std::putchar(d > 0.75 ? '#' : d > 0.5 ? '+' : d > 0.25 ? '.' : ' ');
    }
    std::printf("|\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  mpi_topology::DesignOptions options;  // 240 x 60, volume fraction 0.5, penalty 3, radius 1.5
  options.maxIterations = 30;
  options.designChange = kDesignChange;
  for (int k = 1; k < argc; ++k) {
    int* target = std::strcmp(argv[k], "--nelx") == 0         ? &options.beam.nelx
                  : std::strcmp(argv[k], "--nely") == 0       ? &options.beam.nely
                  : std::strcmp(argv[k], "--iterations") == 0 ? &options.maxIterations
                                                              : nullptr;
    if (target == nullptr || k + 1 == argc || !readCount(argv[k + 1], *target)) {
      if (rank == 0) {
        std::fprintf(stderr, "usage: mpirun -np R %s [--nelx N] [--nely N] [--iterations K]\n",
                     argv[0]);
      }
      MPI_Finalize();
      return 2;
    }
    ++k;
  }

  // The report of every global iteration lists all densities: no listing here.
  ZorOzoListingServices::Discard();
  const mpi_topology::DesignRun run = mpi_topology::designBeam(MPI_COMM_WORLD, options);
  if (run.code != 0) {
    if (rank == 0) std::printf("mbb_mpi: %s (code %d)\n", run.message.c_str(), run.code);
    MPI_Finalize();
    return 1;
  }
  if (rank == 0) {
    std::printf("mbb_mpi: MBB half-beam of %d x %d elements on %d rank%s\n", options.beam.nelx,
                options.beam.nely, size, size == 1 ? "" : "s");
    for (std::size_t k = 0; k < run.history.size(); ++k) {
      const mpi_topology::DesignRecord& r = run.history[k];
      std::printf("mbb_mpi: iteration %3zu  compliance %12.6f  volume ratio %.6f  change %.4f\n", k,
                  r.compliance, r.volumeRatio, r.change);
    }
  }
  // The picture of the physical densities, for which rank 0 alone gathers the slabs (slabs of
  // whole columns: in the order of the ranks they are the beam's elements in order).
  const int mine = static_cast<int>(run.physical.size());
  std::vector<int> counts(static_cast<std::size_t>(size)), offsets(counts.size(), 0);
  MPI_Gather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  for (int r = 1; r < size; ++r) offsets[r] = offsets[r - 1] + counts[r - 1];
  const int nelx = options.beam.nelx, nely = options.beam.nely;
  std::vector<double> xPhys(rank == 0 ? static_cast<std::size_t>(nelx) * nely : 0);
  MPI_Gatherv(run.physical.data(), mine, MPI_DOUBLE, xPhys.data(), counts.data(), offsets.data(),
              MPI_DOUBLE, 0, MPI_COMM_WORLD);
  if (rank == 0) printPicture(xPhys, nelx, nely);

  const double start = run.history.front().compliance;
  const mpi_topology::DesignRecord& last = run.history.back();
  const bool good = last.compliance < kGain * start && last.volumeRatio <= 1.0 + kFeasible;
  if (rank == 0) {
    std::printf("mbb_mpi: %s after %zu global iterations: compliance %.6f (uniform start %.6f)\n",
                run.settled ? "settled" : "not settled", run.history.size() - 1, last.compliance,
                start);
  }
  MPI_Finalize();
  return good ? 0 : 1;
}

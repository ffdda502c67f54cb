// The MBB beam of examples/mpi on element slabs against the single-process topology model: the
// partition's layouts, numbering and halo; the analysis at a seeded design (filter and volume
// to the bit, compliance and sensitivities to the solvers' rounding); and the design loop's
// compliance history, which agrees across rank counts and with the single-process run to the
// solvers' rounding. Run by CTest under mpirun on 1, 2 and 4 processes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MpiTest.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "mpi/SlabDesign.h"
#include "topology/TopologyModel.h"

namespace {

using mpi_topology::SlabPartition;

using mpi_test::rankOf;
using mpi_test::sizeOf;

// The tolerance of what goes through the linear solver. MUMPS factorises in another order on
// every rank count (the mapping of its elimination tree onto the ranks, the splitting of its
// large fronts), on several ranks even from run to run (its contributions are summed in the
// order the messages arrive), and the single-process model uses another solver: the
// displacements agree to about eps times the condition number of the stiffness, which the SIMP
// contrast of 1e9 between solid and void makes large. Measured on these meshes on 1 to 4
// ranks: differences of the displacements, sensitivities (relative to the beam's largest) and
// compliance of up to 1.2e-11 at the seeded design, of the compliance up to 1.6e-10 over the
// loop's global iterations, where each design inherits the rounding of the last. The
// tolerances leave a factor of 60 or more; a fault of the halo, the numbering or the routing
// of the solution moves them by far more.
constexpr double kAnalysisTolerance = 1e-9;
constexpr double kHistoryTolerance = 1e-8;

// A seeded density in [0.001, 1] of global element e.
double seededDensity(long long e) {
  std::uint64_t h = static_cast<std::uint64_t>(e) * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return 0.001 + 0.999 * static_cast<double>(h >> 11) / 9007199254740992.0;
}

// The largest difference between a slab's values and the reference's, relative to the largest
// reference value of the whole beam.
double maxRelative(const std::vector<double>& a,
                   const std::vector<double>& b,
                   const double* whole,
                   std::size_t count) {
  double scale = 0.0, diff = 0.0;
  for (std::size_t i = 0; i < count; ++i) scale = std::max(scale, std::fabs(whole[i]));
  for (std::size_t i = 0; i < a.size(); ++i) diff = std::max(diff, std::fabs(a[i] - b[i]));
  return scale > 0.0 ? diff / scale : diff;
}

// Layouts and numbering on meshes whose slabs end on chunk boundaries (512 x 32) or not (240 x
// 60, 130 x 101), with a filter reach of 1 and 3.
TEST(SlabPartition, LayoutsHaloAndNumberingFollowTheGlobalElementOrder) {
  struct Case {
    int nelx, nely, reach;
  };
  for (const Case c : {Case{512, 32, 1}, Case{240, 60, 1}, Case{130, 101, 3}}) {
    SCOPED_TRACE(std::to_string(c.nelx) + " x " + std::to_string(c.nely));
    const SlabPartition p(MPI_COMM_WORLD, c.nelx, c.nely, c.reach);
    ASSERT_EQ(p.refusal(), "");
    const int size = p.size();
    EXPECT_EQ(p.sliceBegin(0), 0);
    EXPECT_EQ(p.sliceBegin(size), p.nbElements());
    EXPECT_EQ(p.columnBegin(0), 0);
    EXPECT_EQ(p.columnBegin(size), c.nelx);
    for (int r = 0; r < size; ++r) {
      EXPECT_LT(p.sliceBegin(r), p.sliceBegin(r + 1));
      EXPECT_EQ(p.sliceBegin(r) % SlabPartition::kChunk, 0);
      EXPECT_GE(p.columnBegin(r + 1) - p.columnBegin(r), std::max(c.reach, 1));
    }
    // Each element's global index, moved between the layouts and over the halo.
    std::vector<double> slice(static_cast<std::size_t>(p.sliceVariables()));
    for (int k = 0; k < p.sliceVariables(); ++k) slice[k] = double(p.firstVariable() + k);
    std::vector<double> slab(static_cast<std::size_t>(p.slabElements()));
    p.toSlab(slice.data(), slab.data());
    for (int k = 0; k < p.slabElements(); ++k) {
      ASSERT_EQ(slab[k], double(p.slabBegin(p.rank()) + k)) << k;
    }
    std::vector<double> back(slice.size(), -1.0);
    p.toSlice(slab.data(), back.data());
    EXPECT_EQ(back, slice);
    const int columns = p.haloLeft() + p.slabColumns() + p.haloRight();
    EXPECT_EQ(p.haloLeft(), p.firstColumn() > 0 ? c.reach : 0);
    EXPECT_EQ(p.haloRight(), p.endColumn() < c.nelx ? c.reach : 0);
    std::vector<double> extended(static_cast<std::size_t>(columns) * c.nely);
    p.withHalo(slab.data(), extended.data());
    const long long firstHalo = static_cast<long long>(p.firstColumn() - p.haloLeft()) * c.nely;
    for (std::size_t k = 0; k < extended.size(); ++k) {
      ASSERT_EQ(extended[k], double(firstHalo + static_cast<long long>(k))) << k;
    }
    // The free numbers run through the node columns without a gap, the fixed freedoms skipped,
    // and every free freedom reaches the ranks that touch it.
    const int nbDofs = 2 * (c.nelx + 1) * (c.nely + 1);
    EXPECT_EQ(p.nbFreeDofs(), nbDofs - (c.nely + 1) - 1);
    int expected = 0;
    for (int ix = 0; ix <= c.nelx; ++ix) {
      for (int iy = 0; iy <= c.nely; ++iy) {
        for (int comp = 0; comp < 2; ++comp) {
          const bool fixed = (ix == 0 && comp == 0) || (ix == c.nelx && iy == c.nely && comp == 1);
          const int f = p.freeNumber(ix, iy, comp);
          ASSERT_EQ(f, fixed ? 0 : ++expected) << ix << " " << iy << " " << comp;
          if (fixed) continue;
          int owner = -1, left = -1;
          p.ranksNeeding(f, owner, left);
          const bool mine = ix >= p.firstColumn() && ix <= p.endColumn();
          EXPECT_EQ(mine, owner == p.rank() || left == p.rank()) << ix;
          const bool inLocalRange =
              f > p.firstLocalFree() && f <= p.firstLocalFree() + p.localFreeDofs();
          EXPECT_EQ(mine, inLocalRange) << ix;
        }
      }
    }
  }
}

// A design of fewer chunks than ranks, or slabs narrower than the filter's reach, is refused on
// every rank with the same reason.
TEST(SlabPartition, RefusesALayoutItCannotMakeOnEveryRank) {
  const int size = sizeOf();
  struct Case {
    int nelx, nely, reach;
    bool refused;
    const char* text;
  };
  const Case cases[] = {
      {64, 32, 1, size > 1, "fewer than the"},             // one chunk in all
      {8, 4096, 3, size >= 3, "cannot give each of the"},  // 2 columns a slab on 3 ranks
      {1, 16384, 0, size > 1, "cannot give each of the"},  // one column for every rank
      {96, 128, 1, size > 3, "chunks of 4096 variables"},  // three chunks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nelx) + " x " + std::to_string(c.nely));
    const SlabPartition p(MPI_COMM_WORLD, c.nelx, c.nely, c.reach);
    EXPECT_EQ(!p.refusal().empty(), c.refused) << p.refusal();
    if (c.refused) {
      EXPECT_NE(p.refusal().find(c.text), std::string::npos) << p.refusal();
    }
    // The same text everywhere.
    const int length = static_cast<int>(p.refusal().size());
    int shortest = 0, longest = 0;
    MPI_Allreduce(&length, &shortest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&length, &longest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(shortest, longest);
  }
}

// One analysis of a seeded design on the slabs against topology::MinimumCompliance: the filtered
// densities, the volume and its gradient are formed in the same order from the same values
// (bit for bit, the volume up to the rank order of its partial sums); the displacements,
// compliance and its sensitivities pass through the solvers.
TEST(SlabAnalysis, MatchesTheSingleProcessModelAtASeededDesign) {
  for (const mpi_topology::BeamSettings beam :
       {mpi_topology::BeamSettings{240, 60, 0.5, 3.0, 1.5},
        mpi_topology::BeamSettings{256, 64, 0.4, 3.0, 2.5}}) {
    SCOPED_TRACE(std::to_string(beam.nelx) + " x " + std::to_string(beam.nely));
    const SlabPartition p(MPI_COMM_WORLD, beam.nelx, beam.nely,
                          mpi_topology::filterReach(beam.rmin));
    ASSERT_EQ(p.refusal(), "");
    mpi_topology::SlabCompliance slabs(p, beam);
    std::vector<double> xSlab(static_cast<std::size_t>(p.slabElements()));
    const long long first = p.slabBegin(p.rank());
    for (int k = 0; k < p.slabElements(); ++k) xSlab[k] = seededDensity(first + k);
    ASSERT_EQ(slabs.analyse(xSlab.data()), 0);

    topology::Settings settings;
    settings.nelx = beam.nelx;
    settings.nely = beam.nely;
    settings.volfrac = beam.volfrac;
    settings.penal = beam.penal;
    settings.rmin = beam.rmin;
    topology::MinimumCompliance model(settings);
    std::vector<double> x(static_cast<std::size_t>(model.nbElements()));
    for (std::size_t e = 0; e < x.size(); ++e) x[e] = seededDensity(static_cast<long long>(e));
    ASSERT_EQ(model.analyse(x.data()), 0);

    auto part = [&](const double* whole, long long at, int count) {
      return std::vector<double>(whole + at, whole + at + count);
    };
    const int nel = p.slabElements();
    EXPECT_EQ(slabs.physicalDensities(), part(model.physicalDensities().data(), first, nel));
    EXPECT_EQ(slabs.volumeGradient(), part(model.volumeGradient(), first, nel));
    if (p.size() == 1) {
      EXPECT_EQ(slabs.volumeRatio(), model.volumeRatio());
    } else {
      EXPECT_NEAR(slabs.volumeRatio(), model.volumeRatio(), 1e-14);
    }
    const std::vector<double> u =
        part(model.displacements().data(), p.firstLocalFree(), p.localFreeDofs());
    const std::vector<double> dc = part(model.complianceGradient(), first, nel);
    const double uError = maxRelative(slabs.displacements(), u, model.displacements().data(),
                                      model.displacements().size());
    const double dcError =
        maxRelative(slabs.complianceGradient(), dc, model.complianceGradient(), x.size());
    const double cError = std::fabs(slabs.compliance() / model.compliance() - 1.0);
    EXPECT_LE(uError, kAnalysisTolerance);
    EXPECT_LE(dcError, kAnalysisTolerance);
    EXPECT_LE(cError, kAnalysisTolerance);
    if (p.rank() == 0) {
      std::printf(
          "rank count %d: relative differences to the single-process model: "
          "displacements %.2e, sensitivities %.2e, compliance %.2e\n",
          p.size(), uError, dcError, cError);
    }
    // A design the analysis cannot take is refused on every rank, whichever holds it.
    if (p.rank() == p.size() - 1) xSlab[nel / 2] = -0.5;
    EXPECT_EQ(slabs.analyse(xSlab.data()), 3);
  }
}

// The single-process run of the same loop: topology::MinimumCompliance and one ZorOzoOptimize in
// chunked mode with oscillation damping, `iterations` global iterations.
std::vector<double> singleProcessHistory(const mpi_topology::BeamSettings& beam, int iterations) {
  using topology::MinimumCompliance;
  topology::Settings settings;
  settings.nelx = beam.nelx;
  settings.nely = beam.nely;
  settings.volfrac = beam.volfrac;
  settings.penal = beam.penal;
  settings.rmin = beam.rmin;
  MinimumCompliance model(settings);
  const int n = model.nbElements();
  std::vector<double> x(n, beam.volfrac), next(n);
  std::vector<double> lower(n, MinimumCompliance::kMinDensity);
  std::vector<double> upper(n, MinimumCompliance::kMaxDensity);
  double volumeRatio = 0.0, noLimit = 0.0, volumeLimit = 1.0;
  int upperOnly = 2;
  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();
  optimizer.SetChunkedSums(true);
  optimizer.SetParameters(n, x.data(), lower.data(), upper.data());
  optimizer.SetConstraints(1, &volumeRatio, model.volumeGradient(), &noLimit, &volumeLimit,
                           &upperOnly);
  std::vector<double> history;
  for (int k = 0;; ++k) {
    if (model.analyse(x.data()) != 0) return {};
    history.push_back(model.compliance());
    if (k == iterations) return history;
    volumeRatio = model.volumeRatio();
    optimizer.SetObjectiveFunction(model.compliance(), model.complianceGradient());
    if (optimizer.ComputeOptimization(1e-8) != 0) return {};
    double approximate = 0.0;
    double* into = next.data();
    optimizer.GetResults(approximate, into);
    x = next;
  }
}

// The step on the example's design slices, given the analyses of the single-process model (the
// same inputs on every rank count), gives the designs of one process in chunked mode bit for
// bit, global iteration after global iteration (the damping's previous point included).
TEST(SliceStep, GivesTheBitsOfOneProcessInChunkedModeFromTheSameAnalyses) {
  using topology::MinimumCompliance;
  const mpi_topology::BeamSettings beam{240, 60, 0.5, 3.0, 1.5};
  const SlabPartition p(MPI_COMM_WORLD, beam.nelx, beam.nely, mpi_topology::filterReach(beam.rmin));
  ASSERT_EQ(p.refusal(), "");
  topology::Settings settings;
  settings.nelx = beam.nelx;
  settings.nely = beam.nely;
  MinimumCompliance model(settings);
  const int n = model.nbElements();
  std::vector<double> x(n, beam.volfrac), next(n);
  std::vector<double> lower(n, MinimumCompliance::kMinDensity);
  std::vector<double> upper(n, MinimumCompliance::kMaxDensity);
  double volumeRatio = 0.0, noLimit = 0.0, volumeLimit = 1.0;
  int upperOnly = 2;
  ZorOzoOptimize one;
  one.OptimizationSmooth();
  one.SetChunkedSums(true);
  one.SetParameters(n, x.data(), lower.data(), upper.data());
  one.SetConstraints(1, &volumeRatio, model.volumeGradient(), &noLimit, &volumeLimit, &upperOnly);

  const long long first = p.firstVariable();
  const int local = p.sliceVariables();
  auto slice = [&](const double* whole) {
    return std::vector<double>(whole + first, whole + first + local);
  };
  std::vector<double> xSlice = slice(x.data()), dcSlice(local), dvSlice(local);
  double sliceVolumeRatio = 0.0;
  mpi_topology::SliceStep step(p, xSlice.data(), &sliceVolumeRatio, dvSlice.data());
  constexpr int kIterations = 3;
  for (int k = 1; k <= kIterations; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(model.analyse(x.data()), 0);
    volumeRatio = sliceVolumeRatio = model.volumeRatio();
    // Copied into the step's own arrays: it references dvSlice.
    std::copy_n(model.complianceGradient() + first, local, dcSlice.data());
    std::copy_n(model.volumeGradient() + first, local, dvSlice.data());
    ASSERT_EQ(step.compute(model.compliance(), dcSlice.data(), 1e-8), 0);
    one.SetObjectiveFunction(model.compliance(), model.complianceGradient());
    ASSERT_EQ(one.ComputeOptimization(1e-8), 0);
    double approximate = 0.0;
    double* into = next.data();
    one.GetResults(approximate, into);
    EXPECT_EQ(xSlice, slice(next.data()));
    x = next;
  }
}

std::vector<double> compliances(const mpi_topology::DesignRun& run) {
  std::vector<double> c;
  for (const mpi_topology::DesignRecord& r : run.history) c.push_back(r.compliance);
  return c;
}

double maxRelativeChange(const std::vector<double>& a, const std::vector<double>& b) {
  double change = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k)
    change = std::max(change, std::fabs(a[k] / b[k] - 1.0));
  return change;
}

// The loop on every rank of the run: the same compliance history on every rank to the bit; on
// several ranks, the history of rank 0 alone (one MUMPS process) to the solvers' rounding; on
// one, that of the single-process run (topology::MinimumCompliance on ZorOzoSkyLine) to the
// solvers' rounding. Together: every rank count agrees with the single-process run.
TEST(SlabDesign, ComplianceHistoryAgreesAcrossRankCounts) {
  mpi_topology::DesignOptions options;
  options.beam = {240, 60, 0.5, 3.0, 1.5};
  options.maxIterations = 8;
  const mpi_topology::DesignRun run = mpi_topology::designBeam(MPI_COMM_WORLD, options);
  ASSERT_EQ(run.code, 0) << run.message;
  ASSERT_EQ(run.history.size(), 9u);
  const std::vector<double> mine = compliances(run);
  std::vector<double> root = mine;
  MPI_Bcast(root.data(), static_cast<int>(root.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
  EXPECT_EQ(mine, root);
  EXPECT_LT(mine.back(), 0.5 * mine.front());
  EXPECT_LE(run.history.back().volumeRatio, 1.0 + 1e-6);
  if (rankOf() != 0) return;
  std::vector<double> other;
  const char* against = nullptr;
  if (sizeOf() > 1) {
    const mpi_topology::DesignRun alone = mpi_topology::designBeam(MPI_COMM_SELF, options);
    ASSERT_EQ(alone.code, 0) << alone.message;
    other = compliances(alone);
    against = "one rank";
  } else {
    other = singleProcessHistory(options.beam, options.maxIterations);
    against = "the single-process run";
  }
  ASSERT_EQ(other.size(), mine.size());
  const double change = maxRelativeChange(mine, other);
  std::printf("compliance history on %d rank(s) against %s: %.2e (relative)\n", sizeOf(), against,
              change);
  EXPECT_LE(change, kHistoryTolerance);
}

// A global iteration the step refuses ends the loop on every rank alike, with the optimiser's
// reason, after the one analysis; none hangs.
TEST(SlabDesign, ARefusedStepEndsTheLoopOnEveryRankWithItsReason) {
  mpi_topology::DesignOptions options;
  options.beam = {240, 60, 0.5, 3.0, 1.5};
  options.precision = -1.0;
  const mpi_topology::DesignRun run = mpi_topology::designBeam(MPI_COMM_WORLD, options);
  EXPECT_NE(run.code, 0);
  EXPECT_EQ(run.history.size(), 1u);
  EXPECT_NE(run.message.find("global iteration 1 failed: Invalid requested precision"),
            std::string::npos)
      << run.message;
  int code = run.code, lowest = 0, highest = 0;
  MPI_Allreduce(&code, &lowest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&code, &highest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lowest, highest);
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  ZorOzoListingServices::Discard();
  const int failed = mpi_test::runOnEveryProcess();
  MPI_Finalize();
  return failed;
}

// The design step of a ZorOzoOptimize with a communicator attached: whole runs of several global
// iterations on the seeded families give, on every process count, the designs, counts,
// multipliers and diagnostics of one process in chunked mode, bit for bit; the first process
// writes the listing of the whole design, byte for byte; a disagreement between processes and
// an input refused on one process are refused on every process alike. Run by CTest under mpirun
// on 1 to 4 processes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "MpiTest.h"
#include "ReciprocalFamily.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "distributed/ZorOzoDistributed.h"
#include "optcore/dual/ChunkSums.h"

namespace {

using zorozo::core::dual::kChunk;
namespace zd = zorozo::distributed;

using mpi_test::rankOf;
using mpi_test::sizeOf;

std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}
std::vector<std::uint64_t> bitsOf(const double* v, std::size_t count) {
  std::vector<std::uint64_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = bits(v[i]);
  return out;
}

// Whole chunks per process, the remainder on the last.
struct Part {
  long long first = 0;
  int n = 0;
};
Part partOf(long long n, int rank, int size) {
  const long long chunks = (n + kChunk - 1) / kChunk;
  const long long c0 = chunks * rank / size, c1 = chunks * (rank + 1) / size;
  return {c0 * kChunk, static_cast<int>(std::min(c1 * kChunk, n) - c0 * kChunk)};
}

// One global iteration's outcome as every process must see it (scalars and m-sized values)
// and the design (the whole design for the reference, the slice for a process).
struct Step {
  int answer = 0;
  int iteration = 0;
  std::uint64_t ratio = 0, objective = 0, stationarity = 0, feasibility = 0, complementarity = 0;
  int outcome = 0;
  std::vector<std::uint64_t> lower, upper;  // the constraints' multipliers
  std::vector<double> design, boundLower, boundUpper;

  std::vector<std::uint64_t> scalars() const {
    std::vector<std::uint64_t> s = {static_cast<std::uint64_t>(answer),
                                    static_cast<std::uint64_t>(iteration),
                                    ratio,
                                    objective,
                                    stationarity,
                                    feasibility,
                                    complementarity,
                                    static_cast<std::uint64_t>(outcome)};
    s.insert(s.end(), lower.begin(), lower.end());
    s.insert(s.end(), upper.begin(), upper.end());
    return s;
  }
};

Step readStep(ZorOzoOptimize& o, int answer, int n, int m) {
  Step s;
  s.answer = answer;
  double ratio = 0.0, objective = 0.0;
  o.GetAccuracy(s.iteration, ratio);
  s.ratio = bits(ratio);
  s.design.assign(static_cast<std::size_t>(n), 0.0);
  o.GetResults(objective, s.design.data(), n);
  s.objective = bits(objective);
  s.outcome = static_cast<int>(o.GetOutcome());
  double st = 0.0, fe = 0.0, co = 0.0;
  if (o.GetOptimalityResidual(st, fe, co) == kZorOzoOk) {
    s.stationarity = bits(st);
    s.feasibility = bits(fe);
    s.complementarity = bits(co);
  }
  std::vector<double> lower(static_cast<std::size_t>(m)), upper(static_cast<std::size_t>(m));
  if (o.GetMultipliers(m, lower.data(), upper.data()) == kZorOzoOk) {
    s.lower = bitsOf(lower.data(), lower.size());
    s.upper = bitsOf(upper.data(), upper.size());
  }
  s.boundLower.assign(static_cast<std::size_t>(n), -1.0);
  s.boundUpper.assign(static_cast<std::size_t>(n), -1.0);
  o.GetBoundMultipliers(n, s.boundLower.data(), s.boundUpper.data());
  return s;
}

// The caller's options of a case.
struct Options {
  bool movingPoles = false;
  bool damping = false;
};
void apply(ZorOzoOptimize& o, const Options& options) {
  if (options.movingPoles) o.SetApproximation(ZorOzoApproximation::MovingPoles);
  if (options.damping) o.OptimizationSmooth();
}

constexpr double kPrecision = 1e-6;

// The reference: one process in chunked mode over the whole design, `iterations` global
// iterations, the family analysed again at each new design.
std::vector<Step> reference(reciprocal::Family f, int iterations, const Options& options) {
  ZorOzoOptimize o;
  o.SetChunkedSums(true);
  apply(o, options);
  std::vector<Step> steps;
  for (int it = 0; it < iterations; ++it) {
    o.SetParameters(f.n, f.x.data(), f.lower.data(), f.upper.data());
    o.SetObjectiveFunction(f.f, f.df.data());
    o.SetConstraints(f.m, f.g.data(), f.dg.data(), f.gLower.data(), f.gUpper.data(),
                     f.kinds.data());
    const int answer = o.ComputeOptimization(kPrecision);
    steps.push_back(readStep(o, answer, f.n, f.m));
    if (answer != 0) break;
    f.x = steps.back().design;
    f.analyse();
  }
  return steps;
}

// This process's slice of the family's arrays (its gradients column by column).
struct Slice {
  std::vector<double> x, lower, upper, df, dg;
  void take(const reciprocal::Family& f, const Part& p) {
    const auto at = [&](const std::vector<double>& v) {
      return std::vector<double>(v.begin() + p.first, v.begin() + p.first + p.n);
    };
    x = at(f.x);
    lower = at(f.lower);
    upper = at(f.upper);
    df = at(f.df);
    dg.resize(static_cast<std::size_t>(p.n) * f.m);
    for (int j = 0; j < f.m; ++j) {
      std::copy_n(f.dg.begin() + static_cast<std::size_t>(j) * f.n + p.first, p.n,
                  dg.begin() + static_cast<std::size_t>(j) * p.n);
    }
  }
  void hand(ZorOzoOptimize& o, const reciprocal::Family& f, const Part& p) {
    o.SetParameters(p.n, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(f.f, df.data());
    o.SetConstraints(f.m, const_cast<double*>(f.g.data()), dg.data(),
                     const_cast<double*>(f.gLower.data()), const_cast<double*>(f.gUpper.data()),
                     const_cast<int*>(f.kinds.data()));
  }
};

// Every process's slice of the design, gathered on every process.
std::vector<double> gathered(const std::vector<double>& mine, long long n) {
  const int size = sizeOf();
  std::vector<int> counts(static_cast<std::size_t>(size)), offsets(static_cast<std::size_t>(size));
  for (int r = 0; r < size; ++r) {
    const Part p = partOf(n, r, size);
    counts[r] = p.n;
    offsets[r] = static_cast<int>(p.first);
  }
  std::vector<double> all(static_cast<std::size_t>(n));
  MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, all.data(), counts.data(),
                 offsets.data(), MPI_DOUBLE, MPI_COMM_WORLD);
  return all;
}

// The reference's steps of the first process on every process (the designs whole).
void share(std::vector<Step>& steps, int m) {
  int count = static_cast<int>(steps.size());
  MPI_Bcast(&count, 1, MPI_INT, 0, MPI_COMM_WORLD);
  steps.resize(static_cast<std::size_t>(count));
  for (Step& s : steps) {
    std::vector<std::uint64_t> scalars = s.scalars();
    int length = static_cast<int>(scalars.size());
    MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
    scalars.resize(static_cast<std::size_t>(length));
    MPI_Bcast(scalars.data(), length, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    s.answer = static_cast<int>(scalars[0]);
    s.iteration = static_cast<int>(scalars[1]);
    s.ratio = scalars[2];
    s.objective = scalars[3];
    s.stationarity = scalars[4];
    s.feasibility = scalars[5];
    s.complementarity = scalars[6];
    s.outcome = static_cast<int>(scalars[7]);
    const std::size_t multipliers = static_cast<std::size_t>(length) - 8;
    s.lower.assign(scalars.begin() + 8, scalars.begin() + 8 + multipliers / 2);
    s.upper.assign(scalars.begin() + 8 + multipliers / 2, scalars.end());
    (void)m;
    for (std::vector<double>* v : {&s.design, &s.boundLower, &s.boundUpper}) {
      long long n = static_cast<long long>(v->size());
      MPI_Bcast(&n, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
      v->resize(static_cast<std::size_t>(n));
      MPI_Bcast(v->data(), static_cast<int>(n), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    }
  }
}

struct RunCase {
  int n, m;
  bool feasible;
  int iterations;
  Options options;
  bool listing;  // compare the listing's bytes (small designs: the listing has a row a variable)
};

// n up to 10⁶ with one row, 10 rows at 10⁵ and 100 rows at 2·10⁴ (100 dense gradient rows at
// 10⁶ would be 800 MB a process, and the reference's dual solve with 100 rows takes seconds
// already at 2·10⁴); designs of whole chunks (the relaxation variable then opens a chunk of its
// own) and with a short last chunk; starts that violate rows (the relaxation phase runs) and a
// feasible one; moving poles and damping. Under AddressSanitizer (an unoptimised build, some
// 30 times slower) the four smallest cases run and the rest are left to the optimised build.
const RunCase kRunCases[] = {
    {4 * kChunk + 5, 1, false, 4, {}, true},
    {8 * kChunk, 10, false, 3, {}, true},
    {8 * kChunk, 1, false, 3, {true, false}, true},
    {6 * kChunk + 77, 5, false, 5, {false, true}, true},
#if !defined(__SANITIZE_ADDRESS__)
    {5 * kChunk + 9, 4, true, 3, {}, true},
    {20011, 100, false, 2, {}, false},
    {100000, 10, false, 2, {}, false},
    {1000000, 1, false, 2, {}, false},
#endif
};

TEST(DistributedStep, WholeRunsGiveTheBitsOfOneChunkedProcess) {
  const int rank = rankOf(), size = sizeOf();
  for (const RunCase& rc : kRunCases) {
    SCOPED_TRACE("n " + std::to_string(rc.n) + " m " + std::to_string(rc.m) + " on " +
                 std::to_string(size) + " processes");
    reciprocal::Family f(rc.n, rc.m, 1000 + static_cast<std::uint64_t>(rc.n) + rc.m, rc.feasible);

    // The reference and its listing on the first process; the distributed run's listing goes to
    // a file of its own on every process, and only the first may write to it.
    const int referenceListing = rank == 0 && rc.listing ? listing_test::makeTemporary() : -1;
    const int runListing = rc.listing ? listing_test::makeTemporary() : -1;
    std::vector<Step> expected;
    if (rank == 0) {
      if (rc.listing) {
        ZorOzoListingServices::SetDescriptor(referenceListing);
      } else {
        ZorOzoListingServices::Discard();
      }
      expected = reference(f, rc.iterations, rc.options);
    }
    share(expected, rc.m);
    if (rc.listing) {
      ZorOzoListingServices::SetDescriptor(runListing);
    } else {
      ZorOzoListingServices::Discard();
    }

    const Part part = partOf(rc.n, rank, size);
    ZorOzoOptimize o;
    ASSERT_EQ(zd::AttachCommunicator(o, MPI_COMM_WORLD, part.first), 0);
    EXPECT_TRUE(o.GetChunkedSums());
    // The split design is only summed in chunks: the sums stay chunked while attached.
    o.SetChunkedSums(false);
    EXPECT_TRUE(o.GetChunkedSums());
    apply(o, rc.options);
    Slice slice;
    for (std::size_t it = 0; it < expected.size(); ++it) {
      SCOPED_TRACE("global iteration " + std::to_string(it + 1));
      slice.take(f, part);
      slice.hand(o, f, part);
      const int answer = o.ComputeOptimization(kPrecision);
      const Step got = readStep(o, answer, part.n, rc.m);
      const Step& want = expected[it];
      EXPECT_EQ(got.scalars(), want.scalars());
      const auto sliceOf = [&](const std::vector<double>& whole) {
        return bitsOf(whole.data() + part.first, static_cast<std::size_t>(part.n));
      };
      EXPECT_EQ(bitsOf(got.design.data(), got.design.size()), sliceOf(want.design));
      EXPECT_EQ(bitsOf(got.boundLower.data(), got.boundLower.size()), sliceOf(want.boundLower));
      EXPECT_EQ(bitsOf(got.boundUpper.data(), got.boundUpper.size()), sliceOf(want.boundUpper));
      if (answer != 0) break;
      f.x = gathered(got.design, rc.n);
      f.analyse();
    }
    // Detached, the object is one process's again: the last design's report from this process's
    // slice alone is not the whole design's, so it is not asked for.
    zd::DetachCommunicator(o);

    ZorOzoListingServices::SetStandardOutput();
    if (rc.listing) {
      const std::string written = listing_test::readAll(runListing);
      if (rank == 0) {
        const std::string want = listing_test::readAll(referenceListing);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(listing_test::maskedTimings(written), listing_test::maskedTimings(want));
        ::close(referenceListing);
      } else {
        EXPECT_EQ(written, "");
      }
      ::close(runListing);
    }
  }
}

// The report asked for across processes, before any global iteration and after one: the first
// writes the whole design's report (its table gathered from every process), the bytes of one
// process's report.
TEST(DistributedStep, TheReportOfTheWholeDesignIsWrittenByTheFirstProcess) {
  const int rank = rankOf(), size = sizeOf();
  const int n = 5 * kChunk + 9, m = 2;
  reciprocal::Family f(n, m, 77, true);
  std::string want;
  if (rank == 0) {
    ZorOzoListingServices::Discard();
    ZorOzoOptimize one;
    one.SetChunkedSums(true);
    one.SetParameters(f.n, f.x.data(), f.lower.data(), f.upper.data());
    one.SetObjectiveFunction(f.f, f.df.data());
    one.SetConstraints(m, f.g.data(), f.dg.data(), f.gLower.data(), f.gUpper.data(),
                       f.kinds.data());
    const int fd = listing_test::makeTemporary();
    ZorOzoListingServices::SetDescriptor(fd);
    one.OptimizationReport();  // before any global iteration: no rows
    ZorOzoListingServices::Discard();
    ASSERT_EQ(one.ComputeOptimization(kPrecision), 0);
    ZorOzoListingServices::SetDescriptor(fd);
    one.OptimizationReport();
    want = listing_test::readAll(fd);
    ZorOzoListingServices::SetStandardOutput();
    ::close(fd);
  }
  const Part part = partOf(n, rank, size);
  ZorOzoOptimize o;
  ASSERT_EQ(zd::AttachCommunicator(o, MPI_COMM_WORLD, part.first), 0);
  Slice slice;
  slice.take(f, part);
  slice.hand(o, f, part);
  const int fd = listing_test::makeTemporary();
  ZorOzoListingServices::SetDescriptor(fd);
  o.OptimizationReport();
  ZorOzoListingServices::Discard();
  ASSERT_EQ(o.ComputeOptimization(kPrecision), 0);
  ZorOzoListingServices::SetDescriptor(fd);
  o.OptimizationReport();
  const std::string written = listing_test::readAll(fd);
  ZorOzoListingServices::SetStandardOutput();
  ::close(fd);
  if (rank == 0) {
    EXPECT_NE(want.find("Number of parameters     : " + std::to_string(n)), std::string::npos);
    EXPECT_EQ(written, want);
  } else {
    EXPECT_EQ(written, "");
  }
}

// The message every process holds, checked against the first process's.
void expectSameOnEveryProcess(const std::string& text) {
  std::vector<char> root(text.begin(), text.end());
  int length = static_cast<int>(root.size());
  MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
  root.resize(static_cast<std::size_t>(length));
  MPI_Bcast(root.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);
  EXPECT_EQ(text, std::string(root.begin(), root.end()));
}

// What the last process changes in its call.
struct Deviation {
  const char* what;
  // In the message every process gives, from the last process's first global index.
  std::function<std::string(long long)> text;
  bool needsTwo;  // a disagreement needs a second process
  bool onEvery;   // the change made on every process, not only the last
  std::function<void(reciprocal::Family&, Part&, Slice&, double&, ZorOzoOptimize&)> change;
};

std::function<std::string(long long)> fixed(const char* text) {
  return [text](long long) { return std::string(text); };
}

TEST(DistributedStep, ADisagreementOrARefusalOnOneProcessIsRefusedOnEvery) {
  const int rank = rankOf(), size = sizeOf();
  const Deviation cases[] = {
      {"limits", fixed("other constraint limits"), true, false,
       [](auto& f, auto&, auto&, auto&, auto&) { f.gUpper[1] += 1e-12; }},
      {"constraint values", fixed("other constraint values"), true, false,
       [](auto& f, auto&, auto&, auto&, auto&) { f.g[0] *= 1.5; }},
      {"kinds", fixed("other constraint kinds"), true, false,
       [](auto& f, auto&, auto&, auto&, auto&) { f.kinds[2] = 3; }},
      {"objective", fixed("other objective value"), true, false,
       [](auto& f, auto&, auto&, auto&, auto&) { f.f += 1.0; }},
      {"precision", fixed("other precision"), true, false,
       [](auto&, auto&, auto&, auto& p, auto&) { p *= 2.0; }},
      {"rows", fixed("constraints where rank 0 gives"), true, false,
       [](auto& f, auto&, auto&, auto&, auto&) { f.m -= 1; }},
      {"settings", fixed("other settings"), true, false,
       [](auto&, auto&, auto&, auto&, auto& o) { o.OptimizationSmooth(); }},
      {"a slice off a chunk boundary", fixed("Slices refused"), true, false,
       [](auto&, auto& p, auto&, auto&, auto&) { p.first += 1; }},
      {"a slice past the design", fixed("Slices refused"), false, false,
       [](auto&, auto& p, auto&, auto&, auto&) { p.first += kChunk; }},
      {"a NaN gradient on one slice",
       [](long long first) {
         return "Non-finite value in OBJECTIVE GRADIENT at index " + std::to_string(first + 2);
       },
       false, false,
       [](auto&, auto&, auto& s, auto&, auto&) {
         s.df[1] = std::numeric_limits<double>::quiet_NaN();
       }},
      {"a start point outside its bounds on one slice",
       [](long long first) {
         return "Invalid start point : outside its bounds at index " + std::to_string(first + 1);
       },
       false, false, [](auto&, auto&, auto& s, auto&, auto&) { s.x[0] = 20.0; }},
      {"the interior-point solver", fixed("interior-point"), false, true,
       [](auto&, auto&, auto&, auto&, auto& o) {
         o.SetSubproblemSolver(ZorOzoSubproblemSolver::InteriorPoint);
       }},
  };
  ZorOzoListingServices::Discard();
  const int n = 4 * kChunk + 5, m = 3;
  for (const Deviation& d : cases) {
    SCOPED_TRACE(d.what);
    if (d.needsTwo && size == 1) continue;
    reciprocal::Family f(n, m, 5, true);
    Part part = partOf(n, rank, size);
    ZorOzoOptimize o;
    Slice slice;
    slice.take(f, part);
    double precision = kPrecision;
    if (d.onEvery || rank == size - 1) d.change(f, part, slice, precision, o);
    ASSERT_EQ(zd::AttachCommunicator(o, MPI_COMM_WORLD, part.first), 0);
    slice.hand(o, f, part);
    const int answer = o.ComputeOptimization(precision);
    EXPECT_EQ(answer, kZorOzoFail);
    const std::string message = o.GetLastMessage();
    const long long lastFirst = partOf(n, size - 1, size).first;
    EXPECT_NE(message.find(d.text(lastFirst)), std::string::npos) << message;
    expectSameOnEveryProcess(message);
    EXPECT_EQ(o.GetOutcome(), ZorOzoOutcome::NotComputed);

    // The same object goes on once every process agrees again.
    reciprocal::Family sound(n, m, 5, true);
    Part soundPart = partOf(n, rank, size);
    ZorOzoOptimize next;
    ASSERT_EQ(zd::AttachCommunicator(next, MPI_COMM_WORLD, soundPart.first), 0);
    Slice soundSlice;
    soundSlice.take(sound, soundPart);
    soundSlice.hand(next, sound, soundPart);
    EXPECT_EQ(next.ComputeOptimization(kPrecision), 0) << next.GetLastMessage();
  }
  ZorOzoListingServices::SetStandardOutput();
}

TEST(DistributedStep, AttachRefusesWhatCannotBeAttached) {
  ZorOzoOptimize o;
  EXPECT_EQ(zd::AttachCommunicator(o, MPI_COMM_NULL, 0), kZorOzoInvalidArgument);
  EXPECT_EQ(zd::AttachCommunicator(o, MPI_COMM_WORLD, -1), kZorOzoInvalidArgument);
  EXPECT_FALSE(o.GetChunkedSums());
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = mpi_test::runOnEveryProcess();
  MPI_Finalize();
  return failed;
}

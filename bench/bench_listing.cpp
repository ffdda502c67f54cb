// What the listing costs: the loop of zorozo optimize on the cantilever, and one global iteration
// of the seeded problem family at N = 10 000, M = 1, with the listing written to a file. The peer
// is the same work with the listing discarded (nothing formatted, nothing written), measured in
// the same run: file time / discarded time is the cost of the listing. Beside them, the bare
// write() of the same bytes into the same kind of file: what the listing costs at least.
//
// Family: minimise sum c_i x_i subject to sum_i a_ji / x_i <= b_j, 0.01 <= x <= 10, x0 = 1,
// c_i in U(0.5, 2), a_ji in U(0.1, 1), b_j the row sum times U(0.8, 1.2), kinds 2, damping on,
// precision 1e-8.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "tools/Cantilever.h"
#include "tools/OptimizationLoop.h"

namespace {

constexpr double kPrecision = 1e-8;

enum Destination { kFile = 0, kDiscard = 1 };

// The listing for the length of one benchmark: an unlinked temporary file, or nowhere.
class Listing {
 public:
  explicit Listing(Destination destination) {
    if (destination == kDiscard) {
      ZorOzoListingServices::Discard();
      return;
    }
    char name[] = "/tmp/zorozo-bench-listing-XXXXXX";
    fd_ = ::mkstemp(name);
    if (fd_ < 0) std::abort();
    ::unlink(name);
    ZorOzoListingServices::SetDescriptor(fd_);
  }
  ~Listing() {
    ZorOzoListingServices::SetStandardOutput();
    if (fd_ >= 0) ::close(fd_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Empties the file and answers the bytes written since the last call; called between timed
  // calls.
  double trim() {
    if (fd_ < 0) return 0.0;
    const off_t written = ::lseek(fd_, 0, SEEK_CUR);
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) std::abort();
    return static_cast<double>(written);
  }

  // The bytes written since the last trim.
  std::vector<char> contents() const {
    std::vector<char> bytes(static_cast<std::size_t>(::lseek(fd_, 0, SEEK_CUR)));
    if (::pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    return bytes;
  }

  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : engine_(seed) {}
  double operator()(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(engine_() >> 11) * 0x1.0p-53);
  }

 private:
  std::mt19937_64 engine_;
};

// One member of the family, analysed at its start point.
struct Family {
  int n, m;
  std::vector<double> x, lower, upper, df, g, dg, gLower, gUpper;
  std::vector<int> kinds;
  double f = 0.0;

  Family(int nv, int mc, std::uint64_t seed)
      : n(nv),
        m(mc),
        x(nv, 1.0),
        lower(nv, 0.01),
        upper(nv, 10.0),
        df(nv),
        g(mc),
        dg(static_cast<std::size_t>(nv) * mc),
        gLower(mc, 0.0),
        gUpper(mc),
        kinds(mc, 2) {
    Uniform u(seed);
    for (int i = 0; i < n; ++i) {
      df[i] = u(0.5, 2.0);
      f += df[i] * x[i];
    }
    for (int j = 0; j < m; ++j) {
      double sum = 0.0;
      double value = 0.0;
      for (int i = 0; i < n; ++i) {
        const double a = u(0.1, 1.0);
        sum += a;
        value += a / x[i];
        dg[static_cast<std::size_t>(j) * n + i] = -a / (x[i] * x[i]);
      }
      g[j] = value;
      gUpper[j] = sum * u(0.8, 1.2);
    }
  }

  // Hands the member to the optimizer (damping on), for a call at its start point.
  void setUp(ZorOzoOptimize& optimizer) const {
    optimizer.OptimizationSmooth();
    optimizer.SetParameters(n, x.data(), lower.data(), upper.data());
    optimizer.SetObjectiveFunction(f, df.data());
    optimizer.SetConstraints(m, g.data(), dg.data(), gLower.data(), gUpper.data(), kinds.data());
  }
};

// The optimize command's loop on the cantilever, to its stop test, start to end.
void BM_CantileverLoop(benchmark::State& state) {
  Listing listing(static_cast<Destination>(state.range(0)));
  const zorozo::tools::LoopOptions options;
  int iterations = 0;
  double bytes = 0.0;
  for (auto _ : state) {
    zorozo::tools::Cantilever cantilever;
    const zorozo::tools::LoopResult result = zorozo::tools::runOptimization(cantilever, options);
    iterations = result.iterations;
    state.PauseTiming();
    bytes = listing.trim();
    state.ResumeTiming();
  }
  state.counters["global_its"] = iterations;
  state.counters["listing_B"] = bytes;
}

// One global iteration from the start point of the family, N variables and M constraints.
void BM_GlobalIteration(benchmark::State& state) {
  Listing listing(static_cast<Destination>(state.range(0)));
  Family p(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), 20261224u);
  ZorOzoOptimize optimizer;
  p.setUp(optimizer);
  double bytes = 0.0;
  for (auto _ : state) {
    if (optimizer.ComputeOptimization(kPrecision) != 0) {
      state.SkipWithError("ComputeOptimization failed");
      break;
    }
    state.PauseTiming();
    bytes = listing.trim();
    state.ResumeTiming();
  }
  state.counters["listing_B"] = bytes;
  int designIterations = 0;
  double reached = 0.0;
  optimizer.GetAccuracy(designIterations, reached);
  state.counters["design_its"] = designIterations;
}

// The floor of the listing of one global iteration: its very bytes (those of one call, to the
// file) written into the emptied file by bare write() calls, nothing formatted, in the same run.
void BM_ListingWrite(benchmark::State& state) {
  Listing listing(kFile);
  std::vector<char> bytes;
  {
    Family p(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), 20261224u);
    ZorOzoOptimize optimizer;
    p.setUp(optimizer);
    if (optimizer.ComputeOptimization(kPrecision) != 0) {
      state.SkipWithError("ComputeOptimization failed");
      return;
    }
    bytes = listing.contents();
    listing.trim();
  }
  for (auto _ : state) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(listing.descriptor(), bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    state.PauseTiming();
    listing.trim();
    state.ResumeTiming();
  }
  state.counters["listing_B"] = static_cast<double>(bytes.size());
}

void destinations(benchmark::internal::Benchmark* b) {
  b->ArgName("to");
  for (int to : {kFile, kDiscard}) b->Arg(to);
}

void family(benchmark::internal::Benchmark* b) {
  b->ArgNames({"to", "N", "M"});
  for (int to : {kFile, kDiscard}) b->Args({to, 10000, 1});
}

}  // namespace

BENCHMARK(BM_CantileverLoop)->Apply(destinations)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_GlobalIteration)->Apply(family)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListingWrite)
    ->ArgNames({"to", "N", "M"})
    ->Args({kFile, 10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK_MAIN();

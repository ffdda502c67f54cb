// The C++ side of the Python overhead benchmark (bench/bench_python_step.py): one global
// iteration through ZorOzoOptimize at N = 100000 parameters and M = 10 constraints, the listing
// discarded, exactly as zorozo.Optimizer.step makes it (set the arrays, ComputeOptimization,
// GetResults into the caller's array). The problem: minimise a positive linear weight
// sum_i w_i x_i under M dense compliance-like limits sum_i c_ki / x_i <= U_k, x in (1, 10), about
// half of them violated at the start point, from a fixed seed.
//
// One call takes about a minute and a half on one thread (the inner dual solve runs some sixty
// iterations over the 10^6 gradient entries, with a relaxation phase first), so each run of the
// program times one call; the script alternates runs with Python calls.
//
//   peer_python_step [benchmark flags]     times the call
//   peer_python_step --write-problem FILE  writes the problem for the Python side and stops:
//                                           int32 n, m; doubles x, lower, upper (n each),
//                                           objective, objective gradient (n), constraint
//                                           values (m), gradients (m rows of n), lower and upper
//                                           limits (m each); int32 kinds (m); little-endian
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"

namespace {

constexpr int kParameters = 100000;
constexpr int kConstraints = 10;
constexpr std::uint64_t kSeed = 20261224;

struct Problem {
  int n = kParameters, m = kConstraints;
  std::vector<double> x, lower, upper, objGradient, conValues, conGradients, lowerLimits,
      upperLimits;
  double objective = 0.0;
  std::vector<int> kinds;

  Problem()
      : x(n),
        lower(n, 1.0),
        upper(n, 10.0),
        objGradient(n),
        conValues(m),
        conGradients(static_cast<std::size_t>(n) * m),
        lowerLimits(m, 0.0),
        upperLimits(m),
        kinds(m, 2) {
    std::mt19937_64 engine(kSeed);
    auto uniform = [&](double lo, double hi) {
      return lo + (hi - lo) * (static_cast<double>(engine() >> 11) * 0x1.0p-53);
    };
    for (int i = 0; i < n; ++i) {
      x[i] = uniform(2.0, 8.0);
      objGradient[i] = uniform(0.5, 2.0);
      objective += objGradient[i] * x[i];
    }
    for (int k = 0; k < m; ++k) {
      double value = 0.0;
      for (int i = 0; i < n; ++i) {
        const double c = uniform(0.1, 1.0);
        value += c / x[i];
        conGradients[static_cast<std::size_t>(k) * n + i] = -c / (x[i] * x[i]);
      }
      conValues[k] = value;
      upperLimits[k] = value * uniform(0.8, 1.2);
    }
  }

  bool write(const char* path) const {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(&n, sizeof n, 1, f) == 1 && std::fwrite(&m, sizeof m, 1, f) == 1;
    for (const std::vector<double>* a : {&x, &lower, &upper}) {
      ok = ok && std::fwrite(a->data(), sizeof(double), a->size(), f) == a->size();
    }
    ok = ok && std::fwrite(&objective, sizeof objective, 1, f) == 1;
    for (const std::vector<double>* a :
         {&objGradient, &conValues, &conGradients, &lowerLimits, &upperLimits}) {
      ok = ok && std::fwrite(a->data(), sizeof(double), a->size(), f) == a->size();
    }
    ok = ok && std::fwrite(kinds.data(), sizeof(int), kinds.size(), f) == kinds.size();
    return std::fclose(f) == 0 && ok;
  }
};

const Problem& problem() {
  static const Problem p;
  return p;
}

void BM_CppStep(benchmark::State& state) {
  Problem p = problem();  // the object takes non-const arrays
  ZorOzoListingServices::Discard();
  ZorOzoOptimize optimize;
  std::vector<double> next(p.n);
  int code = 0;
  for (auto _ : state) {
    optimize.SetParameters(p.n, p.x.data(), p.lower.data(), p.upper.data());
    optimize.SetObjectiveFunction(p.objective, p.objGradient.data());
    optimize.SetConstraints(p.m, p.conValues.data(), p.conGradients.data(), p.lowerLimits.data(),
                            p.upperLimits.data(), p.kinds.data());
    code = optimize.ComputeOptimization(1e-8);
    double approximate = 0.0;
    double* target = next.data();
    optimize.GetResults(approximate, target);
    benchmark::DoNotOptimize(target);
  }
  if (code != 0) state.SkipWithError("ComputeOptimization failed");
  int iterations = 0;
  double reached = 0.0;
  optimize.GetAccuracy(iterations, reached);
  state.counters["design_iter"] = iterations;
  ZorOzoListingServices::SetStandardOutput();
}

BENCHMARK(BM_CppStep)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-problem") == 0) {
    if (problem().write(argv[2])) return 0;
    std::fprintf(stderr, "peer_python_step: cannot write %s\n", argv[2]);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

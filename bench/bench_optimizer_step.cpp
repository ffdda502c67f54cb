// One global optimiser step, eaopti1 + eaopsh + eaopti2, on random dense problems in the
// caller's units: minimise a positive linear weight sum_i w_i x_i subject to M dense
// compliance-like constraints sum_i c_ki / x_i <= U_k, x in (1, 10), with some constraints
// violated at the start (so the relaxation phase runs too). The counters give the inner
// iterations of the design and relaxation phases. The peer is one pass of OpenBLAS dgemv over
// the scaled row gradients (N by M), measured in the same run: step time / peer time is the
// cost of a step in dense passes over the constraint data.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : engine_(seed) {}
  double operator()(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(engine_() >> 11) * 0x1.0p-53);
  }

 private:
  std::mt19937_64 engine_;
};

// The caller's problem at its start point, and the arrays the facade gives the core.
struct Problem {
  int n, m;
  std::vector<double> x, lower, upper, objGradient, conValues, conGradients, limits;
  std::vector<int> kinds;
  double objective = 0.0;

  // Scaled problem and results of one step.
  int rows = 0;
  std::vector<double> y, bounds, grad, rowValues, rowGradients, scale, shift, next;
  std::vector<int> flags, rowFlags;

  Problem(int nv, int mc, std::uint64_t seed)
      : n(nv),
        m(mc),
        x(nv),
        lower(nv, 1.0),
        upper(nv, 10.0),
        objGradient(nv),
        conValues(mc),
        conGradients(static_cast<std::size_t>(nv) * mc),
        limits(2 * mc),
        kinds(mc, 2) {
    Uniform u(seed);
    for (int i = 0; i < n; ++i) {
      x[i] = u(2.0, 8.0);
      objGradient[i] = u(0.5, 2.0);
      objective += objGradient[i] * x[i];
    }
    for (int k = 0; k < m; ++k) {
      double value = 0.0;
      for (int i = 0; i < n; ++i) {
        const double c = u(0.1, 1.0);
        value += c / x[i];
        conGradients[static_cast<std::size_t>(k) * n + i] = -c / (x[i] * x[i]);
      }
      conValues[k] = value;
      limits[2 * k] = 0.0;
      limits[2 * k + 1] = value * u(0.8, 1.2);  // about half the constraints violated
    }
    eaoplim(&m, kinds.data(), &rows);
    const int rPrime = std::max(rows, 1);
    y.resize(n + 1);
    bounds.resize(2 * n + 2);
    flags.resize(2 * n + 2);
    grad.resize(n);
    rowValues.resize(rPrime);
    rowGradients.resize(static_cast<std::size_t>(rPrime) * n);
    rowFlags.resize(rPrime);
    scale.resize(n + 1);
    shift.resize(n + 1);
    next.resize(n);
  }
};

struct StepCounts {
  int design = 0, relax = 0;
  bool ok = false;
};

// One global iteration as the facade makes it.
StepCounts step(Problem& p, ZorOzoMemoryManager* mm) {
  StepCounts out;
  int mode = 1, ld = p.n, one = 1, q = 0, unused = 0, zeroInt = 0, status = 0;
  double zeroReal = 0.0, objScale = 0.0, normObjective = 0.0;
  if (eaopti1(&mode, &p.n, &ld, &p.rows, p.x.data(), p.lower.data(), p.upper.data(), &one, &p.m,
              &p.objective, p.objGradient.data(), p.conValues.data(), p.conGradients.data(),
              p.limits.data(), p.kinds.data(), &q, &unused, &zeroInt, &zeroInt, &zeroReal,
              &zeroReal, &objScale, p.y.data(), p.flags.data(), p.bounds.data(), &normObjective,
              p.grad.data(), p.rowValues.data(), p.rowGradients.data(), p.scale.data(),
              p.shift.data(), p.rowFlags.data(), &status) != 0) {
    return out;
  }
  int method = 1, iteration = 1, mLinear = 0;
  int limit = std::max(10 * p.rows * p.n, 1000);
  double precision = 1e-8, approx = 0.0, ratio = 0.0, relaxRatio = 0.0, relaxValue = 0.0;
  if (eaopsh(mm, &method, &iteration, &p.n, p.y.data(), p.flags.data(), p.bounds.data(),
             &normObjective, p.grad.data(), &p.rows, &mLinear, p.rowValues.data(),
             p.rowGradients.data(), &zeroReal, &zeroReal, &zeroReal, p.rowFlags.data(), &limit,
             &precision, p.next.data(), &approx, &out.design, &ratio, &out.relax, &relaxRatio,
             &relaxValue, &status) != 0) {
    return out;
  }
  eaopti2(&p.n, p.y.data(), p.scale.data(), p.shift.data(), &objScale, &normObjective,
          p.next.data(), &approx);
  out.ok = true;
  return out;
}

void BM_OptimizerStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  Problem p(n, m, 1000u * n + m);
  ZorOzoMemoryManager mm;
  StepCounts counts;
  for (auto _ : state) {
    counts = step(p, &mm);
    benchmark::DoNotOptimize(p.next.data());
  }
  if (!counts.ok) state.SkipWithError("the step failed");
  // A negative design count marks a design phase that stopped at its limit.
  state.counters["design_iter"] = counts.design;
  state.counters["relax_iter"] = std::max(counts.relax, 0);
}

// Peer: one dense pass over the scaled row gradients (y := G^T x, OpenBLAS dgemv).
void BM_RowGradientPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  Problem p(n, m, 1000u * n + m);
  ZorOzoMemoryManager mm;
  step(p, &mm);  // fills the scaled row gradients
  std::vector<double> v(n, 1.0), out(m, 0.0);
  for (auto _ : state) {
    cblas_dgemv(CblasColMajor, CblasTrans, n, m, 1.0, p.rowGradients.data(), n, v.data(), 1, 0.0,
                out.data(), 1);
    benchmark::DoNotOptimize(out.data());
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int n : {10, 100, 1000, 10000}) {
    for (const int m : {1, 10, 50}) b->Args({n, m});
  }
}

BENCHMARK(BM_OptimizerStep)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_RowGradientPass)->Apply(sizes)->Unit(benchmark::kMicrosecond)->MinTime(0.05);

}  // namespace

BENCHMARK_MAIN();

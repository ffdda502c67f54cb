// Speed of the skyline solver against its peers, measured in one run with one BLAS thread:
//   - skyline factorisation (eafask) against LAPACK dpbtrf on band SPD matrices, and the solves
//     (eagadsk + eagarsk) against dpbtrs;
//   - skyline against CHOLMOD (ZorOzoSparse) on plane and solid grid stiffness matrices;
//   - ZorOzoSkyLine::Refactorize against a fresh Factorize on plane grids (both paths);
//   - Factorize with the library's thread count 1 and every core (the BLAS of CHOLMOD on the
//     300 x 300 plane grid, of dpotrf on a full triangle of order 2000);
//   - MultiSolve with 1, 4 and 16 right-hand sides against as many Solve calls;
//   - packed dpptrf against unpack (dtpttr) + dpotrf + repack (dtrttp), and eaxfch;
//   - every path of the public class against LAPACK and CHOLMOD called directly on the same
//     matrices (Path/*): band matrices of order 8 000 (Factorize and Refactorize against dpbtrf
//     and against cholmod_analyze and cholmod_factorize timed apart, with CHOLMOD's default
//     settings and with the natural order), the grids of zorozo solve and of the tests, and full
//     triangles against dpotrf.
// GFLOP/s come from the flop count of the skyline profile, the same count for dpbtrf on the same
// band, so the rates of a pair compare as their times do; of_dgemm is that rate over one core's
// dgemm rate, measured by this program before the benchmarks run.
#include <benchmark/benchmark.h>
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "LapackRoutines.h"
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"
#include "ZOROZOSparseSolver/ZorOzoSparse.h"
#include "tools/GridStiffness.h"

extern "C" {
void dgemm_(const char* transa,
            const char* transb,
            const int* m,
            const int* n,
            const int* k,
            const double* alpha,
            const double* a,
            const int* lda,
            const double* b,
            const int* ldb,
            const double* beta,
            double* c,
            const int* ldc,
            std::size_t transaLength,
            std::size_t transbLength);
void openblas_set_num_threads(int count);
}

namespace {

using zorozo::tools::UpperCsc;

// Band SPD matrix of half-bandwidth kd: off-diagonals in [-1, 1], diagonal 1 + 2 kd.
UpperCsc bandMatrix(int n, int kd) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  UpperCsc a;
  a.n = n;
  a.colptr.assign(1, 0);
  for (int j = 1; j <= n; ++j) {
    for (int r = std::max(1, j - kd); r < j; ++r) {
      a.rows.push_back(r);
      a.values.push_back(value(gen));
    }
    a.rows.push_back(j);
    a.values.push_back(1.0 + 2.0 * kd);
    a.colptr.push_back(a.nnz());
  }
  return a;
}

// Skyline storage of a matrix (eafapsk), kept as the pristine copy that each run factorises.
struct Skyline {
  int n = 0, profile = 0;
  std::vector<int> p;
  std::vector<double> pristine, a, inv;
  double flops = 0.0;  // of the U^T D U factorisation on this profile
  double solveFlops = 0.0;

  explicit Skyline(const UpperCsc& m) : n(m.n), p(m.n + 1) {
    const int profileMode = 1, scatterMode = 2, nnz = m.nnz();
    eafapsk(&profileMode, &n, &nnz, m.colptr.data(), m.rows.data(), m.values.data(), &profile,
            p.data(), nullptr);
    pristine.assign(profile, 0.0);
    eafapsk(&scatterMode, &n, &nnz, m.colptr.data(), m.rows.data(), m.values.data(), &profile,
            p.data(), pristine.data());
    a = pristine;
    inv.assign(n, 0.0);
    auto top = [&](int j) { return j - (p[j] - p[j - 1]) + 1; };
    for (int j = 1; j <= n; ++j) {
      const int tj = top(j);
      for (int r = tj + 1; r < j; ++r) flops += 2.0 * (r - std::max(top(r), tj));
      flops += 3.0 * (j - tj) + 1.0;
      solveFlops += 4.0 * (j - tj) + 1.0;
    }
  }
  int factor() {
    int io[25] = {}, err = 0;
    double ro[25] = {};
    io[3] = 1;
    ro[0] = 1e-20;
    ro[1] = 1e-12;
    const int notRead = 0, count = 0;
    return eafask(&n, a.data(), inv.data(), &profile, p.data(), io, ro, nullptr, &notRead, nullptr,
                  &n, &count, &err);
  }
};

// LAPACK upper band storage (ldab = kd + 1) of a band matrix.
struct Band {
  int n, kd, ldab;
  std::vector<double> pristine, ab;
  explicit Band(const UpperCsc& m, int halfBandwidth)
      : n(m.n), kd(halfBandwidth), ldab(halfBandwidth + 1) {
    pristine.assign(static_cast<std::size_t>(ldab) * n, 0.0);
    for (int j = 1; j <= n; ++j) {
      for (int k = m.colptr[j - 1]; k < m.colptr[j]; ++k) {
        const int i = m.rows[k];
        pristine[(kd + i - j) + static_cast<std::size_t>(j - 1) * ldab] = m.values[k];
      }
    }
    ab = pristine;
  }
};

// One core's dgemm rate in GFLOP/s (square product of order 1000, best of five), measured once.
double gDgemmRate = 0.0;

double measureDgemmRate() {
  const int n = 1000;
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.5), b(a), c(a);
  const double one = 1.0;
  double best = 0.0;
  for (int trial = 0; trial < 5; ++trial) {
    const auto start = std::chrono::steady_clock::now();
    dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n, 1, 1);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    best = std::max(best, 2.0 * n * n * n / seconds.count() * 1e-9);
  }
  return best;
}

void setRate(benchmark::State& state, double flops) {
  state.counters["GFLOP/s"] =
      benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  if (gDgemmRate > 0.0) {
    state.counters["of_dgemm"] = benchmark::Counter(flops * 1e-9 / gDgemmRate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
  }
}

// Times work on a fresh copy of pristine in target in every iteration; the copy is not timed.
template <class Work>
void onFreshCopies(benchmark::State& state,
                   const std::vector<double>& pristine,
                   std::vector<double>& target,
                   Work&& work) {
  for (auto _ : state) {
    state.PauseTiming();
    target = pristine;
    state.ResumeTiming();
    work();
  }
}

// The skyline factorisation (eafask) of s, from its pristine profile each time.
void timeSkylineFactor(benchmark::State& state, Skyline& s) {
  onFreshCopies(state, s.pristine, s.a, [&] {
    if (s.factor() != 0) state.SkipWithError("refused");
  });
  setRate(state, s.flops);
}

// One right-hand side through eagadsk + eagarsk with the skyline factor of m.
void timeSkylineSolve(benchmark::State& state, const UpperCsc& m) {
  Skyline s(m);
  s.factor();
  std::vector<double> x(s.n, 1.0);
  const int one = 1;
  for (auto _ : state) {
    eagadsk(&s.n, &s.profile, s.p.data(), s.a.data(), s.inv.data(), &one, x.data());
    eagarsk(&s.n, &s.profile, s.p.data(), s.a.data(), &one, x.data());
    benchmark::DoNotOptimize(x.data());
  }
  setRate(state, s.solveFlops);
}

// ---- band matrices: skyline against dpbtrf / dpbtrs ---------------------------------------------

const std::vector<std::vector<int64_t>> kBands = {{3000, 50},   {3000, 200},  {3000, 400},
                                                  {5000, 50},   {10000, 100}, {10000, 200},
                                                  {20000, 200}, {10000, 400}};

UpperCsc band(const benchmark::State& state) {
  return bandMatrix(state.range(0), state.range(1));
}

void BM_BandFactor_Skyline(benchmark::State& state) {
  Skyline s(band(state));
  timeSkylineFactor(state, s);
}

void BM_BandFactor_Dpbtrf(benchmark::State& state) {
  const UpperCsc m = band(state);
  Band b(m, state.range(1));
  onFreshCopies(state, b.pristine, b.ab, [&] {
    int info = 0;
    dpbtrf_("U", &b.n, &b.kd, b.ab.data(), &b.ldab, &info, 1);
    if (info != 0) state.SkipWithError("refused");
  });
  setRate(state, Skyline(m).flops);
}

void BM_BandSolve_Skyline(benchmark::State& state) {
  timeSkylineSolve(state, band(state));
}

void BM_BandSolve_Dpbtrs(benchmark::State& state) {
  const UpperCsc m = band(state);
  Band b(m, state.range(1));
  const double flops = Skyline(m).solveFlops;
  int info = 0;
  dpbtrf_("U", &b.n, &b.kd, b.ab.data(), &b.ldab, &info, 1);
  std::vector<double> x(b.n, 1.0);
  const int one = 1;
  for (auto _ : state) {
    dpbtrs_("U", &b.n, &b.kd, &one, b.ab.data(), &b.ldab, x.data(), &b.n, &info, 1);
    benchmark::DoNotOptimize(x.data());
  }
  setRate(state, flops);
}

// ---- grid stiffness: skyline against CHOLMOD ----------------------------------------------------

UpperCsc grid(const benchmark::State& state) {
  return zorozo::tools::gridStiffness(state.range(0), state.range(1), state.range(2));
}

void BM_GridFactor_Skyline(benchmark::State& state) {
  Skyline s(grid(state));
  timeSkylineFactor(state, s);
  state.counters["order"] = s.n;
  state.counters["profile"] = s.profile;
}

// CHOLMOD through ZorOzoSparse: conversion, ordering, analysis and numerical factorisation.
void BM_GridFactor_Cholmod(benchmark::State& state) {
  UpperCsc m = grid(state);
  for (auto _ : state) {
    ZorOzoSparse sparse;
    if (sparse.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()) != 0) {
      state.SkipWithError("refused");
    }
  }
  state.counters["order"] = m.n;
}

void BM_GridSolve_Skyline(benchmark::State& state) {
  timeSkylineSolve(state, grid(state));
}

void BM_GridSolve_Cholmod(benchmark::State& state) {
  UpperCsc m = grid(state);
  ZorOzoSparse sparse;
  sparse.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data());
  std::vector<double> x(m.n, 1.0);
  double* px = x.data();
  for (auto _ : state) {
    sparse.Solve(m.n, px);
    benchmark::DoNotOptimize(x.data());
  }
}

const std::vector<std::vector<int64_t>> kGrids = {
    {100, 100, 1}, {200, 200, 1}, {16, 16, 16}, {20, 20, 20}};

// ---- Refactorize against a fresh Factorize (ZorOzoSkyLine, same pattern, new values) ----------

// The plane grid and a second set of values on its pattern (the off-diagonals halved).
struct GridPair {
  UpperCsc m;
  std::vector<double> other;
  explicit GridPair(const benchmark::State& state) : m(grid(state)), other(m.values) {
    for (int j = 1; j <= m.n; ++j) {
      for (int k = m.colptr[j - 1]; k < m.colptr[j]; ++k) {
        if (m.rows[k] != j) other[k] *= 0.5;
      }
    }
  }
};

// Factorize of the two value sets in turn: ordering (sparse path) or profile (skyline path),
// storage and numerical factorisation every time.
void BM_Refactor_Factorize(benchmark::State& state) {
  GridPair g(state);
  ZorOzoSkyLine solver;
  bool first = true;
  for (auto _ : state) {
    double* values = first ? g.m.values.data() : g.other.data();
    if (solver.Factorize(g.m.n, g.m.nnz(), g.m.colptr.data(), g.m.rows.data(), values) != 0) {
      state.SkipWithError("refused");
    }
    first = !first;
  }
  state.counters["order"] = g.m.n;
}

// Refactorize of the same two value sets after one Factorize: the analysis is reused.
void BM_Refactor_Refactorize(benchmark::State& state) {
  GridPair g(state);
  ZorOzoSkyLine solver;
  if (solver.Factorize(g.m.n, g.m.nnz(), g.m.colptr.data(), g.m.rows.data(), g.m.values.data()) !=
      0) {
    state.SkipWithError("refused");
  }
  bool first = false;
  for (auto _ : state) {
    if (solver.Refactorize(first ? g.m.values.data() : g.other.data()) != 0) {
      state.SkipWithError("refused");
    }
    first = !first;
  }
  state.counters["order"] = g.m.n;
}

// Plane grids on the skyline path (order 1600 and 2916) and on the sparse path.
const std::vector<std::vector<int64_t>> kRefactorGrids = {
    {40, 40, 1}, {54, 54, 1}, {100, 100, 1}, {200, 200, 1}, {300, 300, 1}};

// ---- MultiSolve against as many Solve calls (skyline path, order 3000) --------------------------

struct Factored {
  UpperCsc m = bandMatrix(3000, 150);
  ZorOzoSkyLine solver;
  Factored() { solver.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()); }
};

void setSideRate(benchmark::State& state, int count) {
  state.counters["sides/s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Sides_MultiSolve(benchmark::State& state) {
  Factored f;
  const int count = state.range(0);
  std::vector<std::vector<double>> sides(count, std::vector<double>(f.m.n, 1.0));
  std::vector<char*> pointers;
  for (auto& v : sides) pointers.push_back(reinterpret_cast<char*>(v.data()));
  char** rhs = pointers.data();
  for (auto _ : state) {
    if (f.solver.MultiSolve(f.m.n, count, rhs) != 0) state.SkipWithError("failed");
  }
  setSideRate(state, count);
}

void BM_Sides_SolveCalls(benchmark::State& state) {
  Factored f;
  const int count = state.range(0);
  std::vector<std::vector<double>> sides(count, std::vector<double>(f.m.n, 1.0));
  for (auto _ : state) {
    for (auto& v : sides) {
      double* x = v.data();
      if (f.solver.Solve(f.m.n, x) != 0) state.SkipWithError("failed");
    }
  }
  setSideRate(state, count);
}

// ---- dense packed Cholesky: dpptrf against dtpttr + dpotrf + dtrttp -----------------------------

std::vector<double> packedSpd(int n) {
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> ap;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) ap.push_back(value(gen));
    ap.push_back(2.0 * n);
  }
  return ap;
}

double choleskyFlops(int n) {
  return static_cast<double>(n) * n * n / 3.0;
}

void BM_Dense_Dpptrf(benchmark::State& state) {
  const int n = state.range(0);
  std::vector<double> ap;
  onFreshCopies(state, packedSpd(n), ap, [&] {
    int info = 0;
    dpptrf_("U", &n, ap.data(), &info, 1);
  });
  setRate(state, choleskyFlops(n));
}

void BM_Dense_UnpackPotrfRepack(benchmark::State& state) {
  const int n = state.range(0);
  std::vector<double> ap, full(static_cast<std::size_t>(n) * n);
  onFreshCopies(state, packedSpd(n), ap, [&] {
    int info = 0;
    dtpttr_("U", &n, ap.data(), full.data(), &n, &info, 1);
    dpotrf_("U", &n, full.data(), &n, &info, 1);
    dtrttp_("U", &n, full.data(), &n, ap.data(), &info, 1);
  });
  setRate(state, choleskyFlops(n));
}

void BM_Dense_Eaxfch(benchmark::State& state) {
  const int n = state.range(0);
  const std::vector<double> pristine = packedSpd(n);
  std::vector<double> ap;
  const int nnz = static_cast<int>(pristine.size()), mode = 1;
  const double shift = 0.0;
  onFreshCopies(state, pristine, ap, [&] {
    int status = 0;
    double rcond = 0.0;
    eaxfch(&nnz, &mode, &n, &shift, ap.data(), &status, &rcond);
  });
  setRate(state, choleskyFlops(n));
}

// ---- the library's thread count: the BLAS of CHOLMOD and of the dense kernels -------------------

// Factorize of the plane grid (sparse path, CHOLMOD) or of a full triangle (dense path, eaxfch)
// with the library's thread count set to range(3); the BLAS runs on it.
void BM_Threads_GridFactorize(benchmark::State& state) {
  UpperCsc m = grid(state);
  ZorOzoThreadServices::SetThreadCount(static_cast<int>(state.range(3)));
  ZorOzoSkyLine solver;
  for (auto _ : state) {
    if (solver.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()) != 0) {
      state.SkipWithError("refused");
    }
  }
  ZorOzoThreadServices::SetThreadCount(1);
  state.counters["threads"] = static_cast<double>(state.range(3));
}

void BM_Threads_DenseFactorize(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> ap = packedSpd(n);
  UpperCsc m;  // the full triangle, column by column
  m.n = n;
  m.colptr.assign(1, 0);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j; ++i) m.rows.push_back(i);
    m.colptr.push_back(static_cast<int>(m.rows.size()));
  }
  m.values = ap;
  ZorOzoThreadServices::SetThreadCount(static_cast<int>(state.range(1)));
  ZorOzoSkyLine solver;
  for (auto _ : state) {
    if (solver.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()) != 0) {
      state.SkipWithError("refused");
    }
  }
  ZorOzoThreadServices::SetThreadCount(1);
  setRate(state, choleskyFlops(n));
  state.counters["threads"] = static_cast<double>(state.range(1));
}

// ---- every path of the public class against LAPACK and CHOLMOD called directly ---------------

// range(0) 0: band of order range(1) and half-bandwidth range(2); 1: grid range(1) x range(2) x
// range(3).
UpperCsc pathMatrix(const benchmark::State& state) {
  if (state.range(0) == 0) return bandMatrix(state.range(1), state.range(2));
  return zorozo::tools::gridStiffness(state.range(1), state.range(2), state.range(3));
}

// The profile's flop count for a band (the count of every band rate above); none for a grid,
// whose count depends on the ordering.
void setPathRate(benchmark::State& state, const UpperCsc& m) {
  if (state.range(0) == 0) setRate(state, Skyline(m).flops);
  state.counters["order"] = m.n;
}

void BM_Path_Factorize(benchmark::State& state) {
  UpperCsc m = pathMatrix(state);
  ZorOzoSkyLine solver;
  for (auto _ : state) {
    if (solver.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()) != 0) {
      state.SkipWithError("refused");
    }
  }
  setPathRate(state, m);
}

void BM_Path_Refactorize(benchmark::State& state) {
  UpperCsc m = pathMatrix(state);
  ZorOzoSkyLine solver;
  if (solver.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()) != 0) {
    state.SkipWithError("refused");
  }
  for (auto _ : state) {
    if (solver.Refactorize(m.values.data()) != 0) state.SkipWithError("refused");
  }
  setPathRate(state, m);
}

void BM_Path_Dpbtrf(benchmark::State& state) {
  const UpperCsc m = pathMatrix(state);
  Band b(m, state.range(2));
  onFreshCopies(state, b.pristine, b.ab, [&] {
    int info = 0;
    dpbtrf_("U", &b.n, &b.kd, b.ab.data(), &b.ldab, &info, 1);
    if (info != 0) state.SkipWithError("refused");
  });
  setPathRate(state, m);
}

// CHOLMOD called directly on a copy of the triangle made beforehand: range(4) 0 gives its default
// settings, 1 the natural order alone (the best settings for a band). Analysis and numerical
// factorisation are timed apart (Path/cholmod_analyze_*, Path/cholmod_numeric_*).
struct Cholmod {
  cholmod_common c;
  cholmod_sparse* a = nullptr;
  Cholmod(const UpperCsc& m, bool natural) {
    cholmod_start(&c);
    c.print = 0;
    if (natural) {
      c.nmethods = 1;
      c.method[0].ordering = CHOLMOD_NATURAL;
    }
    a = cholmod_allocate_sparse(m.n, m.n, m.nnz(), 1, 1, 1, CHOLMOD_REAL, &c);
    std::copy(m.colptr.begin(), m.colptr.end(), static_cast<int*>(a->p));
    int* ai = static_cast<int*>(a->i);
    for (int k = 0; k < m.nnz(); ++k) ai[k] = m.rows[k] - 1;
    std::copy(m.values.begin(), m.values.end(), static_cast<double*>(a->x));
  }
  ~Cholmod() {
    cholmod_free_sparse(&a, &c);
    cholmod_finish(&c);
  }
};

void BM_Path_CholmodAnalyze(benchmark::State& state) {
  UpperCsc m = pathMatrix(state);
  Cholmod ch(m, state.range(4) != 0);
  for (auto _ : state) {
    cholmod_factor* f = cholmod_analyze(ch.a, &ch.c);
    if (f == nullptr) state.SkipWithError("refused");
    state.PauseTiming();
    cholmod_free_factor(&f, &ch.c);
    state.ResumeTiming();
  }
  state.counters["order"] = m.n;
}

void BM_Path_CholmodNumeric(benchmark::State& state) {
  UpperCsc m = pathMatrix(state);
  Cholmod ch(m, state.range(4) != 0);
  cholmod_factor* f = cholmod_analyze(ch.a, &ch.c);
  for (auto _ : state) {
    if (cholmod_factorize(ch.a, f, &ch.c) == 0 || ch.c.status != CHOLMOD_OK) {
      state.SkipWithError("refused");
    }
  }
  state.counters["supernodal"] = f->is_super;
  cholmod_free_factor(&f, &ch.c);
  setPathRate(state, m);
}

// The full triangle of packedSpd(n) as the public class takes it.
UpperCsc fullTriangle(int n) {
  UpperCsc m;
  m.n = n;
  m.colptr.assign(1, 0);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j; ++i) m.rows.push_back(i);
    m.colptr.push_back(static_cast<int>(m.rows.size()));
  }
  m.values = packedSpd(n);
  return m;
}

void BM_Path_DenseFactorize(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  UpperCsc m = fullTriangle(n);
  ZorOzoSkyLine solver;
  for (auto _ : state) {
    if (solver.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data()) != 0) {
      state.SkipWithError("refused");
    }
  }
  setRate(state, choleskyFlops(n));
}

// The full n x n upper triangle of packedSpd(n) (column-major).
std::vector<double> fullSpd(int n) {
  const std::vector<double> ap = packedSpd(n);
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  std::size_t k = 0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= j; ++i) a[i + static_cast<std::size_t>(j) * n] = ap[k++];
  }
  return a;
}

void BM_Path_DenseDpotrf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a;
  onFreshCopies(state, fullSpd(n), a, [&] {
    int info = 0;
    dpotrf_("U", &n, a.data(), &n, &info, 1);
    if (info != 0) state.SkipWithError("refused");
  });
  setRate(state, choleskyFlops(n));
}

// range(1) right-hand sides through MultiSolve, against dpotrs on the dpotrf factor.
void BM_Path_DenseMultiSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
  UpperCsc m = fullTriangle(n);
  ZorOzoSkyLine solver;
  solver.Factorize(m.n, m.nnz(), m.colptr.data(), m.rows.data(), m.values.data());
  std::vector<std::vector<double>> sides(count, std::vector<double>(n, 1.0));
  std::vector<char*> pointers;
  for (auto& v : sides) pointers.push_back(reinterpret_cast<char*>(v.data()));
  char** rhs = pointers.data();
  for (auto _ : state) {
    if (solver.MultiSolve(n, count, rhs) != 0) state.SkipWithError("failed");
  }
  setSideRate(state, count);
}

void BM_Path_DenseDpotrs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
  std::vector<double> a = fullSpd(n), b(static_cast<std::size_t>(n) * count, 1.0);
  int info = 0;
  dpotrf_("U", &n, a.data(), &n, &info, 1);
  for (auto _ : state) {
    dpotrs_("U", &n, &count, a.data(), &n, b.data(), &n, &info, 1);
    benchmark::DoNotOptimize(b.data());
  }
  setSideRate(state, count);
}

// Band matrices of order 8 000, the grids of zorozo solve (the default 200 x 200, 300 x 300) and
// of the tests (70 x 70, 9 x 9 x 9), and solid grids.
const std::vector<std::vector<int64_t>> kPathBands = {
    {0, 8000, 50, 0}, {0, 8000, 200, 0}, {0, 8000, 400, 0}};
const std::vector<std::vector<int64_t>> kPathGrids = {
    {1, 70, 70, 1}, {1, 200, 200, 1}, {1, 300, 300, 1}, {1, 9, 9, 9}, {1, 20, 20, 20}};

// How a benchmark is reported and how long it runs at least.
struct Timing {
  benchmark::TimeUnit unit;
  double minTime;  // seconds
};
constexpr Timing kFactorTiming{benchmark::kMillisecond, 0.3};  // band and grid factorisations
constexpr Timing kShortTiming{benchmark::kMicrosecond, 0.2};   // solves and dense factorisations

void add(const char* name,
         void (*body)(benchmark::State&),
         const std::vector<int64_t>& args,
         Timing timing) {
  benchmark::RegisterBenchmark(name, body)->Args(args)->Unit(timing.unit)->MinTime(timing.minTime);
}

}  // namespace

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  for (const auto& args : kBands) {
    add("BandFactor/skyline", BM_BandFactor_Skyline, args, kFactorTiming);
    add("BandFactor/dpbtrf", BM_BandFactor_Dpbtrf, args, kFactorTiming);
  }
  for (const auto& args : kBands) {
    add("BandSolve/skyline", BM_BandSolve_Skyline, args, kShortTiming);
    add("BandSolve/dpbtrs", BM_BandSolve_Dpbtrs, args, kShortTiming);
  }
  for (const auto& args : kGrids) {
    add("GridFactor/skyline", BM_GridFactor_Skyline, args, kFactorTiming);
    add("GridFactor/cholmod", BM_GridFactor_Cholmod, args, kFactorTiming);
    add("GridSolve/skyline", BM_GridSolve_Skyline, args, kShortTiming);
    add("GridSolve/cholmod", BM_GridSolve_Cholmod, args, kShortTiming);
  }
  for (const auto& args : kRefactorGrids) {
    add("Refactor/factorize", BM_Refactor_Factorize, args, kFactorTiming);
    add("Refactor/refactorize", BM_Refactor_Refactorize, args, kFactorTiming);
  }
  // The library's thread count 1 (its default) and every core, in the same run.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int threads : {1, cores}) {
    add("Threads/grid_factorize", BM_Threads_GridFactorize, {300, 300, 1, threads}, kFactorTiming);
    add("Threads/dense_factorize", BM_Threads_DenseFactorize, {2000, threads}, kFactorTiming);
  }
  for (int count : {1, 4, 16}) {
    add("Sides/MultiSolve", BM_Sides_MultiSolve, {count}, kShortTiming);
    add("Sides/SolveCalls", BM_Sides_SolveCalls, {count}, kShortTiming);
  }
  for (int n : {8, 16, 32, 64, 128, 300, 1000, 2000}) {
    add("Dense/dpptrf", BM_Dense_Dpptrf, {n}, kShortTiming);
    add("Dense/unpack_dpotrf_repack", BM_Dense_UnpackPotrfRepack, {n}, kShortTiming);
    add("Dense/eaxfch", BM_Dense_Eaxfch, {n}, kShortTiming);
  }
  for (const auto& bands : {kPathBands, kPathGrids}) {
    for (std::vector<int64_t> args : bands) {
      add("Path/factorize", BM_Path_Factorize, args, kFactorTiming);
      add("Path/refactorize", BM_Path_Refactorize, args, kFactorTiming);
      if (args[0] == 0) add("Path/dpbtrf", BM_Path_Dpbtrf, args, kFactorTiming);
      for (int64_t natural : {0, 1}) {
        args.resize(5);
        args[4] = natural;
        add(natural != 0 ? "Path/cholmod_analyze_natural" : "Path/cholmod_analyze_default",
            BM_Path_CholmodAnalyze, args, kFactorTiming);
        add(natural != 0 ? "Path/cholmod_numeric_natural" : "Path/cholmod_numeric_default",
            BM_Path_CholmodNumeric, args, kFactorTiming);
      }
    }
  }
  for (int n : {500, 1000, 2000, 3000}) {
    add("Path/dense_factorize", BM_Path_DenseFactorize, {n}, kFactorTiming);
    add("Path/dense_dpotrf", BM_Path_DenseDpotrf, {n}, kFactorTiming);
  }
  for (int count : {1, 16}) {
    add("Path/dense_multisolve", BM_Path_DenseMultiSolve, {2000, count}, kShortTiming);
    add("Path/dense_dpotrs", BM_Path_DenseDpotrs, {2000, count}, kShortTiming);
  }
  benchmark::Initialize(&argc, argv);
  gDgemmRate = measureDgemmRate();
  std::printf("one-core dgemm (order 1000, best of 5): %.1f GFLOP/s\n", gDgemmRate);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

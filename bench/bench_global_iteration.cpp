// One global iteration of ZorOzoOptimize against one iteration of NLopt's MMA on the same large
// design problem, side by side in one run. The family: minimise sum c_i x_i subject to
// sum_i a_ji / x_i <= b_j (j = 1..M), 0.01 <= x <= 10, x0 = 1, c_i uniform in [0.5, 2], a_ji
// uniform in [0.1, 1], b_j = (sum_i a_ji)·U(0.8, 1.2) (about half the rows violated at the start),
// kinds 2, the damping on, precision 1e-8, the listing to a file.
//
// Ours: the time of ComputeOptimization at the start point (the analysis is made before the call,
// so nothing of the caller's is timed), the least of a few calls on fresh objects. MMA: a run of
// NLopt's NLOPT_LD_MMA limited to E evaluations from the same start, less the time spent in the
// callbacks, divided by E (every MMA iteration, inner or outer, evaluates once and solves one
// dual subproblem); the least of a few runs. Ratio: ours / MMA.
//
// Also timed: two full global iterations at N = 100 000, M = 10 (with the analysis between them
// not counted), and the first four global iterations of the problem whose fourth call used to
// stall for most of an hour (minimise sum x_i subject to sum a_i / x_i <= 1, a_i =
// 2·(k_i mod 1000)/(1000·n) with k_i the values of glibc's rand() after srand(1), n = 8 000).
//
// A plain program: every figure of its table comes from one run of it.
//   bench_global_iteration [--threads T1,T2,...] [--only N,M] [--quick] [--no-stall]
//                          [--no-grid] [--no-floor] [--no-chunked]
// --threads: the library's thread counts to time (default 1 and the machine's cores);
// --only: one grid point and nothing else; --quick: one repetition everywhere; --no-stall: leave
// out the rand() problem (for a library without the exit at a fixed point, where it runs long);
// --no-grid: only the runs of two global iterations; --no-floor: leave out the floor of one trial;
// --no-chunked: only the default sequential sums (each grid point is timed with both, the
// chunked sums of SetChunkedSums beside them).
#include <immintrin.h>
#include <nlopt.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr double kPrecision = 1e-8;  // the precision of every global iteration here

class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : engine_(seed) {}
  double operator()(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(engine_() >> 11) * 0x1.0p-53);
  }

 private:
  std::mt19937_64 engine_;
};

// One design problem of the optimiser's kind: linear objective, M reciprocal rows, kind 2.
struct Problem {
  int n = 0, m = 0;
  std::vector<double> c, a, b;  // a row after row (n per constraint)
  std::vector<double> x, lower, upper, df, g, dg, gLower, gUpper;
  std::vector<int> kinds;
  double f = 0.0;

  Problem(int nv, int mc)
      : n(nv),
        m(mc),
        c(nv),
        a(static_cast<std::size_t>(nv) * mc),
        b(mc),
        x(nv, 1.0),
        lower(nv, 0.01),
        upper(nv, 10.0),
        df(nv),
        g(mc),
        dg(static_cast<std::size_t>(nv) * mc),
        gLower(mc, 0.0),
        gUpper(mc),
        kinds(mc, 2) {}

  // The family above, seeded by its size.
  static Problem family(int nv, int mc) {
    Problem p(nv, mc);
    Uniform u(7919u * static_cast<std::uint64_t>(nv) + 104729u * static_cast<std::uint64_t>(mc));
    for (double& ci : p.c) ci = u(0.5, 2.0);
    for (int j = 0; j < mc; ++j) {
      double sum = 0.0;
      for (int i = 0; i < nv; ++i) {
        const double aji = u(0.1, 1.0);
        p.a[static_cast<std::size_t>(j) * nv + i] = aji;
        sum += aji;
      }
      p.b[j] = sum * u(0.8, 1.2);
      p.gUpper[j] = p.b[j];
    }
    p.analyse();
    return p;
  }

  // minimise sum x_i subject to sum a_i / x_i <= 1, a_i from glibc's rand() after srand(1).
  static Problem stall(int nv) {
    Problem p(nv, 1);
    std::srand(1);
    for (int i = 0; i < nv; ++i) {
      p.c[i] = 1.0;
      p.a[i] = 2.0 * (std::rand() % 1000) / (1000.0 * nv);
    }
    p.b[0] = 1.0;
    p.gUpper[0] = 1.0;
    p.analyse();
    return p;
  }

  void analyse() {
    f = 0.0;
    for (int i = 0; i < n; ++i) {
      f += c[i] * x[i];
      df[i] = c[i];
    }
    for (int j = 0; j < m; ++j) {
      double sum = 0.0;
      for (int i = 0; i < n; ++i) {
        const double aji = a[static_cast<std::size_t>(j) * n + i];
        sum += aji / x[i];
        dg[static_cast<std::size_t>(j) * n + i] = -aji / (x[i] * x[i]);
      }
      g[j] = sum;
    }
  }
};

// The sums of the timed calls: the default sequential ones, or the chunked ones (SetChunkedSums).
bool gChunked = false;

// The listing goes to a file, opened anew (truncated) before every timed call.
std::string listingPath() {
  char path[] = "/tmp/bench_global_iteration_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

// `calls` global iterations from the problem's start point on one fresh object, the analysis
// between them not timed. Returns the seconds of the calls, negative when a call fails.
double timeOurs(Problem p, int calls, const std::string& listing) {
  ZorOzoListingServices::OpenListing(listing.c_str());
  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();
  optimizer.SetChunkedSums(gChunked);
  double seconds = 0.0;
  std::vector<double> next(p.n);
  for (int call = 0; call < calls; ++call) {
    optimizer.SetParameters(p.n, p.x.data(), p.lower.data(), p.upper.data());
    optimizer.SetObjectiveFunction(p.f, p.df.data());
    optimizer.SetConstraints(p.m, p.g.data(), p.dg.data(), p.gLower.data(), p.gUpper.data(),
                             p.kinds.data());
    const Clock::time_point t0 = Clock::now();
    const int code = optimizer.ComputeOptimization(kPrecision);
    seconds += secondsSince(t0);
    if (code != 0) return -1.0;
    double objective = 0.0;
    double* into = next.data();
    optimizer.GetResults(objective, into);
    p.x = next;
    p.analyse();
  }
  ZorOzoListingServices::CloseListing();
  return seconds;
}

double bestOurs(const Problem& p, int calls, int repetitions, const std::string& listing) {
  double best = 0.0;
  for (int rep = 0; rep < repetitions; ++rep) {
    const double s = timeOurs(p, calls, listing);
    if (s < 0.0) return s;
    best = rep == 0 ? s : std::min(best, s);
  }
  return best;
}

// NLopt's callbacks: the analysis of the problem, timed so that it can be taken off.
struct MmaData {
  Problem* p;
  double callbackSeconds = 0.0;
  int evaluations = 0;
};

double mmaObjective(unsigned n, const double* x, double* grad, void* data) {
  MmaData& d = *static_cast<MmaData*>(data);
  const Clock::time_point t0 = Clock::now();
  double f = 0.0;
  for (unsigned i = 0; i < n; ++i) f += d.p->c[i] * x[i];
  if (grad != nullptr) std::copy_n(d.p->c.data(), n, grad);
  ++d.evaluations;
  d.callbackSeconds += secondsSince(t0);
  return f;
}

void mmaConstraints(
    unsigned rows, double* result, unsigned n, const double* x, double* grad, void* data) {
  MmaData& d = *static_cast<MmaData*>(data);
  const Clock::time_point t0 = Clock::now();
  for (unsigned j = 0; j < rows; ++j) {
    const double* a = d.p->a.data() + static_cast<std::size_t>(j) * n;
    double sum = 0.0;
    for (unsigned i = 0; i < n; ++i) {
      sum += a[i] / x[i];
      if (grad != nullptr) grad[static_cast<std::size_t>(j) * n + i] = -a[i] / (x[i] * x[i]);
    }
    result[j] = sum - d.p->b[j];
  }
  d.callbackSeconds += secondsSince(t0);
}

// Seconds of NLopt's own work per evaluation over a run of `evaluations` evaluations.
double timeMma(Problem& p, int evaluations) {
  MmaData data{&p};
  std::vector<double> x(p.x);
  const std::vector<double> tol(static_cast<std::size_t>(p.m), 0.0);
  const Clock::time_point t0 = Clock::now();
  nlopt_opt opt = nlopt_create(NLOPT_LD_MMA, static_cast<unsigned>(p.n));
  nlopt_set_lower_bounds(opt, p.lower.data());
  nlopt_set_upper_bounds(opt, p.upper.data());
  nlopt_set_min_objective(opt, mmaObjective, &data);
  nlopt_add_inequality_mconstraint(opt, static_cast<unsigned>(p.m), mmaConstraints, &data,
                                   tol.data());
  nlopt_set_maxeval(opt, evaluations);
  double minf = 0.0;
  nlopt_optimize(opt, x.data(), &minf);
  nlopt_destroy(opt);
  const double total = secondsSince(t0);
  return (total - data.callbackSeconds) / std::max(data.evaluations, 1);
}

double bestMma(Problem& p, int evaluations, int repetitions) {
  double best = 0.0;
  for (int rep = 0; rep < repetitions; ++rep) {
    const double s = timeMma(p, evaluations);
    best = rep == 0 ? s : std::min(best, s);
  }
  return best;
}

// ---- the floor of one line-search trial -------------------------------------------------------
// One trial (eaopl1s) on the dual of the family's approximation at N x M, timed on its own, beside
// three probes of the same machine in the same run: the bytes one trial moves at the bandwidth of
// a plain read of as many bytes, the divide, square root and divide of each variable at the
// processor's vector throughput, and the ordered sums (M + 1 chains of additions, one term per
// variable each) at the latency of an addition. The floor is the largest of the three.

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Nanoseconds per call of f, the median of `runs` timings of `inner` calls each.
template <class F>
double nsPerCall(F&& f, int inner, int runs) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < inner; ++i) f();
    t.push_back(1e9 * secondsSince(t0) / inner);
  }
  return medianOf(t);
}

volatile double gSink = 0.0;

struct TrialInputs {
  int N, M, P = 0, nfree;
  std::vector<int> flags, reserved, T, freeList, interior;
  std::vector<double> bounds, coef, G, c, r, lambda, u, A, B, Y;
  double f0 = 0.0;

  explicit TrialInputs(const Problem& p)
      : N(p.n),
        M(p.m),
        nfree(p.m),
        flags(2 * (p.n + 1), 1),
        reserved(p.n + 1, 0),
        T(static_cast<std::size_t>(p.n + 1) * p.m, 2),
        freeList(p.m),
        interior(p.n + 1),
        bounds(2 * (p.n + 1)),
        coef(2 * (p.n + 1)),
        G(static_cast<std::size_t>(p.n + 1) * p.m),
        c(p.m),
        r(p.m, 0.0),
        lambda(p.m, 0.5),
        u(p.m, 1.0 / std::sqrt(static_cast<double>(p.m))),
        A(p.n + 1),
        B(p.n + 1),
        Y(2 * (p.n + 1)) {
    for (int j = 0; j < p.n; ++j) {
      bounds[2 * j] = 0.01;
      bounds[2 * j + 1] = 10.0;
      coef[2 * j] = p.c[j];
      coef[2 * j + 1] = 0.0;
    }
    for (int i = 0; i < p.m; ++i) {
      for (int j = 0; j < p.n; ++j) {
        G[static_cast<std::size_t>(i) * (p.n + 1) + j] = p.a[static_cast<std::size_t>(i) * p.n + j];
      }
      c[i] = -p.b[i];
      freeList[i] = i + 1;
    }
  }

  // Bytes one trial reads and writes per variable: G, T of every row, the objective pair, the
  // bounds and flags, A and B, the point pair, the interior list.
  double bytesPerVariable() const { return 12.0 * M + 16 + 16 + 8 + 16 + 16 + 4; }

  void trial() {
    double f = 0.0, s = 0.0;
    int error = 0;
    eaopl1s(&N, &M, &P, flags.data(), bounds.data(), coef.data(), &f0, reserved.data(), G.data(),
            c.data(), T.data(), r.data(), lambda.data(), &nfree, freeList.data(), A.data(),
            B.data(), interior.data(), u.data(), Y.data(), &f, &s, &error);
    gSink = f;
  }
};

// A plain read of `bytes` bytes: a vector sum of doubles with four independent accumulators
// (four-wide with AVX2, else two-wide), so that the loads, not the additions, set the pace. One
// pass first brings the array to where it stays (cache or memory); each timing is several passes.
__attribute__((target("avx2"))) double vectorSum4(const double* v, std::size_t n) {
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  for (std::size_t i = 0; i + 16 <= n; i += 16) {
    s0 = _mm256_add_pd(s0, _mm256_loadu_pd(v + i));
    s1 = _mm256_add_pd(s1, _mm256_loadu_pd(v + i + 4));
    s2 = _mm256_add_pd(s2, _mm256_loadu_pd(v + i + 8));
    s3 = _mm256_add_pd(s3, _mm256_loadu_pd(v + i + 12));
  }
  alignas(32) double out[4];
  _mm256_store_pd(out, _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
  return out[0] + out[1] + out[2] + out[3];
}

double vectorSum2(const double* v, std::size_t n) {
  __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    s0 = _mm_add_pd(s0, _mm_loadu_pd(v + i));
    s1 = _mm_add_pd(s1, _mm_loadu_pd(v + i + 2));
    s2 = _mm_add_pd(s2, _mm_loadu_pd(v + i + 4));
    s3 = _mm_add_pd(s3, _mm_loadu_pd(v + i + 6));
  }
  alignas(16) double out[2];
  _mm_store_pd(out, _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3)));
  return out[0] + out[1];
}

// Nanoseconds of one read of `bytes` bytes, the median of `runs` timings of several passes.
double readProbe(std::size_t bytes, int runs) {
  std::vector<double> buffer(bytes / 8 / 16 * 16 + 16, 1.0);
  const bool avx2 = __builtin_cpu_supports("avx2");
  const auto pass = [&] {
    gSink =
        avx2 ? vectorSum4(buffer.data(), buffer.size()) : vectorSum2(buffer.data(), buffer.size());
  };
  pass();
  const int passes = std::max(2, static_cast<int>(64e6 / static_cast<double>(bytes)));
  return nsPerCall(pass, std::min(passes, 400), runs);
}

// Per variable: t = sqrt(b / a), y = 1 / t, over arrays of n in the cache, four-wide (AVX2) when
// the processor has it, else two-wide.
__attribute__((target("avx2"))) void divideSqrtDivide4(const double* a,
                                                       const double* b,
                                                       double* y,
                                                       int n) {
  for (int j = 0; j + 4 <= n; j += 4) {
    const __m256d t = _mm256_sqrt_pd(_mm256_div_pd(_mm256_loadu_pd(b + j), _mm256_loadu_pd(a + j)));
    _mm256_storeu_pd(y + j, _mm256_div_pd(_mm256_set1_pd(1.0), t));
  }
}

void divideSqrtDivide2(const double* a, const double* b, double* y, int n) {
  for (int j = 0; j + 2 <= n; j += 2) {
    const __m128d t = _mm_sqrt_pd(_mm_div_pd(_mm_loadu_pd(b + j), _mm_loadu_pd(a + j)));
    _mm_storeu_pd(y + j, _mm_div_pd(_mm_set1_pd(1.0), t));
  }
}

double arithmeticProbe(int n, int runs) {
  std::vector<double> a(n, 1.5), b(n, 0.75), y(n);
  const bool avx2 = __builtin_cpu_supports("avx2");
  return nsPerCall(
             [&] {
               if (avx2) {
                 divideSqrtDivide4(a.data(), b.data(), y.data(), n);
               } else {
                 divideSqrtDivide2(a.data(), b.data(), y.data(), n);
               }
               gSink = y[n / 2];
             },
             20, runs) /
         n;
}

// Nanoseconds of one addition: its latency (one chain of dependent additions) and its
// throughput (eight independent chains), over an array of n in the cache.
void additionProbe(int n, int runs, double& latency, double& throughput) {
  std::vector<double> v(n, 1.0000001);
  latency = nsPerCall(
                [&] {
                  double s = 0.0;
                  for (int j = 0; j < n; ++j) s += v[j];
                  gSink = s;
                },
                20, runs) /
            n;
  throughput = nsPerCall(
                   [&] {
                     double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
                     for (int j = 0; j + 8 <= n; j += 8) {
                       s0 += v[j];
                       s1 += v[j + 1];
                       s2 += v[j + 2];
                       s3 += v[j + 3];
                       s4 += v[j + 4];
                       s5 += v[j + 5];
                       s6 += v[j + 6];
                       s7 += v[j + 7];
                     }
                     gSink = s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7;
                   },
                   20, runs) /
               n;
}

void floorRows(bool quick, int onlyN, int onlyM) {
  std::printf(
      "\nThe floor of one line-search trial (eaopl1s at the family's point, one thread), ns\n");
  std::printf(
      "per variable and trial: the trial; the bytes it moves at a plain read's bandwidth;\n");
  std::printf("divide, square root, divide; the M + 1 ordered sums at an addition's latency.\n");
  std::printf("%8s %5s %10s %10s %10s %10s %10s %8s\n", "N", "M", "trial", "bytes", "arith", "sums",
              "floor", "ratio");
  const int runs = quick ? 3 : 11;
  // The read probe's bandwidth from a cache-resident and a memory-resident array.
  const std::size_t cached = std::size_t{128} << 10, resident = std::size_t{256} << 20;
  std::printf("read bandwidth: %.1f GB/s over %zu KiB, %.1f GB/s over %zu MiB\n",
              static_cast<double>(cached) / readProbe(cached, runs), cached >> 10,
              static_cast<double>(resident) / readProbe(resident, quick ? 3 : 5), resident >> 20);
  const int points[][2] = {{10000, 1}, {100000, 1}, {100000, 10}, {10000, 100}};
  for (const auto& nm : points) {
    if (onlyN != 0 && (nm[0] != onlyN || nm[1] != onlyM)) continue;
    const Problem p = Problem::family(nm[0], nm[1]);
    TrialInputs in(p);
    const int inner = std::max(1, static_cast<int>(2e6 / (double{1.0} * nm[0] * nm[1])));
    const double trial = nsPerCall([&] { in.trial(); }, inner, runs) / nm[0];
    const double bytes =
        readProbe(static_cast<std::size_t>(in.bytesPerVariable() * nm[0]), runs) / nm[0];
    const double arith = arithmeticProbe(2048, runs);
    double latency = 0.0, throughput = 0.0;
    additionProbe(2048, runs, latency, throughput);
    // M + 1 chains of one term per variable: an addition's latency, or their throughput.
    const double sums = std::max(latency, (nm[1] + 1) * throughput);
    const double floor = std::max({bytes, arith, sums});
    std::printf("%8d %5d %10.3f %10.3f %10.3f %10.3f %10.3f %8.2f\n", nm[0], nm[1], trial, bytes,
                arith, sums, floor, trial / floor);
    std::fflush(stdout);
  }
}

// One trial with the chunked sums on each thread count, ns per variable.
void chunkedTrialRows(bool quick, int onlyN, int onlyM, const std::vector<int>& threadCounts) {
  std::printf("\nOne line-search trial with the chunked sums, ns per variable and trial:\n");
  std::printf("%8s %5s", "N", "M");
  for (int threads : threadCounts) std::printf(" %7d thr", threads);
  std::printf("\n");
  const int runs = quick ? 3 : 11;
  const int points[][2] = {{100000, 1}, {1000000, 1}, {100000, 10}};
  for (const auto& nm : points) {
    if (onlyN != 0 && (nm[0] != onlyN || nm[1] != onlyM)) continue;
    const Problem p = Problem::family(nm[0], nm[1]);
    TrialInputs in(p);
    const int inner = std::max(1, static_cast<int>(2e6 / (double{1.0} * nm[0] * nm[1])));
    std::printf("%8d %5d", nm[0], nm[1]);
    for (int threads : threadCounts) {
      ZorOzoThreadServices::SetThreadCount(threads);
      zorozo::core::chunkedSums = true;  // what SetChunkedSums sets for a global iteration
      const double ns = nsPerCall([&] { in.trial(); }, inner, runs) / nm[0];
      zorozo::core::chunkedSums = false;
      std::printf(" %11.3f", ns);
    }
    ZorOzoThreadServices::SetThreadCount(1);
    std::printf("\n");
    std::fflush(stdout);
  }
}

std::vector<int> parseList(const char* text) {
  std::vector<int> out;
  for (const char* s = text; *s != '\0';) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s) break;
    out.push_back(static_cast<int>(v));
    s = *end == ',' ? end + 1 : end;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> threadCounts = {1, cores};
  int onlyN = 0, onlyM = 0;
  bool quick = false;
  bool stallProblem = true;
  bool grid = true;
  bool floor = true;
  bool chunkedRows = true;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc) {
      threadCounts = parseList(argv[++k]);
    } else if (std::strcmp(argv[k], "--only") == 0 && k + 1 < argc) {
      const std::vector<int> nm = parseList(argv[++k]);
      if (nm.size() == 2) {
        onlyN = nm[0];
        onlyM = nm[1];
      }
    } else if (std::strcmp(argv[k], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[k], "--no-stall") == 0) {
      stallProblem = false;
    } else if (std::strcmp(argv[k], "--no-grid") == 0) {
      grid = false;
    } else if (std::strcmp(argv[k], "--no-floor") == 0) {
      floor = false;
    } else if (std::strcmp(argv[k], "--no-chunked") == 0) {
      chunkedRows = false;
    } else {
      std::fprintf(stderr,
                   "usage: bench_global_iteration [--threads T1,T2,...] [--only N,M] [--quick] "
                   "[--no-stall] [--no-grid] [--no-floor] [--no-chunked]\n");
      return 2;
    }
  }
  threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());

  int major = 0, minor = 0, bugfix = 0;
  nlopt_version(&major, &minor, &bugfix);
  const char* blasThreads = std::getenv("OPENBLAS_NUM_THREADS");
  std::printf(
      "One global iteration (ZorOzoOptimize::ComputeOptimization at the start point, precision\n"
      "%.0e, damping on, listing to a file) against one iteration of NLopt %d.%d.%d NLOPT_LD_MMA\n"
      "(a run limited to E evaluations, less its callbacks, divided by E). Least of the\n"
      "repetitions. The machine has %d cores; BLAS: OpenBLAS, OPENBLAS_NUM_THREADS=%s (the\n"
      "optimiser makes no BLAS call). NLopt runs on one thread.\n\n",
      kPrecision, major, minor, bugfix, cores, blasThreads != nullptr ? blasThreads : "unset");

  const std::string listing = listingPath();
  std::printf("%8s %5s %8s %8s %12s %12s %8s\n", "N", "M", "threads", "sums", "MMA ms", "ours ms",
              "ratio");
  const int sizes[] = {1000, 10000, 100000, 1000000};
  const int rows[] = {1, 10, 100};
  for (int n : sizes) {
    for (int m : rows) {
      if (!grid || (onlyN != 0 && (n != onlyN || m != onlyM))) continue;
      // 10^8 coefficients (N = 10^6, M = 100) are several gigabytes with their copies: left out.
      if (std::int64_t{n} * m > 10000000) continue;
      Problem p = Problem::family(n, m);
      // Fewer repetitions (and MMA evaluations) for the big points.
      const bool big = std::int64_t{n} * m >= 1000000;
      const int reps = quick ? 1 : (n <= 1000 ? 10 : big ? 1 : 3);
      const int evaluations = big ? 3 : 10;
      const double mma = bestMma(p, evaluations, quick || big ? 1 : 3);
      for (int threads : threadCounts) {
        for (const bool chunked : {false, true}) {
          if (chunked && !chunkedRows) continue;
          gChunked = chunked;
          ZorOzoThreadServices::SetThreadCount(threads);
          const double ours = bestOurs(p, 1, reps, listing);
          const char* sums = chunked ? "chunked" : "seq";
          if (ours < 0.0) {
            std::printf("%8d %5d %8d %8s %12.3f %12s\n", n, m, threads, sums, 1e3 * mma, "failed");
          } else {
            std::printf("%8d %5d %8d %8s %12.3f %12.3f %8.2f\n", n, m, threads, sums, 1e3 * mma,
                        1e3 * ours, ours / mma);
          }
          std::fflush(stdout);
        }
      }
      gChunked = false;
    }
  }

  if (floor) floorRows(quick, onlyN, onlyM);
  if (floor && chunkedRows) chunkedTrialRows(quick, onlyN, onlyM, threadCounts);

  if (onlyN == 0) {
    std::printf("\nGlobal iterations in a row (the analyses between them not timed):\n");
    std::printf("%-34s %8s %12s\n", "problem", "threads", "seconds");
    Problem big = Problem::family(100000, 10);
    for (int threads : threadCounts) {
      ZorOzoThreadServices::SetThreadCount(threads);
      std::printf("%-34s %8d %12.3f\n", "family N = 100 000, M = 10, 2 calls", threads,
                  bestOurs(big, 2, 1, listing));
      std::fflush(stdout);
    }
    // Its fourth global iteration is the one whose relaxation phase stalls.
    Problem stall = Problem::stall(8000);
    for (int threads : threadCounts) {
      if (!stallProblem) break;
      ZorOzoThreadServices::SetThreadCount(threads);
      std::printf("%-34s %8d %12.3f\n", "rand() problem n = 8 000, 4 calls", threads,
                  bestOurs(stall, 4, quick ? 1 : 3, listing));
      std::fflush(stdout);
    }
  }
  ZorOzoThreadServices::SetThreadCount(1);
  std::remove(listing.c_str());
  return 0;
}

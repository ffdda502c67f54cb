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
//                          [--no-grid]
// --threads: the library's thread counts to time (default 1 and the machine's cores);
// --only: one grid point and nothing else; --quick: one repetition everywhere; --no-stall: leave
// out the rand() problem (for a library without the exit at a fixed point, where it runs long);
// --no-grid: only the runs of two global iterations.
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
    } else {
      std::fprintf(stderr,
                   "usage: bench_global_iteration [--threads T1,T2,...] [--only N,M] [--quick] "
                   "[--no-stall] [--no-grid]\n");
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
  std::printf("%8s %5s %8s %12s", "N", "M", "threads", "MMA ms");
  std::printf(" %12s %8s\n", "ours ms", "ratio");
  const int sizes[] = {1000, 10000, 100000};
  const int rows[] = {1, 10, 100};
  for (int n : sizes) {
    for (int m : rows) {
      if (!grid || (onlyN != 0 && (n != onlyN || m != onlyM))) continue;
      Problem p = Problem::family(n, m);
      // Fewer repetitions (and MMA evaluations) for the big points.
      const bool big = std::int64_t{n} * m >= 1000000;
      const int reps = quick ? 1 : (n <= 1000 ? 10 : big ? 1 : 3);
      const int evaluations = big ? 3 : 10;
      const double mma = bestMma(p, evaluations, quick || big ? 1 : 3);
      for (int threads : threadCounts) {
        ZorOzoThreadServices::SetThreadCount(threads);
        const double ours = bestOurs(p, 1, reps, listing);
        if (ours < 0.0) {
          std::printf("%8d %5d %8d %12.3f %12s\n", n, m, threads, 1e3 * mma, "failed");
        } else {
          std::printf("%8d %5d %8d %12.3f %12.3f %8.2f\n", n, m, threads, 1e3 * mma, 1e3 * ours,
                      ours / mma);
        }
        std::fflush(stdout);
      }
    }
  }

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

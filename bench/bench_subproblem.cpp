// The two subproblem solvers of ZorOzoOptimize side by side, and NLopt's MMA beside them, in one
// run: the time of one global iteration (ComputeOptimization at the start point) with the dual
// ascent and with the interior point, the time of one MMA iteration on the same problem, and the
// difference of the two designs.
//
// The dense family: minimise sum x_i, 0.1 <= x <= 10, x0 = 1, m constraints of kind 3 with limits
// [0, 1], values 0.9 and gradients sin(1 + 7.3 i + 3.1 j) (i the parameter, j the constraint,
// from 0); the infeasible start puts the first value at 1.01. The reciprocal family of
// bench_global_iteration (minimise sum c_i x_i subject to sum_i a_ji / x_i <= b_j, about half the
// rows violated at the start) at 10^4 x 1, 10^5 x 10 and 10^4 x 100. Precision 1e-8, the damping
// on, the listing to a file.
//
// Ours: the least of a few calls on fresh objects. MMA: a run of NLopt's NLOPT_LD_MMA limited to
// E evaluations from the same start, less the time of the callbacks, divided by the evaluations
// (each MMA iteration, inner or outer, evaluates once and solves one dual subproblem). The design
// difference: the largest |x_interior - x_ascent| over the parameter's move-limit range (half its
// range (max - min), within 0.2 to 5 times its start), and the relative difference of the
// approximate objectives.
//
// A plain program: every figure of its table comes from one run of it.
//   bench_subproblem [--ascent-up-to M] [--mma-up-to M] [--only N,M] [--quick] [--crossover]
// --ascent-up-to: run the ascent on the dense family up to m = M only (default 300);
// --mma-up-to: the same for MMA (default 300); --only: one dense size, both starts; --quick: one
// repetition; --crossover: instead of the grid, few to many rows at a fixed n on both families
// (dense n = 200, reciprocal n = 1 000 and 10 000, m = 1 to 100), where the two solvers cross.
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
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr double kPrecision = 1e-8;

// A design problem in the facade's terms; rows with kind 3 limits [lo, hi] or kind 2 (hi).
struct Problem {
  std::string name;
  int n = 0, m = 0;
  std::vector<double> x, lower, upper, df, g, dg, gLower, gUpper;
  std::vector<int> kinds;
  double f = 0.0;
  // The analysis: objective sum c_i x_i; row j linear (dense) or sum a_ji / x_i (reciprocal).
  bool dense = false;
  std::vector<double> c, a, g0;
  void analyse() {
    f = 0.0;
    for (int i = 0; i < n; ++i) f += c[i] * x[i];
    df = c;
    for (int j = 0; j < m; ++j) {
      const double* row = a.data() + static_cast<std::size_t>(j) * n;
      double* grad = dg.data() + static_cast<std::size_t>(j) * n;
      double value = dense ? g0[j] : 0.0;
      for (int i = 0; i < n; ++i) {
        if (dense) {
          value += row[i] * (x[i] - 1.0);
          grad[i] = row[i];
        } else {
          value += row[i] / x[i];
          grad[i] = -row[i] / (x[i] * x[i]);
        }
      }
      g[j] = value;
    }
  }
};

Problem denseProblem(int n, int m, bool feasibleStart) {
  Problem p;
  p.name = "dense " + std::to_string(n) + "x" + std::to_string(m) +
           (feasibleStart ? " feasible" : " infeasible");
  p.n = n;
  p.m = m;
  p.dense = true;
  p.x.assign(n, 1.0);
  p.lower.assign(n, 0.1);
  p.upper.assign(n, 10.0);
  p.c.assign(n, 1.0);
  p.g.resize(m);
  p.g0.assign(m, 0.9);
  p.dg.resize(static_cast<std::size_t>(n) * m);
  p.a.resize(static_cast<std::size_t>(n) * m);
  p.gLower.assign(m, 0.0);
  p.gUpper.assign(m, 1.0);
  p.kinds.assign(m, 3);
  for (int j = 0; j < m; ++j) {
    if (!feasibleStart && j == 0) p.g0[j] = 1.01;
    for (int i = 0; i < n; ++i) {
      p.a[static_cast<std::size_t>(j) * n + i] = std::sin(1.0 + 7.3 * i + 3.1 * j);
    }
  }
  p.analyse();
  return p;
}

Problem reciprocalProblem(int n, int m) {
  Problem p;
  p.name = "reciprocal " + std::to_string(n) + "x" + std::to_string(m);
  p.n = n;
  p.m = m;
  p.x.assign(n, 1.0);
  p.lower.assign(n, 0.01);
  p.upper.assign(n, 10.0);
  p.c.resize(n);
  p.a.resize(static_cast<std::size_t>(n) * m);
  p.g.resize(m);
  p.dg.resize(static_cast<std::size_t>(n) * m);
  p.gLower.assign(m, 0.0);
  p.gUpper.resize(m);
  p.kinds.assign(m, 2);
  std::mt19937_64 engine(7919u * static_cast<std::uint64_t>(n) +
                         104729u * static_cast<std::uint64_t>(m));
  auto u = [&engine](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(engine() >> 11) * 0x1.0p-53);
  };
  for (double& ci : p.c) ci = u(0.5, 2.0);
  for (int j = 0; j < m; ++j) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const double aji = u(0.1, 1.0);
      p.a[static_cast<std::size_t>(j) * n + i] = aji;
      sum += aji;
    }
    p.gUpper[j] = sum * u(0.8, 1.2);
  }
  p.analyse();
  return p;
}

struct Ours {
  double seconds = -1.0;  // negative: failed or not run
  std::vector<double> x;
  double objective = 0.0;
  int iterations = 0;
  double precision = 0.0;
};

Ours runOurs(const Problem& problem,
             ZorOzoSubproblemSolver solver,
             int repetitions,
             const std::string& listing) {
  Ours best;
  for (int rep = 0; rep < repetitions; ++rep) {
    Problem p = problem;
    ZorOzoListingServices::OpenListing(listing.c_str());
    ZorOzoOptimize optimizer;
    optimizer.OptimizationSmooth();
    optimizer.SetSubproblemSolver(solver);
    optimizer.SetParameters(p.n, p.x.data(), p.lower.data(), p.upper.data());
    optimizer.SetObjectiveFunction(p.f, p.df.data());
    optimizer.SetConstraints(p.m, p.g.data(), p.dg.data(), p.gLower.data(), p.gUpper.data(),
                             p.kinds.data());
    const Clock::time_point t0 = Clock::now();
    const int code = optimizer.ComputeOptimization(kPrecision);
    const double seconds = secondsSince(t0);
    ZorOzoListingServices::CloseListing();
    if (code != 0) return Ours{};
    if (best.seconds < 0.0 || seconds < best.seconds) {
      best.seconds = seconds;
      best.x.resize(p.n);
      double* into = best.x.data();
      optimizer.GetResults(best.objective, into);
      optimizer.GetAccuracy(best.iterations, best.precision);
    }
  }
  return best;
}

// NLopt's callbacks, timed so that they can be taken off.
struct MmaData {
  const Problem* p;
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

// The rows h <= 0 of the problem as NLopt takes them: for kind 3 the lower row then the upper.
void mmaConstraints(
    unsigned rows, double* result, unsigned n, const double* x, double* grad, void* data) {
  MmaData& d = *static_cast<MmaData*>(data);
  const Problem& p = *d.p;
  const Clock::time_point t0 = Clock::now();
  unsigned row = 0;
  for (int j = 0; j < p.m && row < rows; ++j) {
    const double* a = p.a.data() + static_cast<std::size_t>(j) * n;
    double value = p.dense ? p.g0[j] : 0.0;
    for (unsigned i = 0; i < n; ++i) value += p.dense ? a[i] * (x[i] - 1.0) : a[i] / x[i];
    const double sign[2] = {-1.0, 1.0};
    const double limit[2] = {p.gLower[j], p.gUpper[j]};
    for (int side = p.kinds[j] == 3 ? 0 : 1; side < 2; ++side, ++row) {
      result[row] = sign[side] * (value - limit[side]);
      if (grad != nullptr) {
        double* gr = grad + static_cast<std::size_t>(row) * n;
        for (unsigned i = 0; i < n; ++i) {
          gr[i] = sign[side] * (p.dense ? a[i] : -a[i] / (x[i] * x[i]));
        }
      }
    }
  }
  d.callbackSeconds += secondsSince(t0);
}

// Seconds of NLopt's own work per evaluation over a run of `evaluations` evaluations.
double runMma(const Problem& p, int evaluations) {
  MmaData data{&p};
  std::vector<double> x(p.x);
  unsigned rows = 0;
  for (int kind : p.kinds) rows += kind == 3 ? 2 : 1;
  const std::vector<double> tol(rows, 0.0);
  const Clock::time_point t0 = Clock::now();
  nlopt_opt opt = nlopt_create(NLOPT_LD_MMA, static_cast<unsigned>(p.n));
  nlopt_set_lower_bounds(opt, p.lower.data());
  nlopt_set_upper_bounds(opt, p.upper.data());
  nlopt_set_min_objective(opt, mmaObjective, &data);
  nlopt_add_inequality_mconstraint(opt, rows, mmaConstraints, &data, tol.data());
  nlopt_set_maxeval(opt, evaluations);
  double minf = 0.0;
  nlopt_optimize(opt, x.data(), &minf);
  nlopt_destroy(opt);
  const double total = secondsSince(t0);
  return (total - data.callbackSeconds) / std::max(data.evaluations, 1);
}

// The largest difference of two designs over each parameter's move-limit range, as the entry
// of the optimiser makes it: half the range, within 0.2 to 5 times the shifted start value.
double designDifference(const Problem& p,
                        const std::vector<double>& a,
                        const std::vector<double>& b) {
  double worst = 0.0;
  for (int i = 0; i < p.n; ++i) {
    const double shift = p.lower[i] > 0.0 ? 0.0 : 1.0 - p.lower[i];
    const double start = p.x[i] + shift;
    const double half = 0.5 * (p.upper[i] - p.lower[i]);
    const double lo = std::max({p.lower[i] + shift, start - half, 0.2 * start});
    const double hi = std::min({p.upper[i] + shift, start + half, 5.0 * start});
    worst = std::max(worst, std::fabs(a[i] - b[i]) / (hi - lo));
  }
  return worst;
}

std::string listingPath() {
  char path[] = "/tmp/bench_subproblem_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

void printTime(double seconds) {
  if (seconds < 0.0) {
    std::printf(" %12s |", "–");
  } else {
    std::printf(" %12.4g |", seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int ascentUpTo = 300;
  bool crossover = false;
  int mmaUpTo = 300;
  int onlyN = 0, onlyM = 0;
  int repetitions = 3;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--ascent-up-to") == 0 && a + 1 < argc) {
      ascentUpTo = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "--mma-up-to") == 0 && a + 1 < argc) {
      mmaUpTo = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "--only") == 0 && a + 1 < argc) {
      std::sscanf(argv[++a], "%d,%d", &onlyN, &onlyM);
    } else if (std::strcmp(argv[a], "--quick") == 0) {
      repetitions = 1;
    } else if (std::strcmp(argv[a], "--crossover") == 0) {
      crossover = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_subproblem [--ascent-up-to M] [--mma-up-to M] [--only N,M] "
                   "[--quick] [--crossover]\n");
      return 2;
    }
  }
  const std::string listing = listingPath();
  std::vector<Problem> problems;
  const int sizes[] = {50, 100, 200, 300, 500, 1000};
  const int fewToMany[] = {1, 3, 10, 30, 100};
  if (crossover) {
    for (int m : fewToMany) {
      problems.push_back(denseProblem(200, m, true));
      problems.push_back(denseProblem(200, m, false));
    }
    for (int n : {1000, 10000}) {
      for (int m : fewToMany) problems.push_back(reciprocalProblem(n, m));
    }
  }
  for (int s : sizes) {
    if (crossover || (onlyN != 0 && s != onlyN)) continue;
    problems.push_back(denseProblem(onlyN != 0 ? onlyN : s, onlyN != 0 ? onlyM : s, true));
    problems.push_back(denseProblem(onlyN != 0 ? onlyN : s, onlyN != 0 ? onlyM : s, false));
  }
  if (onlyN == 0 && !crossover) {
    problems.push_back(reciprocalProblem(10000, 1));
    problems.push_back(reciprocalProblem(100000, 10));
    problems.push_back(reciprocalProblem(10000, 100));
  }
  std::printf(
      "One global iteration, precision 1e-8, seconds (least of %d); MMA: NLopt's own "
      "seconds per iteration\n",
      repetitions);
  std::printf(
      "| problem | ascent s (iterations) | interior point s (steps) | MMA s/iteration | "
      "design difference | objective difference |\n|---|---|---|---|---|---|\n");
  for (const Problem& p : problems) {
    std::fflush(stdout);
    const bool ascentRuns = !p.dense || p.m <= ascentUpTo;
    const Ours interior = runOurs(p, ZorOzoSubproblemSolver::InteriorPoint, repetitions, listing);
    const Ours ascent = ascentRuns ? runOurs(p, ZorOzoSubproblemSolver::DualAscent,
                                             p.dense && p.m >= 100 ? 1 : repetitions, listing)
                                   : Ours{};
    const bool mmaRuns = p.m <= mmaUpTo;
    const double mma = mmaRuns ? runMma(p, p.m >= 100 ? 2 : 5) : -1.0;
    std::printf("| %s |", p.name.c_str());
    printTime(ascent.seconds);
    std::printf(" (%d) |", ascent.iterations);
    printTime(interior.seconds);
    std::printf(" (%d) |", interior.iterations);
    printTime(mma);
    if (ascent.seconds >= 0.0 && interior.seconds >= 0.0) {
      std::printf(" %.2e | %.2e |\n", designDifference(p, interior.x, ascent.x),
                  std::fabs(interior.objective - ascent.objective) / std::fabs(ascent.objective));
    } else {
      std::printf(" – | – |\n");
    }
  }
  std::remove(listing.c_str());
  return 0;
}

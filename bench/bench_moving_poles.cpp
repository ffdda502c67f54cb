// The library's two approximations (fixed and moving poles) beside NLopt's MMA and CCSAQ, on
// topology optimisation at growing size and on the ten-bar truss.
//  - Topology: the problem of zorozo optimize topology (volume fraction 0.5, penalty 3, density
//    filter of radius 1.5, run to the budget: no stop), the MBB half-beam at 60 x 20, 120 x 40 and
//    180 x 60 elements and the cantilever at 120 x 40, every method driven by the same analysis
//    from the same uniform start. For each run: the compliance after 80 analyses, the analyses
//    needed to come within 1 % of the best of all runs' best feasible designs, the optimiser's own
//    time per global iteration (ZorOzo) or per analysis (NLopt: one analysis per inner iteration)
//    net of the analyses, and the analysis time per analysis.
//  - Truss: zorozo optimize truss10 with and without its displacement limits: the analyses
//    needed to come within 0.1 % of the best known design, and the weight after the budget.
// Each ZorOzo approximation runs with and without the oscillation damping; the command's
// defaults are fixed poles with damping and, for topology, moving poles without.
//
// A plain program: every figure comes from one run of it. With an argument DIR it also writes
// the 120 x 40 MBB design of every method as DIR/topology_<method>.png.
#include <nlopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "bench/BenchRecorder.h"
#include "bench/NloptAdapter.h"
#include "tools/OptimizationLoop.h"
#include "tools/TopologyProblem.h"
#include "tools/Truss10Problem.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorozo::bench::Recorder;
using zorozo::tools::DesignProblem;
using zorozo::tools::TopologyProblem;
using zorozo::tools::Truss10Problem;

constexpr int kBudget = 150;            // analyses per topology run
constexpr int kReported = 80;           // the compliance is reported after this many analyses
constexpr double kWithin = 0.01;        // "within 1 % of the best feasible design"
constexpr double kFeasible = 1e-6;      // volume ratio at most 1 + this counts as feasible
constexpr int kTrussBudget = 100;       // analyses per truss run
constexpr double kTrussWithin = 0.001;  // "within 0.1 % of the best known design"
// Best known weights of the ten-bar truss, with and without the displacement limits.
constexpr double kTrussBest[2] = {5060.85, 1593.18};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
  std::vector<double> objectives;
  double best = std::numeric_limits<double>::infinity();  // least feasible objective
  int iterations = 0;  // global iterations (ZorOzo) or analyses (NLopt)
  double optimiserSeconds = 0.0;
  double analysisSeconds = 0.0;
  std::string note;
  std::vector<double> x;  // final design
};

Run finish(const Recorder& recorder, int iterations, double optimiserSeconds, std::string note) {
  Run run;
  run.objectives = recorder.objectives;
  for (double c : run.objectives) {
    if (!std::isnan(c)) run.best = std::min(run.best, c);
  }
  run.iterations = iterations;
  run.optimiserSeconds = optimiserSeconds;
  run.analysisSeconds = recorder.analysisSeconds;
  run.note = std::move(note);
  return run;
}

// Analyses until a feasible design is at most target; 0 for never.
int analysesTo(const Run& run, double target) {
  for (std::size_t k = 0; k < run.objectives.size(); ++k) {
    if (!std::isnan(run.objectives[k]) && run.objectives[k] <= target) {
      return static_cast<int>(k) + 1;
    }
  }
  return 0;
}

enum class Method { kFixed, kFixedUndamped, kMoving, kMovingDamped, kMma, kCcsaq };
struct MethodEntry {
  Method method;
  const char* name;
  const char* file;  // picture name
};
const MethodEntry kMethods[] = {
    {Method::kFixed, "fixed", "fixed"},    {Method::kFixedUndamped, "fixed nd", "fixed_undamped"},
    {Method::kMoving, "moving", "moving"}, {Method::kMovingDamped, "moving d", "moving_damped"},
    {Method::kMma, "NLopt MMA", "mma"},    {Method::kCcsaq, "NLopt CCSAQ", "ccsaq"},
};

// The command's loop, run to the budget (tolerance 0: neither the design-change test nor the
// problem's own stop ends it).
Run runOurs(DesignProblem& problem, Method method, int budget, double feasible) {
  Recorder recorder(problem, feasible);
  zorozo::tools::LoopOptions options;
  options.maxIterations = budget - 1;  // the start is analysed first
  options.tolerance = 0.0;
  options.smooth = method == Method::kFixed || method == Method::kMovingDamped;
  options.movingPoles = method == Method::kMoving || method == Method::kMovingDamped;
  const zorozo::tools::LoopResult result = zorozo::tools::runOptimization(recorder, options);
  const bool spent = result.outcome == zorozo::tools::LoopOutcome::kIterationLimit;
  Run run = finish(recorder, result.iterations, result.optimizerSeconds,
                   spent ? "budget spent" : "a call failed");
  run.x = result.x;
  return run;
}

struct NloptData : zorozo::bench::NloptPoint<Recorder> {
  std::vector<int> rowConstraint;  // constraint of each inequality row (limitRows)
};

// Every limit of the problem as a row <= 0 relative to the limit: g - U or L - g, divided by the
// limit's magnitude.
void nloptRows(
    unsigned rows, double* result, unsigned n, const double* x, double* grad, void* data) {
  NloptData& d = *static_cast<NloptData*>(data);
  d.ensure(x);
  DesignProblem& p = *d.problem;
  for (unsigned row = 0; row < rows; ++row) {
    const int c = d.rowConstraint[row];
    const int j = std::abs(c) - 1;
    const bool lowerSide = c < 0;
    const double g = p.constraintValues()[j];
    const double* dg = p.constraintGradients() + static_cast<std::size_t>(j) * n;
    const double limit = lowerSide ? p.lowerLimits()[j] : p.upperLimits()[j];
    const double a = limit != 0.0 ? std::fabs(limit) : 1.0;
    const double sign = lowerSide ? -1.0 : 1.0;
    result[row] = sign * (g - limit) / a;
    if (grad != nullptr) {
      for (unsigned i = 0; i < n; ++i) grad[row * n + i] = sign * dg[i] / a;
    }
  }
}

Run runNlopt(DesignProblem& problem, Method method, int budget, double feasible) {
  Recorder recorder(problem, feasible);
  const int n = problem.nbParameters();
  NloptData data;
  data.problem = &recorder;
  std::vector<double> x(static_cast<std::size_t>(n));
  problem.startPoint(x.data());
  // The problem's analysis sets the constraint kinds; the rows need one first.
  data.ensure(x.data());
  data.rowConstraint = zorozo::bench::limitRows(problem.constraintKinds(), problem.nbConstraints());
  const unsigned rows = static_cast<unsigned>(data.rowConstraint.size());
  const std::vector<double> tolerances(rows, 0.0);
  double minf = 0.0;
  const Clock::time_point start = Clock::now();
  nlopt_opt opt = nlopt_create(method == Method::kMma ? NLOPT_LD_MMA : NLOPT_LD_CCSAQ,
                               static_cast<unsigned>(n));
  nlopt_set_lower_bounds(opt, problem.lowerBounds());
  nlopt_set_upper_bounds(opt, problem.upperBounds());
  nlopt_set_min_objective(opt, zorozo::bench::nloptObjective<NloptData>, &data);
  nlopt_add_inequality_mconstraint(opt, rows, nloptRows, &data, tolerances.data());
  nlopt_set_maxeval(opt, budget);
  const nlopt_result result = nlopt_optimize(opt, x.data(), &minf);
  nlopt_destroy(opt);
  const double total = secondsSince(start);
  std::string note =
      result == NLOPT_MAXEVAL_REACHED ? "budget spent" : "stopped: " + std::to_string(result);
  if (data.failed) note += ", an analysis failed";
  Run run = finish(recorder, static_cast<int>(recorder.objectives.size()),
                   total - recorder.analysisSeconds, note);
  run.x = x;
  return run;
}

Run runMethod(DesignProblem& problem, Method method, int budget, double feasible) {
  return method == Method::kMma || method == Method::kCcsaq
             ? runNlopt(problem, method, budget, feasible)
             : runOurs(problem, method, budget, feasible);
}

std::string objectiveAt(const Run& run, int analyses) {
  if (static_cast<int>(run.objectives.size()) < analyses) return "-";
  const double c = run.objectives[static_cast<std::size_t>(analyses) - 1];
  if (std::isnan(c)) return "infeasible";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", c);
  return text;
}

std::string countText(int count) {
  return count > 0 ? std::to_string(count) : "never";
}

void runTopology(const char* pictures) {
  std::printf("%-19s %-11s %9s %7s %11s %12s %8s %10s %10s  %s\n", "mesh", "method", "variables",
              "dofs", "c after 80", "best c", "to 1 %", "opt ms/it", "an ms/it", "stop");
  struct Case {
    topology::LoadCase load;
    int nelx, nely;
  };
  const Case cases[] = {{topology::LoadCase::kMbb, 60, 20},
                        {topology::LoadCase::kMbb, 120, 40},
                        {topology::LoadCase::kMbb, 180, 60},
                        {topology::LoadCase::kCantilever, 120, 40}};
  for (const Case& c : cases) {
    zorozo::tools::TopologySettings settings;
    settings.model.loadCase = c.load;
    settings.model.nelx = c.nelx;
    settings.model.nely = c.nely;
    std::vector<Run> runs;
    int variables = 0, dofs = 0;
    for (const MethodEntry& m : kMethods) {
      TopologyProblem problem(settings);
      variables = problem.nbParameters();
      dofs = problem.model().nbFreeDofs();
      runs.push_back(runMethod(problem, m.method, kBudget, kFeasible));
      const bool picture =
          pictures != nullptr && c.load == topology::LoadCase::kMbb && c.nelx == 120;
      if (picture && problem.analyse(runs.back().x.data()) == 0) {
        std::string error;
        if (!problem.writePicture(std::string(pictures) + "/topology_" + m.file + ".png", error)) {
          std::fprintf(stderr, "bench_moving_poles: %s\n", error.c_str());
        }
      }
    }
    double best = std::numeric_limits<double>::infinity();
    for (const Run& run : runs) best = std::min(best, run.best);
    const std::string label = std::string(topology::loadCaseName(c.load)) + " " +
                              std::to_string(c.nelx) + "x" + std::to_string(c.nely);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const Run& run = runs[r];
      std::printf("%-19s %-11s %9d %7d %11s %12.3f %8s %10.2f %10.2f  %s\n", label.c_str(),
                  kMethods[r].name, variables, dofs, objectiveAt(run, kReported).c_str(), run.best,
                  countText(analysesTo(run, best * (1.0 + kWithin))).c_str(),
                  1e3 * run.optimiserSeconds / std::max(run.iterations, 1),
                  1e3 * run.analysisSeconds / std::max<std::size_t>(run.objectives.size(), 1),
                  run.note.c_str());
      std::fflush(stdout);
    }
  }
}

void runTruss() {
  std::printf("\n%-22s %-11s %14s %12s %10s  %s\n", "truss10", "method", "to 0.1 % best",
              "best w (lb)", "analyses", "stop");
  for (int displacements = 1; displacements >= 0; --displacements) {
    const double best = kTrussBest[displacements == 1 ? 0 : 1];
    for (const MethodEntry& m : kMethods) {
      Truss10Problem problem(displacements == 1);
      const Run run = runMethod(problem, m.method, kTrussBudget, Truss10Problem::kFeasibility);
      std::printf("%-22s %-11s %14s %12.3f %10zu  %s\n",
                  displacements == 1 ? "stress + displacement" : "stress only", m.name,
                  countText(analysesTo(run, best * (1.0 + kTrussWithin))).c_str(), run.best,
                  run.objectives.size(), run.note.c_str());
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // No listing, as zorozo optimize --quiet runs: the reports are not even formatted, so that the
  // optimiser's time is its numerical work.
  ZorOzoListingServices::Discard();
  const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
  // CHOLMOD runs its supernodal loops on OpenMP threads of its own; on a busy machine their
  // spinning can cost more than the factorisation (OMP_WAIT_POLICY=passive avoids it).
  const char* waitPolicy = std::getenv("OMP_WAIT_POLICY");
  int major = 0, minor = 0, bugfix = 0;
  nlopt_version(&major, &minor, &bugfix);
  std::printf(
      "Topology optimisation (volume fraction 0.5, penalty 3, filter radius 1.5), %d analyses\n"
      "per run from the uniform start, the same analysis for every method.\n"
      "  fixed       the loop of zorozo optimize: ZorOzoOptimize, fixed poles, OptimizationSmooth\n"
      "              on, precision 1e-8, run to the budget; 'fixed nd' the same without damping\n"
      "  moving      the same loop with SetApproximation(MovingPoles), damping off (the default\n"
      "              of zorozo optimize topology); 'moving d' with the damping on\n"
      "  NLopt       NLopt %d.%d.%d NLOPT_LD_MMA and NLOPT_LD_CCSAQ, default settings, maxeval\n"
      "              as the budget, every limit a row (g - U)/|U| <= 0 with tolerance 0.\n"
      "  to 1 %%      analyses until a feasible design (volume ratio <= 1 + %.0e) comes within\n"
      "              1 %% of the best of all runs' best feasible compliances.\n"
      "  opt ms/it   the optimiser's time net of the analyses: per global iteration for ZorOzo,\n"
      "              per analysis (one inner iteration) for NLopt; the library's listing is\n"
      "              discarded (not formatted), as with zorozo optimize --quiet.\n"
      "  an ms/it    analysis time (assembly, ZorOzoSkyLine factorisation and solve, gradients)\n"
      "              per analysis. BLAS: OpenBLAS, OPENBLAS_NUM_THREADS=%s; CHOLMOD's OpenMP\n"
      "              loops: OMP_WAIT_POLICY=%s; the library's thread count %d.\n\n",
      kBudget, major, minor, bugfix, kFeasible, threads != nullptr ? threads : "unset",
      waitPolicy != nullptr ? waitPolicy : "unset", ZorOzoThreadServices::GetThreadCount());
  const char* only = std::getenv("ZOROZO_BENCH_ONLY");  // "topology" or "truss": one part
  if (only == nullptr || std::string(only) != "truss") runTopology(argc > 1 ? argv[1] : nullptr);
  if (only == nullptr || std::string(only) != "topology") {
    std::printf(
        "\nTen-bar truss (zorozo optimize truss10), %d analyses per run from areas 10 in2; a\n"
        "design counts as feasible when no limit is exceeded by more than %.0e of it.\n",
        kTrussBudget, Truss10Problem::kFeasibility);
    runTruss();
  }
  ZorOzoListingServices::SetStandardOutput();
  return 0;
}

// Topology optimisation at growing size: the MBB half-beam of zorozo optimize topology (volume
// fraction 0.5, penalty 3, filter radius 1.5) at 60 x 20, 120 x 40 and 180 x 60 elements, with
// the density filter and with the projection (its sharpness doubled from 1 to 64), designed by
// ZorOzoOptimize through the command's loop and by NLopt's MMA, all driven by the same analysis
// from the same uniform start; ZorOzoOptimize with the fixed poles (damped) and with the moving
// poles (undamped). With the projection each of them runs twice: with the command's move limit
// of 0.2 per global iteration and without one. For each run: the final compliance and grey
// share, the best feasible compliance, the analyses needed to come within 1 % of the best of the
// runs of the same mesh and filter, where the problem's own stop was met (or never), the
// optimiser's own time per global iteration (ZorOzo) or per analysis (MMA: one analysis per inner
// iteration) net of the analyses, and the analysis time per analysis.
//
// A plain program: every figure comes from one run of it.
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

namespace {

using Clock = std::chrono::steady_clock;
using topology::MinimumCompliance;
using zorozo::bench::Recorder;
using zorozo::tools::TopologyProblem;

constexpr int kBudget = 300;        // global iterations (ZorOzo) or analyses (MMA) per run
constexpr double kWithin = 0.01;    // "within 1 % of the best feasible design"
constexpr double kFeasible = 1e-6;  // volume ratio at most 1 + this counts as feasible
constexpr double kTolerance = TopologyProblem::kTolerance;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
  std::vector<double> compliance;
  double final = 0.0;
  double grey = 0.0;
  double best = 0.0;
  int settledAt = 0;   // analyses when the problem's stop was met, 0: never
  int iterations = 0;  // global iterations (ZorOzo) or analyses (MMA)
  double optimiserSeconds = 0.0;
  double analysisSeconds = 0.0;
  int analyses = 0;
};

Run finish(const Recorder& recorder,
           const TopologyProblem& problem,
           int iterations,
           double optimiserSeconds,
           int settledAt) {
  Run run;
  run.compliance = recorder.objectives;
  run.final = problem.objective();
  run.grey = problem.greyShare();
  run.best = recorder.best();
  run.settledAt = settledAt;
  run.iterations = iterations;
  run.optimiserSeconds = optimiserSeconds;
  run.analysisSeconds = recorder.analysisSeconds;
  run.analyses = static_cast<int>(recorder.objectives.size());
  return run;
}

// The command's loop with the problem's own stop, at most kBudget global iterations.
// The fixed poles with the damping (their default), or the moving poles without it (the
// topology problem's default).
Run runOurs(TopologyProblem& problem, bool movingPoles) {
  Recorder recorder(problem, kFeasible);
  zorozo::tools::LoopOptions options;
  options.movingPoles = movingPoles;
  options.smooth = !movingPoles;
  options.maxIterations = kBudget;
  options.tolerance = kTolerance;
  const zorozo::tools::LoopResult result = zorozo::tools::runOptimization(recorder, options);
  const bool settled = result.outcome == zorozo::tools::LoopOutcome::kConverged;
  return finish(recorder, problem, result.iterations, result.optimizerSeconds,
                settled ? static_cast<int>(recorder.objectives.size()) : 0);
}

// NLopt asks for the objective and the constraint separately at each point: one analysis serves
// both, and a point met again is not analysed twice. After each analysis the problem's stop and
// the end of a continuation stage are tested; either stops NLopt's run.
struct NloptData : zorozo::bench::NloptPoint<Recorder> {
  TopologyProblem* topology = nullptr;
  nlopt_opt opt = nullptr;
  bool settled = false;
  bool stageEnded = false;

  void ensure(const double* x) {
    switch (NloptPoint::ensure(x)) {
      case Analysis::kKnown:
        return;
      case Analysis::kFailed:
        nlopt_force_stop(opt);
        return;
      case Analysis::kDone:
        break;
    }
    if (topology->settled(kTolerance) == 1 && topology->maxViolation() <= kFeasible) {
      settled = true;
      nlopt_force_stop(opt);
    } else if (topology->stageEnded(kTolerance)) {
      stageEnded = true;
      nlopt_force_stop(opt);
    }
  }
};

// The volume ratio less its limit 1.
double nloptVolume(unsigned n, const double* x, double* grad, void* data) {
  NloptData& d = *static_cast<NloptData*>(data);
  d.ensure(x);
  if (grad != nullptr) std::copy_n(d.problem->constraintGradients(), n, grad);
  return d.problem->constraintValues()[0] - d.problem->upperLimits()[0];
}

// MMA over the whole density range; with the projection one NLopt run per stage of the
// continuation, each restarted from the best point of the one before.
Run runMma(TopologyProblem& problem) {
  Recorder recorder(problem, kFeasible);
  const int n = problem.nbParameters();
  NloptData data;
  data.problem = &recorder;
  data.topology = &problem;
  std::vector<double> x(static_cast<std::size_t>(n));
  const std::vector<double> lower(x.size(), MinimumCompliance::kMinDensity);
  const std::vector<double> upper(x.size(), MinimumCompliance::kMaxDensity);
  problem.startPoint(x.data());
  double minf = 0.0;
  const Clock::time_point start = Clock::now();
  for (;;) {
    const int left = kBudget - static_cast<int>(recorder.objectives.size());
    if (left <= 0) break;
    nlopt_opt opt = nlopt_create(NLOPT_LD_MMA, static_cast<unsigned>(n));
    data.opt = opt;
    data.last.clear();
    data.stageEnded = false;
    nlopt_set_lower_bounds(opt, lower.data());
    nlopt_set_upper_bounds(opt, upper.data());
    nlopt_set_min_objective(opt, zorozo::bench::nloptObjective<NloptData>, &data);
    nlopt_add_inequality_constraint(opt, nloptVolume, &data, 0.0);
    nlopt_set_maxeval(opt, left);
    nlopt_optimize(opt, x.data(), &minf);
    nlopt_destroy(opt);
    if (data.failed || data.settled || !data.stageEnded) break;
    problem.advance(kTolerance);
  }
  const double total = secondsSince(start);
  return finish(recorder, problem, static_cast<int>(recorder.objectives.size()),
                total - recorder.analysisSeconds,
                data.settled ? static_cast<int>(recorder.objectives.size()) : 0);
}

}  // namespace

int main() {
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
      "Topology optimisation of the MBB half-beam (volume fraction 0.5, penalty 3, filter radius\n"
      "1.5), from the uniform start, the same analysis for every method.\n"
      "  fixed       the loop of zorozo optimize: ZorOzoOptimize with the fixed poles and\n"
      "              OptimizationSmooth on, precision 1e-8, the problem's own stop, at most %d\n"
      "              global iterations; with the projection the move limit 0.2 per global\n"
      "              iteration\n"
      "  moving      the same with the moving poles and without the damping (the command's\n"
      "              default for topology)\n"
      "  ... free    the same without a move limit (projection only)\n"
      "  NLopt MMA   NLopt %d.%d.%d NLOPT_LD_MMA, default settings, at most %d analyses,\n"
      "              constraint volume ratio - 1 <= 0 with tolerance 0; with the projection one\n"
      "              run per stage of the continuation, stopped when the stage ends.\n"
      "  grey        share of the elements with a physical density between 0.1 and 0.9.\n"
      "  to 1 %%      analyses until a feasible design (volume ratio <= 1 + %.0e) comes within\n"
      "              1 %% of the best feasible compliance of the mesh's runs with that filter.\n"
      "  settled     analyses when the problem's stop was met (densities moved < %.2g on\n"
      "              average, the compliance within 0.1 %% over 5 iterations, full sharpness,\n"
      "              feasible).\n"
      "  opt ms/it   the optimiser's time net of the analyses: per global iteration for ZorOzo,\n"
      "              per analysis (one inner iteration) for MMA; the library's listing is\n"
      "              discarded (not formatted), as with zorozo optimize --quiet.\n"
      "  an ms/it    analysis time (assembly, ZorOzoSkyLine factorisation and solve, gradients)\n"
      "              per analysis. BLAS: OpenBLAS, OPENBLAS_NUM_THREADS=%s; CHOLMOD's OpenMP\n"
      "              loops: OMP_WAIT_POLICY=%s; the library's thread count %d.\n\n",
      kBudget, major, minor, bugfix, kBudget, kFeasible, kTolerance,
      threads != nullptr ? threads : "unset", waitPolicy != nullptr ? waitPolicy : "unset",
      ZorOzoThreadServices::GetThreadCount());
  std::printf("%-8s %-10s %-11s %9s %7s %9s %7s %8s %10s %10s\n", "mesh", "filter", "method",
              "final c", "grey", "best c", "to 1 %", "settled", "opt ms/it", "an ms/it");
  const int meshes[][2] = {{60, 20}, {120, 40}, {180, 60}};
  for (const auto& m : meshes) {
    for (const topology::Filter filter :
         {topology::Filter::kDensity, topology::Filter::kProjection}) {
      const bool projection = filter == topology::Filter::kProjection;
      zorozo::tools::TopologySettings settings;
      settings.model.nelx = m[0];
      settings.model.nely = m[1];
      settings.model.filter = filter;
      std::vector<Run> runs;
      std::vector<const char*> names;
      for (const bool moving : {false, true}) {
        {
          TopologyProblem ours(settings);
          runs.push_back(runOurs(ours, moving));
          names.push_back(moving ? "moving" : "fixed");
        }
        if (projection) {
          TopologyProblem free(settings);
          free.setMoveLimit(1.0);
          runs.push_back(runOurs(free, moving));
          names.push_back(moving ? "moving free" : "fixed free");
        }
      }
      {
        TopologyProblem theirs(settings);
        runs.push_back(runMma(theirs));
        names.push_back("NLopt MMA");
      }
      double target = std::numeric_limits<double>::infinity();
      for (const Run& run : runs) target = std::min(target, run.best);
      target *= 1.0 + kWithin;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        int hit = 0;
        for (std::size_t k = 0; k < run.compliance.size() && hit == 0; ++k) {
          if (!std::isnan(run.compliance[k]) && run.compliance[k] <= target) {
            hit = static_cast<int>(k) + 1;
          }
        }
        const std::string label = std::to_string(m[0]) + "x" + std::to_string(m[1]);
        std::printf("%-8s %-10s %-11s %9.3f %6.2f%% %9.3f %7s %8s %10.2f %10.2f\n", label.c_str(),
                    projection ? "projection" : "density", names[r], run.final, 100.0 * run.grey,
                    run.best, hit > 0 ? std::to_string(hit).c_str() : "never",
                    run.settledAt > 0 ? std::to_string(run.settledAt).c_str() : "never",
                    1e3 * run.optimiserSeconds / std::max(run.iterations, 1),
                    1e3 * run.analysisSeconds / std::max(run.analyses, 1));
        std::fflush(stdout);
      }
    }
  }
  ZorOzoListingServices::SetStandardOutput();
  return 0;
}

// Peer comparison: the same structural design problems through ZorOzoOptimize's global-iteration
// loop and through NLopt's MMA and CCSA-quadratic, from the same start point. For each run the
// table gives the analyses (objective and gradient evaluations) needed to come within 0.1 % of the
// best known objective with every constraint met to 1e-4, the final objective, and the
// optimiser's own time per analysis (the run's time less the time spent in the analyses).
//
// A plain program: every figure comes from one run of it.
#include <nlopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "bench/NloptAdapter.h"
#include "tools/Cantilever.h"
#include "tools/DesignProblem.h"
#include "tools/OptimizationLoop.h"
#include "tools/Truss10Problem.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWithin = 1e-3;    // "within 0.1 % of the best known objective"
constexpr double kFeasible = 1e-4;  // every constraint met to 1e-4, relative to its limit
constexpr int kMaxAnalyses = 500;   // budget of every run
constexpr double kXtolRel = 1e-6;   // NLopt stopping criteria set here; all else default
constexpr double kFtolRel = 1e-9;
constexpr double kMinRunSeconds = 0.2;  // repeat each run until this much time is measured

// A design problem of the optimize command with every analysis timed and recorded: the first
// analysis that comes within 0.1 % of the best known objective with every constraint met.
class Recorder final : public zorozo::tools::DesignProblem {
 public:
  explicit Recorder(DesignProblem& inner) : inner_(inner) {}

  int analyses = 0;
  int hit = 0;  // first analysis within 0.1 % and feasible; 0 when never
  double analysisSeconds = 0.0;

  const char* name() const override { return inner_.name(); }
  int nbParameters() const override { return inner_.nbParameters(); }
  int nbConstraints() const override { return inner_.nbConstraints(); }
  void startPoint(double* x) const override { inner_.startPoint(x); }
  double* lowerBounds() override { return inner_.lowerBounds(); }
  double* upperBounds() override { return inner_.upperBounds(); }
  int analyse(const double* x) override {
    const Clock::time_point t0 = Clock::now();
    const int code = inner_.analyse(x);
    analysisSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++analyses;
    if (code == 0 && hit == 0 && inner_.objective() <= inner_.knownOptimum() * (1.0 + kWithin) &&
        inner_.maxViolation() <= kFeasible) {
      hit = analyses;
    }
    return code;
  }
  double objective() const override { return inner_.objective(); }
  double* objectiveGradient() override { return inner_.objectiveGradient(); }
  double* constraintValues() override { return inner_.constraintValues(); }
  double* constraintGradients() override { return inner_.constraintGradients(); }
  double* lowerLimits() override { return inner_.lowerLimits(); }
  double* upperLimits() override { return inner_.upperLimits(); }
  int* constraintKinds() override { return inner_.constraintKinds(); }
  double maxViolation() const override { return inner_.maxViolation(); }
  double knownOptimum() const override { return inner_.knownOptimum(); }

  DesignProblem& inner() { return inner_; }

 private:
  DesignProblem& inner_;
};

// What the table shows of one run.
struct Run {
  int analyses = 0;
  int hit = 0;
  double finalObjective = NAN;
  double finalViolation = NAN;
  double optimiserSeconds = 0.0;  // the run's time less its analyses
  std::string note;
};

// The optimize command's loop: ZorOzoOptimize, one global iteration per analysis, damped.
Run runOurs(zorozo::tools::DesignProblem& problem, double feasibility) {
  Recorder recorder(problem);
  zorozo::tools::LoopOptions options;        // the command's defaults
  options.maxIterations = kMaxAnalyses - 1;  // the start point is analysed first
  options.feasibility = feasibility;
  const Clock::time_point t0 = Clock::now();
  const zorozo::tools::LoopResult result = zorozo::tools::runOptimization(recorder, options);
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();
  Run run;
  run.analyses = recorder.analyses;
  run.hit = recorder.hit;
  run.finalObjective = result.objective;
  run.finalViolation = result.maxViolation;
  run.optimiserSeconds = total - recorder.analysisSeconds;
  switch (result.outcome) {
    case zorozo::tools::LoopOutcome::kConverged:
      run.note = "design settled";
      break;
    case zorozo::tools::LoopOutcome::kIterationLimit:
      run.note = "analysis budget spent";
      break;
    case zorozo::tools::LoopOutcome::kAnalysisFailed:
      run.note = "an analysis failed";
      break;
    case zorozo::tools::LoopOutcome::kOptimizerFailed:
      run.note = "a global iteration failed";
      break;
  }
  return run;
}

struct NloptData : zorozo::bench::NloptPoint<Recorder> {
  std::vector<int> rowConstraint;  // constraint of each inequality row (limitRows)
};

// Each limit of each constraint as one row (g - U)/|U| <= 0 or (L - g)/|L| <= 0, the form the
// violation is measured in.
void nloptConstraints(
    unsigned rows, double* result, unsigned n, const double* x, double* grad, void* data) {
  NloptData& d = *static_cast<NloptData*>(data);
  d.ensure(x);
  Recorder& p = *d.problem;
  for (unsigned row = 0; row < rows; ++row) {
    const int c = d.rowConstraint[row];
    const int j = std::abs(c) - 1;
    const double sign = c > 0 ? 1.0 : -1.0;
    const double limit = c > 0 ? p.upperLimits()[j] : p.lowerLimits()[j];
    const double scale = 1.0 / std::fabs(limit);
    result[row] = sign * (p.constraintValues()[j] - limit) * scale;
    if (grad != nullptr) {
      const double* g = p.constraintGradients() + static_cast<size_t>(j) * n;
      for (unsigned i = 0; i < n; ++i) grad[row * n + i] = sign * g[i] * scale;
    }
  }
}

const char* nloptOutcome(nlopt_result result) {
  switch (result) {
    case NLOPT_SUCCESS:
      return "success";
    case NLOPT_STOPVAL_REACHED:
      return "stopval reached";
    case NLOPT_FTOL_REACHED:
      return "ftol reached";
    case NLOPT_XTOL_REACHED:
      return "xtol reached";
    case NLOPT_MAXEVAL_REACHED:
      return "maxeval reached";
    case NLOPT_MAXTIME_REACHED:
      return "maxtime reached";
    case NLOPT_ROUNDOFF_LIMITED:
      return "roundoff limited";
    case NLOPT_FORCED_STOP:
      return "forced stop";
    default:
      return "failure";
  }
}

Run runNlopt(zorozo::tools::DesignProblem& problem, nlopt_algorithm algorithm) {
  Recorder recorder(problem);
  const int n = problem.nbParameters();
  NloptData data;
  data.problem = &recorder;
  data.rowConstraint = zorozo::bench::limitRows(problem.constraintKinds(), problem.nbConstraints());
  const unsigned rows = static_cast<unsigned>(data.rowConstraint.size());
  const std::vector<double> tol(rows, 0.0);
  std::vector<double> x(static_cast<size_t>(n));
  problem.startPoint(x.data());
  double minf = 0.0;

  const Clock::time_point t0 = Clock::now();
  nlopt_opt opt = nlopt_create(algorithm, static_cast<unsigned>(n));
  nlopt_set_lower_bounds(opt, problem.lowerBounds());
  nlopt_set_upper_bounds(opt, problem.upperBounds());
  nlopt_set_min_objective(opt, zorozo::bench::nloptObjective<NloptData>, &data);
  nlopt_add_inequality_mconstraint(opt, rows, nloptConstraints, &data, tol.data());
  nlopt_set_xtol_rel(opt, kXtolRel);
  nlopt_set_ftol_rel(opt, kFtolRel);
  nlopt_set_maxeval(opt, kMaxAnalyses);
  const nlopt_result result = nlopt_optimize(opt, x.data(), &minf);
  nlopt_destroy(opt);
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();

  Run run;
  run.analyses = recorder.analyses;
  run.hit = recorder.hit;
  run.optimiserSeconds = total - recorder.analysisSeconds;
  run.note = nloptOutcome(result);
  // The point NLopt returns, analysed once more (not counted) for its violation.
  if (problem.analyse(x.data()) != 0) data.failed = true;
  run.finalObjective = problem.objective();
  run.finalViolation = problem.maxViolation();
  if (data.failed) run.note += ", an analysis failed";
  return run;
}

// Repeats a run until enough time is measured and keeps the least optimiser time per analysis;
// the counts are those of the first run (every run is deterministic).
Run timed(const std::function<Run()>& once, double* optimiserSecondsPerAnalysis) {
  const Run first = once();
  double best = first.optimiserSeconds / std::max(first.analyses, 1);
  double measured = first.optimiserSeconds;
  while (measured < kMinRunSeconds) {
    const Run again = once();
    best = std::min(best, again.optimiserSeconds / std::max(again.analyses, 1));
    measured += again.optimiserSeconds;
  }
  *optimiserSecondsPerAnalysis = best;
  return first;
}

}  // namespace

int main() {
  // The library writes a report of every global iteration to the listing; here it goes to
  // /dev/null so that the table stands alone (the writing is still timed as the optimiser's).
  if (ZorOzoListingServices::OpenListing("/dev/null") != 0) {
    std::fprintf(stderr, "bench_peers: cannot open /dev/null as the listing\n");
    return 1;
  }
  const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
  int major = 0, minor = 0, bugfix = 0;
  nlopt_version(&major, &minor, &bugfix);
  const zorozo::tools::LoopOptions ours;
  std::printf(
      "Peer comparison: analyses (objective and gradient evaluations) until one comes within\n"
      "%.1f %% of the best known objective with every constraint met to %.0e of its limit; same\n"
      "start point and bounds for every method; at most %d analyses per run.\n",
      100.0 * kWithin, kFeasible, kMaxAnalyses);
  std::printf(
      "  ZorOzo      the loop of zorozo optimize: ZorOzoOptimize, OptimizationSmooth on, "
      "precision\n"
      "              %.0e, stops when no parameter moves by more than %.0e (relative) and every\n"
      "              constraint is met (cantilever %.0e, truss10 %.0e).\n",
      ours.precision, ours.tolerance, ours.feasibility,
      zorozo::tools::Truss10Problem::kFeasibility);
  std::printf(
      "  NLopt %d.%d.%d NLOPT_LD_MMA and NLOPT_LD_CCSAQ with their default settings; stopping\n"
      "              criteria set: xtol_rel %.0e, ftol_rel %.0e, maxeval %d; constraint\n"
      "              tolerances 0; each limit one row (g - U)/|U| <= 0 or (L - g)/|L| <= 0.\n",
      major, minor, bugfix, kXtolRel, kFtolRel, kMaxAnalyses);
  std::printf(
      "  Optimiser time per analysis: the run's time less its analyses, divided by the analyses;\n"
      "              least of repeated runs (%.1f s of optimiser time at least). The library's\n"
      "              listing goes to /dev/null and counts as optimiser time. BLAS: OpenBLAS,\n"
      "              OPENBLAS_NUM_THREADS=%s.\n\n",
      kMinRunSeconds, threads != nullptr ? threads : "unset");

  std::printf("%-24s %-12s %9s %9s %15s %10s %11s  %s\n", "problem", "method", "to 0.1 %",
              "analyses", "final objective", "violation", "opt us/an", "stop");
  zorozo::tools::Cantilever cantilever;
  zorozo::tools::Truss10Problem withDisplacements(true), stressOnly(false);
  struct Case {
    const char* label;
    zorozo::tools::DesignProblem* problem;
    double feasibility;  // as the optimize command runs it
  };
  const Case cases[] = {
      {"cantilever", &cantilever, ours.feasibility},
      {"truss10 (displacements)", &withDisplacements, zorozo::tools::Truss10Problem::kFeasibility},
      {"truss10 (stress only)", &stressOnly, zorozo::tools::Truss10Problem::kFeasibility},
  };
  for (const Case& c : cases) {
    struct Method {
      const char* name;
      std::function<Run()> run;
    };
    const Method methods[] = {
        {"ZorOzo", [&] { return runOurs(*c.problem, c.feasibility); }},
        {"NLopt MMA", [&] { return runNlopt(*c.problem, NLOPT_LD_MMA); }},
        {"NLopt CCSAQ", [&] { return runNlopt(*c.problem, NLOPT_LD_CCSAQ); }},
    };
    for (const Method& method : methods) {
      double perAnalysis = 0.0;
      const Run run = timed(method.run, &perAnalysis);
      const std::string hit = run.hit > 0 ? std::to_string(run.hit) : "never";
      std::printf("%-24s %-12s %9s %9d %15.6f %10.2e %11.2f  %s\n", c.label, method.name,
                  hit.c_str(), run.analyses, run.finalObjective, run.finalViolation,
                  1e6 * perAnalysis, run.note.c_str());
    }
  }
  ZorOzoListingServices::CloseListing();
  return 0;
}

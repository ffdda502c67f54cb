// Topology optimisation at growing size: the MBB half-beam of zorozo optimize topology (volume
// fraction 0.5, penalty 3, filter radius 1.5) at 60 x 20, 120 x 40 and 180 x 60 elements,
// designed by ZorOzoOptimize through the command's loop and by NLopt's MMA, both driven by the
// same analysis from the same uniform start. For each run: the compliance after 80 analyses, the
// analyses needed to come within 1 % of the better of the two runs' best feasible designs, the
// optimiser's own time per global iteration (ZorOzo) or per analysis (MMA: one analysis per inner
// iteration) net of the analyses, and the analysis time per iteration.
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
#include "tools/OptimizationLoop.h"
#include "tools/TopologyProblem.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorozo::tools::TopologyProblem;

constexpr int kBudget = 150;        // analyses per run
constexpr int kReported = 80;       // the compliance is reported after this many analyses
constexpr double kWithin = 0.01;    // "within 1 % of the better best feasible design"
constexpr double kFeasible = 1e-6;  // volume ratio at most 1 + this counts as feasible

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The command's topology problem with every analysis timed and its compliance and feasibility
// recorded.
class Recorder final : public zorozo::tools::DesignProblem {
 public:
  explicit Recorder(TopologyProblem& inner) : inner_(inner) {}

  std::vector<double> compliance;  // per analysis; NaN when infeasible or failed
  double analysisSeconds = 0.0;

  const char* name() const override { return inner_.name(); }
  int nbParameters() const override { return inner_.nbParameters(); }
  int nbConstraints() const override { return inner_.nbConstraints(); }
  void startPoint(double* x) const override { inner_.startPoint(x); }
  double* lowerBounds() override { return inner_.lowerBounds(); }
  double* upperBounds() override { return inner_.upperBounds(); }
  int analyse(const double* x) override {
    const Clock::time_point start = Clock::now();
    const int code = inner_.analyse(x);
    analysisSeconds += secondsSince(start);
    const bool feasible = code == 0 && inner_.maxViolation() <= kFeasible;
    compliance.push_back(feasible ? inner_.objective() : std::numeric_limits<double>::quiet_NaN());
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

  // Least feasible compliance of the run.
  double best() const {
    double b = std::numeric_limits<double>::infinity();
    for (double c : compliance) {
      if (!std::isnan(c)) b = std::min(b, c);
    }
    return b;
  }

 private:
  TopologyProblem& inner_;
};

struct Run {
  std::vector<double> compliance;
  double best = 0.0;
  int iterations = 0;  // global iterations (ZorOzo) or analyses (MMA)
  double optimiserSeconds = 0.0;
  double analysisSeconds = 0.0;
  int analyses = 0;
  std::string note;
};

Run finish(const Recorder& recorder, int iterations, double optimiserSeconds, std::string note) {
  Run run;
  run.compliance = recorder.compliance;
  run.best = recorder.best();
  run.iterations = iterations;
  run.optimiserSeconds = optimiserSeconds;
  run.analysisSeconds = recorder.analysisSeconds;
  run.analyses = static_cast<int>(recorder.compliance.size());
  run.note = std::move(note);
  return run;
}

// The command's loop, run to the budget (no design-change test).
Run runOurs(TopologyProblem& problem) {
  Recorder recorder(problem);
  zorozo::tools::LoopOptions options;
  options.maxIterations = kBudget - 1;  // the start is analysed first
  options.tolerance = 0.0;
  const zorozo::tools::LoopResult result = zorozo::tools::runOptimization(recorder, options);
  const bool spent = result.outcome == zorozo::tools::LoopOutcome::kIterationLimit;
  return finish(recorder, result.iterations, result.optimizerSeconds,
                spent ? "budget spent" : "a call failed");
}

// NLopt asks for the objective and the constraint separately at each point: one analysis serves
// both, and a point met again is not analysed twice.
struct NloptData {
  Recorder* problem;
  std::vector<double> last;
  bool failed = false;

  void ensure(const double* x) {
    const int n = problem->nbParameters();
    if (!last.empty() && std::equal(last.begin(), last.end(), x)) return;
    last.assign(x, x + n);
    if (problem->analyse(x) != 0) failed = true;
  }
};

double nloptCompliance(unsigned n, const double* x, double* grad, void* data) {
  NloptData& d = *static_cast<NloptData*>(data);
  d.ensure(x);
  if (grad != nullptr) std::copy_n(d.problem->objectiveGradient(), n, grad);
  return d.problem->objective();
}

// The volume ratio less its limit 1.
double nloptVolume(unsigned n, const double* x, double* grad, void* data) {
  NloptData& d = *static_cast<NloptData*>(data);
  d.ensure(x);
  if (grad != nullptr) std::copy_n(d.problem->constraintGradients(), n, grad);
  return d.problem->constraintValues()[0] - d.problem->upperLimits()[0];
}

Run runMma(TopologyProblem& problem) {
  Recorder recorder(problem);
  const int n = problem.nbParameters();
  NloptData data{&recorder, {}, false};
  std::vector<double> x(static_cast<std::size_t>(n));
  problem.startPoint(x.data());
  double minf = 0.0;
  const Clock::time_point start = Clock::now();
  nlopt_opt opt = nlopt_create(NLOPT_LD_MMA, static_cast<unsigned>(n));
  nlopt_set_lower_bounds(opt, problem.lowerBounds());
  nlopt_set_upper_bounds(opt, problem.upperBounds());
  nlopt_set_min_objective(opt, nloptCompliance, &data);
  nlopt_add_inequality_constraint(opt, nloptVolume, &data, 0.0);
  nlopt_set_maxeval(opt, kBudget);
  const nlopt_result result = nlopt_optimize(opt, x.data(), &minf);
  nlopt_destroy(opt);
  const double total = secondsSince(start);
  std::string note =
      result == NLOPT_MAXEVAL_REACHED ? "budget spent" : "stopped: " + std::to_string(result);
  if (data.failed) note += ", an analysis failed";
  return finish(recorder, static_cast<int>(recorder.compliance.size()),
                total - recorder.analysisSeconds, note);
}

std::string complianceAt(const Run& run, int analyses) {
  if (static_cast<int>(run.compliance.size()) < analyses) return "-";
  const double c = run.compliance[analyses - 1];
  if (std::isnan(c)) return "infeasible";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", c);
  return text;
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
      "1.5), %d analyses per run from the uniform start, the same analysis for both methods.\n"
      "  ZorOzo      the loop of zorozo optimize: ZorOzoOptimize, OptimizationSmooth on,\n"
      "              precision 1e-8, run to the budget.\n"
      "  NLopt MMA   NLopt %d.%d.%d NLOPT_LD_MMA, default settings, maxeval %d, constraint\n"
      "              volume ratio - 1 <= 0 with tolerance 0.\n"
      "  to 1 %%      analyses until a feasible design (volume ratio <= 1 + %.0e) comes within\n"
      "              1 %% of the better of the two runs' best feasible compliances.\n"
      "  opt ms/it   the optimiser's time net of the analyses: per global iteration for ZorOzo,\n"
      "              per analysis (one inner iteration) for MMA; the library's listing is\n"
      "              discarded (not formatted), as with zorozo optimize --quiet.\n"
      "  an ms/it    analysis time (assembly, ZorOzoSkyLine factorisation and solve, gradients)\n"
      "              per analysis. BLAS: OpenBLAS, OPENBLAS_NUM_THREADS=%s; CHOLMOD's OpenMP\n"
      "              loops: OMP_WAIT_POLICY=%s; the library's thread count %d.\n\n",
      kBudget, major, minor, bugfix, kBudget, kFeasible, threads != nullptr ? threads : "unset",
      waitPolicy != nullptr ? waitPolicy : "unset", ZorOzoThreadServices::GetThreadCount());
  std::printf("%-9s %-10s %9s %7s %11s %12s %8s %10s %10s  %s\n", "mesh", "method", "variables",
              "dofs", "c after 80", "best c", "to 1 %", "opt ms/it", "an ms/it", "stop");
  const int meshes[][2] = {{60, 20}, {120, 40}, {180, 60}};
  for (const auto& m : meshes) {
    zorozo::tools::TopologySettings settings;
    settings.model.nelx = m[0];
    settings.model.nely = m[1];
    TopologyProblem ours(settings), theirs(settings);
    const Run runs[2] = {runOurs(ours), runMma(theirs)};
    const char* names[2] = {"ZorOzo", "NLopt MMA"};
    const double target = std::min(runs[0].best, runs[1].best) * (1.0 + kWithin);
    for (int r = 0; r < 2; ++r) {
      const Run& run = runs[r];
      int hit = 0;
      for (std::size_t k = 0; k < run.compliance.size() && hit == 0; ++k) {
        if (!std::isnan(run.compliance[k]) && run.compliance[k] <= target) {
          hit = static_cast<int>(k) + 1;
        }
      }
      const std::string label = std::to_string(m[0]) + "x" + std::to_string(m[1]);
      std::printf("%-9s %-10s %9d %7d %11s %12.3f %8s %10.2f %10.2f  %s\n", label.c_str(), names[r],
                  ours.nbParameters(), ours.model().nbFreeDofs(),
                  complianceAt(run, kReported).c_str(), run.best,
                  hit > 0 ? std::to_string(hit).c_str() : "never",
                  1e3 * run.optimiserSeconds / std::max(run.iterations, 1),
                  1e3 * run.analysisSeconds / std::max(run.analyses, 1), run.note.c_str());
      std::fflush(stdout);
    }
  }
  ZorOzoListingServices::SetStandardOutput();
  return 0;
}

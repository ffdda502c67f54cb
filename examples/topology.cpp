// Minimum-compliance topology optimisation of the MBB half-beam: the analysis loop a solver
// developer writes around ZorOzoOptimize when every finite element carries a design variable.
// Each pass analyses the current densities (plane-stress stiffness of the free freedoms factorised
// with ZorOzoSkyLine, compliance and volume with their gradients by the adjoint and the density
// filter's chain rule), hands them to the optimiser, and takes the next densities from one global
// iteration, for at most 60 global iterations or until no density moves by more than 0.01. The
// program prints the design as characters and exits 0 when the volume is within its limit and the
// compliance well below that of the uniform start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "topology/TopologyModel.h"

int main() {
  using topology::MinimumCompliance;
  constexpr int kMaxGlobalIterations = 60;
  constexpr double kPrecision = 1e-8;     // stationarity asked of each global iteration
  constexpr double kDesignChange = 0.01;  // settled: no density moves by more than this
  constexpr double kFeasible = 1e-6;      // the volume ratio at most 1 + this
  constexpr double kGain = 0.6;           // compliance below this share of the uniform start's

  topology::Settings settings;  // MBB half-beam, volume fraction 0.5, penalty 3, radius 1.5
  settings.nelx = 48;
  settings.nely = 16;
  MinimumCompliance model(settings);
  const int n = model.nbElements();
  std::vector<double> x(n, settings.volfrac), next(n);
  std::vector<double> lower(n, MinimumCompliance::kMinDensity);
  std::vector<double> upper(n, MinimumCompliance::kMaxDensity);
  double volumeRatio = 0.0, noLimit = 0.0, volumeLimit = 1.0;
  int upperOnly = 2;

  // The report of every global iteration lists all densities: no listing here.
  ZorOzoListingServices::Discard();
  // The optimiser references these arrays: every analysis rewrites them in place.
  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();
  optimizer.SetParameters(n, x.data(), lower.data(), upper.data());
  optimizer.SetConstraints(1, &volumeRatio, model.volumeGradient(), &noLimit, &volumeLimit,
                           &upperOnly);

  double startCompliance = 0.0;
  bool settled = false;
  for (int iteration = 1; iteration <= kMaxGlobalIterations; ++iteration) {
    if (const int code = model.analyse(x.data()); code != 0) {
      std::printf("topology: the analysis failed with code %d\n", code);
      return 1;
    }
    volumeRatio = model.volumeRatio();
    if (iteration == 1) startCompliance = model.compliance();
    optimizer.SetObjectiveFunction(model.compliance(), model.complianceGradient());
    if (optimizer.ComputeOptimization(kPrecision) != 0) {
      std::printf("topology: global iteration %d failed\n", iteration);
      return 1;
    }
    double approximateCompliance = 0.0;
    double* nextDensities = next.data();
    optimizer.GetResults(approximateCompliance, nextDensities);
    double change = 0.0;
    for (int e = 0; e < n; ++e) change = std::max(change, std::fabs(next[e] - x[e]));
    std::printf("topology: iteration %3d  compliance %10.4f  volume ratio %.6f  change %.4f\n",
                iteration, model.compliance(), volumeRatio, change);
    if (change < kDesignChange && volumeRatio <= 1.0 + kFeasible) {
      settled = true;  // the analysed design is the answer
      break;
    }
    x = next;
  }
  ZorOzoListingServices::SetStandardOutput();

  // The filtered densities, row by row from the top: '#' solid, '+' and '.' between, ' ' void.
  const std::vector<double>& xPhys = model.physicalDensities();
  for (int ey = 0; ey < settings.nely; ++ey) {
    std::printf("  |");
    for (int ex = 0; ex < settings.nelx; ++ex) {
      const double d = xPhys[ex * settings.nely + ey];
      std::putchar(d > 0.75 ? '#' : d > 0.5 ? '+' : d > 0.25 ? '.' : ' ');
    }
    std::printf("|\n");
  }
  const bool stiffer = model.compliance() < kGain * startCompliance;
  std::printf(
      "topology: %s after %d analyses: compliance %.4f (uniform start %.4f), volume ratio %.6f\n",
      settled ? "settled" : "not settled", model.analyses(), model.compliance(), startCompliance,
      volumeRatio);
  return stiffer && volumeRatio <= 1.0 + kFeasible ? 0 : 1;
}

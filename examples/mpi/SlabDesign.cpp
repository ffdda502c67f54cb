// The caller's loop of the distributed MBB beam.
#include "mpi/SlabDesign.h"

#include <algorithm>
#include <cmath>

#include "distributed/ZorOzoDistributed.h"
#include "topology/TopologyModel.h"

namespace mpi_topology {

using topology::MinimumCompliance;

// The optimizer is handed pointers to lower_, upper_, the limits and the caller's x, volumeRatio
// and dv, so all of them must stay in place while the step lives. upper_ takes its size from
// lower_, which is declared first and so is built first.
SliceStep::SliceStep(const SlabPartition& partition, double* x, double* volumeRatio, double* dv)
    : partition_(partition),
      localX_(x),
      lower_(static_cast<std::size_t>(partition.sliceVariables()), MinimumCompliance::kMinDensity),
      upper_(lower_.size(), MinimumCompliance::kMaxDensity) {
  optimizer_.OptimizationSmooth();
  attached_ = zorozo::distributed::AttachCommunicator(optimizer_, partition.comm(),
                                                      partition.firstVariable());
  optimizer_.SetParameters(partition.sliceVariables(), x, lower_.data(), upper_.data());
  optimizer_.SetConstraints(1, volumeRatio, dv, &noLimit_, &volumeLimit_, &upperOnly_);
}

SliceStep::~SliceStep() {
  zorozo::distributed::DetachCommunicator(optimizer_);
}

// The volume ratio and its gradient are not arguments: the caller must refresh them in the
// referenced arrays before each call. GetResults then overwrites the design slice in place.
int SliceStep::compute(double compliance, const double* dcSlice, double precision) {
  if (attached_ != 0) return attached_;
  optimizer_.SetObjectiveFunction(compliance, dcSlice);
  if (const int code = optimizer_.ComputeOptimization(precision); code != 0) return code;
  double approximate = 0.0;
  return optimizer_.GetResults(approximate, localX_, partition_.sliceVariables());
}

DesignRun designBeam(MPI_Comm comm, const DesignOptions& options) {
  DesignRun run;
  const BeamSettings& beam = options.beam;
  const SlabPartition partition(comm, beam.nelx, beam.nely, filterReach(beam.rmin));
  if (!partition.refusal().empty()) {
    run.code = 1;
    run.message = partition.refusal();
    return run;
  }
  SlabCompliance analysis(partition, beam);
  const int nSlice = partition.sliceVariables();
  // The step references these: every global iteration rewrites them in place.
  std::vector<double> x(static_cast<std::size_t>(nSlice), beam.volfrac), previous(x.size());
  std::vector<double> dcSlice(x.size()), dvSlice(x.size());
  std::vector<double> xSlab(static_cast<std::size_t>(partition.slabElements()));
  double volumeRatio = 0.0;
  // Declared after the arrays it references, so it is destroyed before them.
  SliceStep step(partition, x.data(), &volumeRatio, dvSlice.data());

  double change = 0.0;
  // The analysis comes before both stop tests, so the final design is analysed too: with
  // maxIterations = 10 and no earlier stop, history holds 11 records.
  for (int iteration = 0;; ++iteration) {
    partition.toSlab(x.data(), xSlab.data());
    if (const int code = analysis.analyse(xSlab.data()); code != 0) {
      run.code = code;
      run.message = "the analysis failed";
      break;
    }
    volumeRatio = analysis.volumeRatio();
    run.history.push_back({analysis.compliance(), volumeRatio, change});
    // change is still 0 at the uniform start, so without iteration > 0 a positive designChange
    // would stop the loop before any step.
    if (iteration > 0 && change < options.designChange) {
      run.settled = true;
      break;
    }
    if (iteration == options.maxIterations) break;
    partition.toSlice(analysis.complianceGradient().data(), dcSlice.data());
    partition.toSlice(analysis.volumeGradient().data(), dvSlice.data());
    // Copied before the step, which overwrites x.
    previous = x;
    if (const int code = step.compute(analysis.compliance(), dcSlice.data(), options.precision);
        code != 0) {
      run.code = code;
      run.message =
          "global iteration " + std::to_string(iteration + 1) + " failed: " + step.lastMessage();
      break;
    }
    double mine = 0.0;
    for (std::size_t e = 0; e < x.size(); ++e) mine = std::max(mine, std::fabs(x[e] - previous[e]));
    // The maximum over the ranks gives them all the same change, so they leave the loop together;
    // a rank leaving alone would block the others in their next collective call.
    MPI_Allreduce(&mine, &change, 1, MPI_DOUBLE, MPI_MAX, comm);
  }
  run.slice = x;
  run.firstVariable = partition.firstVariable();
  // After a failed analysis these are the densities of the last successful one, or empty if there
  // was none.
  run.physical = analysis.physicalDensities();
  return run;
}

}  // namespace mpi_topology

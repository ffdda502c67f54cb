// ComputeBatchOptimization: a self-check of the optimiser. Runs one global iteration of a fixed
// problem with 4 parameters and 5 constraints (the first with a lower limit only, the other four
// with both limits) through the public interface of ZorOzoOptimize and writes its report to the
// listing a second time. The first constraint is violated at the start point, so the outer
// iteration goes through its relaxation phase.
//
// returns  0; kZorOzoFail when the global iteration fails; the manager's code when the check's
//          own arrays cannot be obtained
#include <algorithm>
#include <cstdint>
#include <memory>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optimize/BatchProblem.h"
#include "optimize/NoThrow.h"

namespace {

using namespace zorozo::facade::batch;

constexpr int kManagerBlockHint = 100;
constexpr int kBlockCount = 11;
constexpr int kWarningMode = 1026;
// Sizes in bytes of the check's 11 blocks, in the order of the request: parameter values, lower
// bounds, upper bounds, result array, objective gradient, constraint values, constraint
// gradients, limit pairs, lower limits, upper limits, constraint kinds.
constexpr std::int64_t kBlockBytes[kBlockCount] = {32, 32, 32, 32, 32, 40, 160, 80, 40, 40, 20};

// The check's body; ComputeBatchOptimization runs it inside the exception boundary.
int batchCheck() {
  std::unique_ptr<ZorOzoMemoryManager> memory(new ZorOzoMemoryManager(kManagerBlockHint));
  ZorOzoOptimize optimize;

  char* block[kBlockCount] = {};
  int index = 0;
  const std::int64_t* size = kBlockBytes;
  const long answer = memory->Allocation(
      kBlockCount, index, &block[0], size[0], &block[1], size[1], &block[2], size[2], &block[3],
      size[3], &block[4], size[4], &block[5], size[5], &block[6], size[6], &block[7], size[7],
      &block[8], size[8], &block[9], size[9], &block[10], size[10]);
  if (answer != 0) return static_cast<int>(answer);

  auto* x = reinterpret_cast<double*>(block[0]);
  auto* lower = reinterpret_cast<double*>(block[1]);
  auto* upper = reinterpret_cast<double*>(block[2]);
  auto* result = reinterpret_cast<double*>(block[3]);
  auto* objGradient = reinterpret_cast<double*>(block[4]);
  auto* g = reinterpret_cast<double*>(block[5]);
  auto* conGradients = reinterpret_cast<double*>(block[6]);
  auto* limitPairs = reinterpret_cast<double*>(block[7]);
  auto* gLower = reinterpret_cast<double*>(block[8]);
  auto* gUpper = reinterpret_cast<double*>(block[9]);
  auto* kinds = reinterpret_cast<int*>(block[10]);

  std::fill_n(x, kParameters, kStart);
  std::fill_n(lower, kParameters, kLowerBound);
  std::fill_n(upper, kParameters, kUpperBound);
  std::fill_n(result, kParameters, 0.0);
  std::copy_n(kObjectiveGradient, kParameters, objGradient);
  std::copy_n(kConstraintValues, kConstraints, g);
  std::copy_n(kConstraintGradients, kParameters * kConstraints, conGradients);
  std::copy_n(kLimitPairs, 2 * kConstraints, limitPairs);
  for (int j = 0; j < kConstraints; ++j) {
    gLower[j] = limitPairs[2 * j];
    gUpper[j] = limitPairs[2 * j + 1];
  }
  std::copy_n(kConstraintKinds, kConstraints, kinds);

  optimize.SetParameters(kParameters, x, lower, upper);
  optimize.SetObjectiveFunction(kObjective, objGradient);
  optimize.SetConstraints(kConstraints, g, conGradients, gLower, gUpper, kinds);
  if (optimize.ComputeOptimization(kPrecision) != 0) return kZorOzoFail;

  // The report a second time; the results themselves are not examined.
  optimize.OptimizationReport();

  memory->SetModeWarning(kWarningMode);
  memory->ResetModeWarning();
  return 0;
}

}  // namespace

int ComputeBatchOptimization() {
  return zorozo::facade::noThrow(kZorOzoOutOfMemory, kZorOzoFail, batchCheck);
}

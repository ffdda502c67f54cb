// The trial kernels' choice of width and their sharing out over the library's threads. The
// two-wide kernels are compiled here; the four-wide ones in TrialKernelAvx2.cpp.
#include "optcore/dual/TrialKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "optcore/WorkThreads.h"

namespace zorozo::core::dual {

namespace {
#include "optcore/dual/TrialKernelImpl.h"
}  // namespace

const TrialKernels& avx2Kernels();

int trialWidth = 0;

namespace {

constexpr TrialKernels kTwoWide = kernelsOf<2>();

const TrialKernels& kernels() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (trialWidth == 4 || (trialWidth == 0 && avx2)) return avx2Kernels();
  return kTwoWide;
}

// Variables per task of the primal point: a constant, so that the tasks (and the order in which
// their interior lists are joined) do not depend on the thread count.
constexpr int kRange = 4096;
// Terms (variables times rows) below which one thread does all the work.
constexpr std::int64_t kParallelTerms = 65536;

bool shared(const TrialBlock& k, int rows, int tasks) {
  return workThreads() > 1 && tasks > 1 &&
         std::int64_t{k.K} * (std::int64_t{rows} + 1) >= kParallelTerms;
}

// Buffers of the caller's thread, kept between calls.
struct Scratch {
  std::vector<int> firstFailure, counts;
  std::vector<std::vector<int>> lists;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// The sums and the values of the variables jb <= j < je (0-based), one block of the sequential
// sweep, the interior ones appended after the *count already listed. When variable j fails, the
// sums of the remaining variables are formed too (every sum is formed before the values are
// chosen) and j + 1 is returned; 0 otherwise.
int blockPoints(
    const TrialKernels& f, const TrialBlock& k, int jb, int je, int* interior, int* count) {
  f.sums(k, jb, je);
  const int fail = f.firstFailure(k, jb, je);
  *count += f.points(k, jb, fail, interior + *count);
  if (fail == je) return 0;
  f.sums(k, je, k.K);
  return fail + 1;
}

}  // namespace

int primalPoint(const TrialBlock& k, int* interior, int* nprim) {
  const TrialKernels& f = kernels();
  const int ranges = (k.K + kRange - 1) / kRange;
  if (!shared(k, k.nrows, ranges)) {
    int count = 0;
    for (int jb = 0; jb < k.K; jb += kSumBlock) {
      const int je = std::min(jb + kSumBlock, k.K);
      if (const int failed = blockPoints(f, k, jb, je, interior, &count); failed != 0) {
        *nprim = count;
        return failed;
      }
    }
    f.reciprocals(k, 0, k.K);
    *nprim = count;
    return 0;
  }

  // The sums and the first failure of each range, then the values up to the first failure.
  Scratch& s = scratch();
  s.firstFailure.assign(static_cast<std::size_t>(ranges), 0);
  s.counts.assign(static_cast<std::size_t>(ranges), 0);
  if (s.lists.size() < static_cast<std::size_t>(ranges)) s.lists.resize(ranges);
  runTasks(ranges, [&](int r) {
    const int j0 = r * kRange, j1 = std::min(j0 + kRange, k.K);
    f.sums(k, j0, j1);
    s.firstFailure[r] = f.firstFailure(k, j0, j1);
  });
  int failure = k.K;
  for (int r = 0; r < ranges; ++r) {
    if (s.firstFailure[r] < std::min((r + 1) * kRange, k.K)) {
      failure = s.firstFailure[r];
      break;
    }
  }
  runTasks(ranges, [&](int r) {
    const int j0 = r * kRange, j1 = std::min({j0 + kRange, k.K, failure});
    if (j0 >= j1) return;
    std::vector<int>& list = s.lists[r];
    if (list.size() < static_cast<std::size_t>(kRange)) list.resize(kRange);
    s.counts[r] = f.points(k, j0, j1, list.data());
    if (failure == k.K) f.reciprocals(k, j0, j1);
  });
  int count = 0;
  for (int r = 0; r < ranges; ++r) {
    std::copy_n(s.lists[r].data(), s.counts[r], interior + count);
    count += s.counts[r];
  }
  *nprim = count;
  return failure < k.K ? failure + 1 : 0;
}

double dualParts(
    const TrialBlock& k, bool objective, double f0, const int* rows, int n, double* out) {
  const TrialKernels& f = kernels();
  const int groups = (n + kRowGroup - 1) / kRowGroup;
  const auto group = [&](int g) {
    const int q0 = g * kRowGroup;
    f.rows(k, rows + q0, std::min(kRowGroup, n - q0), 0, k.K, out + q0);
  };
  const int first = objective ? 0 : 1;  // task 0 is the objective sum
  if (!shared(k, n, groups + 1 - first)) {
    const double value = objective ? f.objective(k, 0, k.K, f0) : f0;
    for (int g = 0; g < groups; ++g) group(g);
    return value;
  }
  double value = f0;
  runTasks(groups + 1 - first, [&](int t) {
    if (t + first == 0) {
      value = f.objective(k, 0, k.K, f0);
    } else {
      group(t + first - 1);
    }
  });
  return value;
}

int dualTrial(
    const TrialBlock& k, double f0, double* out, int* interior, int* nprim, double* value) {
  const int ranges = (k.K + kRange - 1) / kRange;
  const int groups = (k.nrows + kRowGroup - 1) / kRowGroup;
  if (shared(k, k.nrows, ranges) || shared(k, k.nrows, groups + 1)) {
    const int failure = primalPoint(k, interior, nprim);
    if (failure != 0) return failure;
    *value = dualParts(k, true, f0, k.rows, k.nrows, out);
    return 0;
  }
  // One sweep: per block of variables the sums, the values, the reciprocals, then the block's
  // terms of the objective and of every row, while the block's coefficients are in the cache.
  const TrialKernels& f = kernels();
  int count = 0;
  double objective = f0;
  for (int jb = 0; jb < k.K; jb += kSumBlock) {
    const int je = std::min(jb + kSumBlock, k.K);
    if (const int failed = blockPoints(f, k, jb, je, interior, &count); failed != 0) {
      *nprim = count;
      return failed;
    }
    f.reciprocals(k, jb, je);
    objective = f.objective(k, jb, je, objective);
    for (int g = 0; g < groups; ++g) {
      const int q0 = g * kRowGroup;
      f.rows(k, k.rows + q0, std::min(kRowGroup, k.nrows - q0), jb, je, out + q0);
    }
  }
  *nprim = count;
  *value = objective;
  return 0;
}

}  // namespace zorozo::core::dual

// Fuzz target of ZorOzoOptimize through its public surface: fuzzed n, m, kinds, bounds, start
// points, values, gradients and precision, over a few global iterations in which the caller
// moves to the design it got, changes its values, switches damping on or changes the number of
// parameters. Besides the sanitizers it fails on a call that answers 0 with a non-finite
// objective or design, or with a design outside its bounds by more than the rounding the library
// allows (1e-12 of the largest of the bounds, the start value and the scaling's shift 1 - l), and
// on a failed call that changed the previous result. Problems are small and the inner
// minimiser's iteration limit is lowered in this process, so that an input costs about a
// millisecond even when its dual solve creeps.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optimize/IterationLimit.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kBoundSlack = 1e-12;  // the library's rounding allowance at a bound
// Small problems: every path of the checks is reached with a few parameters and rows, and the
// inner solve's cost grows with both.
constexpr int kMaxParameters = 3;
constexpr int kMaxConstraints = 3;
constexpr int kMaxGlobalIterations = 3;
// The inner minimiser's iteration limit in this process: a solve that creeps reaches its limit
// (and every path behind it) in 30 iterations as in a thousand, at a thirtieth of the cost.
constexpr int kInnerIterationLimit = 30;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// Mostly ordinary values, now and then one that no computation can take.
double fuzzValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
      return kNaN;
    case 1:
      return in.ConsumeBool() ? kInf : -kInf;
    case 2:
      return 0.0;
    case 3:
      return in.ConsumeFloatingPoint<double>();
    case 4:
      return in.ConsumeBool() ? 1e300 : -1e300;
    case 5:
      return std::ldexp(1.0, in.ConsumeIntegralInRange<int>(-1074, -1000));  // tiny
    default:
      return in.ConsumeIntegralInRange<int>(-40, 40) * 0.25;
  }
}

struct Problem {
  int n = 0, m = 0;
  std::vector<double> x, lower, upper, grad;
  double f = 0.0;
  std::vector<double> g, dg, gLower, gUpper;
  std::vector<int> kinds;
  bool nullParameters = false, nullGradient = false, nullConstraints = false;

  // Sizes first; the arrays have room for max(count, 0) entries.
  void fill(FuzzedDataProvider& in, int count) {
    n = count;
    const int np = std::max(n, 0);
    const int mp = std::max(m, 0);
    x.assign(np, 0.0);
    lower.assign(np, 0.0);
    upper.assign(np, 0.0);
    grad.assign(np, 0.0);
    for (int i = 0; i < np; ++i) {
      if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {  // anything at all
        lower[i] = fuzzValue(in);
        upper[i] = fuzzValue(in);
        x[i] = fuzzValue(in);
      } else {  // a box and a start point in it, on a bound now and then
        lower[i] = in.ConsumeIntegralInRange<int>(-8, 8) * 0.25;
        upper[i] = lower[i] + in.ConsumeIntegralInRange<int>(0, 40) * 0.25;
        const double t = in.ConsumeIntegralInRange<int>(0, 4) * 0.25;
        x[i] = lower[i] + t * (upper[i] - lower[i]);
      }
      grad[i] = fuzzValue(in);
    }
    f = fuzzValue(in);
    g.assign(mp, 0.0);
    gLower.assign(mp, 0.0);
    gUpper.assign(mp, 0.0);
    kinds.assign(mp, 0);
    dg.assign(static_cast<std::size_t>(mp) * np, 0.0);
    for (int j = 0; j < mp; ++j) {
      kinds[j] = in.ConsumeIntegralInRange<int>(-1, 4);
      g[j] = fuzzValue(in);
      gLower[j] = fuzzValue(in);
      gUpper[j] =
          in.ConsumeBool() ? gLower[j] + in.ConsumeIntegralInRange<int>(0, 8) : fuzzValue(in);
    }
    for (double& d : dg) d = fuzzValue(in);
    nullParameters = in.ConsumeIntegralInRange<int>(0, 31) == 0;
    nullGradient = in.ConsumeIntegralInRange<int>(0, 31) == 0;
    nullConstraints = in.ConsumeIntegralInRange<int>(0, 31) == 0;
  }

  double* data(std::vector<double>& v, bool null) { return null ? nullptr : v.data(); }

  void give(ZorOzoOptimize& o) {
    o.SetParameters(n, data(x, nullParameters), data(lower, nullParameters),
                    data(upper, nullParameters));
    o.SetObjectiveFunction(f, data(grad, nullGradient));
    o.SetConstraints(m, data(g, nullConstraints), data(dg, nullConstraints),
                     data(gLower, nullConstraints), data(gUpper, nullConstraints),
                     nullConstraints ? nullptr : kinds.data());
  }
};

// Mostly coarse precisions, which a dual solve meets in a few iterations; now and then a usual
// one, one it cannot meet (it then runs to its iteration limit, the costly inputs), one outside
// the accepted range or any value at all.
double fuzzPrecision(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 63)) {
    case 0:
      return fuzzValue(in);
    case 1:
      return 1e-300;
    case 2:
      return 0.5;
    case 3:
      return std::pow(10.0, -in.ConsumeIntegralInRange<int>(9, 14));
    case 4:
    case 5:
    case 6:
    case 7:
      return std::pow(10.0, -in.ConsumeIntegralInRange<int>(3, 8));
    default:
      return std::pow(10.0, -in.ConsumeIntegralInRange<int>(1, 2));
  }
}

// A design within its bounds up to the library's rounding allowance.
bool withinBounds(double z, double l, double u, double start) {
  const double shift = l > 0.0 ? 0.0 : 1.0 - l;
  double magnitude = std::max({std::fabs(l), std::fabs(start), shift});
  if (std::isfinite(u)) magnitude = std::max(magnitude, std::fabs(u));
  const double slack = kBoundSlack * magnitude;
  return z >= l - slack && z <= u + slack;
}

std::vector<double> resultsOf(ZorOzoOptimize& o, int count, double& objective) {
  std::vector<double> out(static_cast<std::size_t>(std::max(count, 0)), -7.0);
  double* p = out.data();
  objective = -7.0;
  o.GetResults(objective, p);
  return out;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ZorOzoListingServices::Discard();  // no listing: the reports are not even formatted
  zorozo::facade::iterationLimitOverride = kInnerIterationLimit;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Problem p;
  p.m = in.ConsumeIntegralInRange<int>(-1, kMaxConstraints);
  p.fill(in, in.ConsumeIntegralInRange<int>(-1, kMaxParameters));
  ZorOzoOptimize o;
  if (in.ConsumeBool()) o.OptimizationSmooth();
  p.give(o);

  bool haveResult = false;
  int resultCount = 0;
  std::vector<double> result;
  double resultObjective = 0.0;
  const int iterations = in.ConsumeIntegralInRange<int>(1, kMaxGlobalIterations);
  for (int k = 0; k < iterations; ++k) {
    const std::vector<double> start = p.x;
    const int answer = o.ComputeOptimization(fuzzPrecision(in));
    if (answer == 0) {
      require(p.n >= 0 && p.m >= 0);
      require(p.n == 0 || (!p.nullParameters && !p.nullGradient));
      double objective = 0.0;
      result = resultsOf(o, p.n, objective);
      resultCount = p.n;
      resultObjective = objective;
      haveResult = true;
      require(std::isfinite(objective));
      for (int i = 0; i < p.n; ++i) {
        require(std::isfinite(result[i]));
        require(withinBounds(result[i], p.lower[i], p.upper[i], start[i]));
      }
      // A solve that ran to its iteration limit ends the input: its next global iterations,
      // from a design as unsettled, would mostly run to the limit again.
      const ZorOzoOutcome outcome = o.GetOutcome();
      if (outcome == ZorOzoOutcome::PrecisionNotReached ||
          outcome == ZorOzoOutcome::IterationLimit ||
          outcome == ZorOzoOutcome::StationaryAtRounding) {
        break;
      }
    } else if (haveResult) {  // a failed call keeps the previous result
      // GetResults copies as many values as both the result and the current n have.
      const int shown = std::min(std::max(p.n, 0), resultCount);
      double objective = 0.0;
      std::vector<double> kept = resultsOf(o, resultCount, objective);
      std::vector<double> expected = result;
      for (int i = shown; i < resultCount; ++i) expected[i] = -7.0;
      require(sameBits(kept, expected));
      require(std::memcmp(&objective, &resultObjective, sizeof objective) == 0);
    }
    // The caller's next step: go to the new design, spoil or change its data, or its size.
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        p.fill(in, in.ConsumeIntegralInRange<int>(-1, kMaxParameters));
        p.give(o);
        break;
      case 1:
        if (!p.x.empty())
          p.x[in.ConsumeIntegralInRange<std::size_t>(0, p.x.size() - 1)] = fuzzValue(in);
        break;
      default:
        if (answer == 0) std::copy(result.begin(), result.end(), p.x.begin());
        for (double& d : p.grad) d += in.ConsumeIntegralInRange<int>(-2, 2) * 0.125;
        for (double& v : p.g) v += in.ConsumeIntegralInRange<int>(-2, 2) * 0.125;
        p.f += in.ConsumeIntegralInRange<int>(-2, 2);
        o.SetObjectiveFunction(p.f, p.nullGradient ? nullptr : p.grad.data());
        break;
    }
  }
  ZorOzoErrorLog::Clear();
  return 0;
}

// A design problem that times every analysis of the problem it wraps and records its objective
// and feasibility, for the benchmarks that compare optimisers on the same analysis.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "tools/DesignProblem.h"

namespace zorozo::bench {

class Recorder final : public zorozo::tools::DesignProblem {
 public:
  using Clock = std::chrono::steady_clock;

  // feasible: the largest violation at which an analysis counts as feasible.
  Recorder(DesignProblem& inner, double feasible) : inner_(inner), feasible_(feasible) {}

  std::vector<double> objectives;  // per analysis; NaN when infeasible or failed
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
    analysisSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    const bool feasible = code == 0 && inner_.maxViolation() <= feasible_;
    objectives.push_back(feasible ? inner_.objective() : std::numeric_limits<double>::quiet_NaN());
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
  int settled(double tolerance) const override { return inner_.settled(tolerance); }
  bool advance(double tolerance) override { return inner_.advance(tolerance); }

  // Least feasible objective of the run (+inf when none was feasible).
  double best() const {
    double b = std::numeric_limits<double>::infinity();
    for (double value : objectives) {
      if (!std::isnan(value)) b = std::min(b, value);
    }
    return b;
  }

 private:
  DesignProblem& inner_;
  double feasible_;
};

}  // namespace zorozo::bench

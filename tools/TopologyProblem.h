// Minimum-compliance topology optimisation (examples/topology) as a design problem of the
// optimize command: one density per element, the compliance to minimise, the volume ratio
// (mean filtered density over the volume fraction) at most 1. The summary gives the compliance
// and the volume reached and, when asked, writes the design as a greyscale picture.
#pragma once
#include <string>
#include <vector>

#include "examples/topology/TopologyModel.h"
#include "tools/DesignProblem.h"

namespace zorozo::tools {

// The problem's settings on the command line, with the file of the picture (empty: none).
struct TopologySettings {
  topology::Settings model;
  std::string png;
};

// Reads the topology option at argv[k] (its value at argv[k + 1]): returns how many arguments it
// used (1 or 2), 0 when argv[k] is not an option of this problem, -1 after a message on standard
// error when its value is not valid.
int parseTopologyOption(int argc, char** argv, int k, TopologySettings& settings);
// The usage lines of the topology options.
const char* topologyUsage();

class TopologyProblem final : public DesignProblem {
 public:
  // The design loop stops when no density moves by more than this (the customary 1 %).
  static constexpr double kTolerance = 0.01;
  // Side of the square of pixels that shows one element, by the mesh's width.
  static int pixelsPerElement(int nelx);

  explicit TopologyProblem(const TopologySettings& settings);

  const char* name() const override { return "topology"; }
  int nbParameters() const override { return model_.nbElements(); }
  int nbConstraints() const override { return 1; }
  void startPoint(double* x) const override;
  double* lowerBounds() override { return lower_.data(); }
  double* upperBounds() override { return upper_.data(); }

  int analyse(const double* x) override;
  double objective() const override { return model_.compliance(); }
  double* objectiveGradient() override { return model_.complianceGradient(); }
  double* constraintValues() override { return &volumeRatio_; }
  double* constraintGradients() override { return model_.volumeGradient(); }
  double* lowerLimits() override { return &lowerLimit_; }
  double* upperLimits() override { return &upperLimit_; }
  int* constraintKinds() override { return &kind_; }
  double maxViolation() const override;
  // No optimum is known: NaN.
  double knownOptimum() const override;
  void printSummary() const override;

  const topology::MinimumCompliance& model() const { return model_; }
  // Writes the filtered densities of the latest analysis as a greyscale PNG, solid black, one
  // square of pixelsPerElement pixels per element. False with a reason in `error`.
  bool writePicture(const std::string& path, std::string& error) const;

 private:
  topology::MinimumCompliance model_;
  std::string png_;
  std::vector<double> lower_, upper_;
  double volumeRatio_ = 0.0;
  double lowerLimit_ = 0.0;  // not used by the kind
  double upperLimit_ = 1.0;
  int kind_ = 2;  // upper limit only
};

}  // namespace zorozo::tools

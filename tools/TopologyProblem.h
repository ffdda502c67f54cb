// Minimum-compliance topology optimisation (examples/topology) as a design problem of the
// optimize command: one density per element, the compliance (summed over the load cases) to
// minimise, the volume ratio (mean physical density over the volume fraction) at most 1. The
// problem has a stopping test of its own (below) and, with the projection, a continuation of its
// sharpness. The summary gives the compliance, the volume and the grey share reached and, when
// asked, writes the design as a greyscale picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "examples/topology/TopologyModel.h"
#include "tools/DesignProblem.h"

namespace zorozo::tools {

// The problem's settings on the command line, with the file of the picture (empty: none), the
// picture of the passive regions (empty: none) and the built-in hole and pad of the MBB beam.
struct TopologySettings {
  topology::Settings model;
  std::string png;
  std::string passivePng;
  bool holeAndPad = false;
};

// Reads the topology option at argv[k] (its value at argv[k + 1]): returns how many arguments it
// used (1 or 2), 0 when argv[k] is not an option of this problem, -1 after a message on standard
// error when its value is not valid.
int parseTopologyOption(int argc, char** argv, int k, TopologySettings& settings);
// The usage lines of the topology options.
const char* topologyUsage();

// Bytes a design of this mesh needs, about: the factor of the stiffness (the skyline profile up
// to order 3000, above it the fill of a nested-dissection ordering: 31/4 n log2(k) entries per
// freedom pair for a plane grid of short side k, 8 N^(4/3) per freedom pair for a solid grid of
// N nodes), the matrix in the program and the solver, the scatter maps, the filter and the
// vectors of the design.
std::int64_t topologyBytes(const topology::Settings& settings);

// Completes the settings after every option is read: the passive regions from their picture
// (black solid, white void, any other grey free; the element takes the pixel under its centre,
// every layer the same in space) or the built-in ones, and the size of the mesh against the
// solver's index range and the machine's memory. False after a message on standard error.
bool completeTopologySettings(TopologySettings& settings);

class TopologyProblem final : public DesignProblem {
 public:
  // The design loop stops when the physical densities moved by less than this on average (the
  // mean of their absolute changes) in the last global iteration...
  static constexpr double kTolerance = 1e-3;
  // ...and the compliance stayed within this share of its latest value over the last kWindow
  // global iterations, with every constraint met; with the projection, only once its sharpness
  // has reached kMaxBeta.
  static constexpr double kComplianceChange = 1e-3;
  static constexpr int kWindow = 5;
  // Default of the iteration limit: room for the continuation's seven stages.
  static constexpr int kMaxIterations = 300;
  // The projection's sharpness starts at the settings' beta and doubles after kBetaPeriod
  // global iterations, or earlier when the physical densities move by less than the tolerance
  // on average, up to kMaxBeta.
  static constexpr double kMaxBeta = 64.0;
  static constexpr int kBetaPeriod = 40;
  // With the projection no density moves by more than this in one global iteration: the bounds
  // handed to the optimiser are move limits around the analysed design. Under a steep step the
  // convex approximation alone lets the densities swing from bound to bound.
  static constexpr double kMoveLimit = 0.2;
  // Physical densities strictly between these count as grey.
  static constexpr double kGreyLow = 0.1;
  static constexpr double kGreyHigh = 0.9;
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
  bool outputsWritten() const override { return !pictureLost_; }
  int settled(double tolerance) const override;
  std::string settledText(double tolerance) const override;
  bool advance(double tolerance) override;

  // The continuation's stage is over: kBetaPeriod analyses at this sharpness, or the physical
  // densities moved by less than the tolerance on average (always false without the projection or
  // at kMaxBeta). advance then doubles the sharpness.
  bool stageEnded(double tolerance) const;
  // Move limit of the projection's global iterations (kMoveLimit by default; 1 leaves the whole
  // density range to the optimiser).
  void setMoveLimit(double move) { moveLimit_ = move; }

  const topology::MinimumCompliance& model() const { return model_; }
  // Share of the elements whose physical density lies strictly between kGreyLow and kGreyHigh.
  double greyShare() const;
  // Mean absolute change of the physical densities between the latest two analyses at the same
  // sharpness (infinite after the first).
  double densityChange() const { return densityChange_; }
  double beta() const { return model_.settings().beta; }
  // Writes the physical densities of the latest analysis as a greyscale PNG, solid black, one
  // square of pixelsPerElement pixels per element; in space the mean density through the depth
  // above the layers of the front face, the middle and the back face (pictureLayers), each view
  // as the plane's, one white element row between them. False with a reason in `error`.
  bool writePicture(const std::string& path, std::string& error) const;
  // The picture's size in pixels, and the layers (0-based) it shows in space.
  void pictureSize(int& width, int& height) const;
  std::vector<int> pictureLayers() const;

 private:
  void setMoveLimits(const double* x);

  topology::MinimumCompliance model_;
  std::string png_;
  mutable bool pictureLost_ = false;  // the summary's picture could not be written
  std::vector<double> lower_, upper_;
  double volumeRatio_ = 0.0;
  double lowerLimit_ = 0.0;  // not used by the kind
  double upperLimit_ = 1.0;
  int kind_ = 2;  // upper limit only
  // The stopping test's memory: physical densities of the latest analysis, the change to them,
  // the compliances since the sharpness last changed.
  std::vector<double> lastPhysical_;
  double densityChange_ = 0.0;
  std::vector<double> compliances_;
  bool restart_ = true;  // the next analysis starts a new stage of the continuation
  double moveLimit_ = kMoveLimit;
};

}  // namespace zorozo::tools

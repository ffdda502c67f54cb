// A design problem that the optimize command drives: an analysis at a design gives the objective,
// the constraints and their gradients, laid out as ZorOzoOptimize takes them (the gradients
// column by column, the n derivatives of constraint 1 first).
#pragma once

namespace zorozo::tools {

class DesignProblem {
 public:
  virtual ~DesignProblem() = default;

  virtual const char* name() const = 0;
  virtual int nbParameters() const = 0;
  virtual int nbConstraints() const = 0;

  // Start design and bounds (nbParameters values each).
  virtual void startPoint(double* x) const = 0;
  virtual double* lowerBounds() = 0;
  virtual double* upperBounds() = 0;

  // Analyses the design x; 0 on success. The results below are those of the latest analysis.
  virtual int analyse(const double* x) = 0;
  virtual double objective() const = 0;
  virtual double* objectiveGradient() = 0;
  virtual double* constraintValues() = 0;
  virtual double* constraintGradients() = 0;
  virtual double* lowerLimits() = 0;
  virtual double* upperLimits() = 0;
  virtual int* constraintKinds() = 0;

  // Largest violation of a constraint relative to its limit; 0 when every constraint is met.
  virtual double maxViolation() const = 0;
  // Published optimum of the objective, for the summary.
  virtual double knownOptimum() const = 0;
  // Further lines of the summary, after the design (nothing by default).
  virtual void printSummary() const {}
};

}  // namespace zorozo::tools

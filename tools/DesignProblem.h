// A design problem that the optimize command drives: an analysis at a design gives the objective,
// the constraints and their gradients, laid out as ZorOzoOptimize takes them (the gradients
// column by column, the n derivatives of constraint 1 first).
#pragma once
#include <string>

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
  // False when an output file the summary writes (a picture) could not be written.
  virtual bool outputsWritten() const { return true; }

  // The problem's own stopping test, asked after every global iteration in place of the loop's
  // test of the design change (tolerance is the loop's): 1 settled, 0 not yet, -1 (the default)
  // the problem has none. The loop still requires every constraint to be met.
  virtual int settled(double /*tolerance*/) const { return -1; }
  // The problem's stop in words, for the summary ("" when it has none).
  virtual std::string settledText(double /*tolerance*/) const { return ""; }
  // Called after every global iteration that did not end the loop: a problem that changes
  // itself between iterations (a continuation) does it here and returns true, and the loop then
  // analyses the same design again. False (the default) when nothing changed.
  virtual bool advance(double /*tolerance*/) { return false; }
};

}  // namespace zorozo::tools

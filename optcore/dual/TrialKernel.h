// The kernels of one dual evaluation (the primal point of Part "primal solve", the dual value and
// the row values), shared by the primal solve, the dual value, the gradient and the line-search
// trial. Two widths give the same bits: two-wide (SSE2) everywhere and four-wide (AVX2) when the
// processor has it. With more than one thread (ZorOzoThreadServices) the independent work is
// shared out: the primal point by fixed ranges of variables, the row values and the objective
// sum by whole rows, each sum added in increasing j on one thread, so that every thread count
// gives the bits of one.
#pragma once
#include <cstddef>

namespace zorozo::core::dual {

// The arrays of one evaluation, 0-based raw pointers (K = N + P variables, ld = N + 1).
struct TrialBlock {
  int K = 0;
  int ld = 0;
  const int* flags = nullptr;      // K pairs (lower flag, upper flag)
  const double* bounds = nullptr;  // K pairs
  const double* coef = nullptr;    // K pairs (a_j, b_j)
  const double* G = nullptr;       // ld by M
  const int* T = nullptr;          // ld by M
  const double* lambda = nullptr;  // M
  const int* rows = nullptr;       // rows whose multiplier enters the sums, in order (1-based)
  int nrows = 0;
  double* A = nullptr;  // K
  double* B = nullptr;  // K
  double* Y = nullptr;  // K pairs (x_j, 1/x_j)
};

// One width's kernels (TrialKernelImpl.h); ranges are 0-based [j0, j1).
struct TrialKernels {
  int width;
  void (*sums)(const TrialBlock&, int j0, int j1);
  int (*firstFailure)(const TrialBlock&, int j0, int j1);
  int (*points)(const TrialBlock&, int j0, int j1, int* list);
  void (*reciprocals)(const TrialBlock&, int j0, int j1);
  double (*objective)(const TrialBlock&, int j0, int j1, double start);
  void (*rows)(const TrialBlock&, const int* rows, int n, int j0, int j1, double* out);
};

// The width in use: 0 chooses (four when the processor has AVX2, else two); tests set 2 or 4.
extern int trialWidth;

// Primal point: A, B, Y(1, ·) and the interior list (1-based, increasing) with its length; on
// success Y(2, ·) too. Returns 0, or the 1-based index of the first variable whose minimiser
// needs a bound that does not apply (the values before it chosen, nprim counting them, Y(2, ·)
// untouched).
int primalPoint(const TrialBlock& k, int* interior, int* nprim);

// For the n rows i = rows[q], out[q] := out[q] + sum_j G(j,i)·Y(T(j,i), j) at the point Y of k;
// with `objective`, also f0 + sum_j (a_j·x_j + b_j·y_j), the result (else f0). Every sum is added
// one term at a time in increasing j.
double dualParts(
    const TrialBlock& k, bool objective, double f0, const int* rows, int n, double* out);

// One line-search trial: the primal point as primalPoint, then the dual parts as dualParts with
// the objective, for the rows of k (the rows whose multipliers entered the sums), in one sweep
// over the variables when one thread does the work. Returns 0 with the objective part in
// *value, or the failing variable as primalPoint does; on failure Y(2, ·) may hold the
// reciprocals of the values chosen before the failing variable (a trial's point is work).
int dualTrial(
    const TrialBlock& k, double f0, double* out, int* interior, int* nprim, double* value);

}  // namespace zorozo::core::dual

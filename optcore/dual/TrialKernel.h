// The kernels of one dual evaluation (the primal point, the dual value and the row values),
// shared by the primal solve, the dual value, the gradient and the line-search trial. Every width
// gives the same bits: two-wide (SSE2) everywhere, four- and eight-wide on AVX2 and eight-wide on
// AVX-512 when the processor has them. With more than one thread (ZorOzoThreadServices) the
// independent work is shared out: the primal point by fixed ranges of variables, the row values
// and the objective sum by whole rows, each sum added in increasing j on one thread, so that
// every thread count gives the bits of one.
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

// The interior list of a sweep, compacted without branches: each variable's number is written at
// the next free place and the place moves on only when the variable is interior. The one place
// past the list that a non-interior variable may have written keeps its old entry (`saved`), so
// that nothing past the list changes (the inner minimiser reads the list's length from it).
struct ListTail {
  int count = 0;
  bool fresh = true;  // list[count] still holds its old entry
  int saved = 0;      // the old entry of list[count] when it does not

  void add(int* list, int number, bool interior) {
    const int old = list[count];
    list[count] = number;
    saved = fresh ? old : saved;
    fresh = interior;
    count += interior ? 1 : 0;
  }
  void close(int* list) const {
    if (!fresh) list[count] = saved;
  }
};

// The state a sweep hands to the next one: the interior list so far and the objective sum.
struct SweepState {
  ListTail tail;
  double objective = 0.0;
};

// Rows whose sums a sweep keeps in registers.
inline constexpr int kFusedRows = 8;

// One width's kernels (TrialKernelImpl.h); ranges are 0-based [j0, j1).
struct TrialKernels {
  int width;
  void (*sums)(const TrialBlock&, int j0, int j1);
  int (*firstFailure)(const TrialBlock&, int j0, int j1);
  int (*points)(const TrialBlock&, int j0, int j1, int* list);
  void (*reciprocals)(const TrialBlock&, int j0, int j1);
  double (*objective)(const TrialBlock&, int j0, int j1, double start);
  void (*rows)(const TrialBlock&, const int* rows, int n, int j0, int j1, double* out);
  // One pass over [j0, j1): per group of lanes the sums, the value, the failure test and the
  // interior list (into list, after s.tail). primalSweep writes Y(1, ·) only; trialSweep[R] also
  // the reciprocals, the objective terms (s.objective) and, for R > 0, the sums of the R = nrows
  // rows into out (trialSweep[0] takes any number of rows for A and B and no row values).
  // Returns j1, or the first failing variable j: the values before it chosen and listed, the
  // sums A, B formed up to j at least.
  int (*primalSweep)(const TrialBlock&, int j0, int j1, int* list, SweepState& s, double* out);
  int (*trialSweep[kFusedRows + 1])(
      const TrialBlock&, int j0, int j1, int* list, SweepState& s, double* out);
};

// The width in use: 0 chooses (eight when the processor has AVX-512, four with AVX2, else two);
// tests set 2, 4 or 8 (eight runs on AVX2 registers when the processor has no AVX-512).
extern int trialWidth;

// Primal point: A, B, Y(1, ·) and the interior list (1-based, increasing) with its length; on
// success Y(2, ·) too. Returns 0, or the 1-based index of the first variable whose minimiser
// needs a bound that does not apply (the values before it chosen, nprim counting them, Y(2, ·)
// untouched; with the chunked sums each chunk is solved on its own, so that the other chunks
// may hold their values and reciprocals: a failed point is work).
int primalPoint(const TrialBlock& k, int* interior, int* nprim);

// For the n rows i = rows[q], out[q] := out[q] + sum_j G(j,i)·Y(T(j,i), j) at the point Y of k;
// with `objective`, also f0 + sum_j (a_j·x_j + b_j·y_j), the result (else f0). Every sum is added
// one term at a time in increasing j.
double dualParts(
    const TrialBlock& k, bool objective, double f0, const int* rows, int n, double* out);

// One line-search trial: the primal point as primalPoint, then the dual parts as dualParts with
// the objective, for the rows of k (the rows whose multipliers entered the sums), in one sweep
// over the variables when one thread does the work and in one fork-join when the library's
// threads share it. Returns 0 with the objective part in *value, or the failing variable as
// primalPoint does; on failure Y may hold the values and reciprocals of variables other than
// those chosen before the failing one (a failed trial's point is work).
int dualTrial(
    const TrialBlock& k, double f0, double* out, int* interior, int* nprim, double* value);

}  // namespace zorozo::core::dual

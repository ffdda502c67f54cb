// Primal-dual interior-point solve of one phase of the outer step (see InteriorPoint.h).
//
// For multipliers lambda > 0 the primal solve (eaoplxx) gives the point x(lambda) that minimises
// the Lagrangian within the bounds, in closed form; the method works on the multipliers and the
// row slacks s alone, with x always that point, so that the stationarity of the Lagrangian holds
// exactly and only the rows and the complementarity are solved for:
//   h(x(lambda)) + s = 0,   lambda_i s_i = tau,   tau -> 0.
// The derivative of h(x(lambda)) along lambda is -J_F D_F^-1 J_F^T, with J_F the row gradients
// over the variables strictly inside their bounds and D_F the Lagrangian's second derivatives
// 2 B_j / x_j^3 there; the Newton step is then
//   (J_F D_F^-1 J_F^T + diag(s / lambda)) dlambda = h + tau / lambda,
//   ds = tau / lambda - s - (s / lambda) dlambda.
// Each step solves it twice with one factor: the affine direction (tau = 0) gives the centring
// sigma = (mu_affine / mu)^3, the corrector takes tau = sigma mu less the second-order products
// of the affine direction (Mehrotra). The step keeps 0.995 of the way to the nearest zero of a
// multiplier or slack, and is halved until the dual barrier function -l(lambda) - sigma mu
// sum log lambda_i, convex, decreases (the reciprocal terms make a full step overshoot where the
// multipliers are still far from their optimum); when the corrector does not lower it, the
// centred direction (one target for every row), which descends on it, is taken instead. The
// matrix is formed in whichever of two equivalent forms has the smaller order (rows or interior
// variables). The run ends at the rounding floor of the residual, when it stalls, or, in the
// relaxation phase, as soon as the point meets the relaxed rows with the relaxation variable at 1
// or below; the multipliers of the smallest residual are returned.
#include "optcore/interior/InteriorPoint.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "LapackRoutines.h"
#include "ZOROZOMathKernel/ZorOzoBlasThreads.h"
#include "optcore/CoreRecords.h"

namespace zorozo::core {

PhaseSolver eaopsub = PhaseSolver::DualAscent;

namespace {

constexpr double kToBoundary = 0.995;     // share of the way to the nearest boundary a step takes
constexpr double kNoStep = 1e15;          // ratio when no step was allowed, as the ascent's
constexpr int kStallSteps = 20;           // steps without halving the best residual: stop
constexpr int kStallWithinPrecision = 3;  // the same once the residual is within the precision
constexpr int kMaxHalvings = 30;          // of the step length in one step
constexpr int kCorrectorHalvings = 6;     // of the corrector's step before the centred one
constexpr double kCentring = 0.1;         // least share of mu the centred direction aims at
constexpr double kTiny = std::numeric_limits<double>::min();
// Regularisation of a matrix that dpotrf refuses: this share of its mean diagonal, ten times
// more at each retry.
constexpr double kFirstShift = 1e-14;
constexpr int kShiftRetries = 8;
constexpr int kEveryNonZeroRow = -1;       // free-list length of the primal solve
constexpr double kRelaxationTarget = 1.0;  // the relaxation variable at or below it: rows met

// Largest step in [0, limit] along d that keeps v + step*d >= 0, for n entries.
double stepToZero(int n, const double* v, const double* d, double limit) {
  for (int k = 0; k < n; ++k) {
    if (d[k] < 0.0) limit = std::min(limit, -v[k] / d[k]);
  }
  return limit;
}

// The approximation block of the phase, as eaoplxx takes it.
struct Block {
  const int* N;
  const int* M;
  const int* P;
  const int* boundFlags;
  const double* bounds;
  const double* objCoef;
  const double* G;
  const double* c;
  const int* T;
  const double* r;
};

class Solver {
 public:
  explicit Solver(const Block& block)
      : b_(block), n_(*block.N), m_(*block.M), k_(*block.N + *block.P) {}

  // Doubles of the vector block, of W (K by M at most) and of the matrix (M by M).
  static std::int64_t realCount(int K, int M) { return 5 * std::int64_t{K} + 12 * std::int64_t{M}; }
  void attach(double* block, int* interior, double* w, double* matrix) {
    double* p = block;
    auto take = [&p](int count) {
      double* q = p;
      p += count;
      return q;
    };
    sumA_ = take(k_);
    sumB_ = take(k_);
    Y_ = take(2 * k_);
    lam_ = take(m_);
    s_ = take(m_);
    h_ = take(m_);
    sizeH_ = take(m_);
    rhs_ = take(m_);
    dLamAffine_ = take(m_);
    dsAffine_ = take(m_);
    dLam_ = take(m_);
    ds_ = take(m_);
    savedLam_ = take(m_);
    savedS_ = take(m_);
    u_ = take(k_);
    scratch_ = take(m_);
    interior_ = interior;
    w_ = w;
    matrix_ = matrix;
  }

  // Runs the steps from the start point (see interiorPointPhase); 1 when a primal solve fails.
  int run(int maxSteps,
          double eps,
          double* lambda,
          int* iterations,
          double* ratio,
          bool* converged,
          int* errorCode);

 private:
  int evaluate(int* errorCode);
  double residual(double mu0) const;
  double complementarity() const;
  double merit(double target) const;
  bool factor();
  void direction(const double* tau, double* dLam, double* ds);
  double longestStep(const double* dLam, const double* ds) const;
  bool relaxationMet(double eps) const;
  bool lineSearch(double target, double fraction, int halvings, double* step, int* errorCode);

  Block b_;
  int n_, m_, k_;
  int nprim_ = 0;
  double dual_ = 0.0;
  bool byVariables_ = false;  // the Newton matrix in the variables' form (order nprim)
  int order_ = 0;             // its order
  double *sumA_ = nullptr, *sumB_ = nullptr, *Y_ = nullptr, *lam_ = nullptr, *s_ = nullptr;
  double *h_ = nullptr, *sizeH_ = nullptr, *rhs_ = nullptr, *dLamAffine_ = nullptr;
  double *dsAffine_ = nullptr, *dLam_ = nullptr, *ds_ = nullptr, *savedLam_ = nullptr;
  double *savedS_ = nullptr, *u_ = nullptr, *scratch_ = nullptr, *w_ = nullptr, *matrix_ = nullptr;
  int* interior_ = nullptr;
};

// At lambda: the primal point x(lambda) with its sums and interior list, the rows h and the size
// of their terms.
int Solver::evaluate(int* errorCode) {
  const int nfree = kEveryNonZeroRow;
  const int noList = 0;
  const int unread = 0;
  if (eaoplxx(b_.N, b_.M, b_.P, b_.boundFlags, b_.bounds, b_.objCoef, &unread, b_.G, b_.c, b_.T,
              b_.r, lam_, &nfree, &noList, sumA_, sumB_, Y_, interior_, &nprim_, errorCode) != 0) {
    return 1;
  }
  const int P = *b_.P;
  for (int i = 0; i < m_; ++i) {
    const double* g = b_.G + static_cast<std::ptrdiff_t>(i) * (n_ + 1);
    const int* kind = b_.T + static_cast<std::ptrdiff_t>(i) * (n_ + 1);
    double h = b_.c[i] - P * b_.r[i];
    double size = std::fabs(h);
    for (int j = 0; j < k_; ++j) {
      const double term = g[j] * Y_[kind[j] == 1 ? 2 * j : 2 * j + 1];
      h += term;
      size += std::fabs(term);
    }
    h_[i] = h;
    sizeH_[i] = size;
  }
  // The dual value less its constant f0: the Lagrangian at x(lambda).
  double dual = 0.0;
  for (int j = 0; j < k_; ++j) {
    dual += b_.objCoef[2 * j] * Y_[2 * j] + b_.objCoef[2 * j + 1] * Y_[2 * j + 1];
  }
  for (int i = 0; i < m_; ++i) dual += lam_[i] * h_[i];
  dual_ = dual;
  return 0;
}

// The relaxation phase has done its work once the point meets every relaxed row (to the
// precision, relative to the size of the row's terms) with the relaxation variable at 1 or
// below: the unrelaxed rows are then met too, and the phase's optimum lies at 1 or below, which
// is all the outer step asks of it (its point is not the design).
bool Solver::relaxationMet(double eps) const {
  if (*b_.P != 1 || Y_[2 * (k_ - 1)] > kRelaxationTarget) return false;
  for (int i = 0; i < m_; ++i) {
    if (h_[i] > eps * sizeH_[i]) return false;
  }
  return true;
}

// Mean of lambda_i s_i.
double Solver::complementarity() const {
  double sum = 0.0;
  for (int i = 0; i < m_; ++i) sum += lam_[i] * s_[i];
  return sum / m_;
}

// The relative residual at the evaluated point: the worst row's |h + s| over the size of its
// terms, or the mean complementarity over its start value mu0, whichever is larger.
double Solver::residual(double mu0) const {
  double rows = 0.0;
  for (int i = 0; i < m_; ++i) {
    rows = std::max(rows, std::fabs(h_[i] + s_[i]) / std::max(sizeH_[i], kTiny));
  }
  return std::max(rows, complementarity() / std::max(mu0, kTiny));
}

// The dual barrier function -l(lambda) - target sum log lambda_i, convex: the Newton direction
// descends on it.
double Solver::merit(double target) const {
  double logs = 0.0;
  for (int i = 0; i < m_; ++i) logs += std::log(lam_[i]);
  return -dual_ - target * logs;
}

// The Newton matrix and its Cholesky factor, in the smaller of two forms. With at least as many
// interior variables as rows, the rows' form: W := D_F^-1/2 J_F^T (nprim by M) and the matrix
// W^T W + diag(s / lambda) of order M. With fewer, the variables' form of the same system:
// U := J_F^T diag(lambda / s)^1/2 (nprim by M) and the matrix D_F + U U^T of order nprim, from
// which dlambda = diag(lambda / s) (r - J_F u) with (D_F + U U^T) u = J_F^T diag(lambda / s) r.
bool Solver::factor() {
  const int ld = std::max(nprim_, 1);
  byVariables_ = nprim_ < m_;
  order_ = byVariables_ ? nprim_ : m_;
  for (int i = 0; i < m_; ++i) {
    const double* g = b_.G + static_cast<std::ptrdiff_t>(i) * (n_ + 1);
    const int* kind = b_.T + static_cast<std::ptrdiff_t>(i) * (n_ + 1);
    double* w = w_ + static_cast<std::ptrdiff_t>(i) * ld;
    const double rowScale = std::sqrt(lam_[i] / s_[i]);
    for (int q = 0; q < nprim_; ++q) {
      const int j = interior_[q] - 1;
      const double inverse = Y_[2 * j + 1];
      const double derivative = kind[j] == 1 ? g[j] : -g[j] * inverse * inverse;
      if (byVariables_) {
        w[q] = derivative * rowScale;
      } else {
        // D_j = 2 B_j / x^3 > 0 for an interior variable (A_j, B_j > 0).
        w[q] = derivative / std::sqrt(2.0 * sumB_[j] * inverse * inverse * inverse);
      }
    }
  }
  double shift = 0.0;
  const double one = 1.0;
  const double zero = 0.0;
  for (int attempt = 0; attempt <= kShiftRetries; ++attempt) {
    if (order_ == 0) return true;  // no interior variable: nothing to factorise
    if (byVariables_) {
      dsyrk_("U", "N", &order_, &m_, &one, w_, &ld, &zero, matrix_, &order_, 1, 1);
    } else {
      dsyrk_("U", "T", &m_, &nprim_, &one, w_, &ld, &zero, matrix_, &m_, 1, 1);
    }
    double meanDiagonal = 0.0;
    for (int k = 0; k < order_; ++k) {
      double& diagonal = matrix_[k + static_cast<std::ptrdiff_t>(k) * order_];
      if (byVariables_) {
        const double inverse = Y_[2 * (interior_[k] - 1) + 1];
        diagonal += 2.0 * sumB_[interior_[k] - 1] * inverse * inverse * inverse;
      } else {
        diagonal += s_[k] / lam_[k];
      }
      diagonal += shift;
      meanDiagonal += diagonal / order_;
    }
    int info = 0;
    dpotrf_("U", &order_, matrix_, &order_, &info, 1);
    if (info == 0) return true;
    shift = shift == 0.0 ? kFirstShift * meanDiagonal : 10.0 * shift;
  }
  return false;
}

// The direction for the complementarity targets tau.
void Solver::direction(const double* tau, double* dLam, double* ds) {
  for (int i = 0; i < m_; ++i) dLam[i] = h_[i] + tau[i] / lam_[i];
  const int one = 1;
  int info = 0;
  if (nprim_ == 0) {
    // No interior variable: the rows do not move with the multipliers.
    for (int i = 0; i < m_; ++i) dLam[i] *= lam_[i] / s_[i];
  } else if (byVariables_) {
    // u = (D_F + U U^T)^-1 U (diag(lambda / s)^1/2 r), then dlambda from r - J_F u.
    const int ld = std::max(nprim_, 1);
    const double plusOne = 1.0;
    const double zero = 0.0;
    for (int i = 0; i < m_; ++i) scratch_[i] = std::sqrt(lam_[i] / s_[i]) * dLam[i];
    dgemv_("N", &nprim_, &m_, &plusOne, w_, &ld, scratch_, &one, &zero, u_, &one, 1);
    dpotrs_("U", &order_, &one, matrix_, &order_, u_, &order_, &info, 1);
    dgemv_("T", &nprim_, &m_, &plusOne, w_, &ld, u_, &one, &zero, scratch_, &one, 1);
    for (int i = 0; i < m_; ++i) {
      dLam[i] = lam_[i] / s_[i] * dLam[i] - std::sqrt(lam_[i] / s_[i]) * scratch_[i];
    }
  } else {
    dpotrs_("U", &m_, &one, matrix_, &m_, dLam, &m_, &info, 1);
  }
  for (int i = 0; i < m_; ++i) ds[i] = tau[i] / lam_[i] - s_[i] - s_[i] / lam_[i] * dLam[i];
}

double Solver::longestStep(const double* dLam, const double* ds) const {
  return stepToZero(m_, lam_, dLam, stepToZero(m_, s_, ds, 1.0 / kToBoundary));
}

// From the saved point along (dLam_, ds_): the longest step that keeps the given fraction of the
// way to the boundary, halved until the barrier function with the target decreases, at most
// `halvings` times. The point is left at the last trial, evaluated; true when it decreased.
bool Solver::lineSearch(
    double target, double fraction, int halvings, double* step, int* errorCode) {
  std::copy_n(savedLam_, m_, lam_);
  std::copy_n(savedS_, m_, s_);
  if (evaluate(errorCode) != 0) return false;
  const double before = merit(target);
  *step = std::min(1.0, fraction * longestStep(dLam_, ds_));
  for (int halving = 0;; ++halving) {
    for (int i = 0; i < m_; ++i) {
      lam_[i] = savedLam_[i] + *step * dLam_[i];
      s_[i] = savedS_[i] + *step * ds_[i];
    }
    if (evaluate(errorCode) != 0) return false;
    if (merit(target) < before) return true;
    if (halving == halvings) return false;
    *step *= 0.5;
  }
}

int Solver::run(int maxSteps,
                double eps,
                double* lambda,
                int* iterations,
                double* ratio,
                bool* converged,
                int* errorCode) {
  // Start: unit multipliers, slacks that meet the rows or 1.
  std::fill_n(lam_, m_, 1.0);
  if (evaluate(errorCode) != 0) return 1;
  for (int i = 0; i < m_; ++i) s_[i] = std::max(-h_[i], 1.0);
  const double mu0 = complementarity();
  double best = residual(mu0);
  std::copy_n(lam_, m_, lambda);
  int sinceBest = 0;
  int steps = 0;
  // Stops at the floor of the residual, or when it no longer halves: soon once within the
  // precision, later above it.
  while (steps < maxSteps && best > kInteriorStopResidual && sinceBest < kStallSteps &&
         !(best <= eps && sinceBest >= kStallWithinPrecision)) {
    if (!factor()) break;
    ++steps;
    // Affine direction: every target 0.
    std::fill_n(rhs_, m_, 0.0);
    direction(rhs_, dLamAffine_, dsAffine_);
    const double stepAffine = std::min(1.0, longestStep(dLamAffine_, dsAffine_));
    const double mu = complementarity();
    double muAffine = 0.0;
    for (int i = 0; i < m_; ++i) {
      muAffine += (lam_[i] + stepAffine * dLamAffine_[i]) * (s_[i] + stepAffine * dsAffine_[i]);
    }
    muAffine /= m_;
    const double sigma = mu > 0.0 ? std::min(1.0, std::pow(muAffine / mu, 3)) : 0.0;
    // Corrector: targets sigma mu less the second-order products of the affine direction.
    const double target = sigma * mu;
    for (int i = 0; i < m_; ++i) rhs_[i] = target - dLamAffine_[i] * dsAffine_[i];
    direction(rhs_, dLam_, ds_);
    // Step length: to the boundary, then halved until the barrier function with the target
    // decreases. The corrector's targets differ row by row, so its direction need not descend
    // on it (it fails where a variable has just reached a bound): after a few halvings the step
    // is made along the centred direction instead, whose targets are one, which descends.
    std::copy_n(lam_, m_, savedLam_);
    std::copy_n(s_, m_, savedS_);
    const double fraction = kToBoundary;
    double step = 0.0;
    if (!lineSearch(target, fraction, kCorrectorHalvings, &step, errorCode)) {
      std::copy_n(savedLam_, m_, lam_);
      std::copy_n(savedS_, m_, s_);
      if (evaluate(errorCode) != 0) return 1;
      const double centred = std::max(sigma, kCentring) * mu;
      std::fill_n(rhs_, m_, centred);
      direction(rhs_, dLam_, ds_);
      // Where no step lowers it either (its change below the rounding of the dual value), the
      // shortest trial stands, and the stall count ends the run if that persists.
      lineSearch(centred, fraction, kMaxHalvings, &step, errorCode);
    }
    if (*errorCode != 0) return 1;
    const double now = residual(mu0);
    if (relaxationMet(eps)) {
      // These multipliers, whatever their residual: their point is what the phase is for.
      best = now;
      std::copy_n(lam_, m_, lambda);
      break;
    }
    if (now < 0.5 * best) {
      sinceBest = 0;
    } else {
      ++sinceBest;
    }
    if (now < best) {
      best = now;
      std::copy_n(lam_, m_, lambda);
    }
  }
  // The multipliers of the smallest residual: near the rounding floor the last steps can lose
  // what the earlier ones gained.
  *ratio = best;
  *iterations = steps;
  *converged = *ratio <= eps;
  return 0;
}

}  // namespace

int interiorPointPhase(ZorOzoMemoryManager* handle,
                       int N,
                       int M,
                       int P,
                       const int* boundFlags,
                       const double* bounds,
                       const double* objCoef,
                       const double* G,
                       const double* c,
                       const int* T,
                       const double* r,
                       int iterLimit,
                       double eps,
                       double* lambda,
                       int* iterations,
                       double* ratio,
                       bool* converged,
                       int* errorCode) {
  *errorCode = 0;
  *iterations = 0;
  *converged = false;
  const int K = N + P;
  std::fill_n(lambda, M, 0.0);

  // Zero multipliers solve the phase when every row holds at the primal point of the objective
  // alone: the ascent's answer then, no step.
  int mark = 0;
  eaopalr(handle, &mark);
  const std::int64_t reals = Solver::realCount(K, M);
  const std::int64_t jtSize = std::int64_t{K} * M;
  const std::int64_t matrixSize = std::int64_t{M} * M;
  constexpr std::int64_t kLargest = std::numeric_limits<int>::max();
  if (reals > kLargest || jtSize > kLargest || matrixSize > kLargest) {
    *errorCode = kWorkArrayFailure;
    return 1;
  }
  double* block = obtainWork<double>(handle, std::max(static_cast<int>(reals), 1), errorCode);
  if (block == nullptr) return 1;
  double* jt = obtainWork<double>(handle, std::max(static_cast<int>(jtSize), 1), errorCode);
  if (jt == nullptr) return 1;

  // The primal point of the objective alone (every multiplier 0) and its rows, as the ascent
  // finds them before its first iteration.
  int* interior = obtainWork<int>(handle, std::max(K, 1), errorCode);
  if (interior == nullptr) return 1;
  bool zeroSolves = true;
  {
    double* sumA = block;
    double* sumB = block + K;
    double* Y = block + 2 * K;
    const int noRow = 0;
    const int unread = 0;
    int nprim = 0;
    if (eaoplxx(&N, &M, &P, boundFlags, bounds, objCoef, &unread, G, c, T, r, lambda, &noRow,
                &noRow, sumA, sumB, Y, interior, &nprim, errorCode) != 0) {
      return 1;
    }
    for (int i = 0; i < M && zeroSolves; ++i) {
      const double* g = G + static_cast<std::ptrdiff_t>(i) * (N + 1);
      const int* kind = T + static_cast<std::ptrdiff_t>(i) * (N + 1);
      double h = c[i] - P * r[i];
      for (int j = 0; j < K; ++j) h += g[j] * Y[kind[j] == 1 ? 2 * j : 2 * j + 1];
      if (h > 0.0) zeroSolves = false;
    }
  }
  if (zeroSolves) {
    *ratio = eps;
    *converged = true;
    return releaseWork(handle, &mark, errorCode);
  }
  if (iterLimit <= 0) {
    *ratio = kNoStep;
    return releaseWork(handle, &mark, errorCode);
  }
  double* matrix = obtainWork<double>(handle, static_cast<int>(matrixSize), errorCode);
  if (matrix == nullptr) return 1;

  Solver solver(Block{&N, &M, &P, boundFlags, bounds, objCoef, G, c, T, r});
  solver.attach(block, interior, jt, matrix);
  {
    ZorOzoBlasThreads blas;
    if (solver.run(std::min(iterLimit, kInteriorMaxSteps), eps, lambda, iterations, ratio,
                   converged, errorCode) != 0) {
      return 1;
    }
  }
  return releaseWork(handle, &mark, errorCode);
}

}  // namespace zorozo::core

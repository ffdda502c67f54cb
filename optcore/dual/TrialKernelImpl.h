// The body of the trial kernels, written once for a lane count W and compiled twice: two-wide
// (SSE2, TrialKernel.cpp) and four-wide (AVX2, TrialKernelAvx2.cpp, chosen at run time). Every
// term is formed by the same operations in the same order as the scalar definitions (no fused
// multiply-add: the core is compiled with -ffp-contract=off), and every sum over the variables
// is added one term at a time in increasing j, so both widths give the same bits as the scalar
// loops.
//
// The including file has included <immintrin.h>, <cstdint> and TrialKernel.h, and opens an
// unnamed namespace around this file, so that each compilation keeps its own copies.

// Minimiser of a*x + b/x over the bounds that apply. False when it lies on a side without a bound
// (or the sums are not numbers); interior when the unconstrained minimiser sqrt(b/a) lies strictly
// inside the applying bounds.
inline bool chooseValue(double a,
                        double b,
                        bool hasLower,
                        bool hasUpper,
                        double l,
                        double u,
                        double& x,
                        bool& interior) {
  interior = false;
  if (a > 0.0 && b > 0.0) {
    const double t = __builtin_sqrt(b / a);
    x = t;
    if (hasLower) x = (l > x) ? l : x;
    if (hasUpper) x = (u < x) ? u : x;
    interior = (!hasLower || t > l) && (!hasUpper || t < u);
    return true;
  }
  if ((a > 0.0 && b <= 0.0) || (a == 0.0 && b < 0.0)) {  // increasing: lower bound
    if (!hasLower) return false;
    x = l;
    return true;
  }
  if ((a <= 0.0 && b > 0.0) || (a < 0.0 && b == 0.0)) {  // decreasing: upper bound
    if (!hasUpper) return false;
    x = u;
    return true;
  }
  if (a < 0.0 && b < 0.0) {  // concave: the better end, u on a tie
    if (!hasLower || !hasUpper) return false;
    x = (a * u + b / u > a * l + b / l) ? l : u;
    return true;
  }
  if (a == 0.0 && b == 0.0) {  // flat: midpoint of the applying bounds
    if (hasLower && hasUpper) {
      x = (l + u) / 2.0;
    } else if (hasLower) {
      x = l;
    } else if (hasUpper) {
      x = u;
    } else {
      return false;
    }
    return true;
  }
  return false;  // a NaN sum: no value can be chosen
}

template <int W>
struct Lanes;

template <>
struct Lanes<2> {
  typedef double D __attribute__((vector_size(16)));
  typedef long long L __attribute__((vector_size(16)));
  typedef int I __attribute__((vector_size(8)));
  typedef int I2 __attribute__((vector_size(16)));  // the flag pairs of two variables
  static D sqrt(D v) { return reinterpret_cast<D>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v))); }
  // (x_j, y_j) pairs from j on: the first members and the second members.
  static void split(const double* p, D& first, D& second) {
    D a, b;
    __builtin_memcpy(&a, p, sizeof a);
    __builtin_memcpy(&b, p + 2, sizeof b);
    first = __builtin_shufflevector(a, b, 0, 2);
    second = __builtin_shufflevector(a, b, 1, 3);
  }
};

#ifdef ZOROZO_TRIAL_AVX2
template <>
struct Lanes<4> {
  typedef double D __attribute__((vector_size(32)));
  typedef long long L __attribute__((vector_size(32)));
  typedef int I __attribute__((vector_size(16)));
  typedef int I2 __attribute__((vector_size(32)));
  static D sqrt(D v) { return reinterpret_cast<D>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v))); }
  static void split(const double* p, D& first, D& second) {
    D a, b;
    __builtin_memcpy(&a, p, sizeof a);
    __builtin_memcpy(&b, p + 4, sizeof b);
    first = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    second = __builtin_shufflevector(a, b, 1, 3, 5, 7);
  }
};
#endif

template <int W>
typename Lanes<W>::D loadD(const double* p) {
  typename Lanes<W>::D v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Lane mask (all bits set) of the entries of T equal to 1.
template <int W>
typename Lanes<W>::L linearKind(const int* t) {
  typename Lanes<W>::I k;
  __builtin_memcpy(&k, t, sizeof k);
  const typename Lanes<W>::I one = k == 1;
  return __builtin_convertvector(one, typename Lanes<W>::L);
}

constexpr int kSumBlock = 256;  // variables whose sums stay in the first-level cache

// A_j := a_j, B_j := b_j, then the rows in list order: t = G(j,i)·λ_i into A_j (kind 1) or B_j,
// for j0 <= j < j1 (0-based).
template <int W>
void sumsRange(const TrialBlock& k, int j0, int j1) {
  using D = typename Lanes<W>::D;
  for (int jb = j0; jb < j1; jb += kSumBlock) {
    const int je = jb + kSumBlock < j1 ? jb + kSumBlock : j1;
    for (int j = jb; j < je; ++j) {
      k.A[j] = k.coef[2 * j];
      k.B[j] = k.coef[2 * j + 1];
    }
    for (int q = 0; q < k.nrows; ++q) {
      const int i = k.rows[q];
      const double li = k.lambda[i - 1];
      const double* g = k.G + static_cast<std::ptrdiff_t>(i - 1) * k.ld;
      const int* t = k.T + static_cast<std::ptrdiff_t>(i - 1) * k.ld;
      int j = jb;
      const D lv = D{} + li;
      for (; j + W <= je; j += W) {
        const D term = loadD<W>(g + j) * lv;
        const auto linear = linearKind<W>(t + j);
        const D a = loadD<W>(k.A + j);
        const D b = loadD<W>(k.B + j);
        const D a1 = linear ? a + term : a;
        const D b1 = linear ? b : b + term;
        __builtin_memcpy(k.A + j, &a1, sizeof a1);
        __builtin_memcpy(k.B + j, &b1, sizeof b1);
      }
      for (; j < je; ++j) {
        const double term = g[j] * li;
        if (t[j] == 1) {
          k.A[j] += term;
        } else {
          k.B[j] += term;
        }
      }
    }
  }
}

// The first variable in [j0, j1) whose minimiser needs a bound that does not apply, or j1.
template <int W>
int firstFailure(const TrialBlock& k, int j0, int j1) {
  for (int j = j0; j < j1; ++j) {
    const double a = k.A[j], b = k.B[j];
    if (a > 0.0 && b > 0.0) continue;
    double x = 0.0;
    bool inside = false;
    if (!chooseValue(a, b, k.flags[2 * j] == 1, k.flags[2 * j + 1] == 1, k.bounds[2 * j],
                     k.bounds[2 * j + 1], x, inside)) {
      return j;
    }
  }
  return j1;
}

// x_j for j0 <= j < j1, none of which fails: written into Y(1, j); the interior variables
// (1-based) appended to `list` in increasing order. Returns their number.
template <int W>
int pointsRange(const TrialBlock& k, int j0, int j1, int* list) {
  using D = typename Lanes<W>::D;
  using L = typename Lanes<W>::L;
  int count = 0;
  int j = j0;
  for (; j + W <= j1; j += W) {
    const D a = loadD<W>(k.A + j);
    const D b = loadD<W>(k.B + j);
    const L common = (a > 0.0) & (b > 0.0);
    typename Lanes<W>::I2 flagPairs;
    __builtin_memcpy(&flagPairs, k.flags + 2 * j, sizeof flagPairs);
    const typename Lanes<W>::I2 bounded = flagPairs == 1;
    bool all = true;
    for (int l = 0; l < W; ++l) all = all && common[l] != 0 && bounded[2 * l] && bounded[2 * l + 1];
    if (!all) {
      // A variable on a bound, or one without both bounds: the scalar definition.
      for (int l = 0; l < W; ++l) {
        const int jj = j + l;
        bool inside = false;
        chooseValue(k.A[jj], k.B[jj], k.flags[2 * jj] == 1, k.flags[2 * jj + 1] == 1,
                    k.bounds[2 * jj], k.bounds[2 * jj + 1], k.Y[2 * jj], inside);
        if (inside) list[count++] = jj + 1;
      }
      continue;
    }
    // Both bounds apply to every lane.
    D lo, hi;
    Lanes<W>::split(k.bounds + 2 * j, lo, hi);
    const D t = Lanes<W>::sqrt(b / a);
    D x = t;
    x = (lo > x) ? lo : x;
    x = (hi < x) ? hi : x;
    const L inside = (t > lo) & (t < hi);
    for (int l = 0; l < W; ++l) {
      k.Y[2 * (j + l)] = x[l];
      if (inside[l] != 0) list[count++] = j + l + 1;
    }
  }
  for (; j < j1; ++j) {
    bool inside = false;
    chooseValue(k.A[j], k.B[j], k.flags[2 * j] == 1, k.flags[2 * j + 1] == 1, k.bounds[2 * j],
                k.bounds[2 * j + 1], k.Y[2 * j], inside);
    if (inside) list[count++] = j + 1;
  }
  return count;
}

// Y(2, j) := 1 / Y(1, j) for j0 <= j < j1.
template <int W>
void reciprocalsRange(const TrialBlock& k, int j0, int j1) {
  using D = typename Lanes<W>::D;
  int j = j0;
  for (; j + W <= j1; j += W) {
    D x, y;
    Lanes<W>::split(k.Y + 2 * j, x, y);
    const D r = 1.0 / x;
    for (int l = 0; l < W; ++l) k.Y[2 * (j + l) + 1] = r[l];
  }
  for (; j < j1; ++j) k.Y[2 * j + 1] = 1.0 / k.Y[2 * j];
}

// start + sum over j0 <= j < j1 of (a_j·x_j + b_j·y_j), one term at a time in increasing j.
template <int W>
double objectiveRange(const TrialBlock& k, int j0, int j1, double start) {
  using D = typename Lanes<W>::D;
  double value = start;
  int j = j0;
  for (; j + W <= j1; j += W) {
    D a, b, x, y;
    Lanes<W>::split(k.coef + 2 * j, a, b);
    Lanes<W>::split(k.Y + 2 * j, x, y);
    const D term = a * x + b * y;
    for (int l = 0; l < W; ++l) value += term[l];
  }
  for (; j < j1; ++j) value += k.coef[2 * j] * k.Y[2 * j] + k.coef[2 * j + 1] * k.Y[2 * j + 1];
  return value;
}

constexpr int kRowGroup = 4;  // rows summed side by side: independent chains of additions

// out[q] := start[q] + sum over j0 <= j < j1 of G(j,i)·Y(T(j,i), j) for the n <= 4 rows i =
// rows[q], each one term at a time in increasing j.
template <int W>
void rowsRange(const TrialBlock& k, const int* rows, int n, int j0, int j1, double* out) {
  using D = typename Lanes<W>::D;
  const double* g[kRowGroup];
  const int* t[kRowGroup];
  double h[kRowGroup];
  for (int q = 0; q < n; ++q) {
    g[q] = k.G + static_cast<std::ptrdiff_t>(rows[q] - 1) * k.ld;
    t[q] = k.T + static_cast<std::ptrdiff_t>(rows[q] - 1) * k.ld;
    h[q] = out[q];
  }
  int j = j0;
  for (; j + W <= j1; j += W) {
    D x, y;
    Lanes<W>::split(k.Y + 2 * j, x, y);
    D v[kRowGroup];
    for (int q = 0; q < n; ++q) v[q] = loadD<W>(g[q] + j) * (linearKind<W>(t[q] + j) ? x : y);
    for (int l = 0; l < W; ++l) {
      for (int q = 0; q < n; ++q) h[q] += v[q][l];
    }
  }
  for (; j < j1; ++j) {
    for (int q = 0; q < n; ++q) h[q] += g[q][j] * (t[q][j] == 1 ? k.Y[2 * j] : k.Y[2 * j + 1]);
  }
  for (int q = 0; q < n; ++q) out[q] = h[q];
}

template <int W>
constexpr TrialKernels kernelsOf() {
  return TrialKernels{W,
                      &sumsRange<W>,
                      &firstFailure<W>,
                      &pointsRange<W>,
                      &reciprocalsRange<W>,
                      &objectiveRange<W>,
                      &rowsRange<W>};
}

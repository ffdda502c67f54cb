// The body of the trial kernels, written once for a lane count W and compiled three times:
// two-wide (SSE2, TrialKernel.cpp), four- and eight-wide on AVX2 registers (TrialKernelAvx2.cpp)
// and eight-wide on AVX-512 (TrialKernelAvx512.cpp), chosen at run time. Every term is formed by
// the same operations in the same order as the scalar definitions (no fused multiply-add: the
// core is compiled with -ffp-contract=off), and every sum over the variables is added one term at
// a time in increasing j, so every width gives the same bits as the scalar loops.
//
// The including file has included <immintrin.h>, <cstdint> and TrialKernel.h, defines the Lanes
// of its widths before it includes this file, and opens an unnamed namespace around it, so that
// each compilation keeps its own copies.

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
typename Lanes<W>::D loadD(const double* p) {
  typename Lanes<W>::D v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <int W>
void storeD(double* p, typename Lanes<W>::D v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Lane mask (all bits set) of the entries of T equal to 1.
template <int W>
typename Lanes<W>::L linearKind(const int* t) {
  return Lanes<W>::kindOne(t);
}

// Lane masks of the lower and upper flags equal to 1, from the flag pairs of W variables.
template <int W>
void boundFlags(const int* p, typename Lanes<W>::L& lower, typename Lanes<W>::L& upper) {
  typename Lanes<W>::I first, second;
  Lanes<W>::splitInt(p, first, second);
  lower = __builtin_convertvector(first == 1, typename Lanes<W>::L);
  upper = __builtin_convertvector(second == 1, typename Lanes<W>::L);
}

// The lanes of a mask as the bits of an integer, lane 0 the lowest.
template <int W>
bool allLanes(typename Lanes<W>::L m) {
  return Lanes<W>::bits(m) == (1 << W) - 1;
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
        storeD<W>(k.A + j, linear ? a + term : a);
        storeD<W>(k.B + j, linear ? b : b + term);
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
  ListTail tail;
  int j = j0;
  for (; j + W <= j1; j += W) {
    const D a = loadD<W>(k.A + j);
    const D b = loadD<W>(k.B + j);
    if (!allLanes<W>((a > 0.0) & (b > 0.0))) {
      // A variable on a bound: the scalar definition.
      for (int l = 0; l < W; ++l) {
        const int jj = j + l;
        bool inside = false;
        chooseValue(k.A[jj], k.B[jj], k.flags[2 * jj] == 1, k.flags[2 * jj + 1] == 1,
                    k.bounds[2 * jj], k.bounds[2 * jj + 1], k.Y[2 * jj], inside);
        tail.add(list, jj + 1, inside);
      }
      continue;
    }
    L hasLower, hasUpper;
    boundFlags<W>(k.flags + 2 * j, hasLower, hasUpper);
    D lo, hi;
    Lanes<W>::split(k.bounds + 2 * j, lo, hi);
    const D t = Lanes<W>::sqrt(b / a);
    D x = (hasLower & (lo > t)) ? lo : t;
    x = (hasUpper & (hi < x)) ? hi : x;
    const int inside = Lanes<W>::bits((~hasLower | (t > lo)) & (~hasUpper | (t < hi)));
    for (int l = 0; l < W; ++l) {
      k.Y[2 * (j + l)] = x[l];
      tail.add(list, j + l + 1, ((inside >> l) & 1) != 0);
    }
  }
  for (; j < j1; ++j) {
    bool inside = false;
    chooseValue(k.A[j], k.B[j], k.flags[2 * j] == 1, k.flags[2 * j + 1] == 1, k.bounds[2 * j],
                k.bounds[2 * j + 1], k.Y[2 * j], inside);
    tail.add(list, j + 1, inside);
  }
  tail.close(list);
  return tail.count;
}

// Y(2, j) := 1 / Y(1, j) for j0 <= j < j1.
template <int W>
void reciprocalsRange(const TrialBlock& k, int j0, int j1) {
  using D = typename Lanes<W>::D;
  int j = j0;
  for (; j + W <= j1; j += W) {
    D x, y;
    Lanes<W>::split(k.Y + 2 * j, x, y);
    Lanes<W>::merge(k.Y + 2 * j, x, 1.0 / x);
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

// out[q] := out[q] + sum over j0 <= j < j1 of G(j,i)·Y(T(j,i), j) for the R rows i = rows[q],
// each one term at a time in increasing j, the R sums in registers.
template <int W, int R>
void rowsFixed(const TrialBlock& k, const int* rows, int j0, int j1, double* out) {
  using D = typename Lanes<W>::D;
  const double* g[R];
  const int* t[R];
  double h[R];
  for (int q = 0; q < R; ++q) {
    g[q] = k.G + static_cast<std::ptrdiff_t>(rows[q] - 1) * k.ld;
    t[q] = k.T + static_cast<std::ptrdiff_t>(rows[q] - 1) * k.ld;
    h[q] = out[q];
  }
  int j = j0;
  for (; j + W <= j1; j += W) {
    D x, y;
    Lanes<W>::split(k.Y + 2 * j, x, y);
    D v[R];
    for (int q = 0; q < R; ++q) v[q] = loadD<W>(g[q] + j) * (linearKind<W>(t[q] + j) ? x : y);
    for (int l = 0; l < W; ++l) {
      for (int q = 0; q < R; ++q) h[q] += v[q][l];
    }
  }
  for (; j < j1; ++j) {
    for (int q = 0; q < R; ++q) h[q] += g[q][j] * (t[q][j] == 1 ? k.Y[2 * j] : k.Y[2 * j + 1]);
  }
  for (int q = 0; q < R; ++q) out[q] = h[q];
}

// Any number of rows: groups of kFusedRows, then the rest.
template <int W, int... R>
void rowsAny(const TrialBlock& k,
             const int* rows,
             int n,
             int j0,
             int j1,
             double* out,
             std::integer_sequence<int, R...>) {
  using Group = void (*)(const TrialBlock&, const int*, int, int, double*);
  static constexpr Group kGroups[] = {&rowsFixed<W, R + 1>...};
  int q = 0;
  for (; q + kFusedRows <= n; q += kFusedRows) {
    kGroups[kFusedRows - 1](k, rows + q, j0, j1, out + q);
  }
  if (q < n) kGroups[n - q - 1](k, rows + q, j0, j1, out + q);
}

template <int W>
void rowsRange(const TrialBlock& k, const int* rows, int n, int j0, int j1, double* out) {
  rowsAny<W>(k, rows, n, j0, j1, out, std::make_integer_sequence<int, kFusedRows>{});
}

// The values of one group of W variables, between the two stages of a sweep.
template <int W>
struct LaneGroup {
  typename Lanes<W>::D a, b, x;  // the objective pairs and the values
  int inside = 0;                // the lanes' interior flags as bits
};

// Two sums side by side in one two-lane vector: lane 0 and lane 1 each a chain of its own.
typedef double SumPair __attribute__((vector_size(16)));

// The lanes of two vectors interleaved: even = (first_0, second_0, first_2, second_2, ...) and
// odd = (first_1, second_1, first_3, second_3, ...).
template <int W, int... K>
void interleave(typename Lanes<W>::D first,
                typename Lanes<W>::D second,
                typename Lanes<W>::D& even,
                typename Lanes<W>::D& odd,
                std::integer_sequence<int, K...>) {
  even = __builtin_shufflevector(first, second, (K % 2 == 0 ? K : W + K - 1)...);
  odd = __builtin_shufflevector(first, second, (K % 2 == 0 ? K + 1 : W + K)...);
}

template <int W, int... K>
void addHalves(SumPair& sums,
               typename Lanes<W>::D even,
               typename Lanes<W>::D odd,
               std::integer_sequence<int, K...>) {
  ((sums += __builtin_shufflevector(even, even, 2 * K, 2 * K + 1),
    sums += __builtin_shufflevector(odd, odd, 2 * K, 2 * K + 1)),
   ...);
}

// Adds the terms of two sums to their pair, lane l of `first` to lane 0 and lane l of `second` to
// lane 1 at step l, in increasing l: each sum one term at a time in order, the two chains
// interleaved, the pairs taken from two shuffles of all the lanes.
template <int W>
void addPairs(SumPair& sums, typename Lanes<W>::D first, typename Lanes<W>::D second) {
  typename Lanes<W>::D even, odd;
  interleave<W>(first, second, even, odd, std::make_integer_sequence<int, W>{});
  addHalves<W>(sums, even, odd, std::make_integer_sequence<int, W / 2>{});
}

// The sweeps of TrialKernels (TrialKernel.h): with Trial, R row sums (R = k.nrows) in
// registers, or R = 0 for sums over any number of rows and no row values. The loop is pipelined
// by hand: the sums, divide and square root of the next group are issued before the reciprocal
// and the ordered sums of the current one, so that the long divisions of consecutive groups
// overlap instead of waiting behind each other's sums. The order of every sum is unchanged.
template <int W, int R, bool Trial>
int sweepRange(const TrialBlock& k, int j0, int j1, int* list, SweepState& s, double* out) {
  using D = typename Lanes<W>::D;
  using L = typename Lanes<W>::L;
  constexpr int kR = R > 0 ? R : 1;
  const int nrows = R > 0 ? R : k.nrows;
  double h[kR];
  const double* gR[kR];
  const int* tR[kR];
  double lR[kR];
  for (int q = 0; q < R; ++q) {
    const int i = k.rows[q];
    gR[q] = k.G + static_cast<std::ptrdiff_t>(i - 1) * k.ld;
    tR[q] = k.T + static_cast<std::ptrdiff_t>(i - 1) * k.ld;
    lR[q] = k.lambda[i - 1];
    h[q] = out[q];
  }
  ListTail tail = s.tail;
  double objective = s.objective;
  int failed = j1;

  // Stage one at j: the sums A, B (stored), the values and the interior flags. Returns W, or the
  // lane that fails (its values before it in g.x).
  const auto values = [&](int j, LaneGroup<W>& g) __attribute__((always_inline))->int {
    Lanes<W>::split(k.coef + 2 * j, g.a, g.b);
    D A = g.a, B = g.b;
    if constexpr (R > 0) {
      for (int q = 0; q < R; ++q) {
        const D term = loadD<W>(gR[q] + j) * lR[q];
        const L linear = linearKind<W>(tR[q] + j);
        A = linear ? A + term : A;
        B = linear ? B : B + term;
      }
    } else {
      for (int q = 0; q < nrows; ++q) {
        const int i = k.rows[q];
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i - 1) * k.ld + j;
        const D term = loadD<W>(k.G + at) * k.lambda[i - 1];
        const L linear = linearKind<W>(k.T + at);
        A = linear ? A + term : A;
        B = linear ? B : B + term;
      }
    }
    storeD<W>(k.A + j, A);
    storeD<W>(k.B + j, B);
    if (allLanes<W>((A > 0.0) & (B > 0.0))) {
      D lo, hi;
      Lanes<W>::split(k.bounds + 2 * j, lo, hi);
      const D t = Lanes<W>::sqrt(B / A);
      if (Lanes<W>::allBounded(k.flags + 2 * j)) {
        const D x = (lo > t) ? lo : t;
        g.x = (hi < x) ? hi : x;
        g.inside = Lanes<W>::bits((t > lo) & (t < hi));
      } else {
        L hasLower, hasUpper;
        boundFlags<W>(k.flags + 2 * j, hasLower, hasUpper);
        const D x = (hasLower & (lo > t)) ? lo : t;
        g.x = (hasUpper & (hi < x)) ? hi : x;
        g.inside = Lanes<W>::bits((~hasLower | (t > lo)) & (~hasUpper | (t < hi)));
      }
      return W;
    }
    // A variable on a bound (or one that fails): the scalar definition, lane by lane.
    double xs[W] = {};
    int inside = 0;
    int lanes = W;
    for (int l = 0; l < W; ++l) {
      const int jj = j + l;
      bool in = false;
      if (!chooseValue(A[l], B[l], k.flags[2 * jj] == 1, k.flags[2 * jj + 1] == 1, k.bounds[2 * jj],
                       k.bounds[2 * jj + 1], xs[l], in)) {
        lanes = l;
        break;
      }
      inside |= in ? 1 << l : 0;
    }
    __builtin_memcpy(&g.x, xs, sizeof g.x);
    g.inside = inside;
    return lanes;
  };

  // Stage two at j: the point, the objective and row terms in order, the interior list.
  const auto terms = [&](int j, const LaneGroup<W>& g) __attribute__((always_inline)) {
    if constexpr (Trial) {
      const D y = 1.0 / g.x;
      Lanes<W>::merge(k.Y + 2 * j, g.x, y);
      const D term = g.a * g.x + g.b * y;
      for (int l = 0; l < W; ++l) objective += term[l];
      if constexpr (R > 0) {
        D v[R];
        for (int q = 0; q < R; ++q) {
          v[q] = loadD<W>(gR[q] + j) * (linearKind<W>(tR[q] + j) ? g.x : y);
        }
        for (int l = 0; l < W; ++l) {
          for (int q = 0; q < R; ++q) h[q] += v[q][l];
        }
      }
    } else {
      for (int l = 0; l < W; ++l) k.Y[2 * (j + l)] = g.x[l];
    }
    if (g.inside == (1 << W) - 1) {
      for (int l = 0; l < W; ++l) list[tail.count + l] = j + l + 1;
      tail.count += W;
      tail.fresh = true;
    } else {
      for (int l = 0; l < W; ++l) tail.add(list, j + l + 1, ((g.inside >> l) & 1) != 0);
    }
  };

  // The failing group at j: the values before lane `lanes` and their interior flags.
  const auto fail = [&](int j, const LaneGroup<W>& g, int lanes) __attribute__((always_inline)) {
    for (int l = 0; l < lanes; ++l) {
      k.Y[2 * (j + l)] = g.x[l];
      tail.add(list, j + l + 1, ((g.inside >> l) & 1) != 0);
    }
    failed = j + lanes;
  };

  int j = j0;
  if (j + W <= j1) {
    LaneGroup<W> current;
    int lanes = values(j, current);
    for (;;) {
      if (lanes != W) {
        fail(j, current, lanes);
        break;
      }
      if (j + 2 * W > j1) {
        terms(j, current);
        j += W;
        break;
      }
      LaneGroup<W> next;
      lanes = values(j + W, next);
      terms(j, current);
      j += W;
      current = next;
    }
  }

  // The last variables, one at a time.
  for (; failed == j1 && j < j1; ++j) {
    double A = k.coef[2 * j], B = k.coef[2 * j + 1];
    for (int q = 0; q < nrows; ++q) {
      const int i = k.rows[q];
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i - 1) * k.ld + j;
      const double term = k.G[at] * k.lambda[i - 1];
      if (k.T[at] == 1) {
        A += term;
      } else {
        B += term;
      }
    }
    k.A[j] = A;
    k.B[j] = B;
    double x = 0.0;
    bool in = false;
    if (!chooseValue(A, B, k.flags[2 * j] == 1, k.flags[2 * j + 1] == 1, k.bounds[2 * j],
                     k.bounds[2 * j + 1], x, in)) {
      failed = j;
      break;
    }
    k.Y[2 * j] = x;
    if constexpr (Trial) {
      const double y = 1.0 / x;
      k.Y[2 * j + 1] = y;
      objective += k.coef[2 * j] * x + k.coef[2 * j + 1] * y;
      for (int q = 0; q < R; ++q) h[q] += gR[q][j] * (tR[q][j] == 1 ? x : y);
    }
    tail.add(list, j + 1, in);
  }

  for (int q = 0; q < R; ++q) out[q] = h[q];
  s.tail = tail;
  s.objective = objective;
  return failed;
}

// The trial sweep with one row, the common case of the line search. A group of W variables whose
// sums are all positive and whose bounds all apply (a common group) passes three stages, one
// group per stage at a time: the sums A, B and their quotient; the square root, the value and
// the interior flags; the reciprocal, the objective and row terms and the interior list. So the
// divide, the square root and the divide in one pass of the loop belong to three groups and do
// not wait for each other. Any other group (a variable on a bound, one without a bound, one
// that fails) and the last variables are left to sweepRange once the groups before them are
// done, which solves them exactly as it solves any group. The same operations in the same order
// as sweepRange<W, 1>; the objective and the row sum side by side in one register.
template <int W>
int oneRowSweep(const TrialBlock& k, int j0, int j1, int* list, SweepState& s, double* out) {
  using D = typename Lanes<W>::D;
  using L = typename Lanes<W>::L;
  const int row = k.rows[0];
  const double* const g = k.G + static_cast<std::ptrdiff_t>(row - 1) * k.ld;
  const int* const t = k.T + static_cast<std::ptrdiff_t>(row - 1) * k.ld;
  const double lambda = k.lambda[row - 1];
  const double* const coef = k.coef;
  const double* const bounds = k.bounds;
  const int* const flags = k.flags;
  double* const sumA = k.A;
  double* const sumB = k.B;
  double* const point = k.Y;
  SumPair sums = {s.objective, out[0]};
  ListTail tail = s.tail;
  constexpr int kAll = (1 << W) - 1;  // every lane

  // Stage one at j: the sums (stored) and, for a common group, their quotient B / A and the lanes
  // of kind 1 as bits. A row of one kind adds its terms to one of the sums without a blend.
  const auto quotient = [&](int j, D& q, int& kinds) __attribute__((always_inline))->bool {
    D a, b;
    Lanes<W>::split(coef + 2 * j, a, b);
    const D term = loadD<W>(g + j) * lambda;
    kinds = Lanes<W>::kindBits(t + j);
    D A = a, B = b;
    if (kinds == 0) {
      B = b + term;
    } else if (kinds == kAll) {
      A = a + term;
    } else {
      const L linear = linearKind<W>(t + j);
      A = linear ? a + term : a;
      B = linear ? b : b + term;
    }
    storeD<W>(sumA + j, A);
    storeD<W>(sumB + j, B);
    if (!allLanes<W>((A > 0.0) & (B > 0.0)) || !Lanes<W>::allBounded(flags + 2 * j)) return false;
    q = B / A;
    return true;
  };
  // Stage two at j: the value between the bounds and the interior flags.
  const auto value = [&](int j, D q, D& x) __attribute__((always_inline))->int {
    D lo, hi;
    Lanes<W>::split(bounds + 2 * j, lo, hi);
    const D root = Lanes<W>::sqrt(q);
    const D v = (lo > root) ? lo : root;
    x = (hi < v) ? hi : v;
    return Lanes<W>::bits((root > lo) & (root < hi));
  };
  // Stage three at j: the point, the objective and row terms in order, the interior list.
  const auto terms = [&](int j, D x, int inside, int kinds) __attribute__((always_inline)) {
    // The loads before the stores: the compiler keeps the order of accesses that may overlap.
    D a, b;
    Lanes<W>::split(coef + 2 * j, a, b);
    const D gv = loadD<W>(g + j);
    const D y = 1.0 / x;
    Lanes<W>::merge(point + 2 * j, x, y);
    D z = kinds == kAll ? x : y;  // the value of each lane's kind
    if (kinds != 0 && kinds != kAll) z = linearKind<W>(t + j) ? x : y;
    addPairs<W>(sums, a * x + b * y, gv * z);
    if (inside == kAll) {
      for (int l = 0; l < W; ++l) list[tail.count + l] = j + l + 1;
      tail.count += W;
      tail.fresh = true;
    } else {
      for (int l = 0; l < W; ++l) tail.add(list, j + l + 1, (inside & (1 << l)) != 0);
    }
  };
  // The variables [j, je) left to sweepRange, after the groups before them: je, or the failure.
  const auto other = [&](int j, int je) __attribute__((always_inline))->int {
    s.tail = tail;
    s.objective = sums[0];
    out[0] = sums[1];
    const int failed = sweepRange<W, 1, true>(k, j, je, list, s, out);
    tail = s.tail;
    sums = SumPair{s.objective, out[0]};
    return failed;
  };

  int j = j0;  // the first group not yet done
  // Variables left to sweepRange at the next group that is not common: one group, doubled at
  // each such group in a row (a point where most sums are not positive, say λ = 0, costs few
  // calls), one group again after a common group.
  int run = W;
  while (j + W <= j1) {
    // The pipeline fills: the group at j in stage two, the one after it in stage one.
    D q0{}, q1{}, x0{};  // set before use; zero for the compilers that cannot tell
    int kinds0 = 0, kinds1 = 0;
    if (!quotient(j, q0, kinds0)) {
      const int je = j1 - j > run ? j + run : j1;
      const int failed = other(j, je);
      if (failed != je) return failed;
      j = je;
      run = run < (1 << 20) ? 2 * run : run;
      continue;
    }
    run = W;
    int inside0 = value(j, q0, x0);
    if (j + 2 * W > j1 || !quotient(j + W, q1, kinds1)) {
      terms(j, x0, inside0, kinds0);
      j += W;
      continue;
    }
    // Each pass: stage one of the group at j + 2W, stage two of the one at j + W, stage three of
    // the one at j.
    for (;;) {
      D q2{}, x1{};
      int kinds2 = 0;
      const bool more = j + 3 * W <= j1 && quotient(j + 2 * W, q2, kinds2);
      const int inside1 = value(j + W, q1, x1);
      terms(j, x0, inside0, kinds0);
      j += W;
      x0 = x1;
      inside0 = inside1;
      kinds0 = kinds1;
      if (!more) break;
      q1 = q2;
      kinds1 = kinds2;
    }
    // The group at j (in stage two) is done; the one after it, if any, is not a common group or
    // is past the last whole group.
    terms(j, x0, inside0, kinds0);
    j += W;
    if (j + W <= j1) {
      const int failed = other(j, j + W);
      if (failed != j + W) return failed;
      j += W;
    }
  }
  s.tail = tail;
  s.objective = sums[0];
  out[0] = sums[1];
  return sweepRange<W, 1, true>(k, j, j1, list, s, out);
}

template <int R, int W>
constexpr auto trialSweepOf() {
  if constexpr (R == 1) {
    return &oneRowSweep<W>;
  } else {
    return &sweepRange<W, R, true>;
  }
}

template <int W, int... R>
constexpr TrialKernels kernelsOf(std::integer_sequence<int, R...>) {
  return TrialKernels{W,
                      &sumsRange<W>,
                      &firstFailure<W>,
                      &pointsRange<W>,
                      &reciprocalsRange<W>,
                      &objectiveRange<W>,
                      &rowsRange<W>,
                      &sweepRange<W, 0, false>,
                      {trialSweepOf<R, W>()...}};
}

template <int W>
constexpr TrialKernels kernelsOf() {
  return kernelsOf<W>(std::make_integer_sequence<int, kFusedRows + 1>{});
}

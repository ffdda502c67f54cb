// The body of the skyline factorisation's column loop (steps 5 to 7 of eafask) and its two
// dot-product kernels, written once and compiled for each vector width: SkylineFactor.cpp (two
// lanes, SSE2), SkylineFactorAvx2.cpp (four, AVX2) and SkylineFactorAvx512.cpp (eight, AVX-512F)
// include it inside an anonymous namespace with ZOROZO_SKYLINE_WIDTH set to the lanes of one
// register, and eafask takes the widest the processor runs.
//
// Every dot product keeps eight partial sums, one per residue of the row index modulo eight, in
// 8 / width registers: sum i takes the products of the elements 8k + 1 + i in increasing k; the
// eight sums are added in one fixed order, then the products past the last group of eight one by
// one, then the product of element 0. Every width thus performs the same operations on
// the same values in the same order: the factor is the same bit for bit on every width. The
// sources are compiled without contraction into fused multiply-adds (-ffp-contract=off) for the
// same reason.
#ifndef ZOROZO_SKYLINE_WIDTH
#error "ZOROZO_SKYLINE_WIDTH gives the lanes of one register"
#endif

constexpr int kWidth = ZOROZO_SKYLINE_WIDTH;
constexpr int kParts = 8 / kWidth;  // registers of one group of eight sums
typedef double Vec __attribute__((vector_size(8 * kWidth)));
typedef double Half __attribute__((vector_size(32)));  // four sums
typedef double Pair __attribute__((vector_size(16)));  // two sums

inline Vec load(const double* x) {
  Vec v;
  __builtin_memcpy(&v, x, sizeof v);
  return v;
}

// Eight partial sums; lane i of the whole is residue i.
struct Sums {
  Vec part[kParts] = {};

  inline void add(const double* a, const double* b) {
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) part[p] += load(a + p * kWidth) * load(b + p * kWidth);
  }
  // The group of eight at a holds the same a as at the other sums: a loaded once.
  inline void addShared(const Vec* a, const double* b) {
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) part[p] += a[p] * load(b + p * kWidth);
  }
  // The eight sums added in one order for every width: ((s0 + s4) + (s2 + s6)) + ((s1 + s5) +
  // (s3 + s7)), then the products of the elements t .. m - 1 (fewer than eight) one by one.
  inline double total(const double* a, const double* b, int t, int m) const {
#if ZOROZO_SKYLINE_WIDTH == 2
    const Vec q = (part[0] + part[2]) + (part[1] + part[3]);
#else
#if ZOROZO_SKYLINE_WIDTH == 8
    const Half h = __builtin_shufflevector(part[0], part[0], 0, 1, 2, 3) +
                   __builtin_shufflevector(part[0], part[0], 4, 5, 6, 7);
#else
    const Half h = part[0] + part[1];
#endif
    const Pair q = __builtin_shufflevector(h, h, 0, 1) + __builtin_shufflevector(h, h, 2, 3);
#endif
    double sum = q[0] + q[1];
    for (; t < m; ++t) sum += a[t] * b[t];
    return sum;
  }
};

// sum over t < m of a[t] * b[t]. Element 0 comes last, alone: in the reductions it is the entry
// of the target column reduced just before (the row below), and a vector load spanning that fresh
// store would wait for it.
inline double dot(const double* a, const double* b, int m) {
  if (m <= 0) return 0.0;
  Sums s;
  int t = 1;
  for (; t + 8 <= m; t += 8) s.add(a + t, b + t);
  return s.total(a, b, t, m) + a[0] * b[0];
}

// Three dot products of one vector a with b0, b1, b2 over t < m, summed as dot does: a is read
// once for the three.
inline void dot3(const double* a,
                 const double* b0,
                 const double* b1,
                 const double* b2,
                 int m,
                 double& s0,
                 double& s1,
                 double& s2) {
  if (m <= 0) {
    s0 = s1 = s2 = 0.0;
    return;
  }
  Sums x0, x1, x2;
  int t = 1;
  for (; t + 8 <= m; t += 8) {
    Vec av[kParts];
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) av[p] = load(a + t + p * kWidth);
    x0.addShared(av, b0 + t);
    x1.addShared(av, b1 + t);
    x2.addShared(av, b2 + t);
  }
  s0 = x0.total(a, b0, t, m) + a[0] * b0[0];
  s1 = x1.total(a, b1, t, m) + a[0] * b1[0];
  s2 = x2.total(a, b2, t, m) + a[0] * b2[0];
}

// reduced(r, c) := a(r, c) - sum over k = max(top_r, top_c) .. r - 1 of u(k, r) reduced(k, c):
// row r of column c (r < c) with the finished column r.
inline void reduceRow(const zorozo::skyline::Profile& sky, int r, int c) {
  const int topC = sky.top(c);
  if (topC >= r) return;  // the row is the column top, or lies above it
  double* colR = sky.column(r);
  double* colC = sky.column(c);
  const int len = r - std::max(sky.top(r), topC);
  colC[c - r] -= dot(colR + 1, colC + (c - r) + 1, len);
}

// Reduces the rows above row j of the columns j, j + 1, j + 2. Rows at or below the lowest of the
// three column tops (the largest top row number) are shared by the three columns: each earlier
// column r is read once for the three dot products. Rows above it belong to some of the columns
// only and are reduced for each column alone.
inline void reduceBlockAbove(const zorozo::skyline::Profile& sky, int j) {
  const int tops[3] = {sky.top(j), sky.top(j + 1), sky.top(j + 2)};
  const int shared = std::max({tops[0], tops[1], tops[2]});
  const int last = std::min(shared, j) - 1;
  for (int b = 0; b < 3; ++b) {
    for (int r = tops[b] + 1; r <= last; ++r) reduceRow(sky, r, j + b);
  }
  double* col[3] = {sky.column(j), sky.column(j + 1), sky.column(j + 2)};
  for (int r = shared; r < j; ++r) {
    const double* colR = sky.column(r);
    const int topR = sky.top(r);
    const int lo = std::max(topR, shared);  // rows lo .. r - 1 are in all four columns
    const int len = r - lo;
    double* b[3];
    for (int c = 0; c < 3; ++c) b[c] = col[c] + (j + c - r) + 1;
    double s[3];
    dot3(colR + 1, b[0], b[1], b[2], len, s[0], s[1], s[2]);
    for (int c = 0; c < 3; ++c) {
      // rows max(top_r, top_c) .. shared - 1: above the shared part, in column c and column r
      const int tailLo = std::max(topR, tops[c]);
      const int tail = lo - tailLo;
      if (tail >= 8) {
        s[c] += dot(colR + len + 1, b[c] + len, tail);
      } else {
        for (int t = 0; t < tail; ++t) s[c] += colR[len + 1 + t] * b[c][len + t];
      }
      b[c][-1] -= s[c];
    }
  }
}

// Steps 5 to 7 of eafask: the single columns, then the blocks of three. Returns 0, or 1 when
// eafaskd refuses a pivot.
inline int factorColumnsOf(int order,
                           double* factor,
                           double* inversePivots,
                           const int* skylinePointers,
                           int* intOptions,
                           double* realOptions,
                           double* rhs,
                           const int* ldb) {
  const zorozo::skyline::Profile sky{skylinePointers, factor};
  int& blockEnd = intOptions[18 - 1];
  const int done = intOptions[3 - 1];
  auto finish = [&](int j) {
    return eafaskd(&j, skylinePointers, factor, inversePivots, intOptions, realOptions, rhs, ldb);
  };
  const int remaining = order - done;
  const int singles = blockEnd != 0 ? remaining % 6 : remaining % 3;
  int j = done + 1;
  for (; j <= done + singles; ++j) {
    for (int r = std::max(sky.top(j), blockEnd) + 1; r < j; ++r) reduceRow(sky, r, j);
    if (blockEnd <= j) blockEnd = 0;
    if (finish(j) == 1) return 1;
  }
  for (; j + 2 <= order; j += 3) {
    reduceBlockAbove(sky, j);
    blockEnd = j + 2;
    if (finish(j) == 1) return 1;
    reduceRow(sky, j, j + 1);
    reduceRow(sky, j, j + 2);
    if (finish(j + 1) == 1) return 1;
    reduceRow(sky, j + 1, j + 2);
    if (finish(j + 2) == 1) return 1;
    blockEnd = 0;
  }
  return 0;
}

inline double dotOf(const double* a, const double* b, int m) {
  return dot(a, b, m);
}
inline void dot3Of(const double* a,
                   const double* b0,
                   const double* b1,
                   const double* b2,
                   int m,
                   double& s0,
                   double& s1,
                   double& s2) {
  dot3(a, b0, b1, b2, m, s0, s1, s2);
}

// The kernels of this width.
inline zorozo::skyline::FactorKernels kernelsOfThisWidth() {
  return {kWidth, factorColumnsOf, dotOf, dot3Of};
}

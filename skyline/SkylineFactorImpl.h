// The body of the skyline factorisation's column loop (steps 5 to 7 of eafask) and its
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
//
// The column loop sweeps the earlier columns once for two blocks of three (six target columns),
// each entry still formed by its own sum in the order above: the factor is the one of a sweep per
// block, bit for bit, with each earlier column loaded half as often. From four lanes on, two
// neighbouring rows of long enough dot products are reduced together from the same loads of the
// target columns (dotTwoRows), the second row's partial sums rotated by one lane: the same bits.
#ifndef ZOROZO_SKYLINE_WIDTH
#error "ZOROZO_SKYLINE_WIDTH gives the lanes of one register"
#endif

// The kernels below are inlined into the column loop, where the sums stay in registers.
#define ZOROZO_SKYLINE_INLINE inline __attribute__((always_inline))

constexpr int kWidth = ZOROZO_SKYLINE_WIDTH;
constexpr int kParts = 8 / kWidth;  // registers of one group of eight sums
// Rows reduced two at a time (dotTwoRows) from four lanes on: on two, the 24 sums of two rows of a
// block would not fit in the 16 registers.
constexpr bool kTwoRows = kWidth >= 4;
typedef double Vec __attribute__((vector_size(8 * kWidth)));
typedef double Half __attribute__((vector_size(32)));  // four sums
typedef double Pair __attribute__((vector_size(16)));  // two sums

ZOROZO_SKYLINE_INLINE Vec load(const double* x) {
  Vec v;
  __builtin_memcpy(&v, x, sizeof v);
  return v;
}

// Eight partial sums; lane i of the whole is residue i.
struct Sums {
  Vec part[kParts] = {};

  ZOROZO_SKYLINE_INLINE void add(const double* a, const double* b) {
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) part[p] += load(a + p * kWidth) * load(b + p * kWidth);
  }
  // The group of eight at a holds the same a as at the other sums: a loaded once.
  ZOROZO_SKYLINE_INLINE void addShared(const Vec* a, const double* b) {
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) part[p] += a[p] * load(b + p * kWidth);
  }
  // The eight sums added in one order for every width: ((s0 + s4) + (s2 + s6)) + ((s1 + s5) +
  // (s3 + s7)).
  ZOROZO_SKYLINE_INLINE double reduced() const {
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
    return q[0] + q[1];
  }
};

// Full groups of eight in a dot product of length m: the groups start at element 1.
ZOROZO_SKYLINE_INLINE int groupsOf(int m) {
  return m > 1 ? (m - 1) / 8 : 0;
}

// Adds the products of a with each of the n vectors b[c] over the groups of eight that start at
// t, t + 8, ... (groups of them) to the sums x[c]: each group of a is loaded once for the n.
template <int n>
ZOROZO_SKYLINE_INLINE void addGroups(
    const double* a, const double* const* b, int t, int groups, Sums* x) {
  for (int g = 0; g < groups; ++g, t += 8) {
    Vec av[kParts];
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) av[p] = load(a + t + p * kWidth);
#pragma GCC unroll 6
    for (int c = 0; c < n; ++c) x[c].addShared(av, b[c] + t);
  }
}

// The n dot products of length m of a with b[c] whose full groups are in x[c], without the
// product of element 0: the eight sums added, then the products past the last group one by one
// (fewer than eight). The n sums go through the elements together.
template <int n>
ZOROZO_SKYLINE_INLINE void finishGroups(
    const Sums* x, const double* a, const double* const* b, int m, double* s) {
  if (m <= 0) {
#pragma GCC unroll 6
    for (int c = 0; c < n; ++c) s[c] = 0.0;
    return;
  }
#pragma GCC unroll 6
  for (int c = 0; c < n; ++c) s[c] = x[c].reduced();
  for (int t = 1 + 8 * groupsOf(m); t < m; ++t) {
    const double at = a[t];
#pragma GCC unroll 6
    for (int c = 0; c < n; ++c) s[c] += at * b[c][t];
  }
}

// The product of element 0, last of the n dot products of length m.
template <int n>
ZOROZO_SKYLINE_INLINE void addFirst(const double* a, const double* const* b, int m, double* s) {
  if (m <= 0) return;
#pragma GCC unroll 6
  for (int c = 0; c < n; ++c) s[c] += a[0] * b[c][0];
}

// The n dot products of length m of a with b[c] whose full groups are in x[c]: finishGroups,
// then the product of element 0. The test of an empty product stays here, once, ahead of both:
// the rows reduced one at a time (every row of the short sweeps) were measured 1-4 % slower when
// the element 0 product tested it again.
template <int n>
ZOROZO_SKYLINE_INLINE void finishDots(
    const Sums* x, const double* a, const double* const* b, int m, double* s) {
  if (m <= 0) {
#pragma GCC unroll 6
    for (int c = 0; c < n; ++c) s[c] = 0.0;
    return;
  }
  finishGroups<n>(x, a, b, m, s);
#pragma GCC unroll 6
  for (int c = 0; c < n; ++c) s[c] += a[0] * b[c][0];
}

// Two rows at once. The dot products of row r + 1 (a1 with b1[c]) meet the target columns' elements
// of row r's (a with b[c]) one position further on: b1[c][t + 1] is b[c][t]. Their sums y[c] keep
// the eight partial sums rotated by one lane (lane i holds residue i + 1 modulo 8, residue 0 the
// last lane), so that one vector load of b[c] serves both rows. Each residue still takes its
// products in increasing order from 0, and the fixed order of reduced() pairs the same sums (each
// addition the same operands, possibly swapped): the bits of the unrotated sums.

// Lanes of one register: lane i + 1 in lane i, lane 0 in the last (the vector of the elements
// one further on, loaded from one element before), and the last lane alone.
ZOROZO_SKYLINE_INLINE Vec rotatedDown(Vec v) {
#if ZOROZO_SKYLINE_WIDTH == 2
  return __builtin_shufflevector(v, v, 1, 0);
#elif ZOROZO_SKYLINE_WIDTH == 4
  return __builtin_shufflevector(v, v, 1, 2, 3, 0);
#else
  return __builtin_shufflevector(v, v, 1, 2, 3, 4, 5, 6, 7, 0);
#endif
}
typedef long long Mask __attribute__((vector_size(8 * kWidth)));
ZOROZO_SKYLINE_INLINE Mask lastLane() {
  Mask m = {};
  m[kWidth - 1] = -1;
  return m;
}

// Element 1 of y's first group (residue 0, the last lane): 0 + its product, as every sum starts.
template <int n>
ZOROZO_SKYLINE_INLINE void startRotated(const double* a1, const double* const* b1, Sums* y) {
  const Mask last = lastLane();
#pragma GCC unroll 6
  for (int c = 0; c < n; ++c) {
    const Vec head = Vec{} + a1[1] * b1[c][1];
    y[c].part[kParts - 1] = last ? head : Vec{};
  }
}

// The groups of row r that start at t, t + 8, ... (groups of them) with the elements t + 1 ..
// t + 8 of row r + 1: its groups' elements but the first, and the first of its next group.
template <int n>
ZOROZO_SKYLINE_INLINE void addGroupsTwoRows(const double* a,
                                            const double* a1,
                                            const double* const* b,
                                            int t,
                                            int groups,
                                            Sums* x,
                                            Sums* y,
                                            const double* next) {
  for (int g = 0; g < groups; ++g, t += 8) {
    __builtin_prefetch(next + t);
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) {
      const Vec av = load(a + t + p * kWidth), a1v = load(a1 + t + 1 + p * kWidth);
#pragma GCC unroll 3
      for (int c = 0; c < n; ++c) {
        Vec bv = load(b[c] + t + p * kWidth);
        // In a register: the compiler would otherwise load it again for the second product.
        asm("" : "+x"(bv));
        x[c].part[p] += av * bv;
        y[c].part[p] += a1v * bv;
      }
    }
  }
}

// Row r + 1 alone, rotated: the elements t .. t + 7 of its vectors (t = 2, 10, ...), groups of
// them.
template <int n>
ZOROZO_SKYLINE_INLINE void addRotatedGroups(
    const double* a1, const double* const* b1, int t, int groups, Sums* y) {
  for (int g = 0; g < groups; ++g, t += 8) {
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) {
      const Vec av = load(a1 + t + p * kWidth);
#pragma GCC unroll 3
      for (int c = 0; c < n; ++c) y[c].part[p] += av * load(b1[c] + t + p * kWidth);
    }
  }
}

// The elements t .. t + 6 of row r + 1, the end of its last group (t + 7 lies past it, and past
// the column top at most by one: it is neither loaded nor added).
template <int n>
ZOROZO_SKYLINE_INLINE void endRotated(const double* a1, const double* const* b1, int t, Sums* y) {
#pragma GCC unroll 4
  for (int p = 0; p + 1 < kParts; ++p) {
    const Vec av = load(a1 + t + p * kWidth);
#pragma GCC unroll 3
    for (int c = 0; c < n; ++c) y[c].part[p] += av * load(b1[c] + t + p * kWidth);
  }
  // The last register's elements loaded from one element before, so that none lies past the
  // group, and its last lane kept.
  const int last = t + (kParts - 1) * kWidth - 1;
  const Mask keep = lastLane();
  const Vec av = rotatedDown(load(a1 + last));
#pragma GCC unroll 3
  for (int c = 0; c < n; ++c) {
    Vec& part = y[c].part[kParts - 1];
    part = keep ? part : part + av * rotatedDown(load(b1[c] + last));
  }
}

// The n dot products of rows r (a with b[c], length m) and r + 1 (a1 with b1[c], length m1, b1[c]
// = b[c] - 1): s[c] as finishDots gives them, s1[c] as finishGroups does (element 0 of row r + 1
// is the entry of row r, not yet subtracted). next: the column to prefetch.
template <int n>
ZOROZO_SKYLINE_INLINE void dotTwoRows(const double* a,
                                      const double* a1,
                                      const double* const* b,
                                      const double* const* b1,
                                      int m,
                                      int m1,
                                      double* s,
                                      double* s1,
                                      const double* next) {
  Sums x[n], y[n];
  const int g = groupsOf(m), g1 = groupsOf(m1);
  const int both = std::max(0, std::min(g, g1 - 1));
  if (g1 > 0) startRotated<n>(a1, b1, y);
  addGroupsTwoRows<n>(a, a1, b, 1, both, x, y, next);
  addGroups<n>(a, b, 1 + 8 * both, g - both, x);
  if (g1 > 0) {
    addRotatedGroups<n>(a1, b1, 2 + 8 * both, g1 - 1 - both, y);
    endRotated<n>(a1, b1, 2 + 8 * (g1 - 1), y);
  }
  finishDots<n>(x, a, b, m, s);
  finishGroups<n>(y, a1, b1, m1, s1);
}

// sum over t < m of a[t] * b[t]. Element 0 comes last, alone: in the reductions it is the entry
// of the target column reduced just before (the row below), and a vector load spanning that fresh
// store would wait for it.
ZOROZO_SKYLINE_INLINE double dot(const double* a, const double* b, int m) {
  Sums x;
  addGroups<1>(a, &b, 1, groupsOf(m), &x);
  double s;
  finishDots<1>(&x, a, &b, m, &s);
  return s;
}

// Three dot products of one vector a with b[0], b[1], b[2] over t < m, summed as dot does: a is
// read once for the three.
ZOROZO_SKYLINE_INLINE void dot3(const double* a, const double* const* b, int m, double* s) {
  Sums x[3];
  addGroups<3>(a, b, 1, groupsOf(m), x);
  finishDots<3>(x, a, b, m, s);
}

// Six dot products of one vector a: with b[0], b[1], b[2] over t < m0 and with b[3], b[4], b[5]
// over t < m1, each summed as dot does. The groups that both lengths hold load a once for the six.
ZOROZO_SKYLINE_INLINE void dot6(
    const double* a, const double* const* b, int m0, int m1, double* s) {
  Sums x[6];
  const int g0 = groupsOf(m0), g1 = groupsOf(m1), both = std::min(g0, g1);
  addGroups<6>(a, b, 1, both, x);
  if (g0 > both) addGroups<3>(a, b, 1 + 8 * both, g0 - both, x);
  if (g1 > both) addGroups<3>(a, b + 3, 1 + 8 * both, g1 - both, x + 3);
  finishDots<3>(x, a, b, m0, s);
  finishDots<3>(x + 3, a, b + 3, m1, s + 3);
}

// reduced(r, c) := a(r, c) - sum over k = max(top_r, top_c) .. r - 1 of u(k, r) reduced(k, c):
// row r of column c (r < c) with the finished column r.
ZOROZO_SKYLINE_INLINE void reduceRow(const zorozo::skyline::Profile& sky, int r, int c) {
  const int topC = sky.top(c);
  if (topC >= r) return;  // the row is the column top, or lies above it
  double* colR = sky.column(r);
  double* colC = sky.column(c);
  const int len = r - std::max(sky.top(r), topC);
  colC[c - r] -= dot(colR + 1, colC + (c - r) + 1, len);
}

// Rows of dot products shorter than this are reduced one at a time: the loads two rows share do
// not pay for the extra work of pairing them (the rotated sums' first and last groups).
constexpr int kPairedLength = 48;

// Sweeps whose longest dot product (row j - 1's, from the shared rows from shared on) is shorter
// than this reduce every row alone, as the two-wide build does: there, pairing the rows past
// kPairedLength was measured to cost about what it gains.
constexpr int kPairedSweep = 256;

ZOROZO_SKYLINE_INLINE bool pairsAny(int shared, int j) {
  return kTwoRows && j - 1 - shared >= kPairedSweep;
}

// Whether the rows r and r + 1 (r at or below the shared rows from shared, r + 1 < j) are reduced
// together: from four lanes on, where row r's dot products hold kPairedLength elements or more.
ZOROZO_SKYLINE_INLINE bool pairsRows(const zorozo::skyline::Profile& sky,
                                     int r,
                                     int shared,
                                     int j) {
  return kTwoRows && r + 1 < j && r >= shared && r - std::max(sky.top(r), shared) >= kPairedLength;
}

// The block of three columns j, j + 1, j + 2. Rows at or below the lowest of the three column
// tops (the largest top row number, shared) are shared by the three columns: each earlier column
// r is read once for the three dot products. Rows above it belong to some of the columns only and
// are reduced for each column alone.
struct Block {
  int j;
  int tops[3];
  int shared;
  double* col[3];

  Block(const zorozo::skyline::Profile& sky, int first)
      : j(first),
        tops{sky.top(first), sky.top(first + 1), sky.top(first + 2)},
        shared(std::max({tops[0], tops[1], tops[2]})),
        col{sky.column(first), sky.column(first + 1), sky.column(first + 2)} {}

  // The rows r, from <= r < to, above the shared rows and above row j, each column alone.
  ZOROZO_SKYLINE_INLINE void reduceAlone(const zorozo::skyline::Profile& sky,
                                         int from,
                                         int to) const {
    const int end = std::min({shared, j, to});
    for (int c = 0; c < 3; ++c) {
      for (int r = std::max(tops[c] + 1, from); r < end; ++r) reduceRow(sky, r, j + c);
    }
  }
  // Row r of the three columns with the earlier column r (shared <= r < j): the positions of
  // rows r - 1, r - 2, ... of the columns in b, and the shared rows lo .. r - 1 of all four
  // columns, len of them.
  ZOROZO_SKYLINE_INLINE void rowTargets(int r, int topR, double** b, int& lo, int& len) const {
    for (int c = 0; c < 3; ++c) b[c] = col[c] + (j + c - r) + 1;
    lo = std::max(topR, shared);
    len = r - lo;
  }
  // Adds to the sums s over the shared rows those of the rows max(top_r, top_c) .. lo - 1 (above
  // the shared part, in column c and column r) and subtracts them from row r of the columns.
  ZOROZO_SKYLINE_INLINE void subtract(
      const double* colR, int topR, int lo, int len, double* const* b, double* s) const {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const int tail = lo - std::max(topR, tops[c]);
      if (tail >= 8) {
        s[c] += dot(colR + len + 1, b[c] + len, tail);
      } else {
        for (int t = 0; t < tail; ++t) s[c] += colR[len + 1 + t] * b[c][len + t];
      }
      b[c][-1] -= s[c];
    }
  }
  // The shared row r (shared <= r < j) alone, each earlier column read once for the three columns.
  ZOROZO_SKYLINE_INLINE void reduceOneRow(const zorozo::skyline::Profile& sky, int r) const {
    const double* colR = sky.column(r);
    const int topR = sky.top(r);
    double* b[3];
    int lo, len;
    rowTargets(r, topR, b, lo, len);
    double s[3];
    dot3(colR + 1, b, len, s);
    subtract(colR, topR, lo, len, b, s);
  }
  // The shared rows r, from <= r < j, each earlier column read once for the three columns.
  ZOROZO_SKYLINE_INLINE void reduceShared(const zorozo::skyline::Profile& sky, int from) const {
    for (int r = std::max(shared, from); r < j; ++r) reduceOneRow(sky, r);
  }
};

// Reduces the rows above row j of the columns j, j + 1, j + 2.
inline void reduceBlockAbove(const zorozo::skyline::Profile& sky, int j) {
  const Block k(sky, j);
  k.reduceAlone(sky, 0, j);
  k.reduceShared(sky, 0);
}

// Rows r and r + 1 of the six columns j .. j + 5 (the blocks first and second), both in the
// shared rows of each: each of the six columns' vectors loaded once for both rows, each earlier
// column once for a block's three columns and again, from the first level of cache, for the
// other's.
inline void reducePairTwoRows(const zorozo::skyline::Profile& sky,
                              const Block& first,
                              const Block& second,
                              int r) {
  const double* colR = sky.column(r);
  const double* colR1 = sky.column(r + 1);
  const int topR = sky.top(r), topR1 = sky.top(r + 1);
  double *b[6], *b1[6];
  int lo[2], len[2], lo1[2], len1[2];
  first.rowTargets(r, topR, b, lo[0], len[0]);
  second.rowTargets(r, topR, b + 3, lo[1], len[1]);
  first.rowTargets(r + 1, topR1, b1, lo1[0], len1[0]);
  second.rowTargets(r + 1, topR1, b1 + 3, lo1[1], len1[1]);
  double s[6], s1[6];
  dotTwoRows<3>(colR + 1, colR1 + 1, b, b1, len[0], len1[0], s, s1, sky.column(r + 2) + 1);
  dotTwoRows<3>(colR + 1, colR1 + 1, b + 3, b1 + 3, len[1], len1[1], s + 3, s1 + 3,
                sky.column(r + 3) + 1);
  first.subtract(colR, topR, lo[0], len[0], b, s);
  second.subtract(colR, topR, lo[1], len[1], b + 3, s + 3);
  addFirst<3>(colR1 + 1, b1, len1[0], s1);
  first.subtract(colR1, topR1, lo1[0], len1[0], b1, s1);
  addFirst<3>(colR1 + 1, b1 + 3, len1[1], s1 + 3);
  second.subtract(colR1, topR1, lo1[1], len1[1], b1 + 3, s1 + 3);
}

// Row r of the six columns j .. j + 5 (the blocks first and second), in the shared rows of one
// of the blocks or both: each earlier column read once for the columns it meets.
ZOROZO_SKYLINE_INLINE void reducePairOneRow(const zorozo::skyline::Profile& sky,
                                            const Block& first,
                                            const Block& second,
                                            int r) {
  const double* colR = sky.column(r);
  const int topR = sky.top(r);
  const bool inFirst = r >= first.shared, inSecond = r >= second.shared;
  double* b[6];
  int lo[2] = {}, len[2] = {};
  double s[6] = {};
  if (inFirst) first.rowTargets(r, topR, b, lo[0], len[0]);
  if (inSecond) second.rowTargets(r, topR, b + 3, lo[1], len[1]);
  if (inFirst && inSecond) {
    dot6(colR + 1, b, len[0], len[1], s);
  } else if (inFirst) {
    dot3(colR + 1, b, len[0], s);
  } else {
    dot3(colR + 1, b + 3, len[1], s + 3);
  }
  if (inFirst) first.subtract(colR, topR, lo[0], len[0], b, s);
  if (inSecond) second.subtract(colR, topR, lo[1], len[1], b + 3, s + 3);
}

// Reduces the rows above row j of the six columns j .. j + 5 (the blocks j and j + 3) together:
// each earlier column r is read once for the six dot products where it meets the shared rows of
// both blocks. The rows of the second block above row j + 3 that the first block's columns give
// are left to reduceLaterRows, once those columns are finished.
inline void reducePairAbove(const zorozo::skyline::Profile& sky,
                            const Block& first,
                            const Block& second) {
  const int j = first.j;
  first.reduceAlone(sky, 0, j);
  second.reduceAlone(sky, 0, j);
  for (int r = std::min(first.shared, second.shared); r < j; ++r) {
    reducePairOneRow(sky, first, second, r);
  }
}

// reducePairAbove with the rows that pairsRows takes two at a time, for sweeps that pairsAny
// takes; kept out of the column loop, whose other sweeps it would slow.
__attribute__((noinline)) void reducePairAboveTwoRows(const zorozo::skyline::Profile& sky,
                                                      const Block& first,
                                                      const Block& second) {
  const int j = first.j;
  first.reduceAlone(sky, 0, j);
  second.reduceAlone(sky, 0, j);
  const int both = std::max(first.shared, second.shared);
  int r = std::min(first.shared, second.shared);
  while (r < j) {
    if (pairsRows(sky, r, both, j)) {
      reducePairTwoRows(sky, first, second, r);
      r += 2;
    } else {
      reducePairOneRow(sky, first, second, r++);
    }
  }
}

// The rows j - 3 .. j - 1 of the block j that reducePairAbove left, once the first block's
// columns are finished.
inline void reduceLaterRows(const zorozo::skyline::Profile& sky, const Block& second) {
  second.reduceAlone(sky, second.j - 3, second.j);
  second.reduceShared(sky, second.j - 3);
}

// Steps 5 to 7 of eafask: the single columns, then the blocks of three, two blocks together where
// two follow (every entry the same sum as block by block, the same bits). Returns 0, or 1 when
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
  // Steps 7.2 to 7.6 for the block j, whose rows above row j are reduced.
  auto finishBlock = [&](int j) {
    blockEnd = j + 2;
    if (finish(j) == 1) return 1;
    reduceRow(sky, j, j + 1);
    reduceRow(sky, j, j + 2);
    if (finish(j + 1) == 1) return 1;
    reduceRow(sky, j + 1, j + 2);
    if (finish(j + 2) == 1) return 1;
    blockEnd = 0;
    return 0;
  };
  const int remaining = order - done;
  const int singles = blockEnd != 0 ? remaining % 6 : remaining % 3;
  int j = done + 1;
  for (; j <= done + singles; ++j) {
    for (int r = std::max(sky.top(j), blockEnd) + 1; r < j; ++r) reduceRow(sky, r, j);
    if (blockEnd <= j) blockEnd = 0;
    if (finish(j) == 1) return 1;
  }
  for (; j + 5 <= order; j += 6) {
    const Block first(sky, j), second(sky, j + 3);
    if (pairsAny(std::max({first.shared, second.shared}), j)) {
      reducePairAboveTwoRows(sky, first, second);
    } else {
      reducePairAbove(sky, first, second);
    }
    if (finishBlock(j) == 1) return 1;
    reduceLaterRows(sky, second);
    if (finishBlock(j + 3) == 1) return 1;
  }
  if (j + 2 <= order) {
    reduceBlockAbove(sky, j);
    if (finishBlock(j) == 1) return 1;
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
  const double* const b[3] = {b0, b1, b2};
  double s[3];
  dot3(a, b, m, s);
  s0 = s[0];
  s1 = s[1];
  s2 = s[2];
}
inline void dot6Of(const double* a, const double* const* b, int m0, int m1, double* s) {
  dot6(a, b, m0, m1, s);
}

inline void twoRowsOf(const double* a,
                      const double* a1,
                      const double* const* b,
                      int m,
                      int m1,
                      double* s,
                      double* s1) {
  const double* const b1[3] = {b[0] - 1, b[1] - 1, b[2] - 1};
  dotTwoRows<3>(a, a1, b, b1, m, m1, s, s1, a);
  addFirst<3>(a1, b1, m1, s1);
}

// The kernels of this width.
inline zorozo::skyline::FactorKernels kernelsOfThisWidth() {
  return {kWidth, factorColumnsOf, dotOf, dot3Of, dot6Of, twoRowsOf};
}

#undef ZOROZO_SKYLINE_INLINE

// Inner kernels of the skyline factorisation and solves, and a 1-based view of the skyline
// storage.
//
// Column j of the profile is stored from its diagonal upward: with the skyline pointers p
// (p(1) = 0, p(j + 1) = p(j) + h_j), entry (r, j) sits at factor position p(j) + 1 + (j - r),
// counted from 1. Two columns read at rows k, k - 1, ... therefore run in the same direction in
// memory, while a right-hand side or the inverse pivots, indexed by row, run the other way: the
// "reversed" kernels below pair the ascending column storage with a descending row vector.
//
// Every kernel is unrolled by eight with independent partial sums, combined at the end, and
// works on two-wide vectors (GCC/Clang vector extensions: SSE2 on x86-64). The results equal those
// of a plain loop up to the order of summation. The factorisation's dot products, compiled for
// each vector width, are in SkylineFactor.h. No kernel allocates.
#pragma once
#include <cstddef>

namespace zorozo::skyline {

// Skyline storage seen from 1-based row and column numbers (T is double or const double).
template <class T>
struct ProfileOf {
  const int* p;  // skyline pointers, p(1) .. p(n + 1) at p[0] .. p[n]
  T* a;          // factor values

  int height(int j) const { return p[j] - p[j - 1]; }
  int top(int j) const { return j - height(j) + 1; }
  // Address of the diagonal of column j; the entry of row r lies (j - r) further on.
  T* column(int j) const { return a + p[j - 1]; }
};
using Profile = ProfileOf<double>;
using ConstProfile = ProfileOf<const double>;

using V2 = double __attribute__((vector_size(16)));

inline V2 load2(const double* x) {
  V2 v;
  __builtin_memcpy(&v, x, sizeof v);
  return v;
}
inline void store2(double* x, V2 v) {
  __builtin_memcpy(x, &v, sizeof v);
}
inline V2 swapped(V2 v) {
  return V2{v[1], v[0]};
}
inline V2 splat(double x) {
  return V2{x, x};
}
inline double lanes(V2 v) {
  return v[0] + v[1];
}

// Column scaling of a finished column: c[t] := c[t] * w[m - 1 - t] for t < m (c runs down the
// rows, w up them). Returns the sum of (new c[t]) * (old c[t]).
inline double scaleReversed(double* c, const double* w, int m) {
  V2 s0{}, s1{}, s2{}, s3{};
  int t = 0;
  for (; t + 8 <= m; t += 8) {
    const double* wt = w + (m - 8 - t);
    const V2 c0 = load2(c + t), c1 = load2(c + t + 2);
    const V2 c2 = load2(c + t + 4), c3 = load2(c + t + 6);
    const V2 u0 = c0 * swapped(load2(wt + 6)), u1 = c1 * swapped(load2(wt + 4));
    const V2 u2 = c2 * swapped(load2(wt + 2)), u3 = c3 * swapped(load2(wt));
    store2(c + t, u0);
    store2(c + t + 2, u1);
    store2(c + t + 4, u2);
    store2(c + t + 6, u3);
    s0 += u0 * c0;
    s1 += u1 * c1;
    s2 += u2 * c2;
    s3 += u3 * c3;
  }
  double s = lanes((s0 + s1) + (s2 + s3));
  for (; t < m; ++t) {
    const double ct = c[t];
    const double u = ct * w[m - 1 - t];
    c[t] = u;
    s += u * ct;
  }
  return s;
}

// K dot products of the column c (c[0] at row j - 1, going up) with K vectors b[k] that start at
// the column top and go down: out[k] = sum over s < m of c[m - 1 - s] * b[k][s]. The column is
// reversed once for the K vectors.
template <int K>
inline void dotReversed(const double* c, double* const* b, int m, double* out) {
  V2 x[K] = {}, y[K] = {};
  int s = 0;
  for (; s + 8 <= m; s += 8) {
    const double* cs = c + (m - 8 - s);
    const V2 c0 = swapped(load2(cs + 6)), c1 = swapped(load2(cs + 4));
    const V2 c2 = swapped(load2(cs + 2)), c3 = swapped(load2(cs));
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      const double* bk = b[k] + s;
      x[k] += c0 * load2(bk);
      y[k] += c1 * load2(bk + 2);
      x[k] += c2 * load2(bk + 4);
      y[k] += c3 * load2(bk + 6);
    }
  }
#pragma GCC unroll 4
  for (int k = 0; k < K; ++k) out[k] = lanes(x[k] + y[k]);
  for (; s < m; ++s) {
    const double cs = c[m - 1 - s];
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) out[k] += cs * b[k][s];
  }
}

// K updates b[k][s] -= alpha[k] * c[m - 1 - s] for s < m (column c going up, b[k] going down
// from the column top): one step of the back substitution for K right-hand sides.
template <int K>
inline void axpyReversed(const double* c, double* const* b, const double* alpha, int m) {
  V2 al[K];
#pragma GCC unroll 4
  for (int k = 0; k < K; ++k) al[k] = splat(alpha[k]);
  int s = 0;
  for (; s + 8 <= m; s += 8) {
    const double* cs = c + (m - 8 - s);
    const V2 c0 = swapped(load2(cs + 6)), c1 = swapped(load2(cs + 4));
    const V2 c2 = swapped(load2(cs + 2)), c3 = swapped(load2(cs));
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      double* bk = b[k] + s;
      store2(bk, load2(bk) - al[k] * c0);
      store2(bk + 2, load2(bk + 2) - al[k] * c1);
      store2(bk + 4, load2(bk + 4) - al[k] * c2);
      store2(bk + 6, load2(bk + 6) - al[k] * c3);
    }
  }
  for (; s < m; ++s) {
    const double cs = c[m - 1 - s];
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) b[k][s] -= alpha[k] * cs;
  }
}

// b[i] := b[i] * w[i] for i < n.
inline void scaleForward(double* b, const double* w, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    store2(b + i, load2(b + i) * load2(w + i));
    store2(b + i + 2, load2(b + i + 2) * load2(w + i + 2));
    store2(b + i + 4, load2(b + i + 4) * load2(w + i + 4));
    store2(b + i + 6, load2(b + i + 6) * load2(w + i + 6));
  }
  for (; i < n; ++i) b[i] *= w[i];
}

// Row j of the forward reduction U^T y = b for the sides first .. first + K - 1 of the block rhs
// (leading dimension ld): y(j, k) -= sum over r = j - m .. j - 1 of u(r, j) y(r, k), with u the m
// entries of column j above its diagonal, going up from row j - 1.
template <int K>
inline void forwardRow(const double* u, int j, int m, double* rhs, std::ptrdiff_t ld, int first) {
  double* b[K];  // each side from row j - m, the column top
  for (int k = 0; k < K; ++k) b[k] = rhs + (first + k) * ld + (j - m - 1);
  double s[K];
  dotReversed<K>(u, b, m, s);
  for (int k = 0; k < K; ++k) b[k][m] -= s[k];
}

// Calls body.template operator()<K>(first) for the right-hand sides of a count: first one group
// of (count mod 4) sides when that is 1, 2 or 3, then groups of four. first is the 0-based index
// of the group's first side. A count of 0 or below does nothing.
template <class Body>
inline void forEachRhsGroup(int count, Body&& body) {
  if (count <= 0) return;
  const int rem = count % 4;
  switch (rem) {
    case 1:
      body.template operator()<1>(0);
      break;
    case 2:
      body.template operator()<2>(0);
      break;
    case 3:
      body.template operator()<3>(0);
      break;
    default:
      break;
  }
  for (int first = rem; first < count; first += 4) body.template operator()<4>(first);
}

}  // namespace zorozo::skyline

// Four-wide (AVX2 with fused multiply-add) versions of the dot-product kernels of the skyline
// factorisation, taken by eafask when the processor has both; the two-wide kernels of
// SkylineKernels.h serve every other processor. Same contract as dot and dot3 there: unrolled by
// eight with independent partial sums added at the end; results equal a plain loop up to the
// order of summation (and the rounding of the fused operations).
#include "skyline/SkylineKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zorozo::skyline {

namespace {
__attribute__((target("avx2,fma"))) inline double lanes4(__m256d v) {
  const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
  return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}
}  // namespace

bool wideKernelsAvailable() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

__attribute__((target("avx2,fma"))) double dotWide(const double* a, const double* b, int m) {
  __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
  int t = 0;
  for (; t + 8 <= m; t += 8) {
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + t), _mm256_loadu_pd(b + t), s0);
    s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + t + 4), _mm256_loadu_pd(b + t + 4), s1);
  }
  if (t + 4 <= m) {
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + t), _mm256_loadu_pd(b + t), s0);
    t += 4;
  }
  double s = lanes4(_mm256_add_pd(s0, s1));
  for (; t < m; ++t) s += a[t] * b[t];
  return s;
}

__attribute__((target("avx2,fma"))) void dot3Wide(const double* a,
                                                  const double* b0,
                                                  const double* b1,
                                                  const double* b2,
                                                  int m,
                                                  double& s0,
                                                  double& s1,
                                                  double& s2) {
  __m256d x0 = _mm256_setzero_pd(), y0 = x0, x1 = x0, y1 = x0, x2 = x0, y2 = x0;
  int t = 0;
  for (; t + 8 <= m; t += 8) {
    const __m256d a0 = _mm256_loadu_pd(a + t), a1 = _mm256_loadu_pd(a + t + 4);
    x0 = _mm256_fmadd_pd(a0, _mm256_loadu_pd(b0 + t), x0);
    y0 = _mm256_fmadd_pd(a1, _mm256_loadu_pd(b0 + t + 4), y0);
    x1 = _mm256_fmadd_pd(a0, _mm256_loadu_pd(b1 + t), x1);
    y1 = _mm256_fmadd_pd(a1, _mm256_loadu_pd(b1 + t + 4), y1);
    x2 = _mm256_fmadd_pd(a0, _mm256_loadu_pd(b2 + t), x2);
    y2 = _mm256_fmadd_pd(a1, _mm256_loadu_pd(b2 + t + 4), y2);
  }
  if (t + 4 <= m) {
    const __m256d a0 = _mm256_loadu_pd(a + t);
    x0 = _mm256_fmadd_pd(a0, _mm256_loadu_pd(b0 + t), x0);
    x1 = _mm256_fmadd_pd(a0, _mm256_loadu_pd(b1 + t), x1);
    x2 = _mm256_fmadd_pd(a0, _mm256_loadu_pd(b2 + t), x2);
    t += 4;
  }
  s0 = lanes4(_mm256_add_pd(x0, y0));
  s1 = lanes4(_mm256_add_pd(x1, y1));
  s2 = lanes4(_mm256_add_pd(x2, y2));
  for (; t < m; ++t) {
    s0 += a[t] * b0[t];
    s1 += a[t] * b1[t];
    s2 += a[t] * b2[t];
  }
}

}  // namespace zorozo::skyline

#else

namespace zorozo::skyline {
bool wideKernelsAvailable() {
  return false;
}
double dotWide(const double* a, const double* b, int m) {
  return dot(a, b, m);
}
void dot3Wide(const double* a,
              const double* b0,
              const double* b1,
              const double* b2,
              int m,
              double& s0,
              double& s1,
              double& s2) {
  dot3(a, b0, b1, b2, m, s0, s1, s2);
}
}  // namespace zorozo::skyline

#endif

// The eight-wide trial kernels on AVX-512 registers, taken when the processor has AVX-512F
// (TrialKernel.cpp). The same source as the other widths; no fused multiply-add, so the bits are
// the same.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "optcore/dual/TrialKernel.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

namespace zorozo::core::dual {

namespace {

template <int W>
struct Lanes;

template <>
struct Lanes<8> {
  typedef double D __attribute__((vector_size(64)));
  typedef long long L __attribute__((vector_size(64)));
  typedef int I __attribute__((vector_size(32)));
  // The masked form with every lane set: the same square roots, without the undefined source
  // of the plain form (which GCC 12 reports as maybe uninitialised).
  static D sqrt(D v) {
    const __m512d m = reinterpret_cast<__m512d>(v);
    return reinterpret_cast<D>(_mm512_mask_sqrt_pd(m, static_cast<__mmask8>(0xFF), m));
  }
  static void split(const double* p, D& first, D& second) {
    D a, b;
    __builtin_memcpy(&a, p, sizeof a);
    __builtin_memcpy(&b, p + 8, sizeof b);
    first = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    second = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
  }
  static void merge(double* p, D first, D second) {
    const D a = __builtin_shufflevector(first, second, 0, 8, 1, 9, 2, 10, 3, 11);
    const D b = __builtin_shufflevector(first, second, 4, 12, 5, 13, 6, 14, 7, 15);
    __builtin_memcpy(p, &a, sizeof a);
    __builtin_memcpy(p + 8, &b, sizeof b);
  }
  static int bits(L m) {
    return _mm512_cmpneq_epi64_mask(reinterpret_cast<__m512i>(m), _mm512_setzero_si512());
  }
  static L kindOne(const int* t) {
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
    const __m256i one = _mm256_cmpeq_epi32(k, _mm256_set1_epi32(1));
    return reinterpret_cast<L>(_mm512_maskz_cvtepi32_epi64(static_cast<__mmask8>(0xFF), one));
  }
  static int kindBits(const int* t) {
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(1))));
  }
  static bool allBounded(const int* p) {
    return _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(p), _mm512_set1_epi32(1)) == 0xFFFF;
  }
  static void splitInt(const int* p, I& first, I& second) {
    typedef int I2 __attribute__((vector_size(64)));
    I2 v;
    __builtin_memcpy(&v, p, sizeof v);
    first = __builtin_shufflevector(v, v, 0, 2, 4, 6, 8, 10, 12, 14);
    second = __builtin_shufflevector(v, v, 1, 3, 5, 7, 9, 11, 13, 15);
  }
};

#include "optcore/dual/TrialKernelImpl.h"

}  // namespace

// The kernels, or null when the processor has no AVX-512F.
const TrialKernels* avx512Kernels() {
  if (!__builtin_cpu_supports("avx512f")) return nullptr;
  static const TrialKernels kernels = kernelsOf<8>();
  return &kernels;
}

}  // namespace zorozo::core::dual

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

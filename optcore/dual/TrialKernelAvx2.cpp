// The four- and eight-wide trial kernels on AVX2 registers, taken when the processor has AVX2
// (TrialKernel.cpp); eight lanes are two registers side by side. The same source as the two-wide
// ones; no fused multiply-add, so the bits are the same.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "optcore/dual/TrialKernel.h"

// Every function of this file is compiled for AVX2 (GCC's and clang's spellings of it).
// Eight-lane vectors are passed only between functions of this file, so the ABI warning about
// them does not concern any caller.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#pragma clang diagnostic ignored "-Wpsabi"
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace zorozo::core::dual {

namespace {

// Supplies the register-level steps (square root, splitting and merging of pairs, mask tests) for
// four and eight lanes, and from them builds one kernel table per width. The shared kernel
// templates reach the registers through Lanes<W>, so both specialisations stand before the include
// of TrialKernelImpl.h, in the same unnamed namespace and AVX2 region. Masks are lanes of all ones
// or all zeros, and the bit forms put lane 0 lowest. Nothing here tests the processor, so a caller
// must know that AVX2 is present before it calls avx2Kernels.
template <int W>
struct Lanes;

template <>
struct Lanes<4> {
  typedef double D __attribute__((vector_size(32)));
  typedef long long L __attribute__((vector_size(32)));
  // Half the bytes of D but the same four lanes, as boundFlags needs to convert an int comparison
  // lane by lane into an L mask.
  typedef int I __attribute__((vector_size(16)));
  static D sqrt(D v) { return reinterpret_cast<D>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v))); }
  // Copies through memcpy, so p needs no 32-byte alignment. Entries p[0..7] give first = p[0],
  // p[2], p[4], p[6] and second = p[1], p[3], p[5], p[7].
  static void split(const double* p, D& first, D& second) {
    D a, b;
    __builtin_memcpy(&a, p, sizeof a);
    __builtin_memcpy(&b, p + 4, sizeof b);
    first = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    second = __builtin_shufflevector(a, b, 1, 3, 5, 7);
  }
  // Four shuffles: the pairs of lanes 0, 2 and of lanes 1, 3, then their 128-bit halves.
  static void merge(double* p, D first, D second) {
    const __m256d even =
        _mm256_unpacklo_pd(reinterpret_cast<__m256d>(first), reinterpret_cast<__m256d>(second));
    const __m256d odd =
        _mm256_unpackhi_pd(reinterpret_cast<__m256d>(first), reinterpret_cast<__m256d>(second));
    // With even = (f0, s0, f2, s2) and odd = (f1, s1, f3, s3), 0x20 joins the low halves into f0,
    // s0, f1, s1 and 0x31 the high halves into f2, s2, f3, s3.
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(even, odd, 0x31));
  }
  // Reads only the sign bit of each lane, which is enough for a full mask: lanes 0 and 2 set give
  // 5.
  static int bits(L m) { return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)); }
  // Lane masks of the four entries from t on that are 1.
  static L kindOne(const int* t) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    // The widening must extend the sign: a match is -1 in 32 bits and has to become 64 set bits to
    // select a whole double.
    return reinterpret_cast<L>(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(k, _mm_set1_epi32(1))));
  }
  // The test of kindOne as an integer, without widening: entries 1, 1, 2, 1 give 1 + 2 + 8 = 11.
  // oneRowSweep compares it with 0 and with all lanes to skip the blend.
  static int kindBits(const int* t) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(k, _mm_set1_epi32(1))));
  }
  // Reads the eight flags of four variables; one flag other than 1 makes it false, and the sweeps
  // then cannot use their form without flag masks.
  static bool allBounded(const int* p) {
    typedef int I2 __attribute__((vector_size(32)));
    I2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return _mm256_movemask_ps(reinterpret_cast<__m256>(v == 1)) == 0xFF;
  }
  static void splitInt(const int* p, I& first, I& second) {
    typedef int I2 __attribute__((vector_size(32)));
    I2 v;
    __builtin_memcpy(&v, p, sizeof v);
    first = __builtin_shufflevector(v, v, 0, 2, 4, 6);
    second = __builtin_shufflevector(v, v, 1, 3, 5, 7);
  }
};

template <>
struct Lanes<8> {
  typedef double D __attribute__((vector_size(64)));
  typedef long long L __attribute__((vector_size(64)));
  typedef int I __attribute__((vector_size(32)));
  typedef double H __attribute__((vector_size(32)));
  // The AVX2 square root takes four lanes, so each half is rooted on its own and rejoined in lane
  // order.
  static D sqrt(D v) {
    const H lo = __builtin_shufflevector(v, v, 0, 1, 2, 3);
    const H hi = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    const H rlo = reinterpret_cast<H>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(lo)));
    const H rhi = reinterpret_cast<H>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(hi)));
    return __builtin_shufflevector(rlo, rhi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
  static void split(const double* p, D& first, D& second) {
    D a, b;
    __builtin_memcpy(&a, p, sizeof a);
    __builtin_memcpy(&b, p + 8, sizeof b);
    first = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    second = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
  }
  static void merge(double* p, D first, D second) {
    // Indices from 8 up pick from second, so a holds the pairs of lanes 0 to 3 and b those of
    // lanes 4 to 7.
    const D a = __builtin_shufflevector(first, second, 0, 8, 1, 9, 2, 10, 3, 11);
    const D b = __builtin_shufflevector(first, second, 4, 12, 5, 13, 6, 14, 7, 15);
    __builtin_memcpy(p, &a, sizeof a);
    __builtin_memcpy(p + 8, &b, sizeof b);
  }
  static int bits(L m) {
    typedef long long H2 __attribute__((vector_size(32)));
    const H2 lo = __builtin_shufflevector(m, m, 0, 1, 2, 3);
    const H2 hi = __builtin_shufflevector(m, m, 4, 5, 6, 7);
    // The shift binds before the OR, so the upper half fills bits 4 to 7: lane 5 alone gives 2 <<
    // 4 = 32.
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(lo)) |
           _mm256_movemask_pd(reinterpret_cast<__m256d>(hi)) << 4;
  }
  static bool allBounded(const int* p) {
    // Flags come two per variable, so variable 4 starts at p + 8, whereas kindOne, with one entry
    // per variable, steps by 4.
    return Lanes<4>::allBounded(p) && Lanes<4>::allBounded(p + 8);
  }
  static L kindOne(const int* t) {
    typedef long long H2 __attribute__((vector_size(32)));
    const H2 lo = Lanes<4>::kindOne(t), hi = Lanes<4>::kindOne(t + 4);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
  static int kindBits(const int* t) {
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(1))));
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

// Any width but 8 gets the four-wide table. The tables are static, so the returned reference stays
// valid after the call.
const TrialKernels& avx2Kernels(int width) {
  static const TrialKernels four = kernelsOf<4>();
  static const TrialKernels eight = kernelsOf<8>();
  return width == 8 ? eight : four;
}

}  // namespace zorozo::core::dual

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The four-wide (AVX2) trial kernels, taken when the processor has AVX2 (TrialKernel.cpp). The
// same source as the two-wide ones; no fused multiply-add, so the bits are the same.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "optcore/dual/TrialKernel.h"

// Every function of this file is compiled for AVX2 (GCC's and clang's spellings of it).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define ZOROZO_TRIAL_AVX2

namespace zorozo::core::dual {

namespace {
#include "optcore/dual/TrialKernelImpl.h"
}  // namespace

const TrialKernels& avx2Kernels() {
  static const TrialKernels kernels = kernelsOf<4>();
  return kernels;
}

}  // namespace zorozo::core::dual

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

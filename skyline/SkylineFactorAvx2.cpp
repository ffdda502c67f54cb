// The 4-wide (AVX2) skyline factorisation kernels (SkylineFactor.h), taken when the processor
// has AVX2. The same source as the other widths, without fused multiply-adds: the same bits.
#include <algorithm>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "skyline/SkylineFactor.h"
#include "skyline/SkylineKernels.h"

#if defined(__x86_64__)

// Every function of this file is compiled for AVX2 (GCC's and clang's spellings of it).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace zorozo::skyline {

namespace {
#define ZOROZO_SKYLINE_WIDTH 4
#include "skyline/SkylineFactorImpl.h"

const FactorKernels& kernels() {
  static const FactorKernels k = kernelsOfThisWidth();
  return k;
}
}  // namespace

}  // namespace zorozo::skyline

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace zorozo::skyline {
const FactorKernels* fourWideFactorKernels() {
  static const bool runs = __builtin_cpu_supports("avx2");
  return runs ? &kernels() : nullptr;
}
}  // namespace zorozo::skyline

#else

namespace zorozo::skyline {
const FactorKernels* fourWideFactorKernels() {
  return nullptr;
}
}  // namespace zorozo::skyline

#endif

// The two-wide (SSE2) skyline factorisation kernels, which every x86-64 processor runs, and the
// choice of width (SkylineFactor.h).
#include "skyline/SkylineFactor.h"

#include <algorithm>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "skyline/SkylineKernels.h"

namespace zorozo::skyline {

namespace {
#define ZOROZO_SKYLINE_WIDTH 2
#include "skyline/SkylineFactorImpl.h"
}  // namespace

const FactorKernels& twoWideFactorKernels() {
  static const FactorKernels kernels = kernelsOfThisWidth();
  return kernels;
}

const FactorKernels& factorKernels() {
  static const FactorKernels* const widest = [] {
    if (const FactorKernels* k = eightWideFactorKernels()) return k;
    if (const FactorKernels* k = fourWideFactorKernels()) return k;
    return &twoWideFactorKernels();
  }();
  return *widest;
}

}  // namespace zorozo::skyline

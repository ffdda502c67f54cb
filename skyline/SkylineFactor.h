// The skyline factorisation's column loop and its dot-product kernels for each vector width (one
// source, skyline/SkylineFactorImpl.h): two lanes on SSE2, four on AVX2 and eight on AVX-512F,
// the same bits on every width. eafask runs factorKernels(), the widest the processor has.
#pragma once

namespace zorozo::skyline {

struct FactorKernels {
  int width;  // lanes of one register
  // Steps 5 to 7 of eafask (the single columns, then the blocks of three); 0, or 1 when eafaskd
  // refuses a pivot. The arguments are those of eafask.
  int (*factorColumns)(int order,
                       double* factor,
                       double* inversePivots,
                       const int* skylinePointers,
                       int* intOptions,
                       double* realOptions,
                       double* rhs,
                       const int* ldb);
  // sum over t < m of a[t] * b[t], and three such sums of one a with b0, b1, b2.
  double (*dot)(const double* a, const double* b, int m);
  void (*dot3)(const double* a,
               const double* b0,
               const double* b1,
               const double* b2,
               int m,
               double& s0,
               double& s1,
               double& s2);
  // s[0 .. 2]: the sums of a with b[0 .. 2] over t < m0; s[3 .. 5]: of a with b[3 .. 5] over
  // t < m1. Each sum has the bits of dot over its own length.
  void (*dot6)(const double* a, const double* const* b, int m0, int m1, double* s);
  // Two rows at once: s[0 .. 2] the sums of a with b[0 .. 2] over t < m, s1[0 .. 2] those of a1
  // with b[c] - 1 (the next row's, one element further on in the same columns) over t < m1. Each
  // sum has the bits of dot over its own length.
  void (*twoRows)(const double* a,
                  const double* a1,
                  const double* const* b,
                  int m,
                  int m1,
                  double* s,
                  double* s1);
};

const FactorKernels& twoWideFactorKernels();
const FactorKernels* fourWideFactorKernels();   // null when the processor has no AVX2
const FactorKernels* eightWideFactorKernels();  // null when the processor has no AVX-512F
// The widest of the three that the processor runs, chosen once.
const FactorKernels& factorKernels();

}  // namespace zorozo::skyline

// Next conjugate direction of the cycle on the free rows: z the preconditioned gradient,
// β = num/den with num = zᵀg and den = −z_oldᵀg_old (a negative factor), d = β·d_old + z
// (g and g_old in place of z and z_old in mode 0). The direction is refused when den is too
// small to divide by, when the free set is empty, or when d is not an ascent direction (dᵀg < 0).
//
// in:      dirMode (0 plain gradient, 1 diagonal D, 2 Cholesky factor L), M (passed on), nfree,
//          freeList (nfree), D (M), L (nfree·nfree), gOld, dOld, zOld, g (M)
// in/out:  count (+1, also when the direction is refused)
// out:     d, z on the free rows (z in modes 1 and 2)
// returns  0 when d is accepted, 1 when the caller must restart instead
#include <cmath>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/CoreRecords.h"

using namespace zorozo::core;

namespace {
constexpr double kDenominatorFloor = 1e-20;  // smallest |z_oldᵀg_old| that β may divide by
}  // namespace

extern "C" ZOROZO_API int eaoplcj(int* count,
                                  const int* dirMode,
                                  const int* M,
                                  const int* nfree,
                                  const int* freeList,
                                  const double* D,
                                  const double* L,
                                  const double* gOld,
                                  const double* dOld,
                                  const double* zOld,
                                  const double* g,
                                  double* d,
                                  double* z) {
  static constexpr char kConjugationTrace[] = "<<< eaoplcj >>>    Conjugaison";
  static constexpr char kSlopeTrace[] = "<<< eaoplcj >>>    pscal=S2.G2=";
  *count += 1;
  if (eaoptrc > 0) eaoprnt(kConjugationTrace, 30);

  const int mode = *dirMode;
  const auto freeSet = vec(freeList);
  const auto diag = vec(D);
  const auto grad = vec(g);
  const auto gradOld = vec(gOld);
  const auto dirOld = vec(dOld);
  const auto preOld = vec(zOld);
  const auto dir = vec(d);
  const auto pre = vec(z);

  if (mode >= 0 && mode <= 2) {
    if (mode == 2) eaoplcz(M, nfree, freeList, L, g, z);
    if (*nfree < 1) return 1;
    double num = 0.0;
    double oldSum = 0.0;
    for (int q = 1; q <= *nfree; ++q) {
      const int i = freeSet(q);
      if (mode == 0) {
        num += grad(i) * grad(i);
        oldSum += gradOld(i) * gradOld(i);
      } else {
        if (mode == 1) pre(i) = grad(i) / diag(i);
        num += pre(i) * grad(i);
        oldSum += preOld(i) * gradOld(i);
      }
    }
    const double den = -oldSum;
    if (std::abs(den) < kDenominatorFloor) return 1;
    const double beta = num / den;
    for (int q = 1; q <= *nfree; ++q) {
      const int i = freeSet(q);
      dir(i) = beta * dirOld(i) + (mode == 0 ? grad(i) : pre(i));
    }
  }

  // Slope of the dual along d.
  double pscal = 0.0;
  for (int q = 1; q <= *nfree; ++q) pscal += dir(freeSet(q)) * grad(freeSet(q));
  if (eaoptrc > 0) eaoprntr(kSlopeTrace, &pscal, 31);
  return pscal < 0.0 ? 1 : 0;
}

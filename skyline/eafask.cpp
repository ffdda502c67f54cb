// eafask: factorises in place a symmetric matrix held in skyline storage as A = U^T D U (U unit
// upper triangular, D diagonal), column by column in the active-column (Crout) order. The first
// (c mod 3) columns still to do are taken one at a time, the rest three at a time: the rows above
// a block of three are reduced for its three columns together, so that every earlier column is
// read once per block. Each column is finished by eafaskd, which also carries out the forward
// reduction of the right-hand sides, when some are given. The column loop and its dot products
// are those of skyline/SkylineFactor.h, compiled for each vector width and the same bits on all.
//
// in:      n, profileLength (tested for >= 0), skylinePointers (n + 1), ldb, count
//          intOptions 3 (columns already finished), 4 (diagonal-ratio test), realOptions 1, 2
// in/out:  factor (profile: the matrix on entry; u(r, j) and 1/d_j on success),
//          intOptions 16, 17, 18, 24, 25, realOptions 16, 25, rhs (ldb x count, forward-reduced)
// out:     inversePivots (n), errorCode (0, 1 refused pivot, -1 bad argument)
// returns  0 on success, 1 on failure
#include <algorithm>
#include <cmath>

#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "skyline/SkylineFactor.h"
#include "skyline/SkylineKernels.h"

using zorozo::core::vec;
using zorozo::skyline::Profile;

extern "C" int eafask(const int* n,
                      double* factor,
                      double* inversePivots,
                      const int* profileLength,
                      const int* skylinePointers,
                      int* intOptions,
                      double* realOptions,
                      const double* /*unused8*/,
                      const int* /*unused9*/,
                      double* rhs,
                      const int* ldb,
                      const int* count,
                      int* errorCode) {
  const int order = *n;
  const auto io = vec(intOptions);
  const auto ro = vec(realOptions);
  if (order < 0 || *profileLength < 0 || io(3) < 0 || io(3) > order) {
    *errorCode = -1;
    return 1;
  }
  if (io(4) == 1) {
    if (ro(2) == 0.0) {
      *errorCode = -1;
      return 1;
    }
    ro(25) = std::fabs(1.0 / ro(2));
  }
  *errorCode = 0;
  io(24) = *count % 4;
  io(25) = *count;
  ro(16) = 1.0;

  const Profile sky{skylinePointers, factor};
  const int done = io(3);
  // Finished columns hold 1/d_j on their diagonal (column done + 1 is copied too, and later
  // overwritten when it is finished).
  for (int k = 1; k <= std::min(done + 1, order); ++k) inversePivots[k - 1] = *sky.column(k);
  if (io(18) <= done) io(18) = 0;

  // The widest kernels the processor runs; every width gives the same bits.
  const int refused = zorozo::skyline::factorKernels().factorColumns(
      order, factor, inversePivots, skylinePointers, intOptions, realOptions, rhs, ldb);
  if (refused != 0) {
    *errorCode = 1;
    return 1;
  }
  return 0;
}

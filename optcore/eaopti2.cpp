// Takes the results of one optimiser step back to the caller's units: the objective values are
// multiplied by the objective scale, the start and new points become x = y / c - s. Entry n+1
// (the auxiliary variable of the min-max modes) stays scaled.
//
// in:      n, scale c (n), shift s (n), objScale
// in/out:  y (n), normObjective, xNew (n), approxObjective
#include "optcore/CoreRecords.h"

extern "C" ZOROZO_API void eaopti2(const int* n,
                                   double* y,
                                   const double* scale,
                                   const double* shift,
                                   const double* objScale,
                                   double* normObjective,
                                   double* xNew,
                                   double* approxObjective) {
  using namespace zorozo::core;
  const auto start = vec(y);
  const auto next = vec(xNew);
  const auto c = vec(scale);
  const auto s = vec(shift);

  *normObjective = *normObjective * *objScale;
  for (int i = 1; i <= *n; ++i) start(i) = start(i) / c(i) - s(i);
  *approxObjective = *approxObjective * *objScale;
  for (int i = 1; i <= *n; ++i) next(i) = next(i) / c(i) - s(i);
}

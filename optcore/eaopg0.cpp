// Entry of the second optimisation method, which has no content: it reads and writes nothing,
// so the new point, the approximate objective and the design-phase outputs keep the values the
// caller gave them. Answers 0.
#include "optcore/CoreRecords.h"

extern "C" ZOROZO_API int eaopg0(const int* n,
                                 double* y,
                                 int* boundFlags,
                                 double* bounds,
                                 const double* f,
                                 const double* objGradient,
                                 const int* m,
                                 const double* rowValues,
                                 const double* rowGradients,
                                 const double* real1,
                                 const double* real2,
                                 const double* real3,
                                 const int* rowFlags,
                                 const int* iterLimit,
                                 const double* precision,
                                 double* xNew,
                                 double* approxObjective,
                                 int* scratch,
                                 int* designIterations,
                                 double* designRatio,
                                 int* status) {
  return 0;
}

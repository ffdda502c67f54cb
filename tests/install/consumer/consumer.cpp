// An outside program that uses the installed library: the version it was compiled against and
// the one it loaded, the host's thread setting, a linear solve and one global iteration of a
// one-variable problem. Prints one line and answers 0 when everything agrees.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"
#include "ZOROZOOptimization/ZorOzoVersion.h"

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "consumer";
  int major = -1, minor = -1, patch = -1;
  const char* loaded = ZorOzoVersion(&major, &minor, &patch);
  if (std::strcmp(loaded, ZOROZO_VERSION_STRING) != 0 || major != ZOROZO_VERSION_MAJOR ||
      minor != ZOROZO_VERSION_MINOR || patch != ZOROZO_VERSION_PATCH) {
    std::printf("%s: compiled against %s, loaded %s\n", how, ZOROZO_VERSION_STRING, loaded);
    return 1;
  }
  if (ZorOzoThreadServices::GetThreadCount() != 1) return 1;

  // A = [4 1 0; 1 4 1; 0 1 4], b = A (1, 1, 1).
  int colptr[4] = {0, 1, 3, 5};
  int rows[5] = {1, 1, 2, 2, 3};
  double values[5] = {4, 1, 4, 1, 4};
  ZorOzoSkyLine solver;
  if (solver.Factorize(3, 5, colptr, rows, values) != kZorOzoSkyLineOk) return 1;
  double b[3] = {5, 6, 5}, *x = b;
  if (solver.Solve(3, x) != 0 || solver.GetPath() != ZorOzoSkyLinePath::kSkyline) return 1;
  for (double xi : b) {
    if (std::fabs(xi - 1.0) > 1e-14) return 1;
  }

  // minimise x subject to 1/x <= 1 on [0.1, 10], from x = 5: the next design moves down.
  ZorOzoListingServices::OpenListing("/dev/null");
  double p[1] = {5}, lo[1] = {0.1}, hi[1] = {10}, df[1] = {1};
  double g[1] = {0.2}, dg[1] = {-0.04}, gMin[1] = {0}, gMax[1] = {1};
  int kind[1] = {2};
  ZorOzoOptimize optimizer;
  optimizer.SetParameters(1, p, lo, hi);
  optimizer.SetObjectiveFunction(5.0, df);
  optimizer.SetConstraints(1, g, dg, gMin, gMax, kind);
  if (optimizer.ComputeOptimization(1e-8) != kZorOzoOk) return 1;
  double objective = 0, *next = p;
  optimizer.GetResults(objective, next);
  ZorOzoListingServices::CloseListing();
  if (!(p[0] < 5.0 && p[0] >= 0.1)) return 1;

  std::printf("%s: ZOROZOOptimization %s, solve and global iteration ok (x = %.6f)\n", how, loaded,
              p[0]);
  return 0;
}

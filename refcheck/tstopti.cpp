// Non-regression check of a computed design point against the optimiser's reference set on file.
// Prints the fixed test lines, checks that the reference holds n parameters, reads the reference
// point into a work array and compares it with x component by component (equal, or within the
// absolute tolerance 1e-10). The verdict goes to ehrprog as "**** OPTIMIZATION OK ****" or
// "OPTIMIZATION FAILED". A reference point that cannot be read fails the check: the work array
// would hold nothing to compare with.
//
// in:      handle (memory manager of the run), n, x (n), unused (not read)
// in/out:  status      set to 0, then what the reads and the bridge leave in it; given to ehrprog
// returns  0 when the check passed and ehrprog accepted the report, else 1
#include <algorithm>
#include <cstring>
#include <string_view>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"
#include "refcheck/Agreement.h"

namespace {

constexpr int kLineWidth = 40;  // check lines are 40 characters, blank-filled
constexpr int kSizeMode = 0;
constexpr int kPointMode = 1;
constexpr int kUnreadable = -9999;

// A check line: the message at its start, optionally ended by one zero character, then blanks.
struct CheckLine {
  char text[kLineWidth];

  explicit CheckLine(std::string_view message, bool zeroEnd = false) {
    std::memset(text, ' ', kLineWidth);
    const std::size_t size = std::min<std::size_t>(message.size(), kLineWidth);
    std::memcpy(text, message.data(), size);
    if (zeroEnd && size < kLineWidth) text[size] = '\0';
  }
};

void printTestLines(const int* n) {
  eaoprnt(CheckLine(" ").text, kLineWidth);
  eaoprnt(CheckLine("Test affichage chaine simple").text, kLineWidth);
  eaoprnti(CheckLine("Test affichage entier").text, n, kLineWidth);
  constexpr double kOne = 1.0;
  eaoprntr(CheckLine("Test affichage double").text, &kOne, kLineWidth);
}

// Reads the reference point and compares; true when the check passed, including the release.
bool pointMatchesReference(ZorOzoMemoryManager* handle,
                           const int* n,
                           const double* x,
                           int* status) {
  using zorozo::core::vec;

  int size = 0;
  double unusedPoint = 0.0;
  double unusedValue = 0.0;
  if (tevopt2(&kSizeMode, &size, &unusedPoint, &unusedValue, status) == 1 || *n != size) {
    return false;
  }

  int mark = 0;
  eaopalr(handle, &mark);
  double* reference = zorozo::core::obtainWork<double>(handle, size, status);
  if (reference == nullptr) return false;

  double singleValue = 0.0;
  if (tevopt2(&kPointMode, &size, reference, &singleValue, status) == 1) return false;
  if (*status == kUnreadable) return false;

  const auto xs = vec(x);
  const auto rs = vec(static_cast<const double*>(reference));
  for (int i = 1; i <= *n; ++i) {
    if (zorozo::refcheck::disagree(xs(i), rs(i))) return false;
  }
  return zorozo::core::releaseWork(handle, &mark, status) == 0;
}

}  // namespace

extern "C" int tstopti(
    ZorOzoMemoryManager* handle, const int* n, const double* x, const void* unused, int* status) {
  *status = 0;
  printTestLines(n);
  if (pointMatchesReference(handle, n, x, status)) {
    const CheckLine verdict("**** OPTIMIZATION OK ****", true);
    return ehrprog(n, verdict.text, status, kLineWidth) == 1 ? 1 : 0;
  }
  const CheckLine verdict("OPTIMIZATION FAILED", true);
  ehrprog(n, verdict.text, status, kLineWidth);
  return 1;
}

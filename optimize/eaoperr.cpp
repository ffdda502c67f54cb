// eaoperr: turns an error code of the numerical core with its parameters into a solver error of
// the host, named "ZorOzoaniOptiError" with the key "ERR_%4.4d" of the code. Parameters go
// into 25 strings: integers in slots 1-10 ("%d"), reals in 11-20 ("%g"), texts in 21-25
// (blanks stripped on both sides).
//
// in:      nInt, ints (nInt), nReal, reals (nReal), textLength, nText,
//          texts (nText fixed-length texts of textLength characters)
// in/out:  code (set to 0 when the error is not fatal)
// returns  0 when the host's severity is 2 (go on), 1 otherwise (stop, code kept)
#include <algorithm>
#include <cstdio>

#include "WX7CORE/KorBaseUnknown.h"
#include "WX7CORE/KorUnicodeString.h"
#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"

namespace {

constexpr int kSlots = 25;
constexpr int kIntSlots = 10;   // slots 1..10
constexpr int kRealSlots = 10;  // slots 11..20
constexpr int kTextSlots = 5;   // slots 21..25
constexpr long kNotFatal = 2;
constexpr const char* kErrorName = "ZorOzoaniOptiError";

// Counts beyond the slots of their kind are the caller's fault; they are cut to the slots
// rather than written past the 25 strings.
int slotCount(const int* n, int limit) {
  return std::clamp(*n, 0, limit);
}

int raise(int* code,
          const int* nInt,
          const int* ints,
          const int* nReal,
          const double* reals,
          const int* textLength,
          const int* nText,
          const char* texts) {
  KorUnicodeString parameters[kSlots];
  const auto slot = zorozo::core::vec(parameters);

  const auto intValue = zorozo::core::vec(ints);
  for (int k = 1; k <= slotCount(nInt, kIntSlots); ++k) slot(k).BuildFromNum(intValue(k), "%d");

  const auto realValue = zorozo::core::vec(reals);
  for (int k = 1; k <= slotCount(nReal, kRealSlots); ++k) {
    slot(kIntSlots + k).BuildFromNum(realValue(k), "%g");
  }

  const int length = std::max(*textLength, 0);
  const KorUnicodeChar blank(' ');
  for (int k = 1; k <= slotCount(nText, kTextSlots); ++k) {
    const KorUnicodeString text(texts + static_cast<std::ptrdiff_t>(k - 1) * length, length);
    slot(kIntSlots + kRealSlots + k) = text.Strip(2, blank);
  }

  char key[32];
  std::snprintf(key, sizeof key, "ERR_%4.4d", *code);

  // The host's log takes the error at creation; the extra reference covers its filling.
  auto* error = new ZorOzoError(key, kErrorName);
  error->AddRef();
  try {
    error->CreateTevaniError(*code, key, parameters);
  } catch (...) {
    // Half filled for want of memory: both references go, so the error leaves the log again.
    error->Release();
    error->Release();
    throw;
  }
  const long severity = error->GetSeverity();
  error->Release();

  if (severity == kNotFatal) {
    *code = 0;
    return 0;
  }
  return 1;
}

}  // namespace

// An error that cannot be created for want of memory stops the caller with its code unchanged,
// as a fatal one does; nothing is thrown.
extern "C" int eaoperr(int* code,
                       const int* nInt,
                       const int* ints,
                       const int* nReal,
                       const double* reals,
                       const int* textLength,
                       const int* nText,
                       const char* texts,
                       int /*textsLength*/) {
  try {
    return raise(code, nInt, ints, nReal, reals, textLength, nText, texts);
  } catch (...) {
    return 1;
  }
}

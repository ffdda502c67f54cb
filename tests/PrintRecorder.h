// Print routines that record every call instead of printing, so a test can check each text byte
// for byte with the length it was given. Include it in exactly one file of a program that links
// the static twin of the library: these definitions then take the place of the kernel's.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "optcore/CoreRecords.h"

namespace printrec {

struct PrintCall {
  std::string routine;
  std::string text;  // all `length` bytes as given
  int length;
  std::string number;  // "" for eaoprnt, "%d" or "%.15g" of the value otherwise
};

inline std::vector<PrintCall>& calls() {
  static std::vector<PrintCall> recorded;
  return recorded;
}

// Sets the trace level and empties the record for one test; restores level 0 after it.
class TraceLevel {
 public:
  explicit TraceLevel(int level) {
    zorozo::core::eaoptrc = level;
    calls().clear();
  }
  ~TraceLevel() { zorozo::core::eaoptrc = 0; }
  TraceLevel(const TraceLevel&) = delete;
  TraceLevel& operator=(const TraceLevel&) = delete;
};

}  // namespace printrec

extern "C" {
void eaoprnt(const char* text, int length) {
  printrec::calls().push_back(
      {"eaoprnt", std::string(text, static_cast<std::size_t>(length)), length, ""});
}
void eaoprnti(const char* text, const int* value, int length) {
  printrec::calls().push_back({"eaoprnti", std::string(text, static_cast<std::size_t>(length)),
                               length, std::to_string(*value)});
}
void eaoprntr(const char* text, const double* value, int length) {
  char number[40];
  std::snprintf(number, sizeof number, "%.15g", *value);
  printrec::calls().push_back(
      {"eaoprntr", std::string(text, static_cast<std::size_t>(length)), length, number});
}
}

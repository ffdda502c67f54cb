// Print routines of the kernel services: one line each, to the listing when the host has one,
// else to standard output, written with write(2) so the text is out when the call returns; nothing
// while the listing is discarded.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace {

// The text as given: at most length characters, cut at a zero byte (the end of a C text).
std::string givenText(const char* text, int length) {
  if (text == nullptr || length <= 0) return std::string();
  const auto* zero =
      static_cast<const char*>(std::memchr(text, '\0', static_cast<std::size_t>(length)));
  const std::size_t size =
      zero != nullptr ? static_cast<std::size_t>(zero - text) : static_cast<std::size_t>(length);
  return std::string(text, size);
}

// The text before a number or a report: as given, trailing blanks dropped, so that one blank
// separates it from what follows.
std::string callerText(const char* text, int length) {
  std::string line = givenText(text, length);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A line begun by a trace channel and not ended (the heading of a global iteration) is ended
// first, so that the line printed here starts a line of its own.
void writeLine(std::string line) {
  if (ZorOzoListingServices::IsDiscarded()) return;
  line += '\n';
  const int listing = ZorOzoListingServices::GetDescriptor();
  const int fd = listing >= 0 ? listing : 1;
  if (KorLineOpen()) line.insert(line.begin(), '\n');
  KorWriteAll(fd, line.data(), line.size());
}

// The text, then one blank and the number when there is a text.
void writeWithNumber(const char* text, int length, const std::string& number) {
  std::string line = callerText(text, length);
  if (!line.empty()) line += ' ';
  line += number;
  writeLine(std::move(line));
}

}  // namespace

extern "C" {

// A line that cannot be formed for want of memory is lost; nothing is thrown to the caller.
void eaoprnt(const char* text, int length) {
  try {
    writeLine(givenText(text, length));
  } catch (...) {
  }
}

void eaoprnti(const char* text, const int* value, int length) {
  try {
    writeWithNumber(text, length, value != nullptr ? std::to_string(*value) : std::string("?"));
  } catch (...) {
  }
}

// Reals with 15 significant digits, "%.15g": enough to tell every double a listing needs apart.
void eaoprntr(const char* text, const double* value, int length) {
  char number[40] = "?";
  if (value != nullptr) std::snprintf(number, sizeof number, "%.15g", *value);
  try {
    writeWithNumber(text, length, number);
  } catch (...) {
  }
}

// One report line "<text> (code <code>, status <status>)"; answers 1 when the status is
// non-zero, telling the caller to stop at once.
int ehrprog(const int* code, const char* text, int* status, int length) {
  const int c = code != nullptr ? *code : 0;
  const int s = status != nullptr ? *status : 0;
  try {
    std::string line = callerText(text, length);
    if (!line.empty()) line += ' ';
    line += "(code " + std::to_string(c) + ", status " + std::to_string(s) + ")";
    writeLine(std::move(line));
  } catch (...) {
  }
  return s != 0 ? 1 : 0;
}

void e_dzero(const int* n, double* a, const int* stride) {
  if (n == nullptr || a == nullptr || *n <= 0) return;
  const long step = stride != nullptr ? *stride : 1;
  if (step == 0) {
    a[0] = 0.0;
    return;
  }
  // A negative stride walks back from the far end, as the BLAS do.
  long at = step > 0 ? 0 : static_cast<long>(*n - 1) * -step;
  for (int i = 0; i < *n; ++i, at += step) a[at] = 0.0;
}
}

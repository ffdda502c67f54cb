// Strings of the framework: construction, number formatting and stripping.
#include "WX7CORE/KorUnicodeString.h"

#include <cstdio>
#include <cstring>

KorUnicodeString::KorUnicodeString(const char* text) : text_(text != nullptr ? text : "") {}

// A null text or a length of zero or less leaves the string empty; otherwise text must hold at
// least length characters, and zero bytes among them are kept.
KorUnicodeString::KorUnicodeString(const char* text, int length) {
  if (text != nullptr && length > 0) text_.assign(text, static_cast<std::size_t>(length));
}

namespace {

// Formats one value printf-style into a string, whatever its length.
template <class T>
std::string formatNumber(const char* format, T value) {
  char small[64];
  const int needed = std::snprintf(small, sizeof small, format, value);
  if (needed < 0) return std::string();
  // The count excludes the terminator, so 63 characters still fit the buffer while 64 take the
  // second pass.
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, needed);
  // The extra character gives snprintf room for its terminator; the resize below drops it again.
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, value);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void KorUnicodeString::BuildFromNum(int value, const char* format) {
  text_ = formatNumber(format != nullptr ? format : "%d", value);
}

// The format must take one double. With a null format, 1234567.0 becomes "1.23457e+06".
void KorUnicodeString::BuildFromNum(double value, const char* format) {
  text_ = formatNumber(format != nullptr ? format : "%g", value);
}
#pragma GCC diagnostic pop

// Stripping '0' from "00120" gives "120", "0012" and "12" for modes 0, 1 and 2; other modes copy
// the text unchanged.
KorUnicodeString KorUnicodeString::Strip(int mode, const KorUnicodeChar& c) const {
  const char strip = c.Value();
  std::size_t first = 0;
  std::size_t last = text_.size();
  if (mode == 0 || mode == 2) {
    while (first < last && text_[first] == strip) ++first;
  }
  if (mode == 1 || mode == 2) {
    while (last > first && text_[last - 1] == strip) --last;
  }
  return KorUnicodeString(text_.data() + first, static_cast<int>(last - first));
}

// Strings of the framework: a character and a string with number formatting and stripping.
#pragma once
#include <string>

#include "WX7CORE/WX7COREExport.h"

class WX7CORE_API KorUnicodeChar {
 public:
  explicit KorUnicodeChar(char c) : c_(c) {}
  ~KorUnicodeChar() = default;
  char Value() const { return c_; }

 private:
  char c_;
};

class WX7CORE_API KorUnicodeString {
 public:
  KorUnicodeString() = default;
  KorUnicodeString(const char* text);              // copies a zero-terminated text (null: empty)
  KorUnicodeString(const char* text, int length);  // copies exactly length characters
  ~KorUnicodeString() = default;
  KorUnicodeString(const KorUnicodeString&) = default;
  KorUnicodeString& operator=(const KorUnicodeString&) = default;

  // The string becomes the number formatted printf-style ("%d", "%g").
  void BuildFromNum(int value, const char* format);
  void BuildFromNum(double value, const char* format);

  // A copy without surrounding characters c: mode 0 leading, 1 trailing, 2 both.
  KorUnicodeString Strip(int mode, const KorUnicodeChar& c) const;

  const std::string& Str() const { return text_; }
  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }

 private:
  std::string text_;
};

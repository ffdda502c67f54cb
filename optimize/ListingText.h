// The listing text of one print: what a sequence of trace calls would write, formatted into one
// buffer so that it reaches the listing in a single write and through a single redirection of
// standard output (the listing print). Each operation appends exactly the bytes of the trace
// call named beside it:
//
//   line(text)            TraPutLN(text)         the text and a line end
//   line(text, value)     TraPutLN(text, value)  the text, the integer in decimal, a line end
//   print(format, ...)    TraPrint(level, ...)   the formatted text, no line end
//   append(data, size)    TraPut(text)           the text as it is (for texts formed by hand)
//
//   ListingText text;
//   text.line("Results");
//   text.print("Requested precision      :  %.3e", precision);
//   text.line(" ");
//   writeListing(text);
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorozo::facade {

class ListingText {
 public:
  ListingText();
  ~ListingText();
  ListingText(const ListingText&) = delete;
  ListingText& operator=(const ListingText&) = delete;

  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  void line(const char* text);
  void line(const char* text, int value);
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void append(const char* data, std::size_t size) { text_.append(data, size); }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The whole text in one listing print: one trace call on Tra_OPTPrint at the facade's text
// level. Nothing happens while the listing is discarded.
void writeListing(const ListingText& text);

// Bytes formatted into listing texts by this process so far (counted as each text is
// destroyed): the facade's formatting work, which a discarded listing must not cause.
std::uint64_t listingBytesFormatted();

}  // namespace zorozo::facade

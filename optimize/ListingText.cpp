// The listing text of one print and its single write to the listing.
#include "optimize/ListingText.h"

#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "optimize/ListingPrint.h"

namespace zorozo::facade {

namespace {

constexpr int kTextLevel = 3;            // output level of the facade's text lines
constexpr std::size_t kFormatRoom = 64;  // room tried first for one formatted text

// Relaxed order is enough for this counter, because no other data is published through it.
std::atomic<std::uint64_t> bytesFormatted{0};

// The room of the thread's latest listing text, kept for the next one up to this size, so that
// the report of every global iteration does not map (and fault in) fresh pages for its table.
constexpr std::size_t kKeptRoom = std::size_t{8} << 20;
thread_local std::string spareRoom;

}  // namespace

ListingText::ListingText() {
  text_.swap(spareRoom);
  text_.clear();
}

ListingText::~ListingText() {
  bytesFormatted.fetch_add(text_.size(), std::memory_order_relaxed);
  if (text_.capacity() <= kKeptRoom && text_.capacity() > spareRoom.capacity()) {
    spareRoom.swap(text_);
  }
}

void ListingText::line(const char* text) {
  if (text != nullptr) text_ += text;
  text_ += '\n';
}

void ListingText::line(const char* text, int value) {
  if (text != nullptr) text_ += text;
  // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion always fits;
  // to_chars writes no terminator, hence the append by range.
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text_.append(digits, end.ptr);
  text_ += '\n';
}

void ListingText::print(const char* format, ...) {
  if (format == nullptr) return;
  const std::size_t at = text_.size();
  text_.resize(at + kFormatRoom);
  va_list args;
  va_start(args, format);
  // The first vsnprintf consumes args, so a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(text_.data() + at, kFormatRoom, format, args);
  va_end(args);
  // A formatting error drops the trial room and leaves the earlier text as it was.
  if (needed < 0) {
    text_.resize(at);
  } else if (static_cast<std::size_t>(needed) < kFormatRoom) {
    text_.resize(at + static_cast<std::size_t>(needed));
  } else {
    text_.resize(at + static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text_.data() + at, static_cast<std::size_t>(needed) + 1, format, again);
    // Cuts off the terminator, which would otherwise stay inside the text.
    text_.resize(at + static_cast<std::size_t>(needed));
  }
  va_end(again);
}

void writeListing(const ListingText& text) {
  if (listingOnAnotherProcess || ZorOzoListingServices::IsDiscarded()) return;
  ListingPrint toListing;
  Tra_OPTPrint.OutputLevel = kTextLevel;
  Tra_OPTPrint.TraPut(text.text().c_str());
}

std::uint64_t listingBytesFormatted() {
  return bytesFormatted.load(std::memory_order_relaxed);
}

}  // namespace zorozo::facade

// Trace channels: unbuffered writes to descriptor 1 and a registry of channels by name.
#include "WX7CORE/KorTrace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Every live channel, in construction order. Built on first use, so that channels defined in
// other libraries can register during their static initialisation, and never destroyed, so that
// channels destroyed at exit can still leave it.
std::vector<KorTrace*>& registry() {
  static auto* channels = new std::vector<KorTrace*>;
  return *channels;
}

// Hands the whole text to descriptor 1, retrying partial writes and interrupted calls.
int writeAll(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(1, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int>(done);
}

}  // namespace

KorTrace::KorTrace(const char* name, bool onByDefault)
    : name_(name != nullptr ? name : ""), on_(onByDefault) {
  registry().push_back(this);
}

KorTrace::~KorTrace() {
  std::vector<KorTrace*>& channels = registry();
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    if (*it == this) {
      channels.erase(it);
      break;
    }
  }
}

int KorTrace::write(const std::string& text) {
  return write(text.data(), text.size());
}

int KorTrace::write(const char* text, std::size_t size) {
  if (!on_) return 0;
  return writeAll(text, size);
}

// A text that cannot be formed for want of memory is not written (-1); nothing is thrown.
int KorTrace::TraPut(const char* text) {
  return text != nullptr ? write(text, std::strlen(text)) : write("", 0);
}

int KorTrace::TraPutLN(const char* text) {
  try {
    std::string line = text != nullptr ? text : "";
    line += '\n';
    return write(line);
  } catch (...) {
    return -1;
  }
}

int KorTrace::TraPutLN(const char* text, int value) {
  try {
    std::string line = text != nullptr ? text : "";
    line += std::to_string(value);
    line += '\n';
    return write(line);
  } catch (...) {
    return -1;
  }
}

// Every output level is written: the level only tells the host how the text ranks.
int KorTrace::TraPrint(int level, const char* format, ...) {
  if (!on_ || format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[256];
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  int written = 0;
  if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof small) {
    written = writeAll(small, static_cast<std::size_t>(needed));
  } else if (needed >= 0) {
    // A long text on the heap; without memory for it, nothing is written.
    try {
      std::string text(static_cast<std::size_t>(needed) + 1, '\0');
      std::vsnprintf(text.data(), text.size(), format, again);
      text.resize(static_cast<std::size_t>(needed));
      written = writeAll(text.data(), text.size());
    } catch (...) {
      written = -1;
    }
  }
  va_end(again);
  return written;
}

KorTrace* KorTraceFind(const char* name) {
  if (name == nullptr) return nullptr;
  for (KorTrace* channel : registry()) {
    if (std::strcmp(channel->Name(), name) == 0) return channel;
  }
  return nullptr;
}

void KorTraceSetState(const char* name, int state) {
  if (KorTrace* channel = KorTraceFind(name)) channel->SetOn(state != 0);
}

// Trace channels: unbuffered writes to descriptor 1 (or the descriptor a listing print names) and
// a registry of channels by name.
#include "WX7CORE/KorTrace.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

std::atomic<unsigned long> lostWrites{0};
std::atomic<int> traceDescriptor{1};
// The last text written did not end its line (whichever descriptor it went to: the heading goes
// through descriptor 1 pointed at the listing, the print routines to the listing's own).
std::atomic<bool> openLine{false};

// Hands the whole text to the trace channels' descriptor.
int writeAll(const char* data, std::size_t size) {
  return KorWriteAll(traceDescriptor.load(std::memory_order_relaxed), data, size);
}

}  // namespace

// A reader that has gone away must not end the host: on a socket the text is sent with
// MSG_NOSIGNAL; on anything else SIGPIPE is blocked on this thread for the write, and a SIGPIPE
// the write raised (EPIPE) is taken back before the mask is restored, unless one was pending
// before. A failed write is counted and answered -1.
int KorWriteAll(int fd, const char* data, std::size_t size) {
  if (size == 0) return 0;
  struct stat info {};
  const bool socket = ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
  sigset_t pipeSignal, saved;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  bool blocked = false, pendingBefore = false;
  if (!socket) {
    sigset_t pending;
    sigemptyset(&pending);
    pendingBefore = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked = ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved) == 0;
  }
  std::size_t done = 0;
  int failure = 0;
  while (done < size) {
    const ssize_t n = socket ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                             : ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (blocked) {
    if (failure == EPIPE && !pendingBefore) {
      const timespec now{0, 0};
      ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  if (failure != 0) {
    lostWrites.fetch_add(1, std::memory_order_relaxed);
    errno = failure;
    return -1;
  }
  openLine.store(data[size - 1] != '\n', std::memory_order_relaxed);
  return static_cast<int>(done);
}

unsigned long KorLostWrites() {
  return lostWrites.load(std::memory_order_relaxed);
}

bool KorLineOpen() {
  return openLine.load(std::memory_order_relaxed);
}

int KorTraceSetDescriptor(int fd) {
  return traceDescriptor.exchange(fd < 0 ? 1 : fd, std::memory_order_relaxed);
}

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

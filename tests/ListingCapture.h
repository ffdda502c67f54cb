// Test helpers for the optimiser's listing: a temporary file set as the host's listing, a capture
// of the standard output descriptor, a listing that keeps every write apart, a scope without a
// spare descriptor, a count of the process's open descriptors and of the bytes it has written.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace listing_test {

// The listing with each of its timing lines, whose values change from run to run, replaced by
// "<timing>".
inline std::string maskedTimings(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("   cpu = ") != std::string::npos ||
        line.find("   elapse = ") != std::string::npos) {
      out += "<timing>\n";
    } else {
      out += line + "\n";
    }
  }
  return out;
}

// Everything written to the file so far.
inline std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

inline int makeTemporary() {
  char name[] = "/tmp/zorozo-listing-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::unlink(name);
  return fd;
}

// A temporary file that is the host's listing for the life of the object.
class ListingFile {
 public:
  ListingFile() : fd_(makeTemporary()) { ZorOzoListingServices::SetDescriptor(fd_); }
  ~ListingFile() {
    ZorOzoListingServices::SetDescriptor(-1);
    if (fd_ >= 0) ::close(fd_);
  }
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;
  int fd() const { return fd_; }
  std::string text() const { return readAll(fd_); }

 private:
  int fd_;
};

// Points descriptor 1 at a temporary file until text() is called; text() restores it.
class StdoutCapture {
 public:
  StdoutCapture() : file_(makeTemporary()) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    ::dup2(file_, 1);
  }
  ~StdoutCapture() {
    restore();
    if (file_ >= 0) ::close(file_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // True while descriptor 1 still refers to the capture file.
  bool stdoutIsCapture() const {
    struct stat one {
    }, capture{};
    return ::fstat(1, &one) == 0 && ::fstat(file_, &capture) == 0 && one.st_ino == capture.st_ino &&
           one.st_dev == capture.st_dev;
  }
  std::string text() {
    restore();
    return readAll(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    saved_ = -1;
  }
  int file_;
  int saved_ = -1;
};

// A listing that keeps the writes apart: one end of a packet socket pair is the host's listing,
// and every write(2) to it arrives at the other end as one record.
class ListingWrites {
 public:
  ListingWrites() {
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_) != 0) ends_[0] = ends_[1] = -1;
    ZorOzoListingServices::SetDescriptor(ends_[0]);
  }
  ~ListingWrites() {
    ZorOzoListingServices::SetDescriptor(-1);
    for (int end : ends_) {
      if (end >= 0) ::close(end);
    }
  }
  ListingWrites(const ListingWrites&) = delete;
  ListingWrites& operator=(const ListingWrites&) = delete;
  bool ready() const { return ends_[1] >= 0; }
  // The writes received so far, one string each.
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t got = ::recv(ends_[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0) break;
      out.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  int ends_[2] = {-1, -1};
};

// For the life of the object the process has no spare descriptor: dup(2) and open(2) fail.
class NoSpareDescriptor {
 public:
  static constexpr rlim_t kLimit = 64;  // a low ceiling, then every free number below it taken
  NoSpareDescriptor() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = kLimit;
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
  }
  ~NoSpareDescriptor() {
    for (int fd : fillers_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoSpareDescriptor(const NoSpareDescriptor&) = delete;
  NoSpareDescriptor& operator=(const NoSpareDescriptor&) = delete;
  // True when a descriptor can indeed not be had.
  bool exhausted() const {
    const int probe = ::dup(0);
    if (probe >= 0) ::close(probe);
    return probe < 0;
  }

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
};

// The sanitizers' runtime probes memory by writing to a pipe of its own, so under them the
// process's count of written bytes is not the tested code's alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kWrittenBytesAreCountable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool kWrittenBytesAreCountable = false;
#else
inline constexpr bool kWrittenBytesAreCountable = true;
#endif
#else
inline constexpr bool kWrittenBytesAreCountable = true;
#endif

// Bytes the process has handed to write(2) and its kin on any descriptor so far ("wchar" of
// /proc/self/io); -1 when the count cannot be read.
inline std::int64_t bytesWrittenByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = -1;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return -1;
}

inline int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

}  // namespace listing_test

// Test helpers for the optimiser's listing: a temporary file set as the host's listing, a capture
// of the standard output descriptor, and a count of the process's open descriptors.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace listing_test {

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

inline int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

}  // namespace listing_test

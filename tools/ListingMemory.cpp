// The in-memory listing relay: an anonymous file the library writes its listing into, read back
// and emptied by the host after each global iteration.
#include "tools/ListingMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace zorozo::tools {

int openListingMemory() {
  return ::memfd_create("zorozo-listing", MFD_CLOEXEC);
}

bool emptyListingMemory(int fd) {
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

std::string readListing(int fd, off_t offset, off_t tail) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return std::string();
  if (tail > 0 && end - offset > tail) offset = end - tail;
  std::string text;
  char buffer[1 << 16];
  for (off_t at = offset; at < end;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

bool writeAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, text, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    text += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace zorozo::tools

// Reads the first record of a reference record file into the caller's buffer. The file is named
// by the stored reference directory immediately followed by the record name without its trailing
// blanks. A record is framed by its payload length L (4 bytes, little-endian, signed) before and
// after the payload; count 4-byte items of the payload are copied in file order.
//
// in:      name (6 characters), count (items wanted, none when negative)
// out:     buffer (count 4-byte items), status
//          status 0 read; 1 blank name; -9999 the file cannot be opened or read as a record file
// returns  1 for a blank name, else 0
//
// Whatever the file holds, nothing is read past the first record's payload nor past count items:
// an empty file, a negative length, a record that ends before its closing length, a closing length
// that differs from the opening one, a payload shorter than count items or a failed read give
// -9999, and the buffer keeps its previous contents (a read that fails part way may have filled
// the leading items). Only a regular file is read: the file is opened without blocking, so a pipe
// without a writer or a device answers at once, and anything but a regular file cannot be opened
// (-9999). A directory and name longer together than 255 characters are refused with
// -9999 before anything is opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

constexpr int kNameWidth = 6;         // record names are 6 characters
constexpr int kDirectoryWidth = 255;  // width of the stored directory text
constexpr int kMaxFileName = 255;     // directory and name together
constexpr int kReturnMode = 2;        // tevpath: hand the stored directory back
constexpr int kBlankName = 1;
constexpr int kUnreadable = -9999;
constexpr int kItemBytes = 4;
constexpr int kChunkItems = 1024;  // items decoded per read

// A 32-bit little-endian integer from four file bytes, whatever the host's byte order.
std::uint32_t decodeWord(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::int32_t decodeLength(const unsigned char* bytes) {
  const std::uint32_t word = decodeWord(bytes);
  std::int32_t length;
  std::memcpy(&length, &word, sizeof length);
  return length;
}

// Reads exactly size bytes at offset; false on a failed or short read.
bool readAt(int fd, unsigned char* destination, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, destination, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    destination += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// The file opened for reading, or fd() < 0 when it cannot be opened or is not a regular file.
// O_NONBLOCK keeps the open of a pipe without a writer (or of a device) from waiting; it has no
// effect on the reads of a regular file.
class OpenFile {
 public:
  explicit OpenFile(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat info;
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Copies count items of the first record of the file into buffer; 0 or kUnreadable.
int readFirstRecord(const char* path, unsigned char* buffer, int count) {
  const OpenFile file(path);
  if (file.fd() < 0) return kUnreadable;

  // The framing is checked before anything is copied.
  unsigned char marker[kItemBytes];
  if (!readAt(file.fd(), marker, kItemBytes, 0)) return kUnreadable;
  const std::int64_t payloadBytes = decodeLength(marker);
  if (payloadBytes < 0) return kUnreadable;
  if (static_cast<std::int64_t>(count) * kItemBytes > payloadBytes) return kUnreadable;
  if (!readAt(file.fd(), marker, kItemBytes, kItemBytes + payloadBytes)) return kUnreadable;
  if (decodeLength(marker) != payloadBytes) return kUnreadable;

  unsigned char chunk[kChunkItems * kItemBytes];
  std::int64_t offset = kItemBytes;
  for (int done = 0; done < count;) {
    const int items = count - done < kChunkItems ? count - done : kChunkItems;
    const std::size_t bytes = static_cast<std::size_t>(items) * kItemBytes;
    if (!readAt(file.fd(), chunk, bytes, offset)) return kUnreadable;
    for (int i = 0; i < items; ++i) {
      const std::uint32_t item = decodeWord(chunk + static_cast<std::size_t>(i) * kItemBytes);
      std::memcpy(buffer + static_cast<std::size_t>(done + i) * kItemBytes, &item, kItemBytes);
    }
    done += items;
    offset += static_cast<std::int64_t>(bytes);
  }
  return 0;
}

}  // namespace

extern "C" int tevrdr(
    const char* name, void* buffer, const int* count, int* status, int nameLength) {
  int k = kNameWidth;
  while (k > 0 && name[k - 1] == ' ') --k;
  if (k == 0) {
    *status = kBlankName;
    return 1;
  }
  *status = 0;

  char directory[kDirectoryWidth];
  int directoryLength = 0;
  tevpath(&kReturnMode, directory, &directoryLength, kDirectoryWidth);
  if (directoryLength < 0) directoryLength = 0;
  if (directoryLength > kDirectoryWidth) directoryLength = kDirectoryWidth;
  if (directoryLength + k > kMaxFileName) {
    *status = kUnreadable;
    return 0;
  }
  char path[kMaxFileName + 1];
  std::memcpy(path, directory, static_cast<std::size_t>(directoryLength));
  std::memcpy(path + directoryLength, name, static_cast<std::size_t>(k));
  path[directoryLength + k] = '\0';

  const int items = *count > 0 ? *count : 0;
  *status = readFirstRecord(path, static_cast<unsigned char*>(buffer), items);
  return 0;
}

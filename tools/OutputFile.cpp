// Output files written to a temporary file beside their name and renamed into place.
#include "tools/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zorozo::tools {

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a symbolic link leads to, so that the temporary file lies beside the real file and
// the rename replaces it, not the link; the name itself when it does not resolve.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
  // A link to a file not made yet: follow the links by hand (at most as many as the system).
  std::string name = path;
  for (int hop = 0; hop < 40; ++hop) {
    const ssize_t size = ::readlink(name.c_str(), buffer, sizeof buffer - 1);
    if (size < 0) break;
    const std::string target(buffer, static_cast<std::size_t>(size));
    name = target.front() == '/' ? target : folderOf(name) + "/" + target;
  }
  return name;
}

// The permissions a new file gets from the process's umask.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
  drop();
}

void OutputFile::drop() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  // Only the temporary file the program made is ever removed.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool OutputFile::open(const std::string& path, std::string& error) {
  drop();
  path_ = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      error = std::strerror(EISDIR);
      return false;
    }
    // A device or a pipe: written in place. A pipe without a reader is refused rather than
    // waited on.
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      error = errno == ENXIO ? "a pipe without a reader" : std::strerror(errno);
      return false;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
  }
  const std::string target = resolved(path);
  std::string pattern = folderOf(target) + "/." + lastComponent(target) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  temporary_ = name.data();
  ::fchmod(fd_, newFileMode());
  return true;
}

std::FILE* OutputFile::stream() {
  if (stream_ == nullptr && fd_ >= 0) stream_ = ::fdopen(fd_, "w");
  return stream_;
}

bool OutputFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = "not open";
    return false;
  }
  int failure = 0;
  if (stream_ != nullptr) {
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) failure = errno != 0 ? errno : EIO;
    if (std::fclose(stream_) != 0 && failure == 0) failure = errno;
  } else if (::close(fd_) != 0) {
    failure = errno;
  }
  stream_ = nullptr;
  fd_ = -1;
  if (failure == 0 && !temporary_.empty() &&
      ::rename(temporary_.c_str(), resolved(path_).c_str()) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    failure_ = failure;
    error = std::strerror(failure);
    drop();
    return false;
  }
  temporary_.clear();
  return true;
}

bool sameOutput(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA || hasB) return false;
  struct stat fa {
  }, fb{};
  if (::stat(folderOf(a).c_str(), &fa) != 0 || ::stat(folderOf(b).c_str(), &fb) != 0) {
    return a == b;
  }
  return fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino && lastComponent(a) == lastComponent(b);
}

}  // namespace zorozo::tools

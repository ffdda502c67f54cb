// The listing of the library's global iterations as a setting of the module: standard output
// (Python's sys.stdout, so that notebooks and captured output see it), a file, or off.
//
// The library writes its listing with write(2) to the descriptor of ZorOzoListingServices. For
// one call the module points that descriptor at the file itself, or at an in-memory file whose
// text then goes to sys.stdout; a refused call's last line is read back from there. When the
// listing is off the library discards it: nothing is formatted, not even the refusal's line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "python/Bindings.h"
#include "tools/ListingMemory.h"

namespace zorozo::python {

namespace {

enum class Destination { kStdout, kFile, kOff };

// The setting; read and changed under optimizerMutex.
struct ListingSetting {
  Destination destination = Destination::kStdout;
  std::string path;   // kFile
  int fileFd = -1;    // kFile: opened by the module, read back on a refusal
  int memoryFd = -1;  // kStdout and kOff: the in-memory file of one call, made on first use
};

ListingSetting& setting() {
  static ListingSetting s;
  return s;
}

// The last line of a text that holds something besides blanks, without its leading and trailing
// blanks ("" when there is none).
std::string lastLineOf(const std::string& text) {
  const std::size_t last = text.find_last_not_of(" \n");
  if (last == std::string::npos) return std::string();
  const std::size_t lineEnd = text.rfind('\n', last);
  const std::size_t lineStart = lineEnd == std::string::npos ? 0 : lineEnd + 1;
  const std::size_t first = text.find_first_not_of(' ', lineStart);
  return text.substr(first, last + 1 - first);
}

// The bytes of fd from offset to its end (at most the last kTail bytes when tailOnly).
std::string readFrom(int fd, long offset, bool tailOnly) {
  constexpr off_t kTail = 64 * 1024;  // enough for the last lines of a refused call
  return tools::readListing(fd, offset, tailOnly ? kTail : 0);
}

// The listing file takes what it can; a line it refuses is not the call's failure.
void writeAll(int fd, const std::string& text) {
  tools::writeAll(fd, text.data(), text.size());
}

void closeFile(ListingSetting& s) {
  if (s.fileFd >= 0) ::close(s.fileFd);
  s.fileFd = -1;
  s.path.clear();
}

// Waits for a running global iteration with the GIL released, then changes the setting.
template <class Change>
void changeSetting(Change change) {
  py::gil_scoped_release released;
  std::lock_guard<std::mutex> lock(optimizerMutex());
  change(setting());
}

void listingToFile(const py::object& path) {
  const std::string name = py::str(py::module_::import("os").attr("fspath")(path));
  int fd = -1;
  {
    py::gil_scoped_release released;
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd < 0) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
    throw py::error_already_set();
  }
  changeSetting([&](ListingSetting& s) {
    closeFile(s);
    s.destination = Destination::kFile;
    s.fileFd = fd;
    s.path = name;
  });
}

void listingToStdout() {
  changeSetting([](ListingSetting& s) {
    closeFile(s);
    s.destination = Destination::kStdout;
  });
}

void listingOff() {
  changeSetting([](ListingSetting& s) {
    closeFile(s);
    s.destination = Destination::kOff;
  });
}

py::str listingDestination() {
  std::string answer;
  changeSetting([&](ListingSetting& s) {
    answer = s.destination == Destination::kFile     ? s.path
             : s.destination == Destination::kStdout ? std::string("stdout")
                                                     : std::string("off");
  });
  return py::str(answer);
}

}  // namespace

std::mutex& optimizerMutex() {
  static std::mutex mutex;
  return mutex;
}

void ListingCapture::begin() {
  ListingSetting& s = setting();
  toFile_ = s.destination == Destination::kFile;
  toStdout_ = s.destination == Destination::kStdout;
  active_ = true;
  if (s.destination == Destination::kOff) {
    ZorOzoListingServices::Discard();  // nothing is formatted
    fd_ = -1;
    return;
  }
  if (toFile_) {
    fd_ = s.fileFd;
    start_ = ::lseek(fd_, 0, SEEK_CUR);
  } else {
    if (s.memoryFd < 0) s.memoryFd = tools::openListingMemory();
    fd_ = s.memoryFd;
    start_ = 0;
    if (fd_ >= 0 && !tools::emptyListingMemory(fd_)) fd_ = -1;
  }
  // Without an in-memory file the listing goes to descriptor 1, standard output.
  ZorOzoListingServices::SetDescriptor(fd_);
}

// Between calls the library's listing is standard output, the state the process starts in.
ListingCapture::~ListingCapture() {
  if (active_) ZorOzoListingServices::SetStandardOutput();
}

void ListingCapture::finish(bool refused, const std::vector<std::string>& extraLines) {
  ZorOzoListingServices::SetStandardOutput();
  active_ = false;
  if (fd_ < 0) return;
  if (toStdout_ || refused) text_ = readFrom(fd_, start_ < 0 ? 0 : start_, !toStdout_);
  if (refused) lastLine_ = lastLineOf(text_);
  if (!toStdout_) text_.clear();
  for (const std::string& line : extraLines) {
    if (toFile_) writeAll(fd_, line + "\n");
    if (toStdout_) text_ += line + "\n";
  }
}

void ListingCapture::forward() {
  if (text_.empty()) return;
  // Bytes that are not UTF-8 (none are expected) are replaced rather than refused.
  py::module_::import("sys").attr("stdout").attr("write")(py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text_.data(), static_cast<py::ssize_t>(text_.size()), "replace")));
}

void registerListing(py::module_& m) {
  m.def("listing_to_file", &listingToFile, py::arg("path"), R"doc(
Write the listing of every global iteration to a file.

Parameters
----------
path : str or os.PathLike
    The file, created or emptied now. Every later global iteration appends its report.

Raises
------
OSError
    When the file cannot be opened for writing.

Notes
-----
The setting is process-wide. It waits for a global iteration that is running in another thread.
)doc");
  m.def("listing_to_stdout", &listingToStdout, R"doc(
Write the listing of every global iteration to ``sys.stdout`` (the default).

Notes
-----
The report of a global iteration is written to ``sys.stdout`` when the call returns. While a
global iteration runs, the library redirects the process's standard-output descriptor to its own
listing around each line it writes: text that another thread writes to descriptor 1 at that
moment may land in the listing.
)doc");
  m.def("listing_off", &listingOff, R"doc(
Write no listing: the library formats nothing, and a refused call's ``listing_line`` is then
empty (the exception carries the code alone).
)doc");
  m.def("listing_destination", &listingDestination, R"doc(
The current listing destination.

Returns
-------
str
    ``"stdout"``, ``"off"``, or the path of the listing file.
)doc");
}

}  // namespace zorozo::python

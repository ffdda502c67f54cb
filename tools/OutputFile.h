// An output file of the program (listing copy, history, picture, drawing), written whole or not
// at all, and nothing removed that the program did not create.
//
// A regular file, or a name that does not exist yet, is written to a temporary file in the same
// folder, which replaces the name only when everything was written (rename); a failure removes
// the temporary file and leaves the name as it was. Anything else the name refers to (a device,
// a pipe, a terminal) is written in place and never removed or replaced.
//
//   OutputFile out;
//   if (!out.open(path, error)) ...;       // cannot be written at all
//   std::fprintf(out.stream(), ...);
//   if (!out.commit(error)) ...;           // lost: say so, exit 4
#pragma once
#include <cstdio>
#include <string>

namespace zorozo::tools {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output not committed is dropped: its temporary file removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with the reason in error, when the output cannot be opened.
  bool open(const std::string& path, std::string& error);
  // The descriptor to write to (the temporary file's, or the path's own).
  int descriptor() const { return fd_; }
  // A stream on the descriptor, made on first use; null when none can be made.
  std::FILE* stream();
  // Flushes and closes the output and puts it in place; false, with the reason in error, when
  // some of it could not be written (the path is then left as it was, if it was a regular file
  // or did not exist).
  bool commit(std::string& error);
  // The errno of the last failure of commit (0 when none).
  int failure() const { return failure_; }

 private:
  void drop();
  std::string path_;       // the name given
  std::string temporary_;  // the temporary file beside it, empty when written in place
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  int failure_ = 0;
};

// True when the two names lead to one file: the same device and inode, or, for a name that does
// not exist yet, the same folder (device and inode) and the same last component.
bool sameOutput(const std::string& a, const std::string& b);

}  // namespace zorozo::tools

// Trace channels. A channel writes with write(2) to descriptor 1, unbuffered, so its text has
// reached the descriptor when a call returns (the listing print redirects descriptor 1 around
// single calls). A channel writes only while its trace state is on.
#pragma once
#include <cstddef>
#include <string>

#include "WX7CORE/WX7COREExport.h"

class WX7CORE_API KorTrace {
 public:
  explicit KorTrace(const char* name, bool onByDefault);
  ~KorTrace();  // leaves the registry of channels by name
  KorTrace(const KorTrace&) = delete;
  KorTrace& operator=(const KorTrace&) = delete;

  int TraPut(const char* text);               // the text, no line end
  int TraPutLN(const char* text);             // the text and a line end
  int TraPutLN(const char* text, int value);  // the text, the integer, a line end
  int TraPrint(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  const char* Name() const { return name_.c_str(); }
  bool IsOn() const { return on_; }
  void SetOn(bool on) { on_ = on; }

  // Level at which the next TraPut/TraPutLN text is written (callers set 0 or 3).
  int OutputLevel = 0;

 private:
  int write(const std::string& text);
  int write(const char* text, std::size_t size);
  std::string name_;
  bool on_;
};

// Switches the named trace channel on (state != 0) or off. Unknown names are ignored.
WX7CORE_API void KorTraceSetState(const char* name, int state);
WX7CORE_API KorTrace* KorTraceFind(const char* name);

// Writes all of data to fd, retrying partial and interrupted writes, without letting a pipe or
// socket whose reader has gone away raise SIGPIPE in the process (MSG_NOSIGNAL on a socket;
// elsewhere the signal blocked for the write and taken back). The size written, or -1 (errno
// set) when some of it could not be written; such a write is counted by KorLostWrites.
WX7CORE_API int KorWriteAll(int fd, const char* data, std::size_t size);
// Writes through KorWriteAll that failed since the process started.
WX7CORE_API unsigned long KorLostWrites();
// True when the last text KorWriteAll wrote did not end its line.
WX7CORE_API bool KorLineOpen();
// The descriptor the channels write to: 1, unless a listing print names the listing's own
// (when descriptor 1 cannot be pointed at it). Returns the previous one; fd < 0 gives 1.
WX7CORE_API int KorTraceSetDescriptor(int fd);

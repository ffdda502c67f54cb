// Reference directory of the non-regression checks: one process-wide record of 255 characters
// and a significant length. Mode 1 stores the caller's text, up to its first blank or zero byte,
// filled out with blanks; any other mode hands the whole record back.
//
// in:      mode                      1 store, anything else return
// in/out:  text (255 characters)     read when storing, overwritten when returning
// out:     length                    the significant length stored or held
// The trailing text length is not consulted: the text is always 255 characters.
#include <cstring>

#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

// Width of the directory text, in characters.
constexpr int kDirectoryWidth = 255;
constexpr int kStoreMode = 1;

// At load the length is 0 and the text holds zero bytes.
struct DirectoryRecord {
  int length = 0;
  char text[kDirectoryWidth] = {};
};

DirectoryRecord directory;

// Significant length of a directory text: the characters before its first blank or zero byte.
int significantLength(const char* text) {
  for (int i = 0; i < kDirectoryWidth; ++i) {
    if (text[i] == ' ' || text[i] == '\0') return i;
  }
  return kDirectoryWidth;
}

}  // namespace

extern "C" void tevpath(const int* mode, char* text, int* length, int textLength) {
  if (*mode == kStoreMode) {
    const int stored = significantLength(text);
    std::memcpy(directory.text, text, static_cast<std::size_t>(stored));
    std::memset(directory.text + stored, ' ', static_cast<std::size_t>(kDirectoryWidth - stored));
    directory.length = stored;
    *length = stored;
    return;
  }
  std::memcpy(text, directory.text, kDirectoryWidth);
  *length = directory.length;
}

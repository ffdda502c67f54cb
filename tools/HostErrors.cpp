// Shows the host's recorded errors on the listing.
#include "tools/HostErrors.h"

#include <cstdio>

#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"

namespace zorozo::tools {

std::vector<std::string> takeHostErrors() {
  std::vector<std::string> lines;
  for (const ZorOzoRecordedError& e : ZorOzoErrorLog::Entries()) {
    std::string line = " *** ";
    line += e.name.empty() ? std::string("host error") : e.name + " " + e.key;
    line += ": " + (e.message.empty() ? std::string("(no message)") : e.message);
    lines.push_back(line);
  }
  ZorOzoErrorLog::Clear();
  return lines;
}

std::vector<std::string> reportHostErrors() {
  const std::vector<std::string> lines = takeHostErrors();
  // The host's print routine writes each line to the listing, or to descriptor 1 when there is
  // none; what standard output still buffers goes first.
  std::fflush(stdout);
  for (const std::string& line : lines) eaoprnt(line.data(), static_cast<int>(line.size()));
  return lines;
}

}  // namespace zorozo::tools

// Shows the host's recorded errors on the listing.
#include "tools/HostErrors.h"

#include <unistd.h>

#include <cstdio>

#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace zorozo::tools {

std::vector<std::string> reportHostErrors() {
  std::vector<std::string> lines;
  for (const ZorOzoRecordedError& e : ZorOzoErrorLog::Entries()) {
    std::string line = " *** ";
    line += e.name.empty() ? std::string("host error") : e.name + " " + e.key;
    line += ": " + (e.message.empty() ? std::string("(no message)") : e.message);
    lines.push_back(line);
  }
  ZorOzoErrorLog::Clear();
  const int fd = ZorOzoListingServices::GetDescriptor();
  for (const std::string& line : lines) {
    const std::string text = line + "\n";
    if (fd >= 0) {
      // The listing file takes whole lines; a short write leaves the rest of the line out.
      if (::write(fd, text.data(), text.size()) < 0) break;
    } else {
      std::fputs(text.c_str(), stdout);
    }
  }
  std::fflush(stdout);
  return lines;
}

}  // namespace zorozo::tools

// zorozo batch: runs the library's built-in self-check, ComputeBatchOptimization, whose listing
// (one global iteration of a fixed problem, reported twice) goes to standard output or to the
// file given with --listing.
#include <cstdio>
#include <cstring>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"

// zorozo batch --help: the options and the exit codes.
void zorozoBatchHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: zorozo batch [--listing FILE]\n"
               "  --listing FILE  write the self-check's listing to FILE (else standard output)\n"
               "exit codes:\n"
               "  0  ComputeBatchOptimization answered 0: the optimiser works\n"
               "  1  ComputeBatchOptimization failed (its code is printed)\n"
               "  2  bad arguments (named), or a listing file that cannot be opened\n"
               "  4  standard output could not be written\n");
}

namespace {

// Standard output could not all be written (said on standard error).
bool lostOutput() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return false;
  std::fprintf(stderr, "zorozo batch: standard output could not be written\n");
  return true;
}

}  // namespace

int zorozoBatch(int argc, char** argv) {
  const char* listing = nullptr;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--listing") == 0 && k + 1 < argc && listing == nullptr) {
      listing = argv[++k];
      continue;
    }
    if (std::strcmp(argv[k], "--listing") == 0) {
      std::fprintf(stderr, "zorozo batch: %s\n\n",
                   listing != nullptr ? "--listing given twice" : "--listing needs a FILE");
    } else {
      std::fprintf(stderr, "zorozo batch: unknown argument '%s'\n\n", argv[k]);
    }
    zorozoBatchHelp(stderr);
    return 2;
  }
  if (listing != nullptr && ZorOzoListingServices::OpenListing(listing) != 0) {
    std::fprintf(stderr, "zorozo batch: cannot open the listing file '%s'\n", listing);
    return 2;
  }
  std::fflush(stdout);
  const int answer = ComputeBatchOptimization();
  ZorOzoListingServices::CloseListing();
  if (answer != 0) {
    std::printf("\nzorozo batch: FAILED, ComputeBatchOptimization answered 0x%08X\n",
                static_cast<unsigned>(answer));
    return lostOutput() ? 4 : 1;
  }
  std::printf("\nzorozo batch: ComputeBatchOptimization answered 0, the optimiser works\n");
  return lostOutput() ? 4 : 0;
}

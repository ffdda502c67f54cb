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
               "  2  bad arguments, or a listing file that cannot be opened\n");
}

int zorozoBatch(int argc, char** argv) {
  const char* listing = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--listing") == 0) {
    listing = argv[2];
  } else if (argc != 1) {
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
    return 1;
  }
  std::printf("\nzorozo batch: ComputeBatchOptimization answered 0, the optimiser works\n");
  return 0;
}

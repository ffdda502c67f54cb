// The listing print: redirect standard output to the listing, make one trace call, restore;
// and the facade's text line through it.
#include "optimize/ListingPrint.h"

#include <unistd.h>

#include <cstdio>

#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace zorozo::facade {

namespace {

constexpr int kNoListing = -1;  // GetDescriptor's answer when the host has no listing
constexpr int kTextLevel = 3;   // output level of the facade's text lines

}  // namespace

// No listing, or no spare descriptor to keep standard output in: the call writes to standard
// output unchanged. A failed redirection likewise leaves the line on standard output.
ListingPrint::ListingPrint() {
  const int listing = ZorOzoListingServices::GetDescriptor();
  if (listing == kNoListing) return;
  output_ = fileno(stdout);
  saved_ = ::dup(output_);
  if (saved_ < 0) return;
  redirected_ = ::dup2(listing, output_) >= 0;
}

ListingPrint::~ListingPrint() {
  if (saved_ < 0) return;
  if (redirected_) ::dup2(saved_, output_);
  ::close(saved_);
}

void putLine(const char* text) {
  if (ZorOzoListingServices::IsDiscarded()) return;
  ListingPrint toListing;
  Tra_OPTPrint.OutputLevel = kTextLevel;
  Tra_OPTPrint.TraPutLN(text);
}

}  // namespace zorozo::facade

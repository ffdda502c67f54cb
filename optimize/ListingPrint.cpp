// The listing print: redirect standard output to the listing, make one trace call, restore;
// and the facade's text line through it.
#include "optimize/ListingPrint.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace zorozo::facade {

namespace {

constexpr int kNoListing = -1;  // GetDescriptor's answer when the host has no listing
constexpr int kTextLevel = 3;   // output level of the facade's text lines

}  // namespace

// No listing, or no spare descriptor to keep standard output in: the call writes to standard
// output unchanged. A failed redirection likewise leaves the line on standard output.
// Standard output closed (EBADF): there is nothing to keep aside and nothing to point at the
// listing, so the channels write to the listing's own descriptor for the print instead of
// losing its text.
ListingPrint::ListingPrint() {
  const int listing = ZorOzoListingServices::GetDescriptor();
  if (listing == kNoListing) return;
  output_ = fileno(stdout);
  saved_ = ::dup(output_);
  if (saved_ < 0) {
    if (errno == EBADF) {
      direct_ = true;
      previous_ = KorTraceSetDescriptor(listing);
    }
    return;
  }
  redirected_ = ::dup2(listing, output_) >= 0;
}

ListingPrint::~ListingPrint() {
  if (direct_) KorTraceSetDescriptor(previous_);
  if (saved_ < 0) return;
  if (redirected_) ::dup2(saved_, output_);
  ::close(saved_);
}

bool listingOnAnotherProcess = false;

void putLine(const char* text) {
  if (listingOnAnotherProcess || ZorOzoListingServices::IsDiscarded()) return;
  ListingPrint toListing;
  Tra_OPTPrint.OutputLevel = kTextLevel;
  Tra_OPTPrint.TraPutLN(text);
}

}  // namespace zorozo::facade

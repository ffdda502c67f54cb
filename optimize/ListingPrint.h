// The listing print: for the length of one print, standard output refers to the host's listing,
// so that the text lands in the listing when there is one and on standard output otherwise.
// Standard output is the same descriptor before and after. A print is one trace call, or the few
// calls of a heading, or one listing text (ListingText.h) that holds a whole report.
//
//   { ListingPrint toListing;  Tra_OPTPrint.TraPutLN(" "); }
//
// While the host discards its listing the callers make no trace call at all (putLine,
// writeListing and the report check ZorOzoListingServices::IsDiscarded first).
//
// The trace channels write with write(2) to descriptor 1 and have handed their text over when
// the call returns, so pointing descriptor 1 elsewhere around the call is enough; the stdio
// buffer of stdout is not involved.
#pragma once

namespace zorozo::facade {

class ListingPrint {
 public:
  ListingPrint();
  ~ListingPrint();
  ListingPrint(const ListingPrint&) = delete;
  ListingPrint& operator=(const ListingPrint&) = delete;

 private:
  int output_ = -1;  // descriptor of the standard output stream
  int saved_ = -1;   // duplicate of the original standard output, -1 when none was made
  bool redirected_ = false;
  bool direct_ = false;  // the channels write to the listing's descriptor itself
  int previous_ = 1;     // their descriptor before
};

// Set for the length of a global iteration of a design split across processes (distributed/)
// on every process but the first, which writes the listing of the whole design: the facade's
// lines are then not written here (putLine, writeListing, the heading and the report).
extern bool listingOnAnotherProcess;

// One text line of the facade through a listing print of its own: output level 3 on
// Tra_OPTPrint, then TraPutLN. Nothing while the listing is discarded.
void putLine(const char* text);

}  // namespace zorozo::facade

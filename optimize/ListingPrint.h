// The listing print: for the length of one trace call, standard output refers to the host's
// listing, so that the line lands in the listing when there is one and on standard output
// otherwise. Standard output is the same descriptor before and after.
//
//   { ListingPrint toListing;  Tra_OPTPrint.TraPutLN(" "); }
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
};

// One text line of the facade through a listing print of its own: output level 3 on
// Tra_OPTPrint, then TraPutLN.
void putLine(const char* text);

}  // namespace zorozo::facade

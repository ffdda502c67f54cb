// Errors that the host services recorded during a global iteration (a relaxation that cannot
// meet the approximate constraints within the move limits, for one) are the caller's to show:
// the loop writes their messages to the listing, clears the record, and goes on from the design
// the library returned.
#pragma once
#include <string>
#include <vector>

namespace zorozo::tools {

// One line per recorded error, " *** <name> <key>: <message>"; clears the record.
std::vector<std::string> takeHostErrors();

// Writes one line per recorded error to the listing (the listing file when the host has one,
// standard output otherwise), clears the record, and returns the lines written.
std::vector<std::string> reportHostErrors();

}  // namespace zorozo::tools

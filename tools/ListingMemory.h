// The in-memory listing relay shared by the program and the Python module: the library writes
// its listing with write(2) to the descriptor it is given, here an anonymous in-memory file,
// which the host then reads back, relays where it belongs and empties for the next global
// iteration.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zorozo::tools {

// A new anonymous in-memory file (closed on exec) for the library's listing, or -1 with errno.
int openListingMemory();

// Empties the in-memory file for the next global iteration: false, with errno, when it cannot.
bool emptyListingMemory(int fd);

// The bytes of fd from offset to its end; with tail > 0, only the last tail bytes of them.
std::string readListing(int fd, off_t offset = 0, off_t tail = 0);

// Writes all of text to fd; false, with errno set (EIO for a write that took nothing), when some
// of it could not be written.
bool writeAll(int fd, const char* text, std::size_t size);

}  // namespace zorozo::tools

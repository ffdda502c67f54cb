// What zorozo solve checks before it commits memory or time to a matrix: the Matrix Market file
// against its own size, and the memory a plane grid's factor needs against the machine's.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace zorozo::tools {

// Opens a Matrix Market file for CHOLMOD's reader, positioned at its start, after checking that
// it is a regular file (opened without blocking, so a pipe or a device is refused at once), that
// its banner declares a real or integer symmetric matrix in coordinate form (pattern and complex
// files are refused: they have no real values), and that the size line fits the file: a square
// order of at least 1 and below 2^31 - 1, no more rows than entries (a column without entries
// cannot be factorised), and no more entries than the bytes after the size line can hold (each
// entry line takes at least "i j v" and a line end). Null, with error set, when any check fails.
std::FILE* openMatrixMarket(const char* path, std::string& error);

// Bytes the solve of the nx x ny plane grid needs, the factor first: the skyline profile (8 bytes
// an entry, with the pointers and pivots) when the order takes the skyline path, or on the sparse
// path the fill of a nested-dissection ordering of the grid, 31/4 n log2(short side) entries
// (George's count for a grid), in CHOLMOD's supernodal storage; then the matrix as the program
// and the solver hold it, and the right-hand sides with their known solutions.
std::int64_t gridSolveBytes(int nx, int ny, int nrhs);

// Physical memory of the machine, or the address-space limit of the process when that is lower;
// 0 when neither can be read.
std::int64_t machineMemoryBytes();

}  // namespace zorozo::tools

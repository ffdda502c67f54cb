// The Matrix Market reader of zorozo solve: a real or integer symmetric coordinate file into the
// upper triangle in compressed columns, every line checked.
//
// A file is refused, by the number of its line, when the banner is not
// "%%MatrixMarket matrix coordinate real|integer symmetric" (case aside), when the size line is
// not three counts (a square order and at least as many entries), when an entry line is not two
// indices within the order and one value (an integer in an integer file, a finite real
// otherwise) with nothing after them, when there are more or fewer entries than the size line
// declares, and when anything but blank lines follows the entries. Comment lines (%) may stand
// anywhere after the banner.
//
// Duplicates: each position of the triangle is given once. A symmetric file stores one triangle
// (its lower one; an entry above the diagonal is taken as its mirror), so (i, j) and (j, i) name
// the same entry, and the format assembles nothing: an entry named twice is refused with both
// line numbers rather than summed (summing would double the off-diagonal entries of a file that
// lists both triangles) or one of them dropped.
#pragma once
#include <cstdio>
#include <string>

#include "tools/GridStiffness.h"

namespace zorozo::tools {

// Reads the file from its start into a (upper triangle, rows sorted within each column); an
// empty text on success, else what is wrong and on which line ("line 7: ...").
std::string readMatrixMarket(std::FILE* file, UpperCsc& a);

}  // namespace zorozo::tools

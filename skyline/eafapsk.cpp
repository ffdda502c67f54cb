// eafapsk: builds the skyline (profile) storage of a symmetric matrix given as its upper triangle
// in compressed columns (1-based rows, first entry of each column its smallest row).
//   mode 1: skyline pointers p (p(1) = 0, p(2) = 1, p(j + 1) = p(j) + h_j with the column height
//           h_j = j - top_j + 1, top_j the row of the first entry of column j) and the profile
//           length p(n + 1). Column 1 has height 1 whatever is given for it.
//   mode 2: scatters the values into the cleared factor values: entry (r, j) goes to position
//           p(j) + 1 + (j - r); an entry given twice keeps the later value.
// Any other mode does nothing.
//
// in:      mode, n, nnz (not read), colptr (n + 1, entry 0 not read), rows (nnz), values (nnz,
//          mode 2)
// in/out:  skylinePointers (n + 1: out in mode 1, in in mode 2)
// out:     profileLength (mode 1), factor (profile length, mode 2)
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optcore/CoreRecords.h"

using zorozo::core::vec;

extern "C" void eafapsk(const int* mode,
                        const int* n,
                        const int* /*nnz*/,
                        const int* colptr,
                        const int* rows,
                        const double* values,
                        int* profileLength,
                        int* skylinePointers,
                        double* factor) {
  const int order = *n;
  const auto p = vec(skylinePointers);
  const auto colEnd = [&](int j) { return colptr[j]; };  // last position of column j
  const auto row = vec(rows);                            // rows at positions 1 .. nnz
  if (*mode == 1) {
    // p(1) = 0, p(2) = 1 and a profile length of 1 for n < 2; the pointer array has n + 1
    // entries, so p(2) is written only when n = 1 and p(1) only when n = 0 or more.
    if (order >= 0) p(1) = 0;
    if (order >= 1) p(2) = 1;
    if (order < 2) {
      *profileLength = 1;
      return;
    }
    for (int j = 2; j <= order; ++j) {
      const int top = row(colEnd(j - 1) + 1);
      p(j + 1) = p(j) + j - top + 1;
    }
    *profileLength = p(order + 1);
  } else if (*mode == 2) {
    const auto value = vec(values);
    const auto a = vec(factor);
    int s = 1;  // first position of column j
    for (int j = 1; j <= order; ++j) {
      const int e = colEnd(j);
      if (e >= s) {
        const int top = row(s);
        for (int k = s; k <= e; ++k) a(p(j + 1) + top - row(k)) = value(k);
      }
      s = e + 1;
    }
  }
}

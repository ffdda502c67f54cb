// libFuzzer target of the Matrix Market reader of zorozo solve alone: any bytes are either
// refused with a message or give a sound upper triangle (column pointers from 0 to the entry
// count, rows within 1..j and strictly increasing in each column, finite values).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/MatrixMarket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr) return 0;
  zorozo::tools::UpperCsc a;
  const std::string error = zorozo::tools::readMatrixMarket(file, a);
  std::fclose(file);
  if (!error.empty()) return 0;
  if (a.n < 1 || a.colptr.size() != static_cast<std::size_t>(a.n) + 1 || a.colptr[0] != 0 ||
      a.colptr[a.n] != a.nnz() || a.values.size() != a.rows.size()) {
    std::abort();
  }
  for (int j = 1; j <= a.n; ++j) {
    if (a.colptr[j] < a.colptr[j - 1]) std::abort();
    for (int k = a.colptr[j - 1]; k < a.colptr[j]; ++k) {
      if (a.rows[k] < 1 || a.rows[k] > j || !std::isfinite(a.values[k])) std::abort();
      if (k > a.colptr[j - 1] && a.rows[k] <= a.rows[k - 1]) std::abort();
    }
  }
  return 0;
}

// Matrix Market coordinate files, read line by line with a refusal for every line that is not
// what the format says.
#include "tools/MatrixMarket.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zorozo::tools {

namespace {

// Reads one line (without its end) from file; false at the end of the file.
bool readLine(std::FILE* file, std::string& line) {
  // Bytes are collected up to a newline, which is consumed but not stored.
  line.clear();
  // An int, because a char could not tell EOF from a byte of value 0xFF.
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  // A file with CR LF line ends then reads like one with plain newlines.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A last line without a newline still counts as a line; only an end of file with nothing read
  // before it ends the reading.
  return c != EOF || !line.empty();
}

// Splits at runs of white space; a blank line gives an empty vector, so callers test the size
// before they index.
std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    const std::size_t start = k;
    while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    // Trailing white space leaves start at the end of the line, and without this test it would add
    // an empty token.
    if (k > start) out.push_back(line.substr(start, k - start));
  }
  return out;
}

// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// Only a % in the very first column marks a comment.
bool comment(const std::string& line) {
  return !line.empty() && line[0] == '%';
}

// A whole token of decimal digits with an optional sign, within [low, high].
bool integerToken(const std::string& token, long long low, long long high, long long& value) {
  if (token.empty()) return false;
  std::size_t k = token[0] == '+' || token[0] == '-' ? 1 : 0;
  if (k == token.size()) return false;
  // The digits are checked before the conversion because strtoll by itself would take the 12 of
  // "12.5" and skip leading white space.
  for (std::size_t d = k; d < token.size(); ++d) {
    if (!std::isdigit(static_cast<unsigned char>(token[d]))) return false;
  }
  // strtoll reports overflow only through errno, so errno is cleared first. A twenty-digit number
  // comes back as LLONG_MAX with ERANGE and is refused even where high is LLONG_MAX.
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(token.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// A whole token that is a finite real number.
bool realToken(const std::string& token, double& value) {
  if (token.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  // The end pointer must reach the end of the token, so "1.0D+00" is refused at its D. isfinite
  // turns away "inf", "nan" and an overflow such as 1e999.
  return end != token.c_str() && *end == '\0' && std::isfinite(value);
}

std::string at(long long line, const std::string& text) {
  return "line " + std::to_string(line) + ": " + text;
}

// One entry as stored for sorting; the line number is kept so that a duplicate can be reported
// with both of its places.
struct Entry {
  int row, column;  // upper triangle: row <= column, 1-based
  double value;
  long long line;
};

}  // namespace

// Stops at the first fault and returns its text. The matrix a is filled only after every check has
// passed, so a refused file leaves it as it was.
std::string readMatrixMarket(std::FILE* file, UpperCsc& a) {
  std::string line;
  long long number = 0;
  if (!readLine(file, line)) return "the file is empty";
  ++number;
  // The whole banner is lowered, so the comparisons below need lower-case words only.
  const std::vector<std::string> banner = tokens(lower(line));
  if (banner.size() < 2 || banner[0] != "%%matrixmarket" || banner[1] != "matrix") {
    return at(number, "not a Matrix Market matrix (no '%%MatrixMarket matrix' banner)");
  }
  // Must come before banner[2] to banner[4] are read.
  if (banner.size() != 5) return at(number, "the banner is not five words");
  if (banner[2] != "coordinate") {
    return at(number, "not a readable Matrix Market sparse matrix (coordinate format expected)");
  }
  const bool integers = banner[3] == "integer";
  if (banner[3] == "pattern") {
    return at(number, "a pattern file holds no values: there is no matrix to factorise");
  }
  if (banner[3] == "complex") {
    return at(number, "a complex matrix: only real symmetric matrices are solved");
  }
  if (!integers && banner[3] != "real") {
    return at(number, "unknown value field '" + banner[3] + "'");
  }
  if (banner[4] != "symmetric") {
    return at(number, "the matrix is not symmetric (the file must declare it symmetric)");
  }

  // The size line: the first line that is neither a comment nor blank.
  do {
    if (!readLine(file, line)) return "the file ends before its size line";
    ++number;
  } while (comment(line) || blank(line));
  const std::vector<std::string> size = tokens(line);
  long long rows = 0, columns = 0, declared = 0;
  // Orders stop at INT_MAX - 1 so that order + 1, the length of colptr, still fits an int; the
  // entry count stops at INT_MAX because the column offsets are ints.
  if (size.size() != 3 || !integerToken(size[0], 1, INT_MAX - 1, rows) ||
      !integerToken(size[1], 1, INT_MAX - 1, columns) ||
      !integerToken(size[2], 0, INT_MAX, declared)) {
    return at(number, "the size line is not three counts (rows, columns, entries)");
  }
  if (rows != columns) return at(number, "the matrix is not square");
  // Each entry lies in one column, so 2 entries in a matrix of 3 rows must leave a column empty.
  if (declared < rows) {
    return at(number, "the header declares " + std::to_string(rows) + " rows but only " +
                          std::to_string(declared) +
                          " entries: a column without entries cannot be factorised");
  }

  std::vector<Entry> entries;
  // The declared count is the file's word, not a size to trust: the entries grow as they are
  // read (zorozo solve also checks the count against the file's size before it reads).
  constexpr long long kReservedEntries = 1 << 16;
  entries.reserve(static_cast<std::size_t>(std::min(declared, kReservedEntries)));
  while (readLine(file, line)) {
    ++number;
    if (comment(line)) continue;
    if (blank(line)) {
      if (static_cast<long long>(entries.size()) < declared) {
        return at(number, "a blank line among the entries");
      }
      continue;
    }
    const std::vector<std::string> t = tokens(line);
    // Tested before the entry is parsed, so once the declared count is reached any line that is
    // neither blank nor a comment is refused. The wide index range lets an entry with indices
    // outside the order still be reported as a surplus entry.
    if (static_cast<long long>(entries.size()) == declared) {
      long long i = 0, j = 0;
      const bool entryLike = t.size() == 3 && integerToken(t[0], LLONG_MIN, LLONG_MAX, i) &&
                             integerToken(t[1], LLONG_MIN, LLONG_MAX, j);
      return at(number, entryLike ? "more entries than the " + std::to_string(declared) +
                                        " the size line declares"
                                  : "text after the last entry");
    }
    if (t.size() < 3) return at(number, "an entry needs a row, a column and a value");
    if (t.size() > 3) return at(number, "text after the entry's value ('" + t[3] + "')");
    long long i = 0, j = 0;
    // The matrix is square by now, so rows bounds both the row and the column.
    if (!integerToken(t[0], 1, rows, i)) {
      return at(number, "the row '" + t[0] + "' is not an index from 1 to " + std::to_string(rows));
    }
    if (!integerToken(t[1], 1, rows, j)) {
      return at(number,
                "the column '" + t[1] + "' is not an index from 1 to " + std::to_string(rows));
    }
    double value = 0.0;
    long long whole = 0;
    if (integers) {
      if (!integerToken(t[2], LLONG_MIN, LLONG_MAX, whole)) {
        return at(number, "the value '" + t[2] + "' is not an integer (the file declares integer)");
      }
      // Integers beyond 2^53 in size are rounded to a nearby double here.
      value = static_cast<double>(whole);
    } else if (!realToken(t[2], value)) {
      return at(number, "the value '" + t[2] + "' is not a finite real number");
    }
    // The smaller index becomes the row, which folds both triangles into the upper one: "3 1 5.0"
    // is stored as row 1, column 3.
    entries.push_back(
        Entry{static_cast<int>(std::min(i, j)), static_cast<int>(std::max(i, j)), value, number});
  }
  if (static_cast<long long>(entries.size()) < declared) {
    return "the file ends after " + std::to_string(entries.size()) + " of the " +
           std::to_string(declared) + " entries its size line declares";
  }

  // Sorting by column and then row gives the order the compressed columns need, and brings entries
  // of the same position next to each other for the check below.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return x.column != y.column ? x.column < y.column : x.row < y.row;
  });
  for (std::size_t k = 1; k < entries.size(); ++k) {
    const Entry &p = entries[k - 1], &q = entries[k];
    if (p.row == q.row && p.column == q.column) {
      const long long first = std::min(p.line, q.line), second = std::max(p.line, q.line);
      return at(second, "the entry (" + std::to_string(q.column) + ", " + std::to_string(q.row) +
                            ") is given again (first on line " + std::to_string(first) +
                            "; a symmetric file lists each entry of one triangle once)");
    }
  }
  a.n = static_cast<int>(rows);
  // The extra slot in front stays 0: a 1-based column c is counted in colptr[c], which after the
  // running sum is where column c ends and the next one starts.
  a.colptr.assign(static_cast<std::size_t>(rows) + 1, 0);
  a.rows.resize(entries.size());
  a.values.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    a.rows[k] = entries[k].row;
    a.values[k] = entries[k].value;
    ++a.colptr[static_cast<std::size_t>(entries[k].column)];
  }
  // Entries (1,1), (1,2) and (2,2) give the counts 0, 1, 2 and the offsets 0, 1, 3: the first
  // column holds position 0, the second positions 1 and 2.
  for (std::size_t j = 1; j < a.colptr.size(); ++j) a.colptr[j] += a.colptr[j - 1];
  return "";
}

}  // namespace zorozo::tools

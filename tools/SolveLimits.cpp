// Checks of zorozo solve before reading a matrix file or building a grid (SolveLimits.h).
#include "tools/SolveLimits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace zorozo::tools {
namespace {

constexpr int kSparseAbove = 3000;                // ZorOzoSkyLine's sparse path: order above 3000
constexpr std::int64_t kMinEntryBytes = 6;        // "1 1 1\n": the shortest entry line
constexpr double kNestedDissection = 31.0 / 4.0;  // George: 31/4 n log2(k) for a k x k grid
constexpr double kSupernodalOverhead = 1.5;       // zeros and integer indices of the supernodes
constexpr std::int64_t kEntriesPerNode = 5;  // upper triangle: the node and 4 earlier neighbours
constexpr std::int64_t kMatrixCopies = 3;    // program's arrays, solver's copy, its transpose
constexpr std::int64_t kVectorsPerSide = 4;  // known x, b, solution, residual

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads one line (without its end) from file; false at the end of the file.
bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  return c != EOF || !line.empty();
}

// The banner and size line against the file's size; an empty text when they fit.
std::string checkHeader(std::FILE* file, std::int64_t fileBytes) {
  std::string line;
  if (!readLine(file, line)) return "the file is empty";
  std::istringstream banner(lower(line));
  std::string tag, object, format, field, symmetry;
  banner >> tag >> object >> format >> field >> symmetry;
  if (tag != "%%matrixmarket" || object != "matrix") {
    return "not a Matrix Market matrix (no '%%MatrixMarket matrix' banner)";
  }
  if (format != "coordinate") {
    return "not a readable Matrix Market sparse matrix (coordinate format expected)";
  }
  if (field == "pattern") {
    return "a pattern file holds no values: there is no matrix to factorise";
  }
  if (field == "complex") return "a complex matrix: only real symmetric matrices are solved";
  if (field != "real" && field != "integer") return "unknown value field '" + field + "'";
  if (symmetry != "symmetric") {
    return "the matrix is not symmetric (the file must declare it symmetric)";
  }
  do {
    if (!readLine(file, line)) return "the file ends before its size line";
  } while (line.empty() || line[0] == '%');
  std::istringstream sizes(line);
  long long rows = -1, columns = -1, entries = -1;
  if (!(sizes >> rows >> columns >> entries)) return "the size line is not three counts";
  if (rows != columns) return "the matrix is not square";
  if (rows < 1 || rows >= std::numeric_limits<int>::max()) return "the order is out of range";
  if (entries < rows) {
    return "the header declares " + std::to_string(rows) + " rows but only " +
           std::to_string(entries) + " entries: a column without entries cannot be factorised";
  }
  const long position = std::ftell(file);
  const std::int64_t remaining = position < 0 ? 0 : fileBytes - position;
  if (entries > (remaining + 1) / kMinEntryBytes) {
    return "the header declares " + std::to_string(entries) + " entries, more than the " +
           std::to_string(remaining) + " bytes after it can hold";
  }
  return "";
}

}  // namespace

std::FILE* openMatrixMarket(const char* path, std::string& error) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open '") + path + "': " + std::strerror(errno);
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    return nullptr;
  }
  // Reads of a regular file never wait; the flag is cleared all the same for stdio.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    ::close(fd);
    error = "cannot read the file";
    return nullptr;
  }
  error = checkHeader(file, static_cast<std::int64_t>(info.st_size));
  if (!error.empty() || std::fseek(file, 0, SEEK_SET) != 0) {
    if (error.empty()) error = "cannot read the file";
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::int64_t gridSolveBytes(int nx, int ny, int nrhs) {
  const double n = static_cast<double>(nx) * ny;
  double factor = 0.0;
  if (n <= kSparseAbove) {
    // Column j reaches up to its lower-left neighbour j - nx - 1: nx + 2 entries a column.
    factor = 8.0 * n * (nx + 2.0) + 12.0 * n;
  } else {
    const double shortSide = std::max(2, std::min(nx, ny));
    factor = 8.0 * kSupernodalOverhead * kNestedDissection * n * std::log2(shortSide);
  }
  const double matrix = static_cast<double>(kMatrixCopies) * kEntriesPerNode * 12.0 * n;
  const double vectors = static_cast<double>(kVectorsPerSide) * nrhs * 8.0 * n;
  const double total = factor + matrix + vectors;
  return total >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(total);
}

std::int64_t machineMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  std::int64_t memory = pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : 0;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto space = static_cast<std::int64_t>(limit.rlim_cur);
    memory = memory == 0 ? space : std::min(memory, space);
  }
  return memory;
}

}  // namespace zorozo::tools

// Test helper: writes reference record files byte by byte. A sound file is a sequence of records,
// each payload framed by its length in bytes (4-byte little-endian signed) before and after it;
// the raw pieces are available too, so that tests can build broken files.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace refcheck_test {

using Bytes = std::vector<unsigned char>;

inline void appendWord(Bytes& bytes, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<unsigned char>(word >> shift));
}

// A length marker, as a record file holds it.
inline Bytes marker(std::int32_t length) {
  Bytes bytes;
  appendWord(bytes, static_cast<std::uint32_t>(length));
  return bytes;
}

inline Bytes intPayload(std::initializer_list<std::int32_t> values) {
  Bytes bytes;
  for (std::int32_t v : values) appendWord(bytes, static_cast<std::uint32_t>(v));
  return bytes;
}

// 64-bit reals, little-endian: the low word first.
inline Bytes realPayload(const std::vector<double>& values) {
  Bytes bytes;
  for (double v : values) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    appendWord(bytes, static_cast<std::uint32_t>(bits));
    appendWord(bytes, static_cast<std::uint32_t>(bits >> 32));
  }
  return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// One sound record: length, payload, length.
inline Bytes record(const Bytes& payload) {
  const auto length = static_cast<std::int32_t>(payload.size());
  return concat({marker(length), payload, marker(length)});
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "refcheck-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The directory as the reference files expect it stored: ending with its separator.
  std::string directoryText() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

}  // namespace refcheck_test

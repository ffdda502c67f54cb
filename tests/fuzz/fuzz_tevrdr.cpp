// Fuzzes tevrdr on arbitrary file contents. The input is written as a reference file in a private
// temporary directory, which is stored as the reference directory, and read back with several
// item counts. Every read is held against a plain model of the record format: either status 0 with
// exactly the first count items of a sound first record, or -9999 with the buffer untouched.
// Buffers are exactly as large as a sound read needs, so any read past them is caught.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

constexpr int kWidth = 255;
constexpr int kStore = 1;
constexpr int kUnreadable = -9999;
constexpr std::uint32_t kSentinel = 0xA5A5A5A5u;
constexpr const char* kFileName = "FUZZIN";

// The private directory and its reference file, removed when the fuzzer ends.
struct FuzzDirectory {
  std::string path;
  std::string file;
  FuzzDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-tevrdr-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern + "/";
    file = path + kFileName;
  }
  ~FuzzDirectory() {
    ::unlink(file.c_str());
    ::rmdir(path.c_str());
  }
};

const FuzzDirectory& fuzzDirectory() {
  static const FuzzDirectory directory;
  return directory;
}

void writeInput(const std::string& file, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  if (std::fclose(out) != 0) std::abort();
}

std::uint32_t wordAt(const std::uint8_t* data) {
  return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
         (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

std::int64_t lengthAt(const std::uint8_t* data) {
  return static_cast<std::int32_t>(wordAt(data));
}

// The model: true when count items can be read from the first record of the file.
bool soundRead(const std::uint8_t* data, std::size_t size, int count) {
  const auto fileBytes = static_cast<std::int64_t>(size);
  if (fileBytes < 4) return false;
  const std::int64_t payload = lengthAt(data);
  if (payload < 0) return false;
  if (static_cast<std::int64_t>(std::max(count, 0)) * 4 > payload) return false;
  if (fileBytes < 8 + payload) return false;
  return lengthAt(data + 4 + payload) == payload;
}

void checkRead(const std::uint8_t* data, std::size_t size, int count) {
  const bool sound = soundRead(data, size, count);
  // A sound read never needs more than size / 4 items; larger counts get a smaller buffer, which
  // a correct reader never touches.
  const int wanted = std::max(count, 0);
  const int slots =
      static_cast<int>(std::min<std::int64_t>(wanted, static_cast<std::int64_t>(size / 4) + 1));
  auto buffer = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(std::max(slots, 1)));
  std::fill_n(buffer.get(), std::max(slots, 1), kSentinel);

  int status = 12345;
  const int result = tevrdr("FUZZIN", buffer.get(), &count, &status, 6);
  if (result != 0) __builtin_trap();
  if (status != (sound ? 0 : kUnreadable)) __builtin_trap();
  for (int i = 0; i < slots; ++i) {
    const std::uint32_t expected = sound ? wordAt(data + 4 + 4 * i) : kSentinel;
    if (buffer[static_cast<std::size_t>(i)] != expected) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzDirectory& directory = fuzzDirectory();
  writeInput(directory.file, data, size);

  std::array<char, kWidth> text;
  text.fill(' ');
  std::memcpy(text.data(), directory.path.data(), directory.path.size());
  int length = 0;
  tevpath(&kStore, text.data(), &length, kWidth);
  if (length != static_cast<int>(directory.path.size())) __builtin_trap();

  // Counts around the one the record announces, the whole file, and the extremes.
  const int announced = size >= 4 ? static_cast<int>(lengthAt(data) / 4) : 0;
  const int counts[] = {
      -1,      0,      1, 2, 3, announced - 1, announced, announced + 1, static_cast<int>(size / 4),
      INT_MAX, INT_MIN};
  for (int count : counts) checkRead(data, size, count);
  return 0;
}

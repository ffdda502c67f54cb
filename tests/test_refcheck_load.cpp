// The reference directory as the library leaves it at load, before any directory is stored. This
// program stores nothing, so every test in it sees the load state.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "RecordFileWriter.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

using refcheck_test::intPayload;
using refcheck_test::record;
using refcheck_test::TempDir;
using refcheck_test::writeFile;

TEST(RefDirectoryAtLoad, HoldsLengthZeroAndZeroBytes) {
  const int mode = 2;
  std::array<char, 255> text;
  text.fill('x');
  int length = -7;
  tevpath(&mode, text.data(), &length, 255);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(std::string(text.data(), text.size()), std::string(255, '\0'));
}

TEST(RefDirectoryAtLoad, ReferenceFilesAreReadFromTheCurrentDirectory) {
  TempDir cwd;
  writeFile(cwd / "SIZOP2", record(intPayload({3})));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  const int mode = 0;
  int n = 0;
  int status = 77;
  const int result = tevopt2(&mode, &n, nullptr, nullptr, &status);
  std::filesystem::current_path(previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(n, 3);
}

}  // namespace

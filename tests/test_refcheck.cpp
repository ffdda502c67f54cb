// Reference-data checks: the reference directory, reading the first record of a reference file,
// the optimiser's reference set and the comparison checks with their verdict on the listing.
// Every reference file is written by the test itself into a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "RecordFileWriter.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

using refcheck_test::Bytes;
using refcheck_test::concat;
using refcheck_test::intPayload;
using refcheck_test::marker;
using refcheck_test::realPayload;
using refcheck_test::record;
using refcheck_test::TempDir;
using refcheck_test::writeFile;

// The functions under test take their scalars by address and are given the text length as a
// trailing value, so these constants have to be addressable objects for the mode argument. The
// directory stored by tevpath is state inside the library that outlasts a test; a test that reads
// files therefore stores its own directory first instead of relying on what an earlier one left.
constexpr int kWidth = 255;
constexpr int kStore = 1;
constexpr int kReturn = 2;
constexpr int kUnreadable = -9999;
// A word that none of the expected results below contains, so a buffer slot that was written by
// mistake shows up as a difference.
constexpr std::uint32_t kSentinel = 0xA5A5A5A5u;
// Compared with exact equality. That works because the value is only copied, never computed with.
constexpr double kRealSentinel = -12345.678;

using DirectoryText = std::array<char, kWidth>;

// A 255-character text: the given characters, then blanks.
DirectoryText blankFilled(const std::string& s) {
  // Filling with blanks first leaves the tail defined after a short copy: "/short/" gives 7
  // characters and 248 blanks. The min cuts a longer string at 255 characters, so the array cannot
  // be overrun.
  DirectoryText text;
  text.fill(' ');
  std::memcpy(text.data(), s.data(), std::min<std::size_t>(s.size(), kWidth));
  return text;
}

// Returns the length that tevpath reports for the stored text. Starting from -7, a length no text
// can have, exposes a call that leaves the argument unset.
int storeDirectory(DirectoryText text) {
  int length = -7;
  tevpath(&kStore, text.data(), &length, kWidth);
  return length;
}

int storeDirectory(const std::string& s) {
  return storeDirectory(blankFilled(s));
}

struct HeldDirectory {
  DirectoryText text;
  int length;
};

// Fetches the stored record under the given mode. The text starts as 'x' and the length as -7, so
// a character or length that tevpath failed to write cannot pass for a blank or a valid count.
HeldDirectory heldDirectory(int mode = kReturn) {
  HeldDirectory held;
  held.text.fill('x');
  held.length = -7;
  tevpath(&mode, held.text.data(), &held.length, kWidth);
  return held;
}

// Renders the words in hex so that a failed comparison shows bit patterns. The blank after each
// word keeps the sequences 1, 23 and 12, 3 from giving the same text.
std::string wordsAsString(const std::vector<std::uint32_t>& words) {
  std::ostringstream out;
  for (std::uint32_t w : words) out << std::hex << w << ' ';
  return out.str();
}

// The conversion is modulo 2^32, so -4 becomes 0xFFFFFFFC, the same bit pattern the file holds for
// it.
std::uint32_t wordOf(std::int32_t v) {
  return static_cast<std::uint32_t>(v);
}

// Host-order words of a real as the record holds it (low word first).
std::array<std::uint32_t, 2> wordsOfReal(double v) {
  // Copies the bits through memcpy, since reading a double through an integer pointer would be
  // undefined. For 1.5 the bits are 0x3FF8000000000000, which gives the words 0 and 0x3FF80000.
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

// ---- Reference directory -------------------------------------------------------------------

struct StoreCase {
  // One text to store and the length expected for it, that is the number of characters in front of
  // the first blank or zero byte.
  const char* label;
  DirectoryText text;
  int expectedLength;
};

// Positions count from 1, as in the case labels: position 5 changes index 4 and leaves four
// characters in front of it. The position must lie in 1 to 255, because nothing checks it here.
DirectoryText withCharAt(DirectoryText text, int position, char c) {
  text[static_cast<std::size_t>(position - 1)] = c;
  return text;
}

// Builds a text with neither blank nor zero byte, so it fills the record completely. The changing
// letters, ending in 'u' at index 254, would also reveal a shifted copy, which a single repeated
// letter would hide.
DirectoryText allLetters() {
  DirectoryText text;
  for (int i = 0; i < kWidth; ++i)
    text[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
  return text;
}

TEST(RefDirectory, StoresTheTextUpToItsFirstBlankOrZeroByteAndHandsBackAll255Characters) {
  // Whichever terminator comes first decides the length: with a zero byte at position 3 and a
  // blank at position 9 the answer is 2. The cases at positions 1 and 255 cover the two ends of
  // the scan.
  const StoreCase cases[] = {
      {"first blank is the 11th character", blankFilled("/ref/data/ after-the-blank"), 10},
      {"255 characters without a blank", allLetters(), 255},
      {"only blank is the 255th character", withCharAt(allLetters(), 255, ' '), 254},
      {"zero byte is the 5th character", withCharAt(allLetters(), 5, '\0'), 4},
      {"zero byte before a blank", withCharAt(withCharAt(allLetters(), 9, ' '), 3, '\0'), 2},
      {"leading blank", withCharAt(allLetters(), 1, ' '), 0},
      {"leading zero byte", withCharAt(allLetters(), 1, '\0'), 0},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(storeDirectory(c.text), c.expectedLength);

    DirectoryText expected;
    expected.fill(' ');
    // Only the characters in front of the terminator survive, and the rest of the record is
    // expected as blanks. In the first case "/ref/data/" comes back while "after-the-blank" is
    // gone.
    std::memcpy(expected.data(), c.text.data(), static_cast<std::size_t>(c.expectedLength));
    // Every mode other than 1 returns the record, all 255 characters, and leaves it as it is.
    for (int mode : {kReturn, 0, -3, 2, 99}) {
      const HeldDirectory held = heldDirectory(mode);
      EXPECT_EQ(held.length, c.expectedLength) << "mode " << mode;
      EXPECT_EQ(std::string(held.text.data(), kWidth), std::string(expected.data(), kWidth))
          << "mode " << mode;
    }
  }
}

// The record is 255 characters wide on both ways: a caller's text longer than that, without a
// blank, is stored with length 255, and handing the record back writes 255 characters, not one
// more.
TEST(RefDirectory, ReadsAndWritesExactly255Characters) {
  // The eight characters beyond the record act as a guard zone. They are part of the array, so a
  // write that runs too far is caught by the last check instead of damaging other memory.
  std::array<char, kWidth + 8> wide;
  wide.fill('a');
  int length = -7;
  tevpath(&kStore, wide.data(), &length, kWidth);
  EXPECT_EQ(length, kWidth);
  // Overwrites the letters before the record is fetched; otherwise the 'a' characters left from
  // storing would satisfy the comparison even if nothing were handed back.
  wide.fill('x');
  tevpath(&kReturn, wide.data(), &length, kWidth);
  EXPECT_EQ(length, kWidth);
  EXPECT_EQ(std::string(wide.data(), kWidth), std::string(kWidth, 'a'));
  EXPECT_EQ(std::string(wide.data() + kWidth, 8), std::string(8, 'x'));
}

TEST(RefDirectory, StoringADifferentTextReplacesTheWholeRecord) {
  // Fills all 255 characters first, so that letters left behind by the shorter text would be seen
  // in the 248 positions expected to be blank.
  storeDirectory(allLetters());
  EXPECT_EQ(storeDirectory("/short/"), 7);
  const HeldDirectory held = heldDirectory();
  EXPECT_EQ(held.length, 7);
  EXPECT_EQ(std::string(held.text.data(), kWidth), std::string("/short/") + std::string(248, ' '));
}

// ---- First record of a reference file ------------------------------------------------------

class RecordRead : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so the directory here is a new one and
  // must replace the path stored by the test before it.
  void SetUp() override { storeDirectory(dir.directoryText()); }

  // Reads into a buffer of kSlots sentinel words; returns the words, result and status.
  struct Outcome {
    // The function result and the status are kept apart because they report different things: an
    // unreadable file gives result 0 with status -9999, a blank name gives 1 in both.
    int result;
    int status;
    std::vector<std::uint32_t> words;
  };
  // Upper limit for the words a successful case may read and for the leading words given to
  // expectedWords; both would run past the buffer beyond it.
  static constexpr int kSlots = 8;

  // The name must have exactly six characters, padded with blanks, since 6 is passed as its
  // length. Result and status start at -1 and 12345, so an expected 0 proves that the call set
  // them.
  Outcome read(const char* name, int count) const {
    Outcome out{-1, 12345, std::vector<std::uint32_t>(kSlots, kSentinel)};
    out.result = tevrdr(name, out.words.data(), &count, &out.status, 6);
    return out;
  }

  // The buffer after a read of the given leading words, sentinels behind them.
  static std::vector<std::uint32_t> expectedWords(const std::vector<std::uint32_t>& leading) {
    // An empty list of leading words means that the whole buffer must still hold sentinels, which
    // is how the refused reads are checked.
    std::vector<std::uint32_t> words(kSlots, kSentinel);
    std::copy(leading.begin(), leading.end(), words.begin());
    return words;
  }

  TempDir dir;
};

// Shared by the accepting and the refusing test. The count is in 32-bit items, not in bytes or
// reals.
struct RecordCase {
  const char* label;
  Bytes file;
  int count;
  int expectedStatus;
  std::vector<std::uint32_t> expectedLeading;  // words read; the rest of the buffer is untouched
};

TEST_F(RecordRead, ReadsOnlyTheItemsAskedFromASoundFirstRecord) {
  const auto half = wordsOfReal(1.5);
  // The items asked for may be fewer than the record holds, and the remainder is skipped: count 2
  // on a five-item record gives 10 and 20. A real fills two items, so 1.5 read with count 2 gives
  // 0 and 0x3FF80000. Counts of zero and below succeed without touching the buffer.
  const RecordCase cases[] = {
      {"exactly the items of the record", record(intPayload({3, -4, 5})), 3, 0, {3, wordOf(-4), 5}},
      {"record longer than asked", record(intPayload({10, 20, 30, 40, 50})), 2, 0, {10, 20}},
      {"only the first of two records",
       concat({record(intPayload({7, 8})), record(intPayload({1, 2, 3, 4}))}),
       2,
       0,
       {7, 8}},
      {"a real takes two items", record(realPayload({1.5})), 2, 0, {half[0], half[1]}},
      {"no item asked", record(intPayload({9})), 0, 0, {}},
      {"negative count reads nothing", record(intPayload({9})), -3, 0, {}},
      {"empty payload, no item asked", record({}), 0, 0, {}},
      {"bytes after the first record are not looked at",
       concat({record(intPayload({6})), Bytes{0xff, 0x01}}),
       1,
       0,
       {6}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(dir / "REC", c.file);
    const Outcome out = read("REC   ", c.count);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.status, c.expectedStatus);
    EXPECT_EQ(wordsAsString(out.words), wordsAsString(expectedWords(c.expectedLeading)));
  }
}

// Files that are not sound record files are refused, never read past the record's payload or the
// item count, and leave the buffer as it was.
TEST_F(RecordRead, RefusesFilesThatAreNotSoundRecordsAndLeavesTheBufferUntouched) {
  // A record is a byte length, the payload and the same length again, and a count of 0 does not
  // excuse a file without one. The last case guards the size arithmetic: INT_MAX items are
  // 8589934588 bytes, which wraps to -4 in 32 bits and would then look smaller than the 8-byte
  // payload.
  const RecordCase cases[] = {
      {"empty file", {}, 1, kUnreadable, {}},
      {"empty file, no item asked", {}, 0, kUnreadable, {}},
      {"file shorter than a length marker", Bytes{4, 0, 0}, 1, kUnreadable, {}},
      {"negative length marker",
       concat({marker(-8), intPayload({1, 2}), marker(-8)}),
       2,
       kUnreadable,
       {}},
      {"most negative length marker",
       concat({marker(INT32_MIN), intPayload({1, 2})}),
       1,
       kUnreadable,
       {}},
      {"length marker beyond the end of the file",
       concat({marker(1000), intPayload({1, 2})}),
       2,
       kUnreadable,
       {}},
      {"largest length marker",
       concat({marker(INT32_MAX), intPayload({1, 2})}),
       1,
       kUnreadable,
       {}},
      {"payload cut short", concat({marker(12), intPayload({1}), Bytes{2, 0}}), 1, kUnreadable, {}},
      {"closing marker missing", concat({marker(8), intPayload({1, 2})}), 2, kUnreadable, {}},
      {"closing marker cut short",
       concat({marker(8), intPayload({1, 2}), Bytes{8, 0}}),
       2,
       kUnreadable,
       {}},
      {"closing marker differs",
       concat({marker(8), intPayload({1, 2}), marker(12)}),
       2,
       kUnreadable,
       {}},
      {"payload holds fewer items than asked", record(intPayload({1, 2})), 3, kUnreadable, {}},
      {"payload not a whole number of items", record(Bytes{1, 2, 3, 4, 5, 6}), 2, kUnreadable, {}},
      {"count whose byte size overflows 32 bits",
       record(intPayload({1, 2})),
       INT_MAX,
       kUnreadable,
       {}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(dir / "REC", c.file);
    const Outcome out = read("REC   ", c.count);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.status, c.expectedStatus);
    EXPECT_EQ(wordsAsString(out.words), wordsAsString(expectedWords(c.expectedLeading)));
  }
}

TEST_F(RecordRead, NameIsTrimmedOfTrailingBlanksOnlyAndAppendedToTheDirectory) {
  // Each file holds a different number, so the word that comes back tells which file was opened.
  // "A B" shows that an inner blank stays in the name, and "SIZOP2" that a name filling all six
  // characters needs no blank behind it.
  writeFile(dir / "OXF", record(intPayload({1})));
  writeFile(dir / "A B", record(intPayload({2})));
  writeFile(dir / "SIZOP2", record(intPayload({3})));

  EXPECT_EQ(read("OXF   ", 1).words, expectedWords({1}));
  EXPECT_EQ(read("A B   ", 1).words, expectedWords({2}));
  EXPECT_EQ(read("SIZOP2", 1).words, expectedWords({3}));
  // A leading blank is part of the name: " OXF" does not exist.
  const Outcome leading = read(" OXF  ", 1);
  EXPECT_EQ(leading.status, kUnreadable);
  EXPECT_EQ(leading.words, expectedWords({}));
}

TEST_F(RecordRead, BlankNameAnswersOneWithStatusOne) {
  // A readable file is present, so the answer comes from the blank name and not from an empty
  // directory.
  writeFile(dir / "REC", record(intPayload({1})));
  const Outcome out = read("      ", 1);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.words, expectedWords({}));
}

// Only regular files are read: a directory, a pipe that no one writes to and a device (which
// would block the open or never end) cannot be opened, and the call answers at once.
TEST_F(RecordRead, FileThatCannotBeOpenedOrReadGivesMinus9999) {
  std::filesystem::create_directory(dir / "ADIR");
  // Has to be an ASSERT: if the pipe were not created, "PIPE" would simply be a missing file, and
  // its case would pass without testing a pipe.
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "ZERO");
  std::filesystem::create_symlink("/dev/null", dir / "NULL");
  for (const char* name : {"NOFILE", "ADIR  ", "PIPE  ", "ZERO  ", "NULL  "}) {
    SCOPED_TRACE(name);
    const Outcome out = read(name, 1);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.status, kUnreadable);
    EXPECT_EQ(out.words, expectedWords({}));
  }
}

TEST_F(RecordRead, NoSeparatorIsAddedBetweenDirectoryAndName) {
  // The stored directory "<dir>/pre" names the file "<dir>/preREC".
  writeFile(dir / "preREC", record(intPayload({41})));
  // Replaces the directory stored by SetUp. The name is joined directly to the stored text, so a
  // caller has to include the closing slash when the text is meant as a directory.
  storeDirectory(dir.directoryText() + "pre");
  EXPECT_EQ(read("REC   ", 1).words, expectedWords({41}));
}

TEST_F(RecordRead, DirectoryAndNameLongerThan255CharactersAreRefusedEvenWhenTheFileExists) {
  // A directory whose stored text, with its separator, is exactly `textLength` characters.
  auto directoryOfTextLength = [&](std::size_t textLength) {
    // The 1 subtracted is the closing slash. With a base of 20 characters and a wanted length of
    // 249 the new component gets 228 letters, and 20 + 228 + 1 is 249. The base must be shorter
    // than the wanted length, or the unsigned subtraction wraps.
    const std::string base = dir.path().string() + "/";
    const std::filesystem::path path = base + std::string(textLength - base.size() - 1, 'd');
    std::filesystem::create_directories(path);
    writeFile(path / "SIZOP2", record(intPayload({77})));
    return path.string() + "/";
  };
  struct LengthCase {
    std::size_t directoryLength;
    int expectedStatus;
    std::vector<std::uint32_t> expectedLeading;
  };
  // The limit applies to directory and name together. With the six characters of SIZOP2, 249 gives
  // 255 and is read, while 250 gives 256 and is refused although the file was written there too.
  const LengthCase cases[] = {{249, 0, {77}}, {250, kUnreadable, {}}};
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.directoryLength);
    const std::string text = directoryOfTextLength(c.directoryLength);
    // Stops the test if the path was stored shorter than planned, for instance because the
    // temporary path contains a blank; the case would then no longer sit on the limit.
    ASSERT_EQ(storeDirectory(text), static_cast<int>(c.directoryLength));
    const Outcome out = read("SIZOP2", 1);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.status, c.expectedStatus);
    EXPECT_EQ(out.words, expectedWords(c.expectedLeading));
  }
  // A full 255-character directory leaves no room for any name.
  ASSERT_EQ(storeDirectory(allLetters()), 255);
  EXPECT_EQ(read("A     ", 1).status, kUnreadable);
}

// ---- Optimiser's reference set -------------------------------------------------------------

// A reference set in its own directory, stored as the reference directory.
class ReferenceSet : public ::testing::Test {
 protected:
  void SetUp() override { storeDirectory(dir.directoryText()); }

  // The reference set is three single-record files: the number of parameters as one integer, one
  // real value, and the point as consecutive reals. Tests create only the ones they need, so an
  // absent file is a case of its own.
  void writeSize(std::int32_t n) const { writeFile(dir / "SIZOP2", record(intPayload({n}))); }
  void writeValue(double v) const { writeFile(dir / "VALOP2", record(realPayload({v}))); }
  void writePoint(const std::vector<double>& point) const {
    writeFile(dir / "OXF", record(realPayload(point)));
  }

  TempDir dir;
};

TEST_F(ReferenceSet, ModeZeroReadsTheNumberOfParameters) {
  writeSize(3);
  const int mode = 0;
  int n = -1;
  int status = 77;
  // Mode 0 uses neither the point nor the value, which the null pointers demonstrate. Here n is an
  // output, whereas in mode 1 it is an input that says how many reals to read.
  EXPECT_EQ(tevopt2(&mode, &n, nullptr, nullptr, &status), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(status, 0);
}

TEST_F(ReferenceSet, ModeOneReadsTheSingleValueAndThePoint) {
  writeValue(2.5);
  writePoint({1.0, -2.0, 0.125});
  const int mode = 1;
  int n = 3;
  // One slot more than n, so that a read running past the third real would overwrite the last
  // sentinel.
  std::vector<double> point(4, kRealSentinel);
  double value = kRealSentinel;
  int status = 77;
  EXPECT_EQ(tevopt2(&mode, &n, point.data(), &value, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(point, (std::vector<double>{1.0, -2.0, 0.125, kRealSentinel}));
}

TEST_F(ReferenceSet, EachFileSetsTheStatusAfreshAndAMissingFileLeavesItsDestination) {
  struct Case {
    const char* label;
    bool valueOnFile;
    bool pointOnFile;
    int expectedStatus;
  };
  // The value is read before the point, and the second read overwrites the status of the first. A
  // missing value file therefore ends with status 0 and can be noticed only by the unchanged
  // destination, while a missing point file shows in the status.
  const Case cases[] = {
      {"single value missing", false, true, 0},
      {"point missing", true, false, kUnreadable},
      {"both missing", false, false, kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case wrote. Removing a file that does not exist is not an error, so
    // the first case needs no special treatment.
    std::filesystem::remove(dir / "VALOP2");
    std::filesystem::remove(dir / "OXF");
    if (c.valueOnFile) writeValue(2.5);
    if (c.pointOnFile) writePoint({4.0, 5.0});
    const int mode = 1;
    int n = 2;
    std::vector<double> point(2, kRealSentinel);
    double value = kRealSentinel;
    int status = 77;
    EXPECT_EQ(tevopt2(&mode, &n, point.data(), &value, &status), 0);
    EXPECT_EQ(status, c.expectedStatus);
    EXPECT_EQ(value, c.valueOnFile ? 2.5 : kRealSentinel);
    const std::vector<double> expectedPoint =
        c.pointOnFile ? std::vector<double>{4.0, 5.0} : std::vector<double>(2, kRealSentinel);
    EXPECT_EQ(point, expectedPoint);
  }
}

TEST_F(ReferenceSet, OtherModesReadNothingAndLeaveTheStatus) {
  // All three files are present and readable, and the size on file (3) differs from the n passed
  // (1), so a read under one of these modes would change something that is checked.
  writeSize(3);
  writeValue(2.5);
  writePoint({1.0});
  for (int mode : {2, -1, 100}) {
    SCOPED_TRACE(mode);
    int n = 1;
    double point = kRealSentinel;
    double value = kRealSentinel;
    int status = 77;
    EXPECT_EQ(tevopt2(&mode, &n, &point, &value, &status), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(point, kRealSentinel);
    EXPECT_EQ(value, kRealSentinel);
    EXPECT_EQ(status, 77);
  }
}

// A point file holding fewer reals than n is refused: the caller's array is not overrun and keeps
// what it held, also when 2n does not fit a 32-bit count.
TEST_F(ReferenceSet, PointFileShorterThanNIsRefusedWithoutOverrun) {
  writeValue(2.5);
  writePoint({1.0, 2.0, 3.0});
  // The file holds 3 reals, which is 6 items, while n = 4 asks for 8. The other two double to
  // 2147483648 and 4294967294; wrapped to 32 bits both turn negative, and a negative count reads
  // nothing and reports status 0. The test makes sure that such a point is refused and not taken
  // for a success.
  for (int n : {4, INT_MAX / 2 + 1, INT_MAX}) {
    SCOPED_TRACE(n);
    const int mode = 1;
    int count = n;
    std::vector<double> point(4, kRealSentinel);
    double value = 0.0;
    int status = 77;
    EXPECT_EQ(tevopt2(&mode, &count, point.data(), &value, &status), 0);
    EXPECT_EQ(status, kUnreadable);
    EXPECT_EQ(point, std::vector<double>(4, kRealSentinel));
  }
}

TEST(ReferenceSetNoDirectory, NamesAreRelativeToTheCurrentDirectoryWhenTheDirectoryIsEmpty) {
  TempDir cwd;
  // The current directory belongs to the whole process, so it is saved here and put back before
  // the results are checked and before the temporary directory object is destroyed.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  writeFile(cwd / "SIZOP2", record(intPayload({3})));
  EXPECT_EQ(storeDirectory(std::string()), 0);
  const int mode = 0;
  int n = 0;
  int status = 77;
  const int result = tevopt2(&mode, &n, nullptr, nullptr, &status);
  std::filesystem::current_path(previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(n, 3);
}

// ---- Point check against the reference set, verdict on the listing ------------------------

// The lines of a listing, without their line ends.
std::vector<std::string> lines(const std::string& text) {
  // Blank lines are kept as empty entries, and a line end at the very end of the text adds no
  // extra entry, so the number of entries equals the number of printed lines.
  std::istringstream in(text);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Neither text occurs inside the other. The check that the opposite verdict is absent from the
// line depends on that.
constexpr const char* kVerdictOk = "**** OPTIMIZATION OK ****";
constexpr const char* kVerdictFailed = "OPTIMIZATION FAILED";

// A string shorter than the prefix gives false, since compare then uses only the characters that
// exist.
bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

class PointCheck : public ReferenceSet {
 protected:
  // Hides the Outcome of nothing else in this fixture's base: it carries the printed lines beside
  // result and status, because the verdict has to agree with both.
  struct Outcome {
    int result;
    int status;
    std::vector<std::string> listing;
  };

  // Runs one check and collects what it printed. The listing is read while its object is still
  // alive, and n is passed separately from x, so x must hold at least n reals whenever the check
  // gets as far as comparing.
  Outcome check(ZorOzoMemoryManager* handle, const std::vector<double>& x, int n) const {
    Outcome out{-1, 12345, {}};
    const listing_test::ListingFile listing;  // the host's listing for the length of the check
    const double unused = 0.0;
    out.result = tstopti(handle, &n, x.data(), &unused, &out.status);
    out.listing = lines(listing.text());
    return out;
  }

  // The four test lines come first, in order, then the verdict.
  static void expectTestLinesAndVerdict(const Outcome& out, int n, const char* verdict) {
    // Ends this helper before the lines are indexed if there are not exactly five. A fatal check
    // leaves only the function it stands in, so the calling test goes on.
    ASSERT_EQ(out.listing.size(), 5u);
    // Check lines are 40 characters, blank-filled, and are printed as given.
    EXPECT_EQ(out.listing[0], std::string(40, ' '));
    EXPECT_EQ(out.listing[1], "Test affichage chaine simple" + std::string(12, ' '));
    // The number lines: the text, one blank, then n and the real 1.
    EXPECT_EQ(out.listing[2], "Test affichage entier " + std::to_string(n));
    EXPECT_EQ(out.listing[3], "Test affichage double 1");
    EXPECT_TRUE(startsWith(out.listing[4], verdict)) << out.listing[4];
    const std::string other = std::string(verdict) == kVerdictOk ? kVerdictFailed : kVerdictOk;
    EXPECT_EQ(out.listing[4].find(other), std::string::npos) << out.listing[4];
    // The report goes to ehrprog with n as its code and the status the check ended with.
    EXPECT_EQ(out.listing[4], std::string(verdict) + " (code " + std::to_string(n) + ", status " +
                                  std::to_string(out.status) + ")");
  }
};

// An absent optional means that the file is not written at all, which differs from an empty point:
// that one is a valid record with no reals in it.
struct PointCase {
  const char* label;
  std::optional<std::int32_t> sizeOnFile;
  std::optional<std::vector<double>> pointOnFile;
  bool valueOnFile;
  std::vector<double> x;
  bool passes;
  int expectedStatus;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(PointCheck, VerdictFollowsTheComparisonWithTheReferencePoint) {
  const std::vector<double> ref = {1.0, -2.0, 3.5};
  // The size must equal n before the point is read and compared. The case of exactly 1e-10 uses
  // 0.0 as its reference because adding 1e-10 to 1.0 would round and shift the difference. A
  // missing size file fails n = 3 with -9999 but passes n = 0, where the later read of the empty
  // point sets the status to 0.
  const PointCase cases[] = {
      {"equal to the reference", 3, ref, true, ref, true, 0},
      {"within 1e-10 in every component", 3, ref, true, {1.0 + 5e-11, -2.0 - 9e-11, 3.5}, true, 0},
      {"difference of exactly 1e-10",
       3,
       std::vector<double>{0.0, -2.0, 3.5},
       true,
       {1e-10, -2.0, 3.5},
       true,
       0},
      {"one component off by 2e-10", 3, ref, true, {1.0, -2.0 + 2e-10, 3.5}, false, 0},
      {"last component off", 3, ref, true, {1.0, -2.0, 3.6}, false, 0},
      {"a computed NaN disagrees", 3, ref, true, {1.0, kNaN, 3.5}, false, 0},
      {"a NaN in the reference disagrees", 3, std::vector<double>{1.0, kNaN, 3.5}, true, ref, false,
       0},
      {"NaN on both sides disagrees",
       3,
       std::vector<double>{1.0, kNaN, 3.5},
       true,
       {1.0, kNaN, 3.5},
       false,
       0},
      {"single value missing: it is not compared", 3, ref, false, ref, true, 0},
      {"reference point missing", 3, std::nullopt, true, ref, false, kUnreadable},
      // With n = 0 there is nothing to compare: only the failed read can fail the check.
      {"reference point missing and n = 0", 0, std::nullopt, true, {}, false, kUnreadable},
      {"reference point shorter than n", 3, std::vector<double>{1.0, -2.0}, true, ref, false,
       kUnreadable},
      {"reference size missing", std::nullopt, ref, true, ref, false, kUnreadable},
      {"reference size missing and n = 0", std::nullopt, std::vector<double>{}, true, {}, true, 0},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this, a case that leaves a file out would find the one written by the case before it
    // and test something else.
    for (const char* name : {"SIZOP2", "VALOP2", "OXF"}) std::filesystem::remove(dir / name);
    if (c.sizeOnFile) writeSize(*c.sizeOnFile);
    if (c.pointOnFile) writePoint(*c.pointOnFile);
    // No computed value is near 99.0, so the passing cases also show that this number plays no
    // part in the verdict.
    if (c.valueOnFile) writeValue(99.0);

    ZorOzoMemoryManager manager;
    // Taken before the check so that a passed one can be held to returning the manager to the same
    // level.
    const int markBefore = manager.GetIndiceAllocation();
    const int n = static_cast<int>(c.x.size());
    const Outcome out = check(&manager, c.x, n);
    EXPECT_EQ(out.result, c.passes ? 0 : 1);
    EXPECT_EQ(out.status, c.expectedStatus);
    expectTestLinesAndVerdict(out, n, c.passes ? kVerdictOk : kVerdictFailed);
    if (c.passes) {
      // A passed check released its work array back to its mark.
      EXPECT_EQ(manager.GetIndiceAllocation(), markBefore);
      EXPECT_EQ(manager.BlockCount(), 0);
    }
  }
}

TEST_F(PointCheck, SizeDifferentFromNFailsBeforeAnyWorkArrayOrPointRead) {
  writeSize(3);
  writeValue(1.0);
  // The point file matches x in all four components, leaving the size of 3 against n = 4 as the
  // only reason to fail. The status stays 0 because the size itself was read without trouble.
  writePoint({1.0, 2.0, 3.0, 4.0});
  ZorOzoMemoryManager manager;
  const Outcome out = check(&manager, {1.0, 2.0, 3.0, 4.0}, 4);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(manager.RequestCount(), 0);
  expectTestLinesAndVerdict(out, 4, kVerdictFailed);
}

TEST_F(PointCheck, WorkArrayFailureFailsTheCheck) {
  // Size and point agree with x, so nothing but the work array can make the two checks below fail.
  writeSize(2);
  writeValue(1.0);
  writePoint({1.0, 2.0});
  {
    SCOPED_TRACE("manager refuses the request");
    ZorOzoMemoryManager manager;
    // Makes the check's request for its work array fail. The status of 2 then replaces the 0 left
    // by reading the size, and it appears in the report line too.
    manager.RefuseRequest(1);
    const Outcome out = check(&manager, {1.0, 2.0}, 2);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.status, 2);
    expectTestLinesAndVerdict(out, 2, kVerdictFailed);
  }
  {
    SCOPED_TRACE("no memory manager");
    const Outcome out = check(nullptr, {1.0, 2.0}, 2);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.status, kZorOzoBadHandle);  // the bridge's answer, handed to the report
    expectTestLinesAndVerdict(out, 2, kVerdictFailed);
  }
}

// ---- Comparison of two arrays --------------------------------------------------------------

TEST(ArrayComparison, PairsAgreeOnlyWhenEqualOrWithin1e10) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    std::vector<double> a;
    std::vector<double> b;
    int expected;
  };
  // The result is 0 or 1, not a count of differing pairs. Equal infinities need the equality test,
  // because their difference is NaN, and a NaN must count as disagreement although comparisons
  // with it are false. Near 1e12 neighbouring doubles are about 1.2e-4 apart, so the added 1e-3
  // survives rounding and is far above the absolute limit.
  const Case cases[] = {
      {"empty arrays", {}, {}, 0},
      {"equal", {1.0, -2.0, 1e300}, {1.0, -2.0, 1e300}, 0},
      {"difference of exactly 1e-10", {0.0, 5.0}, {1e-10, 5.0}, 0},
      {"difference of exactly 1e-10, the other way", {-1e-10, 5.0}, {0.0, 5.0}, 0},
      {"difference just above 1e-10", {0.0}, {std::nextafter(1e-10, 1.0)}, 1},
      {"off by 2e-10", {1.0, 2.0}, {1.0, 2.0 + 2e-10}, 1},
      {"only the last pair disagrees", {1.0, 2.0, 3.0}, {1.0, 2.0, 3.001}, 1},
      {"no relative tolerance for large values", {1e12}, {1e12 + 1e-3}, 1},
      {"NaN in a", {kNaN, 2.0}, {1.0, 2.0}, 1},
      {"NaN in b", {1.0, 2.0}, {1.0, kNaN}, 1},
      {"NaN in both", {kNaN}, {kNaN}, 1},
      {"equal infinities", {kInf, -kInf}, {kInf, -kInf}, 0},
      {"opposite infinities", {kInf}, {-kInf}, 1},
      {"infinity against a finite value", {kInf}, {1.0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The count comes from the first array alone, so both arrays of a case must have the same
    // length.
    const int n = static_cast<int>(c.a.size());
    EXPECT_EQ(tstidr(&n, c.a.data(), c.b.data()), c.expected);
  }
}

TEST(ArrayComparison, NonPositiveCountAgreesWithoutReadingTheArrays) {
  // The null pointers would make any access to the arrays fail, and INT_MIN covers the one count
  // whose negation does not fit in an int.
  for (int n : {0, -1, INT_MIN}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(tstidr(&n, nullptr, nullptr), 0);
  }
}

}  // namespace

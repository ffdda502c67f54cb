// The Matrix Market reader of zorozo solve (tools/MatrixMarket.*): what a sound file gives, and
// every line that is not what the format says refused by its number, from small texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/MatrixMarket.h"

namespace {

using zorozo::tools::UpperCsc;

// Gives the reader's error text, empty when the text was accepted, with the matrix left in a. The
// texts need no temporary file.
std::string read(const std::string& text, UpperCsc& a) {
  // The stream reads the string's own buffer, so text must outlive it. Mode "r" never writes
  // there, which is why the const can be cast away. The size leaves out the terminating null, so
  // the stream ends with the last character of the text.
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(file, nullptr);
  const std::string error = zorozo::tools::readMatrixMarket(file, a);
  // The stream is closed here, so the reader must leave it open.
  std::fclose(file);
  return error;
}

const std::string kReal = "%%MatrixMarket matrix coordinate real symmetric\n";
const std::string kInteger = "%%MatrixMarket matrix coordinate integer symmetric\n";

// The lower triangle in any order, an entry above the diagonal taken as its mirror, comments
// and a trailing blank line: the upper triangle with its rows sorted.
TEST(MatrixMarket, SoundFileGivesTheUpperTriangle) {
  UpperCsc a;
  ASSERT_EQ(
      read(kReal + "% comment\n3 3 5\n3 3 6\n2 1 -1.5\n1 1 4\n% more\n2 2 5e0\n2 3 0.25\n\n", a),
      "");
  EXPECT_EQ(a.n, 3);
  // Offsets count from 0 while the row indices count from 1. Column 2 holds positions 1 and 2: row
  // 1 with -1.5, mirrored from the entry (2, 1), then row 2 with 5.
  EXPECT_EQ(a.colptr, (std::vector<int>{0, 1, 3, 5}));
  EXPECT_EQ(a.rows, (std::vector<int>{1, 1, 2, 2, 3}));
  EXPECT_EQ(a.values, (std::vector<double>{4.0, -1.5, 5.0, 0.25, 6.0}));
  // The same object is read into again, so the second matrix must replace the first rather than
  // add to it. This text also has CR LF line ends and a value with a plus sign.
  ASSERT_EQ(read(kInteger + "2 2 3\r\n1 1 4\r\n2 1 -1\r\n2 2 +4\r\n", a), "");
  EXPECT_EQ(a.values, (std::vector<double>{4.0, -1.0, 4.0}));
}

TEST(MatrixMarket, EveryMalformedLineIsRefusedByItsNumber) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"duplicate by mirror", kReal + "2 2 4\n1 1 4\n2 1 1\n1 2 1\n2 2 4\n",
       "line 5: the entry (2, 1) is given again (first on line 4"},
      {"duplicate as given", kReal + "2 2 3\n1 1 4\n1 1 4\n2 2 4\n",
       "line 4: the entry (1, 1) is given again (first on line 3"},
      {"more entries than declared", kReal + "2 2 2\n1 1 4\n2 2 4\n2 1 1\n",
       "line 5: more entries than the 2 the size line declares"},
      {"fewer entries than declared", kReal + "2 2 3\n1 1 4\n2 2 4\n",
       "the file ends after 2 of the 3 entries"},
      {"row 1.5", kReal + "2 2 2\n1.5 1 4\n2 2 4\n", "line 3: the row '1.5' is not an index"},
      {"column beyond the order", kReal + "2 2 2\n1 1 4\n2 3 4\n",
       "line 4: the column '3' is not an index from 1 to 2"},
      {"row 0", kReal + "2 2 2\n0 1 4\n2 2 4\n", "line 3: the row '0' is not an index"},
      {"trailing token", kReal + "2 2 2\n1 1 4 7\n2 2 4\n",
       "line 3: text after the entry's value ('7')"},
      {"garbage after the data", kReal + "2 2 2\n1 1 4\n2 2 4\nend\n",
       "line 5: text after the last entry"},
      {"4.7 in an integer file", kInteger + "2 2 2\n1 1 4.7\n2 2 4\n",
       "line 3: the value '4.7' is not an integer"},
      {"value not a number", kReal + "2 2 2\n1 1 4x\n2 2 4\n",
       "line 3: the value '4x' is not a finite real number"},
      {"infinite value", kReal + "2 2 2\n1 1 inf\n2 2 4\n", "line 3: the value 'inf' is not"},
      {"missing value", kReal + "2 2 2\n1 1\n2 2 4\n",
       "line 3: an entry needs a row, a column and a value"},
      {"blank line among the entries", kReal + "2 2 2\n1 1 4\n\n2 2 4\n",
       "line 4: a blank line among the entries"},
      {"size line with four counts", kReal + "2 2 2 9\n1 1 4\n2 2 4\n",
       "line 2: the size line is not three counts"},
      {"size line not integers", kReal + "2 2.0 2\n1 1 4\n2 2 4\n",
       "line 2: the size line is not three counts"},
      {"not square", kReal + "2 3 3\n", "line 2: the matrix is not square"},
      {"general", "%%MatrixMarket matrix coordinate real general\n2 2 2\n1 1 4\n2 2 4\n",
       "line 1: the matrix is not symmetric"},
      {"pattern", "%%MatrixMarket matrix coordinate pattern symmetric\n", "line 1: a pattern file"},
      {"array", "%%MatrixMarket matrix array real symmetric\n", "line 1: not a readable"},
      {"banner with a sixth word", "%%MatrixMarket matrix coordinate real symmetric x\n",
       "line 1: the banner is not five words"},
      {"no banner", "2 2 2\n1 1 4\n2 2 4\n", "line 1: not a Matrix Market matrix"},
      {"no size line", kReal + "% only a comment\n", "the file ends before its size line"},
      // Nothing is allocated on the size line's word alone.
      {"declared count far beyond the file", kReal + "2 2 2147483647\n1 1 4\n2 2 4\n",
       "the file ends after 2 of the 2147483647 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpperCsc a;
    // Searching backwards from position 0 can match only at the start. An accepted text gives an
    // empty error and so fails here too. The second read runs only on failure, to print the whole
    // error.
    EXPECT_EQ(read(c.text, a).rfind(c.message, 0), 0u) << read(c.text, a);
  }
}

}  // namespace

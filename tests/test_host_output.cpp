// Output of the host layer: trace channels, print routines, the listing descriptor, strings and
// the timer. Output is captured by pointing descriptor 1 (or the listing) at a temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WX7CORE/KorTrace.h"
#include "WX7CORE/KorUnicodeString.h"
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace {

// An unlinked temporary file and everything written to it.
class TempFile {
 public:
  // mkstemp writes the generated name into its argument, hence a local array and not a string
  // literal. Unlinking at once removes the name while the open descriptor keeps the storage, so
  // the file disappears with the last close, even when a test aborts early.
  TempFile() {
    char path[] = "/tmp/zorozo_output_XXXXXX";
    fd_ = mkstemp(path);
    if (fd_ >= 0) unlink(path);
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
  }
  // The object owns its descriptor; a copy would close the same number twice, and the second close
  // could hit a descriptor opened in between.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  std::string contents() const { return readAll(fd_); }

  // Reads from offset 0 with pread, which leaves the file offset alone. Duplicated descriptors
  // share that offset, so a writer still pointed at the file goes on at its end. pread needs a
  // seekable file, so pipes are read with plain read instead.
  static std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd, buffer, sizeof buffer, at);
      // 0 is the end of the file and -1 an error; both end the loop, so a failed read yields the
      // text gathered so far.
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// Points descriptor 1 at a temporary file until finish() (or destruction) puts it back.
class StdoutCapture {
 public:
  // The flush comes first so that text already buffered in stdout goes to the real output and not
  // into the capture. The duplicate in saved_ is what restore() later puts back.
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(1);
    dup2(file_.fd(), 1);
  }
  ~StdoutCapture() { restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Restoring before reading matters: restore() flushes stdout, so buffered text reaches the file
  // before its contents are taken.
  std::string finish() {
    restore();
    return file_.contents();
  }

 private:
  // Runs from both finish() and the destructor. Setting saved_ to -1 makes the second call a
  // no-op, so descriptor 1 is not redirected again after a later capture has taken it. The flush
  // must precede dup2, or buffered text would land on the real output.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  // Members are destroyed after the destructor body has run, so the file is still open while
  // restore() flushes into it.
  TempFile file_;
  int saved_ = -1;
};

// The listing destination and the two channels are global state shared by the tests of the
// process. TearDown also runs after a failed assertion, so one test cannot leave its settings to
// the next.
class HostOutputTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ZorOzoListingServices::SetDescriptor(-1);
    // Off for OPTPrint and on for TEVPrint are the starting states that the first channel test
    // checks; changing them here would make that test depend on the run order.
    Tra_OPTPrint.SetOn(false);
    Tra_TEVPrint.SetOn(true);
  }
};

// ---- trace channels ---------------------------------------------------------------------------

TEST_F(HostOutputTest, ChannelsStartInTheirStatesAndAreFoundByName) {
  EXPECT_FALSE(Tra_OPTPrint.IsOn());
  EXPECT_TRUE(Tra_TEVPrint.IsOn());
  EXPECT_EQ(KorTraceFind("OPTPrint"), &Tra_OPTPrint);
  EXPECT_EQ(KorTraceFind("TEVPrint"), &Tra_TEVPrint);
  EXPECT_EQ(KorTraceFind("NoSuchTrace"), nullptr);

  ZOROZOTraceState("OPTPrint", 1);
  EXPECT_TRUE(Tra_OPTPrint.IsOn());
  ZOROZOTraceState("TEVPrint", 0);
  EXPECT_FALSE(Tra_TEVPrint.IsOn());
  ZOROZOTraceState("NoSuchTrace", 1);  // ignored
}

TEST_F(HostOutputTest, ChannelWritesEachFormStraightToDescriptorOne) {
  ZOROZOTraceState("OPTPrint", 1);
  StdoutCapture capture;
  Tra_OPTPrint.OutputLevel = 0;
  // TraPut adds no line end. The blank and newline of the following TraPutLN close the same line,
  // which is why the expected text has a blank before its first newline.
  Tra_OPTPrint.TraPut("OPTIMIZATION Computation");
  Tra_OPTPrint.OutputLevel = 3;
  Tra_OPTPrint.TraPutLN(" ");
  Tra_OPTPrint.TraPutLN("iteration ", 12);
  Tra_OPTPrint.TraPutLN("negative ", -3);
  Tra_OPTPrint.TraPrint(2, "   elapse = %10.2f sec  \n", 1.5);
  Tra_TEVPrint.TraPrint(3, "   cpu = %10.2f sec     ", 0.25);
  // An empty formatted text adds nothing, not even a line end, so the output still ends in the
  // five blanks of the cpu text.
  Tra_TEVPrint.TraPrint(2, "%s", "");
  EXPECT_EQ(capture.finish(),
            "OPTIMIZATION Computation \n"
            "iteration 12\n"
            "negative -3\n"
            "   elapse =       1.50 sec  \n"
            "   cpu =       0.25 sec     ");
}

TEST_F(HostOutputTest, ChannelThatIsOffWritesNothing) {
  ZOROZOTraceState("OPTPrint", 0);
  StdoutCapture capture;
  Tra_OPTPrint.TraPut("a");
  Tra_OPTPrint.TraPutLN("b");
  Tra_OPTPrint.TraPutLN("c", 1);
  Tra_OPTPrint.TraPrint(2, "%d", 4);
  EXPECT_EQ(capture.finish(), "");
}

// The text is at the descriptor when the call returns: redirecting descriptor 1 right after a
// call (as the listing print does) cannot hold any of it back.
TEST_F(HostOutputTest, ChannelTextHasReachedTheDescriptorWhenTheCallReturns) {
  TempFile listing;
  // Descriptor 1 is switched by hand here because StdoutCapture flushes stdout when it restores,
  // which would hide text still held in a buffer.
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(listing.fd(), 1);
  Tra_TEVPrint.TraPrint(2, "%s", "first");
  // No flush before this switch: had the channel left its text in the stdio buffer, it would come
  // out on the real output later and the listing would be empty.
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(listing.contents(), "first");
}

TEST_F(HostOutputTest, LongFormattedTextIsWrittenWhole) {
  const std::string longText(5000, 'x');
  StdoutCapture capture;
  // The markers make 5002 characters in all; the closing one shows that the end of the text was
  // not cut off.
  Tra_TEVPrint.TraPrint(2, "<%s>", longText.c_str());
  EXPECT_EQ(capture.finish(), "<" + longText + ">");
}

TEST(KorTraceRegistry, ChannelLeavesTheRegistryWhenDestroyed) {
  {
    // The inner block ends the channel's life before the second lookup. Inside it the name must
    // lead to this very object, not just to some channel.
    KorTrace local("LocalTrace", false);
    EXPECT_EQ(KorTraceFind("LocalTrace"), &local);
    KorTraceSetState("LocalTrace", 1);
    EXPECT_TRUE(local.IsOn());
  }
  EXPECT_EQ(KorTraceFind("LocalTrace"), nullptr);
  KorTraceSetState("LocalTrace", 1);  // no dangling channel to switch
}

// ---- print routines ---------------------------------------------------------------------------

struct TextCase {
  const char* name;
  // A std::string can hold the zero byte of the zeroByte case; a plain pointer would lose what
  // follows it.
  std::string text;
  // Passed separately from the size of the text, so a case can ask for less than it holds: 3 of
  // the 6 characters of "abcdef" give "abc".
  int length;
  std::string line;
};

// Deriving from HostOutputTest brings its TearDown to each parameter case as well.
class PrintTextTest : public HostOutputTest, public ::testing::WithParamInterface<TextCase> {};

// The text as given, trailing blanks included: the 40-character check lines and the padded
// messages keep their width.
TEST_P(PrintTextTest, TextIsCutAtItsLengthOrAZeroByteAndKeepsItsBlanks) {
  const TextCase c = GetParam();
  StdoutCapture capture;
  eaoprnt(c.text.data(), c.length);
  EXPECT_EQ(capture.finish(), c.line + "\n");
}

// The zeroByte text is built with an explicit count of 32: 25 characters, the zero byte, three
// blanks and "xyz". Without the count the constructor would stop at the zero byte. The case names
// become part of the test names, so they may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts,
    PrintTextTest,
    ::testing::Values(TextCase{"plain", "Test affichage chaine simple", 28,
                               "Test affichage chaine simple"},
                      TextCase{"padded", std::string("Restart") + std::string(33, ' '), 40,
                               std::string("Restart") + std::string(33, ' ')},
                      TextCase{"zeroByte", std::string("**** OPTIMIZATION OK ****\0   xyz", 32), 32,
                               "**** OPTIMIZATION OK ****"},
                      TextCase{"shorterLength", "abcdef", 3, "abc"},
                      TextCase{"leadingBlankKept", " >>> INFINITE VALUE <<<                 ", 40,
                               " >>> INFINITE VALUE <<<                 "},
                      TextCase{"allBlanks", std::string(40, ' '), 40, std::string(40, ' ')},
                      TextCase{"blanksBeyondLength", "ab   ", 4, "ab  "},
                      TextCase{"lengthZero", "abc", 0, ""}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return param.param.name; });

TEST_F(HostOutputTest, NumbersFollowTheTextAfterOneBlank) {
  // This text brings its own trailing blank and the parameter message below has none, yet both
  // lines must show one blank before the number.
  const std::string inactivation = "<<< eaoplga >>>    Inactivation ";  // 32, ends in a blank
  const std::string product = "<<< eaoplcj >>>    pscal=S2.G2=";        // 31
  const int index = 5;
  const int negative = -12;
  // Reals are expected with 15 significant digits and no padding: a third gives fifteen 3s after
  // the point, and -2.5e-300 keeps its short form.
  const double third = 1.0 / 3.0;
  const double tiny = -2.5e-300;
  StdoutCapture capture;
  eaoprnti(inactivation.data(), &index, 32);
  eaoprnti("INVALID NUMBER OF PARAMETERS", &negative, 28);
  eaoprntr(product.data(), &third, 31);
  eaoprntr("x", &tiny, 1);
  // With an empty text there is no separating blank either: the line is just "5".
  eaoprnti("", &index, 0);
  EXPECT_EQ(capture.finish(),
            "<<< eaoplga >>>    Inactivation 5\n"
            "INVALID NUMBER OF PARAMETERS -12\n"
            "<<< eaoplcj >>>    pscal=S2.G2= 0.333333333333333\n"
            "x -2.5e-300\n"
            "5\n");
}

TEST_F(HostOutputTest, ReportAnswersOneExactlyWhenTheStatusIsSet) {
  // 25 characters, a zero byte and 14 blanks fill the 40 passed to ehrprog. The text must end at
  // the zero byte, with the code and status following after one blank.
  const std::string ok = std::string("**** OPTIMIZATION OK ****") + '\0' + std::string(14, ' ');
  struct Case {
    int status;
    int answer;
  };
  for (const Case c : {Case{0, 0}, Case{2, 1}, Case{-9999, 1}}) {
    const int code = 4;
    // The status is passed by address, so the test works on a copy and checks afterwards that the
    // call left it unchanged. A negative status such as -9999 counts as set, just like 2.
    int status = c.status;
    StdoutCapture capture;
    const int answer = ehrprog(&code, ok.data(), &status, 40);
    const std::string out = capture.finish();
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, "**** OPTIMIZATION OK **** (code 4, status " + std::to_string(c.status) + ")\n");
  }
}

TEST_F(HostOutputTest, PrintRoutinesWriteToTheListingWhenThereIsOne) {
  // The same thread writes and later reads the pipe. That works because these few lines fit in the
  // pipe's buffer; much longer output would block the writer before the reading starts.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ZorOzoListingServices::SetDescriptor(ends[1]);
  EXPECT_EQ(ZorOzoListingServices::GetDescriptor(), ends[1]);
  const int n = 3;
  const double one = 1.0;
  int status = 0;
  const int code = 1;
  std::string onStdout;
  {
    StdoutCapture capture;
    eaoprnt("to the listing", 14);
    eaoprnti("Test affichage entier", &n, 21);
    eaoprntr("Test affichage double", &one, 21);
    EXPECT_EQ(ehrprog(&code, "done", &status, 4), 0);
    onStdout = capture.finish();
  }
  // The listing must let go of the descriptor before it is closed, since the number could be
  // reused. The write end must then be closed before the loop below, or read would wait forever
  // instead of returning 0.
  ZorOzoListingServices::SetDescriptor(-1);
  close(ends[1]);
  std::string listed;
  char buffer[256];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) {
    listed.append(buffer, static_cast<std::size_t>(got));
  }
  close(ends[0]);
  EXPECT_EQ(onStdout, "");
  EXPECT_EQ(listed,
            "to the listing\n"
            "Test affichage entier 3\n"
            "Test affichage double 1\n"
            "done (code 1, status 0)\n");
}

TEST_F(HostOutputTest, OpenListingCreatesTheFileAndCloseListingReturnsToStandardOutput) {
  EXPECT_EQ(ZorOzoListingServices::GetDescriptor(), -1);
  // mkdtemp, like mkstemp, fills in the name in place and needs a writable array.
  char dir[] = "/tmp/zorozo_listing_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/run.lst";
  ASSERT_EQ(ZorOzoListingServices::OpenListing(path.c_str()), 0);
  EXPECT_GE(ZorOzoListingServices::GetDescriptor(), 0);
  eaoprnt("line one", 8);
  ZorOzoListingServices::CloseListing();
  EXPECT_EQ(ZorOzoListingServices::GetDescriptor(), -1);
  {
    StdoutCapture capture;
    eaoprnt("line two", 8);
    EXPECT_EQ(capture.finish(), "line two\n");
  }
  // Opening the file afresh by its path shows that the text is on disk under that name, and that
  // "line two", printed after CloseListing, did not reach it.
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(TempFile::readAll(fd), "line one\n");
  close(fd);
  unlink(path.c_str());
  rmdir(dir);

  EXPECT_NE(ZorOzoListingServices::OpenListing("/nonexistent_dir_zorozo/x.lst"), 0);
  EXPECT_EQ(ZorOzoListingServices::GetDescriptor(), -1);
}

// Each choice of destination replaces the last one: a descriptor of the host, a file the
// services open (and close again when the listing moves on), standard output, nowhere.
TEST_F(HostOutputTest, EachDestinationReplacesTheLastOne) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  char dir[] = "/tmp/zorozo_listing_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/run.lst";
  // Counts the open descriptors below 1024: F_GETFD fails with -1 on a closed one. Taken after the
  // pipe is created, so both its ends are in this count and in the one after the steps.
  const int before = [] {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return count;
  }();
  // kStandardOutput and kNowhere both show descriptor -1; IsDiscarded is what tells them apart.
  enum Listing { kStandardOutput, kPipe, kOpened, kNowhere };
  // The steps run in order, each from the state the last one left, so their order is part of the
  // test. The failing open, for example, follows a Discard and must leave the listing discarded.
  // The lambdas capture nothing, as conversion to a function pointer requires, so the pipe end and
  // path come in as arguments.
  const struct {
    const char* step;
    void (*act)(int pipeEnd, const char* path);
    Listing listing;
  } steps[] = {
      {"start", [](int, const char*) {}, kStandardOutput},
      {"Discard", [](int, const char*) { ZorOzoListingServices::Discard(); }, kNowhere},
      {"SetDescriptor", [](int fd, const char*) { ZorOzoListingServices::SetDescriptor(fd); },
       kPipe},
      {"Discard again", [](int, const char*) { ZorOzoListingServices::Discard(); }, kNowhere},
      {"OpenListing", [](int, const char* p) { ZorOzoListingServices::OpenListing(p); }, kOpened},
      {"Discard closes the file", [](int, const char*) { ZorOzoListingServices::Discard(); },
       kNowhere},
      {"OpenListing that fails",
       [](int, const char*) { ZorOzoListingServices::OpenListing("/nonexistent_dir_zorozo/x"); },
       kNowhere},
      {"SetStandardOutput", [](int, const char*) { ZorOzoListingServices::SetStandardOutput(); },
       kStandardOutput},
      {"OpenListing", [](int, const char* p) { ZorOzoListingServices::OpenListing(p); }, kOpened},
      {"SetStandardOutput closes the file",
       [](int, const char*) { ZorOzoListingServices::SetStandardOutput(); }, kStandardOutput},
      {"Discard", [](int, const char*) { ZorOzoListingServices::Discard(); }, kNowhere},
      {"CloseListing", [](int, const char*) { ZorOzoListingServices::CloseListing(); },
       kStandardOutput},
      {"SetDescriptor(-1)", [](int, const char*) { ZorOzoListingServices::SetDescriptor(-1); },
       kStandardOutput},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.act(ends[1], path.c_str());
    const int fd = ZorOzoListingServices::GetDescriptor();
    EXPECT_EQ(ZorOzoListingServices::IsDiscarded(), s.listing == kNowhere);
    switch (s.listing) {
      case kStandardOutput:
      case kNowhere:
        EXPECT_EQ(fd, -1);
        break;
      case kPipe:
        EXPECT_EQ(fd, ends[1]);
        break;
      case kOpened:
        EXPECT_GE(fd, 0);
        // A number other than the pipe's shows that the services hold a file of their own and do
        // not still point at the host's descriptor.
        EXPECT_NE(fd, ends[1]);
        break;
    }
  }
  const int after = [] {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return count;
  }();
  EXPECT_EQ(after, before);  // the opened files were closed, the host's pipe left open
  // Equal counts alone could hide a closed pipe end made up for by a leaked file, so the pipe is
  // checked by itself.
  EXPECT_NE(fcntl(ends[1], F_GETFD), -1);
  close(ends[0]);
  close(ends[1]);
  unlink(path.c_str());
  rmdir(dir);
}

// While the listing is discarded the print routines write nothing anywhere; ehrprog still gives
// its answer.
TEST_F(HostOutputTest, PrintRoutinesWriteNothingWhileDiscarded) {
  ZorOzoListingServices::Discard();
  const int n = 3;
  const double one = 1.0;
  const int code = 1;
  int status = 2;
  // The capture proves that discarded text does not fall back to standard output, although the
  // descriptor is -1 in both states.
  StdoutCapture capture;
  eaoprnt("to nowhere", 10);
  eaoprnti("Test affichage entier", &n, 21);
  eaoprntr("Test affichage double", &one, 21);
  EXPECT_EQ(ehrprog(&code, "stop", &status, 4), 1);
  EXPECT_EQ(capture.finish(), "");
  ZorOzoListingServices::SetStandardOutput();
  // The first capture has already been finished, so descriptor 1 is the real output again when
  // this one saves it.
  StdoutCapture back;
  eaoprnt("back", 4);
  EXPECT_EQ(back.finish(), "back\n");
}

TEST(KernelVectors, DzeroClearsNElementsAtTheStride) {
  struct Case {
    int n;
    int stride;
    std::string pattern;  // 0 where cleared, 1 where kept, over 8 elements
  };
  // With a negative stride the elements are taken from the far end, as in BLAS: n = 3 and stride
  // -2 start at (1 - 3)·(-2) = 4 and clear elements 4, 2 and 0. A zero or negative n clears
  // nothing.
  for (const Case& c : {Case{8, 1, "00000000"}, Case{3, 1, "00011111"}, Case{4, 2, "01010101"},
                        Case{3, 3, "01101101"}, Case{0, 1, "11111111"}, Case{-2, 1, "11111111"},
                        Case{3, -2, "01010111"}}) {
    double a[8];
    for (double& v : a) v = 1.0;
    e_dzero(&c.n, a, &c.stride);
    std::string got;
    for (double v : a) got += v == 0.0 ? '0' : '1';
    EXPECT_EQ(got, c.pattern) << "n=" << c.n << " stride=" << c.stride;
  }
}

// ---- strings ----------------------------------------------------------------------------------

TEST(KorStrings, ConstructorsCopyWhatTheyAreGiven) {
  EXPECT_TRUE(KorUnicodeString().IsEmpty());
  EXPECT_EQ(KorUnicodeString("abc").Str(), "abc");
  // The cast selects the character pointer constructor, where null gives an empty string.
  EXPECT_TRUE(KorUnicodeString(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_EQ(KorUnicodeString("abcdef", 4).Str(), "abcd");
  // Trailing blanks count towards the length, as they do in the print routines.
  EXPECT_EQ(KorUnicodeString("ab  ", 4).GetLength(), 4);
  EXPECT_TRUE(KorUnicodeString("abc", 0).IsEmpty());
}

TEST(KorStrings, BuildFromNumFormatsPrintfStyle) {
  KorUnicodeString s;
  s.BuildFromNum(-42, "%d");
  EXPECT_EQ(s.Str(), "-42");
  s.BuildFromNum(0.1, "%g");
  EXPECT_EQ(s.Str(), "0.1");
  s.BuildFromNum(1.0e20, "%g");
  EXPECT_EQ(s.Str(), "1e+20");
  s.BuildFromNum(3, "ERR_%4.4d");
  EXPECT_EQ(s.Str(), "ERR_0003");
  // "0." and 300 decimals make the 302 characters expected below.
  s.BuildFromNum(1.0 / 3.0, "%.300f");  // longer than any small buffer
  EXPECT_EQ(s.GetLength(), 302);
}

TEST(KorStrings, StripRemovesTheCharacterOnTheSidesTheModeSelects) {
  const KorUnicodeString padded("  a b  ");
  const KorUnicodeChar blank(' ');
  // Mode 0 strips the front, 1 the end and 2 both; the blank between a and b stays in each mode.
  EXPECT_EQ(padded.Strip(0, blank).Str(), "a b  ");
  EXPECT_EQ(padded.Strip(1, blank).Str(), "  a b");
  EXPECT_EQ(padded.Strip(2, blank).Str(), "a b");
  EXPECT_EQ(KorUnicodeString("     ").Strip(2, blank).Str(), "");
  EXPECT_EQ(KorUnicodeString("xxaxx").Strip(2, KorUnicodeChar('x')).Str(), "a");
  EXPECT_EQ(padded.Str(), "  a b  ");  // the original is unchanged
}

// ---- timer ------------------------------------------------------------------------------------

TEST(ZorOzoTimerTest, StoppedTimerKeepsItsReadings) {
  ZorOzoTimer timer;
  timer.Start();
  // volatile keeps the compiler from dropping the loops, whose result is not used otherwise.
  volatile double sink = 0;
  for (int i = 0; i < 200000; ++i) sink = sink + 1.0 / (i + 1);
  timer.Stop();
  const double cpu = timer.GetCPU();
  const double elapsed = timer.GetElapsed();
  EXPECT_GE(cpu, 0.0);
  EXPECT_GT(elapsed, 0.0);
  // More work after Stop: a timer still running would give larger readings now. Exact comparison
  // is right here because the stopped readings must not move at all.
  for (int i = 0; i < 200000; ++i) sink = sink + 1.0 / (i + 1);
  EXPECT_EQ(timer.GetCPU(), cpu);
  EXPECT_EQ(timer.GetElapsed(), elapsed);
  // Started again and running, it reads the time since the new start, growing.
  timer.Start();
  const double first = timer.GetElapsed();
  const double second = timer.GetElapsed();
  // No upper limit is set on either reading, since the time between the calls depends on the
  // machine's load; equal readings pass too.
  EXPECT_GE(first, 0.0);
  EXPECT_GE(second, first);
}

}  // namespace

// The listing when its destination fails: a pipe or socket whose reader has gone away does not
// end the host with SIGPIPE (the loss is counted and said through the host's error log), a
// listing on its own descriptor is written although descriptor 1 is closed, and a line the
// kernel prints right after an unended heading starts a line of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ListingCapture.h"
#include "WX7CORE/KorTrace.h"
#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOMathKernel/ZorOzoKernelRoutines.h"
#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"

namespace {

constexpr double kPrecision = 1e-8;

// One parameter under its bounds only: a global iteration with a full report.
struct OneParameter {
  std::vector<double> x{5.0}, lower{0.001}, upper{10.0}, grad{1.0};
  void set(ZorOzoOptimize& o) {
    o.SetParameters(1, x.data(), lower.data(), upper.data());
    o.SetObjectiveFunction(x[0], grad.data());
  }
};

bool pipeSignalPendingOrBlocked() {
  sigset_t pending, mask;
  sigpending(&pending);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&pending, SIGPIPE) == 1 || sigismember(&mask, SIGPIPE) == 1;
}

bool logged(const std::string& start) {
  for (const ZorOzoRecordedError& e : ZorOzoErrorLog::Entries()) {
    if (e.message.rfind(start, 0) == 0) return true;
  }
  return false;
}

TEST(ListingFaults, AReaderGoneAwayLosesTheListingButNotTheHost) {
  for (const bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    int ends[2];
    ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends), 0);
    const int reader = socket ? ends[1] : ends[0], writer = socket ? ends[0] : ends[1];
    ::close(reader);
    ZorOzoErrorLog::Clear();
    ZorOzoListingServices::SetDescriptor(writer);
    const unsigned long lost = ZorOzoListingServices::GetLostWrites();
    OneParameter p;
    ZorOzoOptimize o;
    p.set(o);
    EXPECT_EQ(o.ComputeOptimization(kPrecision), 0);  // SIGPIPE would have ended the test here
    ZorOzoListingServices::SetDescriptor(-1);
    ::close(writer);
    EXPECT_GT(ZorOzoListingServices::GetLostWrites(), lost);
    EXPECT_TRUE(logged("Listing lost"));
    EXPECT_FALSE(pipeSignalPendingOrBlocked());
    ZorOzoErrorLog::Clear();
  }
}

TEST(ListingFaults, ListingIsWrittenWithDescriptorOneClosed) {
  const int file = listing_test::makeTemporary();
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  const int saved = ::dup(1);
  ASSERT_GE(saved, 0);
  ::close(1);
  ZorOzoListingServices::SetDescriptor(file);
  OneParameter p;
  ZorOzoOptimize o;
  p.set(o);
  const int answer = o.ComputeOptimization(kPrecision);
  ZorOzoListingServices::SetDescriptor(-1);
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(answer, 0);
  const std::string text = listing_test::readAll(file);
  ::close(file);
  EXPECT_EQ(text.rfind(" \nOPTIMIZATION Computation \n", 0), 0u) << text;
  EXPECT_NE(text.find("Parameters values"), std::string::npos) << text;
}

TEST(ListingFaults, AKernelLineAfterTheHeadingStartsALineOfItsOwn) {
  listing_test::ListingFile listing;
  Tra_OPTPrint.SetOn(true);
  ::lseek(listing.fd(), 0, SEEK_END);
  {
    // As the heading is written: the channels point at the listing for the print.
    const int previous = KorTraceSetDescriptor(listing.fd());
    Tra_OPTPrint.TraPut("OPTIMIZATION Computation");
    KorTraceSetDescriptor(previous);
  }
  const char line[] = " >>> INVALID LINE SEARCH <<<";
  eaoprnt(line, static_cast<int>(sizeof line - 1));
  eaoprnt(line, static_cast<int>(sizeof line - 1));
  EXPECT_EQ(
      listing.text(),
      "OPTIMIZATION Computation\n >>> INVALID LINE SEARCH <<<\n >>> INVALID LINE SEARCH <<<\n");
}

}  // namespace

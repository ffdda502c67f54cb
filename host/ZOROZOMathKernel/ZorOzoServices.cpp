// Timer, listing descriptor, trace state and the trace channels of the optimiser's listing.
#include "ZOROZOMathKernel/ZorOzoServices.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

KorTrace Tra_OPTPrint("OPTPrint", false);
KorTrace Tra_TEVPrint("TEVPrint", true);

namespace {

// Seconds as one double, for example 12 s and 500000000 ns give 12.5. A clock that cannot be read
// counts as 0.0, so no error reaches the timer.
double clockSeconds(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0.0;
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double cpuNow() {
  // Sums the CPU time of all threads of the process, so with several threads busy it can run
  // faster than the wall clock.
  return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}
double wallNow() {
  return clockSeconds(CLOCK_MONOTONIC);
}

// The listing: standard output (-1), a descriptor given by the host or one the services opened
// themselves, or nowhere.
int listingDescriptor = -1;
bool listingOwned = false;
// Needs a flag of its own, because a descriptor of -1 already means standard output.
bool listingDiscarded = false;

}  // namespace

void ZorOzoTimer::Start() {
  cpuStart_ = cpuNow();
  wallStart_ = wallNow();
  // -1 marks a timer still running: the getters then read the clock afresh, and a restart forgets
  // the earlier stop.
  cpuStop_ = -1;
  wallStop_ = -1;
}

void ZorOzoTimer::Stop() {
  cpuStop_ = cpuNow();
  wallStop_ = wallNow();
}

double ZorOzoTimer::GetCPU() const {
  return (cpuStop_ >= 0 ? cpuStop_ : cpuNow()) - cpuStart_;
}

double ZorOzoTimer::GetElapsed() const {
  return (wallStop_ >= 0 ? wallStop_ : wallNow()) - wallStart_;
}

int ZorOzoListingServices::GetDescriptor() {
  return listingDescriptor;
}

void ZorOzoListingServices::SetDescriptor(int fd) {
  CloseListing();
  listingDescriptor = fd < 0 ? -1 : fd;
}

int ZorOzoListingServices::OpenListing(const char* path) {
  if (path == nullptr) return -1;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The new file is opened before the old listing is closed, so a failure here leaves the current
  // destination untouched.
  if (fd < 0) return -1;
  CloseListing();
  listingDescriptor = fd;
  listingOwned = true;
  return 0;
}

// Closes the listing the services opened; a descriptor the host gave is only forgotten.
void ZorOzoListingServices::CloseListing() {
  if (listingOwned && listingDescriptor >= 0) ::close(listingDescriptor);
  listingDescriptor = -1;
  listingOwned = false;
  listingDiscarded = false;
}

void ZorOzoListingServices::SetStandardOutput() {
  CloseListing();
}

void ZorOzoListingServices::Discard() {
  CloseListing();
  // Set after CloseListing, which clears this flag.
  listingDiscarded = true;
}

bool ZorOzoListingServices::IsDiscarded() {
  return listingDiscarded;
}

unsigned long ZorOzoListingServices::GetLostWrites() {
  return KorLostWrites();
}

namespace {
std::atomic<int> threadCount{1};
}  // namespace

int ZorOzoThreadServices::GetThreadCount() {
  return threadCount.load(std::memory_order_relaxed);
}

int ZorOzoThreadServices::GetThreadLimit() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  int available = 0;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) available = CPU_COUNT(&cores);
  // Falls back on the hardware's count when the affinity cannot be read; that count may itself be
  // 0, hence the floor of 1 below.
  if (available < 1) available = static_cast<int>(std::thread::hardware_concurrency());
  // With 1 core, max(8, 4) gives 8; with 6 cores, max(8, 24) gives 24.
  return std::max(kFewestThreadLimit, kThreadsPerCore * std::max(available, 1));
}

int ZorOzoThreadServices::SetThreadCount(int count) {
  if (count > GetThreadLimit()) return -1;
  // Relaxed order is enough, since no other data is published through the count.
  threadCount.store(count < 1 ? 1 : count, std::memory_order_relaxed);
  return 0;
}

void ZOROZOTraceState(const char* name, int state) {
  KorTraceSetState(name, state);
}

// Timer, listing descriptor and trace state of the kernel services.
#pragma once
#include "WX7CORE/KorTrace.h"
#include "ZOROZOMathKernel/ZorOzoKernelExport.h"

class ZOROZOKERNEL_API ZorOzoTimer {
 public:
  ZorOzoTimer() = default;
  void Start();
  void Stop();
  double GetCPU() const;      // process CPU seconds between Start and Stop (or now)
  double GetElapsed() const;  // monotonic wall-clock seconds between Start and Stop (or now)

 private:
  double cpuStart_ = 0, cpuStop_ = -1, wallStart_ = 0, wallStop_ = -1;
};

// The listing: where the optimiser's report of every global iteration and the lines of the
// kernel print routines (eaoprnt and its kin) go. One destination at a time, for the whole
// process:
//
//   standard output  SetStandardOutput(): the default; each line goes to descriptor 1.
//   a file           OpenListing(path), or SetDescriptor(fd) for a descriptor the host opened.
//   nowhere          Discard(): nothing is written, and the library does not even format its
//                    report; the print routines' lines (the optimiser's failure messages) are
//                    dropped too.
//
//   ZorOzoListingServices::OpenListing("design.lst");  // every report into design.lst
//   ZorOzoListingServices::SetStandardOutput();        // back to standard output
//   ZorOzoListingServices::Discard();                  // no listing at all
//
// Threads. One global iteration (ZorOzoOptimize::ComputeOptimization, OptimizationReport,
// ComputeBatchOptimization) at a time per process, even on different objects. While the library
// writes to a listing other than standard output it points descriptor 1 at that listing for the
// length of one print (one report, one heading) and then back: during a call no other thread may
// write to standard output (its text could land in the listing) or change descriptor 1. Choose
// the destination between calls, on the thread that makes them; it is read at every print.
class ZOROZOKERNEL_API ZorOzoListingServices {
 public:
  // Listing file descriptor; -1 when the listing is standard output, and also while it is
  // discarded (a writer asks IsDiscarded first).
  static int GetDescriptor();
  // Use an open descriptor as the listing; the caller keeps it open and closes it after the
  // listing has moved elsewhere. fd < 0: standard output. A file OpenListing opened is closed.
  static void SetDescriptor(int fd);
  // Open (create, truncate) a file as the listing; 0 on success. On failure (-1) the listing
  // stays where it was. CloseListing (or any other choice of destination) closes the file.
  static int OpenListing(const char* path);
  // Back to standard output; closes a file that OpenListing opened (a descriptor from
  // SetDescriptor is only forgotten).
  static void CloseListing();
  // Standard output as the listing: the state the process starts in. Same as CloseListing.
  static void SetStandardOutput();
  // No listing at all: nothing is formatted or written until another destination is chosen.
  // A file OpenListing opened is closed.
  static void Discard();
  // True from Discard until another destination is chosen.
  static bool IsDiscarded();
  // Writes of the listing's text (and of any trace channel or print routine) that failed since
  // the process started, whatever the destination: a full disk, a closed descriptor, a pipe
  // whose reader has gone away (which never raises SIGPIPE in the host). A global iteration
  // whose listing lost text also records a host error saying so.
  static unsigned long GetLostWrites();
};

// The number of threads the library may use for the work of one call, a process-wide host
// setting. 1 by default: the library then runs on the caller's thread only.
class ZOROZOKERNEL_API ZorOzoThreadServices {
 public:
  static int GetThreadCount();
  // A count below 1 is taken as 1. A count above GetThreadLimit() is refused: the count stays
  // as it was and the answer is -1 (threads beyond the cores only wait for each other: on a
  // loaded machine 200 threads made one step 8 times slower than one). 0 when the count is set.
  static int SetThreadCount(int count);
  // The largest count SetThreadCount takes: kThreadsPerCore times the cores this process may
  // run on (its CPU affinity), and never fewer than kFewestThreadLimit.
  static int GetThreadLimit();
  static constexpr int kThreadsPerCore = 4;
  static constexpr int kFewestThreadLimit = 8;
};

// Switches the named trace ("OPTPrint", "TEVPrint") on (state != 0) or off.
ZOROZOKERNEL_API void ZOROZOTraceState(const char* name, int state);

// The trace channels of the optimiser's listing. OPTPrint starts off, TEVPrint on.
ZOROZOKERNEL_API extern KorTrace Tra_OPTPrint;
ZOROZOKERNEL_API extern KorTrace Tra_TEVPrint;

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

class ZOROZOKERNEL_API ZorOzoListingServices {
 public:
  // Listing file descriptor, -1 when the host has no listing.
  static int GetDescriptor();
  // Host side: use an open descriptor as the listing (-1: none). The caller keeps it open.
  static void SetDescriptor(int fd);
  // Host side: open (create, truncate) a file as the listing; 0 on success. CloseListing closes it.
  static int OpenListing(const char* path);
  static void CloseListing();
};

// The number of threads the library may use for the work of one call, a process-wide host
// setting. 1 by default: the library then runs on the caller's thread only.
class ZOROZOKERNEL_API ZorOzoThreadServices {
 public:
  static int GetThreadCount();
  // A count below 1 is taken as 1.
  static void SetThreadCount(int count);
};

// Switches the named trace ("OPTPrint", "TEVPrint") on (state != 0) or off.
ZOROZOKERNEL_API void ZOROZOTraceState(const char* name, int state);

// The trace channels of the optimiser's listing. OPTPrint starts off, TEVPrint on.
ZOROZOKERNEL_API extern KorTrace Tra_OPTPrint;
ZOROZOKERNEL_API extern KorTrace Tra_TEVPrint;

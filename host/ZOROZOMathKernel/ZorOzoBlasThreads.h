// The BLAS thread count while the library works. OpenBLAS keeps one process-wide thread count,
// which the host may have set for its own work (or left at OpenBLAS's default of every core). The
// library's BLAS and sparse-solver work runs with the library's own count instead
// (ZorOzoThreadServices::GetThreadCount, 1 by default): a ZorOzoBlasThreads object sets it for its
// lifetime and gives the host's count back when it ends.
//
//   {
//     ZorOzoBlasThreads blas;   // OpenBLAS now runs on the library's thread count
//     dpotrf_(...);
//   }                           // the host's count is back
//
// Nested objects are harmless: the inner one finds the library's count and leaves it. Like the
// count itself the setting is process-wide, so two threads of the host that call the library and
// the BLAS at the same time see each other's setting.
#pragma once
#include "ZOROZOMathKernel/ZorOzoKernelExport.h"

class ZOROZOKERNEL_API ZorOzoBlasThreads {
 public:
  ZorOzoBlasThreads();
  ~ZorOzoBlasThreads();
  ZorOzoBlasThreads(const ZorOzoBlasThreads&) = delete;
  ZorOzoBlasThreads& operator=(const ZorOzoBlasThreads&) = delete;

 private:
  int host_;
  bool changed_;
};

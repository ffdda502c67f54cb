// eaopalc: releases every work array obtained since the mark was taken.
//
// returns  0; 1 with status 2 when the manager refuses the release; 0x80070057 for a null
//          handle
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optimize/HostError.h"

extern "C" int eaopalc(ZorOzoMemoryManager* handle, const int* mark, int* status) {
  if (handle == nullptr) return kZorOzoBadHandle;
  if (handle->Desallocation(*mark) != 0) {
    *status = zorozo::bridge::kWorkArrayStatus;
    zorozo::bridge::raiseHostError("Allocation Software Error");
    return 1;
  }
  return 0;
}

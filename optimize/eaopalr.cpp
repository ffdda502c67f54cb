// eaopalr: takes an allocation mark, the index the next block of the manager will receive.
// A null handle raises "Allocation Software Not Initialized" and gives the mark 0.
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optimize/HostError.h"

extern "C" void eaopalr(ZorOzoMemoryManager* handle, int* mark) {
  if (handle == nullptr) {
    zorozo::bridge::raiseHostError("Allocation Software Not Initialized");
    *mark = 0;
    return;
  }
  *mark = handle->GetIndiceAllocation();
}

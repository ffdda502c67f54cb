// The core's process-wide trace level, the switch of the inner minimiser's fixed-point exit, and
// the work-array helper.
#include "optcore/CoreRecords.h"

#include <type_traits>

#include "optcore/Collective.h"

namespace zorozo::core {

int eaoptrc = 0;
bool fixedPointExit = true;
bool chunkedSums = false;
ChunkExchange eaopchx;
Collective* eaopcol = nullptr;
thread_local int fixedPointSkipped = 0;

namespace {
// Anchor of the offsets the bridge reports: every work array is addressed from it.
alignas(64) double workAnchor[1];
}  // namespace

template <class T>
T* obtainWork(ZorOzoMemoryManager* handle, int count, int* status) {
  const int type = std::is_same_v<T, int> ? kTypeInt : kTypeReal;
  std::int64_t offset = 0;
  int index = 0;
  const int answer = eaopall(handle, workAnchor, &type, &count, &offset, &index, status);
  if (answer != 0) {
    if (answer == kZorOzoBadHandle) *status = kZorOzoBadHandle;
    return nullptr;
  }
  // Block address = anchor + (offset - 1) * 8 bytes, computed on integers: the block is not part
  // of the anchor's array.
  const std::uintptr_t address =
      reinterpret_cast<std::uintptr_t>(workAnchor) + static_cast<std::uintptr_t>(offset - 1) * 8u;
  return reinterpret_cast<T*>(address);
}

int releaseWork(ZorOzoMemoryManager* handle, int* mark, int* status) {
  const int answer = eaopalc(handle, mark, status);
  if (answer == kZorOzoBadHandle) *status = kZorOzoBadHandle;
  return answer != 0 ? 1 : 0;
}

bool agreedWork(bool obtained, int* status) {
  if (eaopcol == nullptr) return obtained;
  if (!eaopcol->any(!obtained)) return true;
  if (obtained) *status = kWorkArrayFailure;
  return false;
}

template int* obtainWork<int>(ZorOzoMemoryManager*, int, int*);
template double* obtainWork<double>(ZorOzoMemoryManager*, int, int*);

}  // namespace zorozo::core

// eaopall: obtains one work array of count elements of the given type from the manager and
// reports it by its offset from the caller's anchor, in 8-byte units counted from 1:
// the block starts at anchor + (offset - 1) * 8 bytes.
//
// in:      handle, anchor (8-byte aligned), typeCode (1, 2, 3/4, 5/6, or -size), count
//          A block lies at a multiple of its element's alignment from the anchor (the largest
//          power of two dividing the element size), otherwise "Allocation Software Error".
// out:     offset, allocIndex (the manager's index of the block)
// in/out:  status (2 after a failure, else unchanged)
// returns  0; 1 on a failure; 0x80070057 for a null handle
#include <cstdint>

#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "optimize/HostError.h"

namespace {

constexpr std::int64_t kAnchorUnit = 8;  // offsets count 8-byte words

// Element size in bytes of a type code; 0 for an invalid code. A negative code is minus the size,
// taken in 64 bits so that the most negative code still gives a positive size.
std::int64_t elementSize(int typeCode) {
  switch (typeCode) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
    case 4:
      return 4;
    case 5:
    case 6:
      return 8;
    default:
      return typeCode < 0 ? -static_cast<std::int64_t>(typeCode) : 0;
  }
}

// The alignment an element of the given size needs: the largest power of two that divides it.
// An element of 12 bytes (three 4-byte values) is addressable at any multiple of 4 from the
// anchor, one of 24 or 40 bytes at any multiple of 8; a distance that is a whole number of such
// elements is not needed, since the caller addresses the block from its offset in 8-byte words.
std::int64_t alignmentOf(std::int64_t size) {
  return size & -size;
}

int fail(int* status, const char* message) {
  *status = zorozo::bridge::kWorkArrayStatus;
  if (message != nullptr) zorozo::bridge::raiseHostError(message);
  return 1;
}

}  // namespace

extern "C" int eaopall(ZorOzoMemoryManager* handle,
                       const void* anchor,
                       const int* typeCode,
                       const int* count,
                       std::int64_t* offset,
                       int* allocIndex,
                       int* status) {
  if (handle == nullptr) return kZorOzoBadHandle;

  const std::int64_t size = elementSize(*typeCode);
  if (size == 0) return fail(status, "Invalid Allocation Type");

  // The byte count is an unsigned quantity: a negative element count stands for a count beyond
  // any size and is refused with the overflow, as is a product that does not fit.
  std::int64_t bytes = 0;
  if (*count < 0 || __builtin_mul_overflow(static_cast<std::int64_t>(*count), size, &bytes)) {
    return fail(status, "Impossible to allocate: Unsigned long int overflow");
  }

  char* block = nullptr;
  if (handle->Allocation(1, *allocIndex, &block, bytes) != 0) return fail(status, nullptr);

  // Address arithmetic on integers: the block is not part of the anchor's array. The unsigned
  // difference read as signed gives the distance also when the block lies below the anchor.
  const auto anchorAddress = reinterpret_cast<std::uintptr_t>(anchor);
  const auto distance =
      static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(block) - anchorAddress);
  *offset = distance / kAnchorUnit + 1;

  if (distance % alignmentOf(size) != 0 || anchorAddress % kAnchorUnit != 0) {
    return fail(status, "Allocation Software Error");
  }
  return 0;
}

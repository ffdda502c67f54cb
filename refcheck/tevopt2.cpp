// Reads the optimiser's reference set: mode 0 the number of design parameters ("SIZOP2"), mode 1
// the single value ("VALOP2") and then the reference design point ("OXF"), n reals. Any other
// mode reads nothing and leaves the status alone.
//
// in:      mode
// in/out:  n                 read in mode 0, the number of reals of the point in mode 1
// out:     refPoint (n), value, status (that of the last file read, see tevrdr)
// returns  1 when the last tevrdr called answered 1 (a blank name), else 0
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

constexpr int kNameWidth = 6;
constexpr int kSizeMode = 0;
constexpr int kPointMode = 1;
constexpr int kItemsPerReal = 2;  // a 64-bit real is two 4-byte items of the record

// Items wanted for n reals, held in an int: 2n saturates at INT_MAX, which no record can hold,
// so an impossible count is refused by tevrdr instead of overflowing.
int itemsForReals(int n) {
  const std::int64_t items = static_cast<std::int64_t>(n) * kItemsPerReal;
  if (items > INT_MAX) return INT_MAX;
  if (items < 0) return 0;
  return static_cast<int>(items);
}

// The items of a record are 32-bit words in host order; a real read as two words has its words in
// file (little-endian) order, which a big-endian host must swap back.
void wordsToReals(void* reals, int count) {
  if constexpr (std::endian::native == std::endian::big) {
    auto* words = static_cast<std::uint32_t*>(reals);
    for (int i = 0; i < count; ++i) {
      std::uint32_t low;
      std::memcpy(&low, words + 2 * i, sizeof low);
      std::memcpy(words + 2 * i, words + 2 * i + 1, sizeof low);
      std::memcpy(words + 2 * i + 1, &low, sizeof low);
    }
  }
}

}  // namespace

extern "C" int tevopt2(const int* mode, int* n, double* refPoint, double* value, int* status) {
  if (*mode == kSizeMode) {
    constexpr int kOneItem = 1;
    return tevrdr("SIZOP2", n, &kOneItem, status, kNameWidth);
  }
  if (*mode != kPointMode) return 0;

  if (tevrdr("VALOP2", value, &kItemsPerReal, status, kNameWidth) == 1) return 1;
  if (*status == 0) wordsToReals(value, 1);
  const int items = itemsForReals(*n);
  const int result = tevrdr("OXF   ", refPoint, &items, status, kNameWidth);
  if (result == 0 && *status == 0) wordsToReals(refPoint, items / kItemsPerReal);
  return result;
}

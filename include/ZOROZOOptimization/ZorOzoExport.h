// Export macro of the ZOROZOOptimization library; the result codes are named in ZorOzoCodes.h.
#pragma once

#include "ZOROZOOptimization/ZorOzoCodes.h"

#define ZOROZO_API __attribute__((visibility("default")))

// Marker of the library: takes nothing, does nothing, returns 1.
extern "C" ZOROZO_API int ORVANDE_WORKS_PQZ2_INTERNAL_ZOROZOOptimization();

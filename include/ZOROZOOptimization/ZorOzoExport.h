// Export macro of the ZOROZOOptimization library; the result codes are named in ZorOzoCodes.h.
#pragma once

#include "ZOROZOOptimization/ZorOzoCodes.h"

#define ZOROZO_API __attribute__((visibility("default")))

// Marker of the library: takes nothing, does nothing, returns 1.
extern "C" ZOROZO_API int ORVANDE_WORKS_PQZ2_INTERNAL_ZOROZOOptimization();

// The meaning of a result code of the library, as a short English text: the codes of
// ZorOzoOptimize and ComputeBatchOptimization (kZorOzoOk, kZorOzoFail, kZorOzoOutOfMemory,
// kZorOzoInvalidArgument, kZorOzoNoResult) and the small codes of ZorOzoSkyLine (kZorOzoSkyLine*,
// 0 to 4); "unknown code" for any other value (on the sparse path of ZorOzoSkyLine, a code of the
// sparse direct solver). The text is static: never freed, never changed. For why a particular
// global iteration was refused, see ZorOzoOptimize::GetLastMessage.
extern "C" ZOROZO_API const char* ZorOzoCodeText(int code);

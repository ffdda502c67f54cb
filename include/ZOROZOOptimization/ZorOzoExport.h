// Export macro and result codes of the ZOROZOOptimization library.
#pragma once

#define ZOROZO_API __attribute__((visibility("default")))

// 32-bit result codes of ZorOzoOptimize and ComputeBatchOptimization.
inline constexpr int kZorOzoOk = 0;
inline constexpr int kZorOzoFail = static_cast<int>(0x80004005u);       // general failure
inline constexpr int kZorOzoBadHandle = static_cast<int>(0x80070057u);  // bridge: null handle

extern "C" ZOROZO_API int ORVANDE_WORKS_PQZ2_INTERNAL_ZOROZOOptimization();

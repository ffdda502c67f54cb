// Marker function: tells a host that this library is loaded.
#include "ZOROZOOptimization/ZorOzoExport.h"

extern "C" ZOROZO_API int ORVANDE_WORKS_PQZ2_INTERNAL_ZOROZOOptimization() {
  return 1;
}

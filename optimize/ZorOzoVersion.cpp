// The version of the loaded library, from the numbers the build wrote into ZorOzoVersion.h.
#include "ZOROZOOptimization/ZorOzoVersion.h"

extern "C" const char* ZorOzoVersion(int* major, int* minor, int* patch) {
  if (major != nullptr) *major = ZOROZO_VERSION_MAJOR;
  if (minor != nullptr) *minor = ZOROZO_VERSION_MINOR;
  if (patch != nullptr) *patch = ZOROZO_VERSION_PATCH;
  return ZOROZO_VERSION_STRING;
}

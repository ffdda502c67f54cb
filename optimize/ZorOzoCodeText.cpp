// ZorOzoCodeText: the meaning of a result code, for messages of callers that only hold the code.
#include "ZOROZOOptimization/ZorOzoExport.h"

// Maps a result code to a fixed English text through one switch, without state or allocation. The
// texts are string literals, so the pointer stays valid for the whole run and must not be freed. A
// code without a case gets the default text, so the result is never null.
extern "C" const char* ZorOzoCodeText(int code) {
  switch (code) {
    case kZorOzoOk:
      return "success";
    case kZorOzoFail:
      return "general failure: the call was refused (ZorOzoOptimize::GetLastMessage says why)";
    case kZorOzoOutOfMemory:
      return "the memory manager refused a request";
    case kZorOzoInvalidArgument:
      return "invalid argument: a null handle, or a length or array that does not match the "
             "latest successful call";
    case kZorOzoNoResult:
      return "no result to report: no successful ComputeOptimization yet, or no design phase";
    // One code stands for two refusals, so the text names the calls that belong to each.
    case kZorOzoSkyLineRefused:
      return "ZorOzoSkyLine: the matrix is not positive definite (Factorize, Refactorize), or "
             "nothing is factorised (Solve, MultiSolve)";
    case kZorOzoSkyLineOutOfMemory:
      return "ZorOzoSkyLine: the factor's memory manager refused memory";
    case kZorOzoSkyLineBadArgument:
      return "ZorOzoSkyLine: sizes, pointers or values that cannot be used";
    case kZorOzoSkyLineNoPattern:
      return "ZorOzoSkyLine: no pattern to refactorise (no Factorize has accepted a matrix)";
    default:
      return "unknown code";
  }
}

// The text of the report of a global iteration, for the callers that write it with more text in
// the same listing print (ComputeOptimization adds its timing lines).
#pragma once
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optimize/ListingText.h"

struct ZorOzoReportText {
  // Appends the report of the object's latest global iteration, byte for byte what
  // OptimizationReport writes (OptimizationReport.cpp).
  static void append(const ZorOzoOptimize& object, zorozo::facade::ListingText& text);
};

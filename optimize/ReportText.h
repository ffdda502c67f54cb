// The text of the report of a global iteration, for the callers that write it with more text in
// the same listing print (ComputeOptimization adds its timing lines).
#pragma once
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "optimize/ListingText.h"

struct ZorOzoReportText {
  // Appends the report of the object's latest global iteration, byte for byte what
  // OptimizationReport writes (OptimizationReport.cpp).
  static void append(const ZorOzoOptimize& object, zorozo::facade::ListingText& text);

  // The report of a design split across the processes of the object's collective, written by
  // the first process: everything but the table's closing line, in one listing print for its
  // head and own rows and one per piece of rows of every other process as it arrives, so that
  // no process holds the whole table; the other processes send their rows. Collective. Returns
  // whether the first process wrote it (its listing not discarded): then appendEnd's text ends
  // it, and the bytes are those of append over the whole design.
  static bool writeAcross(const ZorOzoOptimize& object);
  static void appendEnd(zorozo::facade::ListingText& text);
};

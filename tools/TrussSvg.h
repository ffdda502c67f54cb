// A drawing of a ten-bar truss design as an SVG file: member widths proportional to their
// areas, members whose stress limit is active in red, members at the minimum area dashed, nodes
// whose displacement limit is active ringed in red, the supports as squares.
#pragma once
#include <string>

#include "examples/truss/Truss10.h"

namespace zorozo::tools {

// Writes the design of the truss's latest analysis; a constraint within activeBand of its limit
// (relative) is active. False, with the reason in error, when the file cannot be written.
bool writeTrussSvg(const truss::Truss10& truss,
                   double activeBand,
                   const std::string& path,
                   std::string& error);

}  // namespace zorozo::tools

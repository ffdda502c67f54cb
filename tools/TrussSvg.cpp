// The SVG drawing of a ten-bar truss design.
#include "tools/TrussSvg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/OutputFile.h"

namespace zorozo::tools {

namespace {

using truss::Truss10;

// Page: 800 x 480 pixels; the truss (720 x 360 in) drawn 640 pixels wide, under a title.
constexpr double kWidth = 800.0, kHeight = 480.0;
constexpr double kLeft = 80.0, kTop = 120.0;
// The 720 x 360 in truss becomes 640 x 320 pixels, so with the margins above it spans x 80 to 720
// and y 120 to 440 on the page.
constexpr double kScale = 640.0 / 720.0;  // pixels per inch
constexpr double kWidest = 14.0;          // pixels: the stroke of the largest member
constexpr double kThinnest = 1.0;         // pixels: no member thinner than this
constexpr const char* kPlain = "#1f77b4";
constexpr const char* kActive = "#d62728";

double pageX(double x) {
  return kLeft + kScale * x;
}
// SVG's y axis points down while the truss's points up, hence the flip: y = 360 in lands at 120
// pixels, y = 0 at 440.
double pageY(double y) {
  return kTop + kScale * (360.0 - y);
}

bool active(const Truss10& truss, int constraint, double band) {
  return truss.relativeViolation(constraint) >= -band;
}

}  // namespace

bool writeTrussSvg(const Truss10& truss,
                   double activeBand,
                   const std::string& path,
                   std::string& error) {
  OutputFile out;
  std::FILE* f = out.open(path, error) ? out.stream() : nullptr;
  if (f == nullptr) {
    // A reason already in error is kept; errno serves only when there is none.
    if (error.empty()) error = std::strerror(errno);
    return false;
  }
  // Starting from the minimum area keeps the divisor below above zero.
  double largest = Truss10::kMinArea;
  for (int e = 1; e <= Truss10::kMembers; ++e) largest = std::max(largest, truss.area(e));
  // With a largest area of 28 in2 this is 0.5 pixels per in2: an area of 10 is drawn 5 pixels
  // wide, while 0.1 would give 0.05 and is raised to kThinnest.
  const double pixelsPerArea = kWidest / largest;

  std::fprintf(f,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" "
               "viewBox=\"0 0 %g %g\" font-family=\"sans-serif\">\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
               "<text x=\"%g\" y=\"30\" font-size=\"16\" text-anchor=\"middle\">Ten-bar truss: "
               "%.1f lb (widths proportional to the areas, in&#178;)</text>\n"
               "<text x=\"%g\" y=\"52\" font-size=\"12\" text-anchor=\"middle\">red: active stress "
               "limit, ringed: active displacement limit, dashed: minimum area</text>\n",
               kWidth, kHeight, kWidth, kHeight, kWidth / 2, truss.weight(), kWidth / 2);
  // SVG paints in document order, so the members come first and the node marks cover their ends.
  for (int e = 1; e <= Truss10::kMembers; ++e) {
    double xa = 0, ya = 0, xb = 0, yb = 0;
    Truss10::nodePosition(Truss10::memberEnd(e, 0), xa, ya);
    Truss10::nodePosition(Truss10::memberEnd(e, 1), xb, yb);
    // Constraint e is the stress limit of member e, so the member number serves as the constraint
    // number.
    const bool stressActive = active(truss, e, activeBand);
    const bool atMinimum = truss.area(e) <= Truss10::kMinArea * (1.0 + activeBand);
    std::fprintf(f,
                 "<line class=\"member%s\" id=\"member%d\" data-area=\"%.6g\" x1=\"%.2f\" "
                 "y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%.3f\" "
                 "stroke-linecap=\"round\"%s/>\n",
                 stressActive ? " active" : "", e, truss.area(e), pageX(xa), pageY(ya), pageX(xb),
                 pageY(yb), stressActive ? kActive : kPlain,
                 std::max(truss.area(e) * pixelsPerArea, kThinnest),
                 atMinimum ? " stroke-dasharray=\"4 4\"" : "");
    std::fprintf(f,
                 "<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\" text-anchor=\"middle\" "
                 "dominant-baseline=\"middle\" stroke=\"white\" stroke-width=\"3\" "
                 "paint-order=\"stroke\">%d: %.2f</text>\n",
                 (pageX(xa) + pageX(xb)) / 2, (pageY(ya) + pageY(yb)) / 2, e, truss.area(e));
  }
  for (int node = 1; node <= Truss10::kNodes; ++node) {
    double x = 0, y = 0;
    Truss10::nodePosition(node, x, y);
    // Supports have no displacement constraints, so they must leave the loop before the constraint
    // number is formed.
    if (node > Truss10::kFreeNodes) {
      std::fprintf(f,
                   "<rect class=\"support\" x=\"%.2f\" y=\"%.2f\" width=\"10\" height=\"10\"/>\n",
                   pageX(x) - 5, pageY(y) - 5);
      continue;
    }
    std::fprintf(f, "<circle class=\"node\" cx=\"%.2f\" cy=\"%.2f\" r=\"5\"/>\n", pageX(x),
                 pageY(y));
    // Free degrees of freedom 2k-1 (x) and 2k (y) of node k follow the ten stress constraints.
    const int first = Truss10::kMembers + 2 * node - 1;
    // Node 1 has constraints 11 and 12, node 3 has 15 and 16; either one active earns the ring.
    // The displacementLimits test comes first so that these numbers are not looked up when only
    // stress limits exist.
    if (truss.displacementLimits() &&
        (active(truss, first, activeBand) || active(truss, first + 1, activeBand))) {
      std::fprintf(f,
                   "<circle class=\"node active\" cx=\"%.2f\" cy=\"%.2f\" r=\"13\" fill=\"none\" "
                   "stroke=\"%s\" stroke-width=\"2\"/>\n",
                   pageX(x), pageY(y), kActive);
    }
  }
  std::fprintf(f, "</svg>\n");
  // The drawing takes its place at path only here, and the outcome of commit is the function's
  // answer.
  return out.commit(error);
}

}  // namespace zorozo::tools

// Topology optimisation behind the optimize command's design-problem interface.
#include "tools/TopologyProblem.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tools/GreyPng.h"

namespace zorozo::tools {

namespace {

using topology::MinimumCompliance;

// Turns command-line options into topology settings and presents the compliance model as a design
// problem with one density per element. The option parser checks each value against the limits
// here before the settings reach the constructor, which sizes the bounds from the model. Analyses
// are delegated to the model, and the volume ratio is kept as the constrained value. The summary
// and the picture read the model's latest state, so they belong after an analysis.
constexpr int kMaxSide = 1000;            // elements along either side at most
constexpr double kMaxPenalty = 10.0;      // beyond this the design is black and white anyway
constexpr double kMaxRadius = 100.0;      // filter radius in element widths at most
constexpr int kPictureWidth = 960;        // the picture is about this wide...
constexpr int kMaxPixelsPerElement = 16;  // ...with squares of at most this many pixels
constexpr double kWhite = 255.0;

bool parseNumber(const char* text, double& value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  // strtod reports a range error only through errno, hence the reset above. The end pointer
  // refuses text without a number and text with a tail such as "3x"; isfinite refuses "inf" and
  // "nan". The value is written even when the result is false.
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

bool parseSide(const char* text, int& value) {
  double v = 0.0;
  // Reading through a double lets "6e1" pass as 60 while "60.5" is refused; the range test comes
  // before the cast, so the cast always fits an int.
  if (!parseNumber(text, v) || v != std::floor(v) || v < 1.0 || v > kMaxSide) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

const char* topologyUsage() {
  return "  --case C        topology: mbb (MBB half-beam, default) or cantilever\n"
         "  --nelx N, --nely N\n"
         "                  topology: elements along x and y (60 x 20, at most 1000 each)\n"
         "  --volfrac V     topology: allowed mean density (0.5, within 0.001..1)\n"
         "  --penal P       topology: SIMP penalty (3, within 1..10)\n"
         "  --rmin R        topology: density filter radius in element widths (1.5, up to 100)\n"
         "  --png FILE      topology: write the final design as a greyscale PNG\n";
}

// Returns 2 when the option and its value were consumed, 0 when the option is not one of these, so
// the caller can try others, and -1 after printing a message about a missing or bad value.
int parseTopologyOption(int argc, char** argv, int k, TopologySettings& settings) {
  const char* option = argv[k];
  const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
  topology::Settings& s = settings.model;
  // Stays null while the value is acceptable. The texts start with a space because the message
  // appends them directly to "needs a".
  const char* needs = nullptr;
  if (std::strcmp(option, "--case") == 0) {
    if (value != nullptr && std::strcmp(value, "mbb") == 0) {
      s.loadCase = topology::LoadCase::kMbb;
    } else if (value != nullptr && std::strcmp(value, "cantilever") == 0) {
      s.loadCase = topology::LoadCase::kCantilever;
    } else {
      needs = " case: mbb or cantilever";
    }
  } else if (std::strcmp(option, "--nelx") == 0 || std::strcmp(option, "--nely") == 0) {
    // Character 5 is the last letter of the option and selects the side to set.
    if (!parseSide(value, option[5] == 'x' ? s.nelx : s.nely)) needs = " count from 1 to 1000";
  } else if (std::strcmp(option, "--volfrac") == 0) {
    // The lower limit itself is refused, so the uniform start design, which uses this fraction,
    // lies strictly above the lower density bound.
    if (!parseNumber(value, s.volfrac) || s.volfrac <= MinimumCompliance::kMinDensity ||
        s.volfrac > MinimumCompliance::kMaxDensity) {
      needs = " fraction above 0.001 and at most 1";
    }
  } else if (std::strcmp(option, "--penal") == 0) {
    if (!parseNumber(value, s.penal) || s.penal < 1.0 || s.penal > kMaxPenalty) {
      needs = " penalty from 1 to 10";
    }
  } else if (std::strcmp(option, "--rmin") == 0) {
    if (!parseNumber(value, s.rmin) || s.rmin <= 0.0 || s.rmin > kMaxRadius) {
      needs = " positive radius up to 100";
    }
  } else if (std::strcmp(option, "--png") == 0) {
    if (value == nullptr)
      needs = " file name";
    else
      settings.png = value;
  } else {
    return 0;
  }
  if (needs != nullptr) {
    std::fprintf(stderr, "zorozo optimize: %s needs a%s\n", option, needs);
    return -1;
  }
  return 2;
}

int TopologyProblem::pixelsPerElement(int nelx) {
  // 60 elements give 960 / 60 = 16 pixels each; 100 give 9, a picture 900 wide; 1000 give 0,
  // raised to 1. nelx must not be zero.
  return std::clamp(kPictureWidth / nelx, 1, kMaxPixelsPerElement);
}

TopologyProblem::TopologyProblem(const TopologySettings& settings)
    : model_(settings.model), png_(settings.png) {
  lower_.assign(static_cast<std::size_t>(model_.nbElements()), MinimumCompliance::kMinDensity);
  upper_.assign(static_cast<std::size_t>(model_.nbElements()), MinimumCompliance::kMaxDensity);
}

void TopologyProblem::startPoint(double* x) const {
  std::fill_n(x, model_.nbElements(), model_.settings().volfrac);
}

int TopologyProblem::analyse(const double* x) {
  const int code = model_.analyse(x);
  // Copied only on success, so after a failed analysis maxViolation still reports the last good
  // design.
  if (code == 0) volumeRatio_ = model_.volumeRatio();
  return code;
}

double TopologyProblem::maxViolation() const {
  return std::max(0.0, (volumeRatio_ - upperLimit_) / upperLimit_);
}

double TopologyProblem::knownOptimum() const {
  // NaN means that there is no published value to compare with; a caller must test for it with
  // isnan, as NaN equals nothing.
  return std::numeric_limits<double>::quiet_NaN();
}

bool TopologyProblem::writePicture(const std::string& path, std::string& error) const {
  const topology::Settings& s = model_.settings();
  const int block = pixelsPerElement(s.nelx);
  const int width = s.nelx * block, height = s.nely * block;
  const std::vector<double>& xPhys = model_.physicalDensities();
  if (xPhys.empty()) {
    error = "no design has been analysed";
    return false;
  }
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // Densities are stored column by column, nely to a column. With 16-pixel blocks and nely 20,
      // the pixel at row 35, column 50 falls in element row 2, column 3, which is index 3 * 20 + 2
      // = 62. The clamp keeps the grey value below within a byte.
      const double density = std::clamp(xPhys[(col / block) * s.nely + row / block], 0.0, 1.0);
      // Inverted so that material is dark: density 1 gives 0, density 0 gives 255, and 0.5 gives
      // 127.5, rounded to 128.
      pixels[static_cast<std::size_t>(row) * width + col] =
          static_cast<unsigned char>(std::lround(kWhite * (1.0 - density)));
    }
  }
  return writeGreyPng(path, width, height, pixels, error);
}

// The settings, the compliance and volume reached, and the picture when one was asked for.
void TopologyProblem::printSummary() const {
  const topology::Settings& s = model_.settings();
  std::printf("topology: %s, %d x %d elements, volume fraction %g, penalty %g, filter radius %g\n",
              topology::loadCaseName(s.loadCase), s.nelx, s.nely, s.volfrac, s.penal, s.rmin);
  // The ratio is relative to the allowed volume, so multiplying by volfrac gives the mean density:
  // a ratio of 1 at volfrac 0.5 prints 0.5.
  std::printf("compliance %.6f after %d analyses, volume %.6f (volume ratio %.6f of at most 1)\n",
              model_.compliance(), model_.analyses(), model_.volumeRatio() * s.volfrac,
              model_.volumeRatio());
  if (png_.empty()) return;
  std::string error;
  if (writePicture(png_, error)) {
    const int block = pixelsPerElement(s.nelx);
    std::printf("picture of the design written to %s (%d x %d pixels, %d per element)\n",
                png_.c_str(), s.nelx * block, s.nely * block, block);
  } else {
    // A picture that cannot be written is only reported here; the summary returns nothing, so the
    // caller does not learn of it.
    std::printf("the picture could not be written to %s: %s\n", png_.c_str(), error.c_str());
  }
}

}  // namespace zorozo::tools

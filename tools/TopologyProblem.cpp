// Topology optimisation behind the optimize command's design-problem interface.
#include "tools/TopologyProblem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tools/GreyPng.h"
#include "tools/SolveLimits.h"

namespace zorozo::tools {

namespace {

using topology::MinimumCompliance;

constexpr double kMaxPenalty = 10.0;      // beyond this the design is black and white anyway
constexpr double kMaxRadius = 100.0;      // filter radius in element widths at most
constexpr int kPictureWidth = 960;        // the picture is about this wide...
constexpr int kMaxPixelsPerElement = 16;  // ...with squares of at most this many pixels
constexpr double kWhite = 255.0;
constexpr int kSparseAbove = 3000;           // ZorOzoSkyLine's sparse path: order above 3000
constexpr double kSupernodalOverhead = 1.5;  // zeros and integer indices of the supernodes
constexpr double kPlaneFill = 31.0 / 4.0;    // George: 31/4 n log2(k) for a k x k grid
constexpr double kSolidFill = 8.0;           // nested dissection of a cube grid: ~8 N^(4/3)
constexpr double kDesignVectors = 24.0;      // densities, gradients, bounds, optimiser's arrays

// The whole text must be one finite number. errno is zeroed first because strtod sets it on a
// range error but never resets it, so an older error would otherwise refuse a good value. The end
// pointer rejects empty text and trailing characters such as "12x", and isfinite rejects the "inf"
// and "nan" that strtod accepts. A null text, from an option given last without a value, is false
// too. value may be overwritten even when the result is false.
bool parseNumber(const char* text, double& value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

// Goes through a double, so "1e2" is read as 100 while "2.5" fails the floor test. The range is
// tested before the cast, since converting a double outside int's range is undefined. On failure
// value keeps what it had.
bool parseSide(const char* text, int& value) {
  double v = 0.0;
  if (!parseNumber(text, v) || v != std::floor(v) || v < 1.0 || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

const char* topologyUsage() {
  return "  --case C        topology: mbb (MBB half-beam, default), cantilever, two-load (a\n"
         "                  cantilever under two load cases) or mbb-hole (the MBB beam with a\n"
         "                  hole and a solid pad under the load)\n"
         "  --nelx N, --nely N, --nelz N\n"
         "                  topology: elements along x, y and z (60 x 20; without --nelz the\n"
         "                  plane-stress domain, with it bricks); refused when the machine's\n"
         "                  memory is too small for the mesh\n"
         "  --volfrac V     topology: allowed mean density (0.5, within 0.001..1)\n"
         "  --penal P       topology: SIMP penalty (3, within 1..10)\n"
         "  --rmin R        topology: filter radius in element widths (1.5, up to 100)\n"
         "  --filter F      topology: density (default), sensitivity, or projection (the density\n"
         "                  filter, then a smoothed Heaviside step at 0.5 whose sharpness goes\n"
         "                  from 1 to 64)\n"
         "  --passive FILE  topology: passive regions from a PNG picture: black solid, white\n"
         "                  void, other greys free\n"
         "  --png FILE      topology: write the final design as a greyscale PNG\n";
}

// Each branch stores its value or sets needs to the end of the error message, so a single exit
// reports every bad value. When the option is the last argument value is null: is() and the
// parsers then return false and the same message appears. After -1 the settings may already hold
// the rejected number, so they must not be used.
int parseTopologyOption(int argc, char** argv, int k, TopologySettings& settings) {
  const char* option = argv[k];
  const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
  topology::Settings& s = settings.model;
  const char* needs = nullptr;
  auto is = [&](const char* text) { return value != nullptr && std::strcmp(value, text) == 0; };
  if (std::strcmp(option, "--case") == 0) {
    // Cleared for each --case so that the last one wins: "--case mbb-hole --case mbb" ends without
    // the hole and pad.
    settings.holeAndPad = false;
    if (is("mbb")) {
      s.loadCase = topology::LoadCase::kMbb;
    } else if (is("cantilever")) {
      s.loadCase = topology::LoadCase::kCantilever;
    } else if (is("two-load")) {
      s.loadCase = topology::LoadCase::kTwoLoadCantilever;
    } else if (is("mbb-hole")) {
      s.loadCase = topology::LoadCase::kMbb;
      settings.holeAndPad = true;
    } else {
      needs = " case: mbb, cantilever, two-load or mbb-hole";
    }
  } else if (std::strcmp(option, "--nelx") == 0 || std::strcmp(option, "--nely") == 0 ||
             std::strcmp(option, "--nelz") == 0) {
    // Character 5 of "--nelx", "--nely" or "--nelz" is the axis letter, and it selects the field
    // that parseSide fills.
    int& side = option[5] == 'x' ? s.nelx : option[5] == 'y' ? s.nely : s.nelz;
    if (!parseSide(value, side)) needs = " positive count";
  } else if (std::strcmp(option, "--volfrac") == 0) {
    // The lower end is excluded and the upper end included: 0.001 is refused, 1 is accepted.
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
  } else if (std::strcmp(option, "--filter") == 0) {
    if (is("density")) {
      s.filter = topology::Filter::kDensity;
    } else if (is("sensitivity")) {
      s.filter = topology::Filter::kSensitivity;
    } else if (is("projection")) {
      s.filter = topology::Filter::kProjection;
    } else {
      needs = " filter: density, sensitivity or projection";
    }
  } else if (std::strcmp(option, "--png") == 0 || std::strcmp(option, "--passive") == 0) {
    // Any text is taken as a file name here; whether the file can be opened shows only when it is
    // read or written. Character 3 tells the two options apart: 'n' in "--png", 'a' in
    // "--passive".
    if (value == nullptr)
      needs = " file name";
    else
      (option[3] == 'n' ? settings.png : settings.passivePng) = value;
  } else {
    return 0;
  }
  if (needs != nullptr) {
    std::fprintf(stderr, "zorozo optimize: %s needs a%s\n", option, needs);
    return -1;
  }
  return 2;
}

// Everything is computed in double, so that the products of large sides cannot overflow an integer
// before the final clamp. nelz is 0 for a plane mesh: it then counts as one layer of elements and
// one layer of nodes.
std::int64_t topologyBytes(const topology::Settings& s) {
  const bool solid = s.nelz > 0;
  const double perNode = solid ? 3.0 : 2.0;
  // Freedoms of one element: 8 nodes with 3 each for a brick, 4 nodes with 2 each in the plane.
  const double dofs = solid ? 24.0 : 8.0;
  const double nel = double(s.nelx) * s.nely * std::max(s.nelz, 1);
  const double nodes = (s.nelx + 1.0) * (s.nely + 1.0) * (s.nelz + 1.0);
  const double n = perNode * nodes;
  // Upper triangle: a node couples with its 9 (27) neighbours, half of them on either side.
  const double entries = n * (solid ? 41.0 : 10.0);
  double factor = 0.0;
  if (n <= kSparseAbove) {
    // A column of the profile reaches back over about one line of nodes along the shorter side.
    // The default 60 x 20 plane has n = 2 * 61 * 21 = 2562, so it takes this branch: 8 * 2562 * 2
    // * 22 = 901,824 bytes.
    factor = 8.0 * n * perNode * (std::min(s.nelx, s.nely) + 2.0);
  } else if (!solid) {
    // Counted in nodes, one more than the elements. The floor of 2 keeps the logarithm at 1 or
    // more, so the fill never drops to zero.
    const double shortSide = std::max(2, std::min(s.nelx, s.nely) + 1);
    factor = 8.0 * kSupernodalOverhead * kPlaneFill * perNode * n * std::log2(shortSide);
  } else {
    // The fill is counted in pairs of nodes, and each pair carries perNode * perNode = 9 entries.
    factor =
        8.0 * kSupernodalOverhead * kSolidFill * perNode * perNode * std::pow(nodes, 4.0 / 3.0);
  }
  const double matrix = 3.0 * entries * 12.0;            // program, solver, its copy
  // One map item for each entry of each element matrix: 64 in the plane and 576 for a brick, hence
  // 384 or 3456 bytes an element.
  const double scatter = nel * dofs * dofs * 4.0 * 1.5;  // the maps and their build
  const double radius = std::ceil(s.rmin);
  // Bounds the filter's neighbours by the square or cube of side twice the rounded-up radius. A
  // radius of 1.5 becomes 2, which gives 16 neighbours in the plane and 256 bytes an element.
  const double reach = solid ? 8.0 * radius * radius * radius : 4.0 * radius * radius;
  const double filter = nel * reach * 16.0;
  const double vectors = kDesignVectors * 8.0 * nel;
  const double total = factor + matrix + scatter + filter + vectors;
  // The cast is undefined for a double beyond the int64 range, so totals from 9.0e18, just under
  // INT64_MAX, saturate instead.
  return total >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(total);
}

// The size checks come first, so that a mesh that is too large is refused before the passive
// array, one value per element, is allocated. The passive regions depend on the final sides, which
// is why this must follow the last option.
bool completeTopologySettings(TopologySettings& settings) {
  topology::Settings& s = settings.model;
  const double layers = std::max(s.nelz, 1);
  const double nel = double(s.nelx) * s.nely * layers;
  const bool solid = s.nelz > 0;
  const double dofs = (solid ? 3.0 : 2.0) * (s.nelx + 1.0) * (s.nely + 1.0) * (s.nelz + 1.0);
  const double entries = dofs * (solid ? 41.0 : 10.0);
  const std::string mesh = std::to_string(s.nelx) + " x " + std::to_string(s.nely) +
                           (solid ? " x " + std::to_string(s.nelz) : std::string());
  // The products are doubles, so the comparison itself cannot overflow. A plane mesh of 33,554,432
  // elements gives 64 times that, 2^31, and is refused; one element fewer passes this first test.
  if (nel * (solid ? 576.0 : 64.0) >= INT_MAX || entries >= INT_MAX) {
    std::fprintf(stderr,
                 "zorozo optimize: a topology mesh of %s elements has more stiffness entries than "
                 "the solver's 32-bit indices can number\n",
                 mesh.c_str());
    return false;
  }
  const std::int64_t needed = topologyBytes(s);
  const std::int64_t memory = machineMemoryBytes();
  // A memory of 0 means that it could not be determined; the check is then skipped rather than
  // refusing every mesh.
  if (memory > 0 && needed > memory) {
    std::fprintf(stderr,
                 "zorozo optimize: a topology mesh of %s elements needs about %.1f GB, more than "
                 "the %.1f GB of this machine\n",
                 mesh.c_str(), needed / 1e9, memory / 1e9);
    return false;
  }
  if (settings.holeAndPad) s.passive = topology::mbbHoleAndPad(s.nelx, s.nely, s.nelz);
  if (!settings.passivePng.empty()) {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    std::string error;
    if (!readGreyPng(settings.passivePng, width, height, pixels, error)) {
      std::fprintf(stderr, "zorozo optimize: cannot read the passive regions from '%s': %s\n",
                   settings.passivePng.c_str(), error.c_str());
      return false;
    }
    // When the built-in hole and pad are already there they stay as the base, and the picture is
    // laid over them.
    if (s.passive.empty()) s.passive.assign(static_cast<std::size_t>(nel), topology::kFree);
    for (int ez = 0; ez < static_cast<int>(layers); ++ez) {
      for (int ex = 0; ex < s.nelx; ++ex) {
        // Samples at the element's centre, so the picture need not match the mesh in size. With 60
        // elements and a width of 120, element 0 takes column 1 and element 59 column 119; as ex +
        // 0.5 stays below nelx, the column stays inside the picture.
        const int col = static_cast<int>((ex + 0.5) * width / s.nelx);
        for (int ey = 0; ey < s.nely; ++ey) {
          const int row = static_cast<int>((ey + 0.5) * height / s.nely);
          const unsigned char grey = pixels[static_cast<std::size_t>(row) * width + col];
          // Only exact black and white count. A near-white 254 leaves the element as it was, which
          // may be solid or void from the built-in regions.
          if (grey != 0 && grey != 255) continue;
          // Elements are numbered with y running fastest, then x, then z. In a 60 x 20 mesh,
          // element (2, 3) of layer 1 is (60 + 2) * 20 + 3 = 1243. writePicture uses the same
          // order, so a passive picture and the written design have the same orientation.
          s.passive[(static_cast<std::size_t>(ez) * s.nelx + ex) * s.nely + ey] =
              grey == 0 ? topology::kSolid : topology::kVoid;
        }
      }
    }
  }
  return true;
}

int TopologyProblem::pixelsPerElement(int nelx) {
  // Needs nelx of at least 1, as it divides by it. 60 elements get 16 pixels each, 100 get 9 (a
  // picture 900 wide), and 2000 get the minimum of 1, which makes the picture wider than
  // kPictureWidth.
  return std::clamp(kPictureWidth / nelx, 1, kMaxPixelsPerElement);
}

TopologyProblem::TopologyProblem(const TopologySettings& settings)
    : model_(settings.model), png_(settings.png) {
  const std::size_t nel = static_cast<std::size_t>(model_.nbElements());
  lower_.assign(nel, MinimumCompliance::kMinDensity);
  upper_.assign(nel, MinimumCompliance::kMaxDensity);
  // A passive element's variable is fixed at its value by equal bounds.
  const std::vector<signed char>& passive = model_.settings().passive;
  // Only one bound has to move: a solid element's lower bound rises to the maximum, a void one's
  // upper bound falls to the minimum. With no passive regions the loop does nothing.
  for (std::size_t e = 0; e < passive.size(); ++e) {
    if (passive[e] == topology::kSolid) lower_[e] = MinimumCompliance::kMaxDensity;
    if (passive[e] == topology::kVoid) upper_[e] = MinimumCompliance::kMinDensity;
  }
}

// The volume fraction everywhere, or with passive regions their values and, on the free
// elements, the density that meets the volume.
void TopologyProblem::startPoint(double* x) const {
  const int nel = model_.nbElements();
  const double volfrac = model_.settings().volfrac;
  const std::vector<signed char>& passive = model_.settings().passive;
  if (passive.empty()) {
    std::fill_n(x, nel, volfrac);
    return;
  }
  const auto solid = std::count(passive.begin(), passive.end(), topology::kSolid);
  const auto free = std::count(passive.begin(), passive.end(), topology::kFree);
  // The solid elements are taken out of the volume first and the rest is spread over the free
  // ones. With 1200 elements, a fraction of 0.5, 40 solid and 100 void, each free element gets
  // (600 - 40) / 1060 = 0.528. When the solid ones alone exceed the volume the share is negative,
  // and the clamp below brings it to the minimum density. Without free elements the division is
  // avoided.
  const double share =
      free == 0 ? volfrac
                : (volfrac * nel - static_cast<double>(solid)) / static_cast<double>(free);
  for (int e = 0; e < nel; ++e) {
    x[e] = passive[e] == topology::kSolid ? MinimumCompliance::kMaxDensity
           : passive[e] == topology::kVoid
               ? MinimumCompliance::kMinDensity
               : std::clamp(share, MinimumCompliance::kMinDensity, MinimumCompliance::kMaxDensity);
  }
}

// When the model fails, its code is returned before the history is touched, so the stopping test
// keeps the state of the last good analysis.
int TopologyProblem::analyse(const double* x) {
  const int code = model_.analyse(x);
  if (code != 0) return code;
  volumeRatio_ = model_.volumeRatio();
  const std::vector<double>& xPhys = model_.physicalDensities();
  // At the start of a stage there is no earlier design at the same sharpness to compare with, and
  // on the first analysis lastPhysical_ is still empty. The infinite change keeps settled and
  // stageEnded from taking this analysis for a converged one.
  if (restart_) {
    compliances_.clear();
    densityChange_ = std::numeric_limits<double>::infinity();
  } else {
    double sum = 0.0;
    for (std::size_t e = 0; e < xPhys.size(); ++e) sum += std::fabs(xPhys[e] - lastPhysical_[e]);
    densityChange_ = sum / static_cast<double>(xPhys.size());
  }
  restart_ = false;
  if (model_.settings().filter == topology::Filter::kProjection) setMoveLimits(x);
  // Replaced only after the sum above has used the previous densities.
  lastPhysical_ = xPhys;
  compliances_.push_back(model_.compliance());
  return 0;
}

// The bounds of the next global iteration: within the move limit of the analysed design, inside
// the density range; a passive element keeps its fixed value.
void TopologyProblem::setMoveLimits(const double* x) {
  // Rewrites in place the arrays that lowerBounds and upperBounds point to. Without the projection
  // analyse does not call this, and the bounds stay as the constructor set them.
  const std::vector<signed char>& passive = model_.settings().passive;
  for (std::size_t e = 0; e < lower_.size(); ++e) {
    if (!passive.empty() && passive[e] != topology::kFree) continue;
    // With the default move limit of 0.2, a density of 0.5 may go from 0.3 to 0.7, while one of
    // 0.1 may go from the minimum density to 0.3.
    lower_[e] = std::max(MinimumCompliance::kMinDensity, x[e] - moveLimit_);
    upper_[e] = std::min(MinimumCompliance::kMaxDensity, x[e] + moveLimit_);
  }
}

int TopologyProblem::settled(double tolerance) const {
  const bool projection = model_.settings().filter == topology::Filter::kProjection;
  if (projection && beta() < kMaxBeta) return 0;
  // More than kWindow compliances are needed, so at least six analyses since the last change of
  // sharpness; this also keeps the unsigned start index below from wrapping. The comparisons are
  // written negated so that a NaN counts as not settled.
  if (static_cast<int>(compliances_.size()) <= kWindow || !(densityChange_ < tolerance)) return 0;
  const double latest = compliances_.back();
  // Covers six values, the latest and the five before it, each measured against the latest rather
  // than against its neighbour, so a slow steady drift is noticed as well.
  for (std::size_t k = compliances_.size() - 1 - kWindow; k < compliances_.size(); ++k) {
    if (!(std::fabs(compliances_[k] - latest) <= kComplianceChange * std::fabs(latest))) return 0;
  }
  return 1;
}

std::string TopologyProblem::settledText(double tolerance) const {
  char text[256];
  std::snprintf(text, sizeof text,
                "the physical densities moved by less than %.1e on average, the compliance "
                "stayed within %.1f %% over the last %d%s",
                tolerance, 100.0 * kComplianceChange, kWindow,
                model_.settings().filter == topology::Filter::kProjection
                    ? " at the projection's full sharpness"
                    : "");
  return text;
}

bool TopologyProblem::stageEnded(double tolerance) const {
  if (model_.settings().filter != topology::Filter::kProjection || beta() >= kMaxBeta) return false;
  // The stage's first compliance belongs to the design it started from, so it is not counted: 41
  // stored values make 40 iterations and end the stage. At least one analysis must come first,
  // because densityChange_ is 0 until then.
  const int stage = static_cast<int>(compliances_.size()) - 1;  // analyses since the last change
  return stage >= kBetaPeriod || densityChange_ < tolerance;
}

bool TopologyProblem::advance(double tolerance) {
  if (!stageEnded(tolerance)) return false;
  // From a sharpness of 1 the steps are 2, 4, 8, 16, 32 and 64; the minimum caps a start that is
  // not a power of two, such as 48, at 64. restart_ then makes the next analyse drop the history,
  // since compliances at different sharpness are not comparable.
  model_.setBeta(std::min(2.0 * beta(), kMaxBeta));
  restart_ = true;
  return true;
}

double TopologyProblem::maxViolation() const {
  // The excess relative to the limit: a volume ratio of 1.02 gives 0.02, and a ratio below 1 gives
  // 0.
  return std::max(0.0, (volumeRatio_ - upperLimit_) / upperLimit_);
}

double TopologyProblem::knownOptimum() const {
  return std::numeric_limits<double>::quiet_NaN();
}

double TopologyProblem::greyShare() const {
  const std::vector<double>& xPhys = model_.physicalDensities();
  // Before any densities exist the division below would be 0 / 0.
  if (xPhys.empty()) return 0.0;
  const auto grey = std::count_if(xPhys.begin(), xPhys.end(),
                                  [](double d) { return d > kGreyLow && d < kGreyHigh; });
  return static_cast<double>(grey) / static_cast<double>(xPhys.size());
}

std::vector<int> TopologyProblem::pictureLayers() const {
  const int nelz = model_.settings().nelz;
  std::vector<int> layers;
  // The candidates do not decrease when nelz is positive, so comparing with the last one kept is
  // enough to drop repeats: 5 layers give 0, 2, 4; 2 layers give 0, 1; 1 layer gives 0. In the
  // plane nelz is 0 and the list stays empty.
  for (const int ez : {0, nelz / 2, nelz - 1}) {
    if (nelz > 0 && (layers.empty() || layers.back() != ez)) layers.push_back(ez);
  }
  return layers;
}

void TopologyProblem::pictureSize(int& width, int& height) const {
  const topology::Settings& s = model_.settings();
  const int block = pixelsPerElement(s.nelx);
  const int views = s.nelz > 0 ? 1 + static_cast<int>(pictureLayers().size()) : 1;
  width = s.nelx * block;
  // Each view takes nely rows and a separator, less the one after the last view. A 60 x 20 x 5
  // mesh has 4 views and 16 pixels an element: 960 wide and (4 * 21 - 1) * 16 = 1328 high.
  height = (views * (s.nely + 1) - 1) * block;
}

bool TopologyProblem::writePicture(const std::string& path, std::string& error) const {
  const topology::Settings& s = model_.settings();
  const int block = pixelsPerElement(s.nelx);
  int width = 0, height = 0;
  pictureSize(width, height);
  const std::vector<double>& xPhys = model_.physicalDensities();
  if (xPhys.empty()) {
    error = "no design has been analysed";
    return false;
  }
  const int layers = std::max(s.nelz, 1);
  auto density = [&](int ex, int ey, int ez) {
    // Clamped because a value outside 0..1 would give a grey outside 0..255, which the cast to
    // unsigned char would wrap.
    return std::clamp(xPhys[(static_cast<std::size_t>(ez) * s.nelx + ex) * s.nely + ey], 0.0, 1.0);
  };
  // Element rows of the picture, white between the views: the densities of the plane, or in
  // space their mean through the depth, then the chosen layers one below the other.
  std::vector<double> shade(static_cast<std::size_t>(s.nelx) * (height / block), 0.0);
  // Copies one view into shade starting at element row first, turning the y-fastest element order
  // into picture rows. Separator rows are never written and keep density 0, which prints as white.
  auto view = [&](int first, auto&& value) {
    for (int ex = 0; ex < s.nelx; ++ex) {
      for (int ey = 0; ey < s.nely; ++ey) {
        shade[static_cast<std::size_t>(first + ey) * s.nelx + ex] = value(ex, ey);
      }
    }
  };
  // In the plane there is a single layer, so the mean is the density itself.
  view(0, [&](int ex, int ey) {
    double sum = 0.0;
    for (int ez = 0; ez < layers; ++ez) sum += density(ex, ey, ez);
    return sum / layers;
  });
  if (s.nelz > 0) {
    // The step matches the height from pictureSize: with nely = 20 the layers start at rows 21, 42
    // and 63, and rows 20, 41 and 62 stay blank.
    int first = s.nely + 1;
    for (const int ez : pictureLayers()) {
      view(first, [&](int ex, int ey) { return density(ex, ey, ez); });
      first += s.nely + 1;
    }
  }
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // Integer division makes every pixel of a block read the same element: with 16 pixels,
      // columns 0 to 15 show element 0.
      const double d = shade[static_cast<std::size_t>(row / block) * s.nelx + col / block];
      // Density 1 gives 0, black, and density 0 gives 255; 0.25 gives 191.25, rounded to 191.
      pixels[static_cast<std::size_t>(row) * width + col] =
          static_cast<unsigned char>(std::lround(kWhite * (1.0 - d)));
    }
  }
  return writeGreyPng(path, width, height, pixels, error);
}

// The settings, the compliance, volume and grey share reached, and the picture when one was
// asked for.
void TopologyProblem::printSummary() const {
  const topology::Settings& s = model_.settings();
  const std::string mesh = std::to_string(s.nelx) + " x " + std::to_string(s.nely) +
                           (s.nelz > 0 ? " x " + std::to_string(s.nelz) : std::string());
  std::printf("topology: %s%s, %s elements, volume fraction %g, penalty %g, filter radius %g, %s",
              topology::loadCaseName(s.loadCase), s.passive.empty() ? "" : " with passive regions",
              mesh.c_str(), s.volfrac, s.penal, s.rmin, topology::filterName(s.filter));
  if (s.filter == topology::Filter::kProjection) {
    std::printf(" (threshold %g, sharpness %g)", s.eta, s.beta);
  }
  std::printf("\n");
  // The ratio is the mean density over the volume fraction, so multiplying by the fraction gives
  // the mean density back: 0.98 of 0.5 prints as 0.49.
  std::printf("compliance %.6f after %d analyses, volume %.6f (volume ratio %.6f of at most 1)\n",
              model_.compliance(), model_.analyses(), model_.volumeRatio() * s.volfrac,
              model_.volumeRatio());
  std::printf(
      "grey share %.2f %% (physical densities between %g and %g)%s\n", 100.0 * greyShare(),
      kGreyLow, kGreyHigh,
      s.filter == topology::Filter::kProjection ? "; the volume is after the projection" : "");
  if (png_.empty()) return;
  std::string error;
  if (writePicture(png_, error)) {
    int width = 0, height = 0;
    pictureSize(width, height);
    std::string views;
    if (s.nelz > 0) {
      views = "; the mean density through the depth, then the layers";
      // Layers are numbered from 0 inside and printed from 1.
      for (const int ez : pictureLayers()) views += " " + std::to_string(ez + 1);
      views += " of " + std::to_string(s.nelz);
    }
    std::printf("picture of the design written to %s (%d x %d pixels, %d per element%s)\n",
                png_.c_str(), width, height, pixelsPerElement(s.nelx), views.c_str());
  } else {
    std::printf("the picture could not be written to %s: %s\n", png_.c_str(), error.c_str());
    // The loss is only recorded here, after the results are printed, and outputsWritten reports it
    // afterwards. The flag is mutable because this method is const.
    pictureLost_ = true;
  }
}

}  // namespace zorozo::tools

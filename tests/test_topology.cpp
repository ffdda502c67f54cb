// Minimum-compliance topology optimisation: the element stiffness against the states whose energy
// elasticity fixes, the free-freedom analysis against a dense LAPACK solve of the same matrix, both
// gradients against central differences, the density filter on a 3 x 3 mesh checked by hand, the
// picture, and a short design loop that lowers the compliance at constant volume; then the brick
// of the solid domain, the sensitivity filter, the projection, passive regions and the two-load
// case: every new gradient against central differences, the two-load compliance against two
// separate solves, passive elements at their values, and a short loop per mode.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "examples/topology/TopologyModel.h"
#include "tools/GreyPng.h"
#include "tools/OptimizationLoop.h"
#include "tools/TopologyProblem.h"

extern "C" void dposv_(const char* uplo,
                       const int* n,
                       const int* nrhs,
                       double* a,
                       const int* lda,
                       double* b,
                       const int* ldb,
                       int* info);

namespace {

using topology::LoadCase;
using topology::MinimumCompliance;
using topology::Settings;

Settings mesh(LoadCase loadCase, int nelx, int nely, double penal = 3.0, double rmin = 1.5) {
  Settings s;
  s.loadCase = loadCase;
  s.nelx = nelx;
  s.nely = nely;
  s.penal = penal;
  s.rmin = rmin;
  return s;
}

std::vector<double> randomDesign(int n, double low, double high, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> density(low, high);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x) v = density(gen);
  return x;
}

// u^T k0 u for a displacement field given at the four corners (0,0), (1,0), (1,1), (0,1).
double elementEnergy(double (*field)(double, double, int)) {
  constexpr double kCorner[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
  double u[8];
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 2; ++c) u[2 * i + c] = field(kCorner[i][0], kCorner[i][1], c);
  }
  const MinimumCompliance::ElementMatrix& k0 = MinimumCompliance::elementStiffness();
  double energy = 0.0;
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) energy += u[a] * k0[a][b] * u[b];
  }
  return energy;
}

// Rigid motions store no energy; a uniform strain stores twice its strain energy density over the
// unit area: 1/(1 - nu^2) for a unit stretch in plane stress, the shear modulus for a unit shear.
TEST(TopologyElement, RigidMotionsAndUniformStrains) {
  const double nu = MinimumCompliance::kPoisson;
  struct Case {
    const char* name;
    double (*field)(double, double, int);
    double energy;
  };
  const Case cases[] = {
      {"translation x", [](double, double, int c) { return c == 0 ? 1.0 : 0.0; }, 0.0},
      {"translation y", [](double, double, int c) { return c == 1 ? 1.0 : 0.0; }, 0.0},
      {"rotation", [](double x, double y, int c) { return c == 0 ? -y : x; }, 0.0},
      {"stretch x", [](double x, double, int c) { return c == 0 ? x : 0.0; }, 1.0 / (1 - nu * nu)},
      {"stretch y", [](double, double y, int c) { return c == 1 ? y : 0.0; }, 1.0 / (1 - nu * nu)},
      {"shear", [](double, double y, int c) { return c == 0 ? y : 0.0; }, 1.0 / (2 * (1 + nu))},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(elementEnergy(c.field), c.energy, 1e-14) << c.name;
  }
  const MinimumCompliance::ElementMatrix& k0 = MinimumCompliance::elementStiffness();
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) EXPECT_DOUBLE_EQ(k0[a][b], k0[b][a]);
  }
}

// The matrix handed to ZorOzoSkyLine, expanded and solved by LAPACK, gives the same displacements
// and its load the same compliance.
TEST(TopologyAnalysis, MatchesADenseSolveOfTheSameMatrix) {
  const Settings cases[] = {mesh(LoadCase::kMbb, 6, 3), mesh(LoadCase::kCantilever, 5, 4),
                            mesh(LoadCase::kCantilever, 4, 3)};
  unsigned seed = 1;
  for (const Settings& s : cases) {
    SCOPED_TRACE(std::string(topology::loadCaseName(s.loadCase)) + " " + std::to_string(s.nelx) +
                 " x " + std::to_string(s.nely));
    MinimumCompliance model(s);
    const std::vector<double> x = randomDesign(model.nbElements(), 0.001, 1.0, seed++);
    ASSERT_EQ(model.analyse(x.data()), 0);

    const int n = model.nbFreeDofs();
    const std::vector<int>& colptr = model.columnPointers();
    const std::vector<int>& rows = model.rowNumbers();
    const std::vector<double>& values = model.stiffnessValues();
    ASSERT_EQ(static_cast<int>(colptr.size()), n + 1);
    std::vector<double> dense(static_cast<std::size_t>(n) * n, 0.0);
    for (int j = 1; j <= n; ++j) {
      ASSERT_EQ(rows[colptr[j] - 1], j) << "column " << j << " ends with its diagonal";
      for (int k = colptr[j - 1]; k < colptr[j]; ++k) {
        if (k > colptr[j - 1]) {
          ASSERT_LT(rows[k - 1], rows[k]);
        }
        dense[static_cast<std::size_t>(j - 1) * n + (rows[k] - 1)] = values[k];
        dense[static_cast<std::size_t>(rows[k] - 1) * n + (j - 1)] = values[k];
      }
    }
    std::vector<double> u = model.load();
    const int one = 1;
    int info = 0;
    dposv_("U", &n, &one, dense.data(), &n, u.data(), &n, &info);
    ASSERT_EQ(info, 0);

    double norm = 0.0, error = 0.0, work = 0.0;
    for (int i = 0; i < n; ++i) {
      norm = std::max(norm, std::fabs(u[i]));
      error = std::max(error, std::fabs(u[i] - model.displacements()[i]));
      work += model.load()[i] * u[i];
    }
    EXPECT_LE(error, 1e-9 * norm);
    EXPECT_NEAR(model.compliance(), work, 1e-10 * work);
  }
}

// Central differences of the compliance and of the volume ratio in every design variable.
TEST(TopologyAnalysis, GradientsMatchCentralDifferences) {
  const Settings cases[] = {mesh(LoadCase::kMbb, 6, 4), mesh(LoadCase::kCantilever, 5, 4, 3.0, 2.2),
                            mesh(LoadCase::kMbb, 5, 3, 1.0, 1.2)};
  constexpr double kStep = 1e-6;
  unsigned seed = 11;
  for (const Settings& s : cases) {
    SCOPED_TRACE(std::string(topology::loadCaseName(s.loadCase)) + " penal " +
                 std::to_string(s.penal) + " rmin " + std::to_string(s.rmin));
    MinimumCompliance model(s);
    const int nel = model.nbElements();
    std::vector<double> x = randomDesign(nel, 0.2, 0.9, seed++);
    ASSERT_EQ(model.analyse(x.data()), 0);
    const std::vector<double> dc(model.complianceGradient(), model.complianceGradient() + nel);
    const std::vector<double> dv(model.volumeGradient(), model.volumeGradient() + nel);
    const double scale = std::fabs(*std::min_element(dc.begin(), dc.end()));
    ASSERT_GT(scale, 0.0);
    for (int j = 0; j < nel; ++j) {
      const double xj = x[j];
      x[j] = xj + kStep;
      ASSERT_EQ(model.analyse(x.data()), 0);
      const double cPlus = model.compliance(), vPlus = model.volumeRatio();
      x[j] = xj - kStep;
      ASSERT_EQ(model.analyse(x.data()), 0);
      const double cMinus = model.compliance(), vMinus = model.volumeRatio();
      x[j] = xj;
      EXPECT_NEAR(dc[j], (cPlus - cMinus) / (2 * kStep), 1e-6 * scale) << "element " << j;
      EXPECT_NEAR(dv[j], (vPlus - vMinus) / (2 * kStep), 1e-8) << "element " << j;
      EXPECT_LT(dc[j], 0.0) << "more material never makes the structure softer";
    }
  }
}

// rmin 1.5 on 3 x 3 elements: an element weighs itself 1.5, its four edge neighbours 0.5 and its
// corner neighbours 1.5 - sqrt(2); two elements apart weigh nothing. Elements are numbered down
// the columns: 0 is the top-left corner, 1 below it, 4 the centre.
TEST(TopologyFilter, WeightsOnAThreeByThreeMesh) {
  MinimumCompliance model(mesh(LoadCase::kMbb, 3, 3));
  const double corner = 1.5 - std::sqrt(2.0);
  struct Weight {
    int e, j;
    double w;
  };
  const Weight weights[] = {
      {4, 4, 1.5},    {4, 1, 0.5}, {4, 3, 0.5}, {4, 5, 0.5},    {4, 7, 0.5},    {4, 0, corner},
      {4, 8, corner}, {0, 0, 1.5}, {0, 1, 0.5}, {0, 3, 0.5},    {0, 4, corner}, {0, 2, 0.0},
      {0, 6, 0.0},    {0, 8, 0.0}, {1, 0, 0.5}, {1, 5, corner}, {1, 7, 0.0},    {2, 0, 0.0},
  };
  for (const Weight& w : weights) {
    EXPECT_NEAR(model.filterWeight(w.e, w.j), w.w, 1e-15) << w.e << " " << w.j;
  }
  EXPECT_NEAR(model.filterSum(4), 3.5 + 4 * corner, 1e-14);  // 1.5 + 4 * 0.5 + 4 corners
  EXPECT_NEAR(model.filterSum(0), 2.5 + corner, 1e-14);
  EXPECT_NEAR(model.filterSum(1), 3.0 + 2 * corner, 1e-14);
  for (int e = 0; e < 9; ++e) {
    for (int j = 0; j < 9; ++j) EXPECT_EQ(model.filterWeight(e, j), model.filterWeight(j, e));
  }
  // The weights are normalised: a uniform design stays uniform.
  const std::vector<double> x(9, 0.3);
  ASSERT_EQ(model.analyse(x.data()), 0);
  for (double xPhys : model.physicalDensities()) EXPECT_NEAR(xPhys, 0.3, 1e-15);
}

// One solid element in a void 4 x 2 mesh (a radius below one element leaves the densities as they
// are): its square of pixels is black, the rest white, in the mesh's own layout.
TEST(TopologyPicture, OneSquareOfPixelsPerElementSolidBlack) {
  zorozo::tools::TopologySettings settings;
  settings.model = mesh(LoadCase::kMbb, 4, 2, 3.0, 0.5);
  zorozo::tools::TopologyProblem problem(settings);
  std::vector<double> x(8, MinimumCompliance::kMinDensity);
  const int solid = 2 * 2 + 1;  // column 2, bottom row
  x[solid] = 1.0;
  ASSERT_EQ(problem.analyse(x.data()), 0);
  const std::string path = ::testing::TempDir() + "topology_picture.png";
  std::string error;
  ASSERT_TRUE(problem.writePicture(path, error)) << error;

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
  image.format = PNG_FORMAT_GRAY;
  const int block = zorozo::tools::TopologyProblem::pixelsPerElement(4);
  ASSERT_EQ(static_cast<int>(image.width), 4 * block);
  ASSERT_EQ(static_cast<int>(image.height), 2 * block);
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  for (unsigned row = 0; row < image.height; ++row) {
    for (unsigned col = 0; col < image.width; ++col) {
      const bool inSolid = static_cast<int>(col) / block == 2 && static_cast<int>(row) / block == 1;
      ASSERT_EQ(pixels[row * image.width + col], inSolid ? 0 : 255) << row << " " << col;
    }
  }
  std::remove(path.c_str());
}

// A few global iterations of the command's loop move material where it carries the load: the
// compliance falls well below that of the uniform start while the volume stays at its limit.
TEST(TopologyDesign, ShortLoopLowersTheComplianceAtConstantVolume) {
  for (const LoadCase loadCase : {LoadCase::kMbb, LoadCase::kCantilever}) {
    SCOPED_TRACE(topology::loadCaseName(loadCase));
    zorozo::tools::TopologySettings settings;
    settings.model = mesh(loadCase, 30, 10);
    zorozo::tools::TopologyProblem problem(settings);
    std::vector<double> start(static_cast<std::size_t>(problem.nbParameters()));
    problem.startPoint(start.data());
    ASSERT_EQ(problem.analyse(start.data()), 0);
    const double startCompliance = problem.objective();

    listing_test::ListingFile listing;
    zorozo::tools::LoopOptions options;
    options.maxIterations = 15;
    options.tolerance = zorozo::tools::TopologyProblem::kTolerance;
    const zorozo::tools::LoopResult result = zorozo::tools::runOptimization(problem, options);
    ASSERT_TRUE(result.outcome == zorozo::tools::LoopOutcome::kConverged ||
                result.outcome == zorozo::tools::LoopOutcome::kIterationLimit);
    for (const zorozo::tools::IterationRecord& r : result.history) {
      EXPECT_LE(r.maxViolation, options.feasibility) << "global iteration " << r.iteration;
    }
    EXPECT_LT(result.objective, 0.75 * startCompliance);
    EXPECT_NEAR(problem.model().volumeRatio(), 1.0, 1e-6);
  }
}

// u^T k0 u of the brick for a displacement field given at its eight corners.
double brickEnergy(double (*field)(double, double, double, int)) {
  constexpr double kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  double u[24];
  for (int i = 0; i < 8; ++i) {
    for (int c = 0; c < 3; ++c)
      u[3 * i + c] = field(kCorner[i][0], kCorner[i][1], kCorner[i][2], c);
  }
  const MinimumCompliance::BrickMatrix& k0 = MinimumCompliance::brickStiffness();
  double energy = 0.0;
  for (int a = 0; a < 24; ++a) {
    for (int b = 0; b < 24; ++b) energy += u[a] * k0[a][b] * u[b];
  }
  return energy;
}

// Rigid motions of the unit cube store no energy; a uniform strain stores twice its strain energy
// density over the unit volume: lambda + 2 mu for a uniaxial strain (the other strains held at
// zero), mu for a unit engineering shear.
TEST(TopologyElement, BrickRigidMotionsAndUniformStrains) {
  const double nu = MinimumCompliance::kPoisson;
  const double lambda = nu / ((1 + nu) * (1 - 2 * nu)), mu = 1 / (2 * (1 + nu));
  struct Case {
    const char* name;
    double (*field)(double, double, double, int);
    double energy;
  };
  const Case cases[] = {
      {"translation x", [](double, double, double, int c) { return c == 0 ? 1.0 : 0.0; }, 0.0},
      {"translation y", [](double, double, double, int c) { return c == 1 ? 1.0 : 0.0; }, 0.0},
      {"translation z", [](double, double, double, int c) { return c == 2 ? 1.0 : 0.0; }, 0.0},
      {"rotation about z",
       [](double x, double y, double, int c) { return c == 0   ? -y
                                                      : c == 1 ? x
                                                               : 0.0; }, 0.0},
      {"rotation about x",
       [](double, double y, double z, int c) { return c == 1   ? -z
                                                      : c == 2 ? y
                                                               : 0.0; }, 0.0},
      {"rotation about y",
       [](double x, double, double z, int c) { return c == 2   ? -x
                                                      : c == 0 ? z
                                                               : 0.0; }, 0.0},
      {"uniaxial x", [](double x, double, double, int c) { return c == 0 ? x : 0.0; },
       lambda + 2 * mu},
      {"uniaxial y", [](double, double y, double, int c) { return c == 1 ? y : 0.0; },
       lambda + 2 * mu},
      {"uniaxial z", [](double, double, double z, int c) { return c == 2 ? z : 0.0; },
       lambda + 2 * mu},
      {"shear xz", [](double, double, double z, int c) { return c == 0 ? z : 0.0; }, mu},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(brickEnergy(c.field), c.energy, 1e-14) << c.name;
  }
  const MinimumCompliance::BrickMatrix& k0 = MinimumCompliance::brickStiffness();
  for (int a = 0; a < 24; ++a) {
    for (int b = 0; b < 24; ++b) EXPECT_DOUBLE_EQ(k0[a][b], k0[b][a]);
  }
}

Settings variant(
    Settings s, topology::Filter filter, double beta = 1.0, int nelz = 0, bool passive = false) {
  s.filter = filter;
  s.beta = beta;
  s.nelz = nelz;
  if (passive) s.passive = topology::mbbHoleAndPad(s.nelx, s.nely, nelz);
  return s;
}

// The compliance and the volume ratio of the model at x, by central differences in variable j.
void centralDifference(
    MinimumCompliance& model, std::vector<double>& x, int j, double& dc, double& dv) {
  // A step of 1e-4 keeps the difference above the rounding of the analysis (the stiffness of
  // void elements makes it ill-conditioned: at 1e-6 the quotient moved by 1e-6 of the gradient
  // between optimisation levels), while its truncation error stays near 1e-8.
  constexpr double kStep = 1e-4;
  const double xj = x[j];
  x[j] = xj + kStep;
  ASSERT_EQ(model.analyse(x.data()), 0);
  const double cPlus = model.compliance(), vPlus = model.volumeRatio();
  x[j] = xj - kStep;
  ASSERT_EQ(model.analyse(x.data()), 0);
  x[j] = xj;
  dc = (cPlus - model.compliance()) / (2 * kStep);
  dv = (vPlus - model.volumeRatio()) / (2 * kStep);
}

// Three solid and three void elements scattered over a 12 x 4 mesh, none two at a node: a node
// among void elements only would hold the stiffness E_min alone, and its ill-conditioning would
// swamp the central differences.
Settings scatteredPassive(Settings s) {
  s.passive.assign(48, topology::kFree);
  for (const int e : {0, 16, 45}) s.passive[e] = topology::kSolid;
  for (const int e : {5, 22, 39}) s.passive[e] = topology::kVoid;
  return s;
}

// The chain rule through the projection (gentle and steep), the passive regions, the two load
// cases and the bricks, against central differences in every design variable.
TEST(TopologyAnalysis, NewGradientsMatchCentralDifferences) {
  using topology::Filter;
  const Settings cases[] = {
      variant(mesh(LoadCase::kMbb, 6, 4), Filter::kProjection, 1.0),
      variant(mesh(LoadCase::kCantilever, 5, 4, 3.0, 2.2), Filter::kProjection, 8.0),
      scatteredPassive(variant(mesh(LoadCase::kMbb, 12, 4), Filter::kDensity)),
      scatteredPassive(variant(mesh(LoadCase::kMbb, 12, 4), Filter::kProjection, 4.0)),
      variant(mesh(LoadCase::kTwoLoadCantilever, 5, 4), Filter::kDensity),
      variant(mesh(LoadCase::kCantilever, 3, 2, 3.0, 1.5), Filter::kDensity, 1.0, 2),
      variant(mesh(LoadCase::kMbb, 3, 2, 3.0, 1.8), Filter::kProjection, 4.0, 2),
  };
  unsigned seed = 21;
  for (const Settings& s : cases) {
    SCOPED_TRACE(std::string(topology::loadCaseName(s.loadCase)) + ", " +
                 topology::filterName(s.filter) + ", beta " + std::to_string(s.beta) + ", nelz " +
                 std::to_string(s.nelz) + (s.passive.empty() ? "" : ", passive"));
    MinimumCompliance model(s);
    const int nel = model.nbElements();
    std::vector<double> x = randomDesign(nel, 0.2, 0.9, seed++);
    ASSERT_EQ(model.analyse(x.data()), 0);
    const std::vector<double> dc(model.complianceGradient(), model.complianceGradient() + nel);
    const std::vector<double> dv(model.volumeGradient(), model.volumeGradient() + nel);
    const double scale = std::fabs(*std::min_element(dc.begin(), dc.end()));
    ASSERT_GT(scale, 0.0);
    for (int j = 0; j < nel; ++j) {
      double dcNumeric = 0.0, dvNumeric = 0.0;
      centralDifference(model, x, j, dcNumeric, dvNumeric);
      EXPECT_NEAR(dc[j], dcNumeric, 1e-6 * scale) << "element " << j;
      EXPECT_NEAR(dv[j], dvNumeric, 1e-7) << "element " << j;
      EXPECT_LE(dc[j], 0.0) << "more material never makes the structure softer";
    }
  }
}

// With the sensitivity filter the physical densities are the design itself, and the gradient
// handed on is the filtered sum_e H_je x_e dc_e / (max(1e-3, x_j) Hs_j) of the true derivatives,
// taken here by central differences; the volume's gradient is its own.
TEST(TopologyAnalysis, SensitivityFilterSmoothsTheTrueDerivatives) {
  const Settings s =
      variant(mesh(LoadCase::kCantilever, 5, 4, 3.0, 1.7), topology::Filter::kSensitivity);
  MinimumCompliance model(s);
  const int nel = model.nbElements();
  std::vector<double> x = randomDesign(nel, 0.0005, 0.9, 5);
  ASSERT_EQ(model.analyse(x.data()), 0);
  for (int e = 0; e < nel; ++e) EXPECT_EQ(model.physicalDensities()[e], x[e]);
  const std::vector<double> filtered(model.complianceGradient(), model.complianceGradient() + nel);
  const std::vector<double> dv(model.volumeGradient(), model.volumeGradient() + nel);
  std::vector<double> trueDc(static_cast<std::size_t>(nel));
  for (int j = 0; j < nel; ++j) {
    double dvNumeric = 0.0;
    centralDifference(model, x, j, trueDc[j], dvNumeric);
    EXPECT_NEAR(dv[j], dvNumeric, 1e-8);
  }
  const double scale = std::fabs(*std::min_element(trueDc.begin(), trueDc.end()));
  for (int j = 0; j < nel; ++j) {
    double sum = 0.0;
    for (int e = 0; e < nel; ++e) sum += model.filterWeight(j, e) * x[e] * trueDc[e];
    const double expected = sum / (std::max(1e-3, x[j]) * model.filterSum(j));
    EXPECT_NEAR(filtered[j], expected, 1e-6 * scale / std::max(1e-3, x[j])) << "element " << j;
  }
}

// Dense LAPACK solve of the model's assembled matrix for load case l: F_l^T U_l.
double denseCompliance(const MinimumCompliance& model, int l) {
  const int n = model.nbFreeDofs();
  const std::vector<int>& colptr = model.columnPointers();
  const std::vector<int>& rows = model.rowNumbers();
  const std::vector<double>& values = model.stiffnessValues();
  std::vector<double> dense(static_cast<std::size_t>(n) * n, 0.0);
  for (int j = 1; j <= n; ++j) {
    for (int k = colptr[j - 1]; k < colptr[j]; ++k) {
      dense[static_cast<std::size_t>(j - 1) * n + (rows[k] - 1)] = values[k];
      dense[static_cast<std::size_t>(rows[k] - 1) * n + (j - 1)] = values[k];
    }
  }
  std::vector<double> u = model.load(l);
  const int one = 1;
  int info = 0;
  dposv_("U", &n, &one, dense.data(), &n, u.data(), &n, &info);
  EXPECT_EQ(info, 0);
  double work = 0.0;
  for (int i = 0; i < n; ++i) work += model.load(l)[i] * u[i];
  return work;
}

// The two-load cantilever's objective is the sum of the compliances of its two loads, each from
// a separate dense solve; each load case's displacements from the one MultiSolve match the
// single-load model's own (the downward load at the top corner alone).
TEST(TopologyAnalysis, TwoLoadObjectiveIsTheSumOfTwoSeparateSolves) {
  for (const int nelz : {0, 2}) {
    SCOPED_TRACE("nelz " + std::to_string(nelz));
    Settings s = mesh(LoadCase::kTwoLoadCantilever, 6, 4);
    s.nelz = nelz;
    MinimumCompliance model(s);
    ASSERT_EQ(model.nbLoadCases(), 2);
    const std::vector<double> x = randomDesign(model.nbElements(), 0.05, 1.0, 77);
    ASSERT_EQ(model.analyse(x.data()), 0);
    const double c0 = denseCompliance(model, 0), c1 = denseCompliance(model, 1);
    EXPECT_GT(c0, 0.0);
    EXPECT_GT(c1, 0.0);
    EXPECT_NEAR(model.compliance(), c0 + c1, 1e-10 * (c0 + c1));
    for (int l = 0; l < 2; ++l) {
      double work = 0.0;
      for (int i = 0; i < model.nbFreeDofs(); ++i)
        work += model.load(l)[i] * model.displacements(l)[i];
      EXPECT_NEAR(work, l == 0 ? c0 : c1, 1e-10 * (c0 + c1));
    }
  }
}

// A solid mesh above 3000 free freedoms goes the sparse path; its displacements satisfy
// K u = F to rounding, K applied from the assembled upper triangle.
TEST(TopologyAnalysis, SolidMeshTakesTheSparsePath) {
  Settings s = mesh(LoadCase::kCantilever, 14, 8);
  s.nelz = 8;
  MinimumCompliance model(s);
  ASSERT_GT(model.nbFreeDofs(), 3000);
  const std::vector<double> x = randomDesign(model.nbElements(), 0.1, 1.0, 3);
  ASSERT_EQ(model.analyse(x.data()), 0);
  EXPECT_EQ(model.solverPath(), ZorOzoSkyLinePath::kSparse);
  const int n = model.nbFreeDofs();
  const std::vector<double>& u = model.displacements();
  std::vector<double> ku(static_cast<std::size_t>(n), 0.0);
  for (int j = 1; j <= n; ++j) {
    for (int k = model.columnPointers()[j - 1]; k < model.columnPointers()[j]; ++k) {
      const int i = model.rowNumbers()[k];
      const double a = model.stiffnessValues()[k];
      ku[i - 1] += a * u[j - 1];
      if (i != j) ku[j - 1] += a * u[i - 1];
    }
  }
  double residual = 0.0, norm = 0.0;
  for (int i = 0; i < n; ++i) {
    residual = std::max(residual, std::fabs(ku[i] - model.load()[i]));
    norm = std::max(norm, std::fabs(model.load()[i]));
  }
  EXPECT_LE(residual, 1e-9 * norm);
}

// The passive regions of a picture: black solid, white void, other greys free, the element taking
// the pixel under its centre (a 2 x 2 picture on a 4 x 2 mesh: two elements per pixel).
TEST(TopologyPassive, PictureGivesSolidVoidAndFree) {
  const std::string path = ::testing::TempDir() + "topology_passive.png";
  std::string error;
  // Top row: black, grey; bottom row: white, black.
  ASSERT_TRUE(zorozo::tools::writeGreyPng(path, 2, 2, {0, 128, 255, 0}, error)) << error;
  zorozo::tools::TopologySettings settings;
  settings.model = mesh(LoadCase::kMbb, 4, 2);
  settings.passivePng = path;
  ASSERT_TRUE(zorozo::tools::completeTopologySettings(settings));
  using topology::kFree, topology::kSolid, topology::kVoid;
  // Elements down the columns: (ex, ey) = (0,0), (0,1), (1,0), (1,1), ...
  const std::vector<signed char> expected = {kSolid, kVoid,  kSolid, kVoid,
                                             kFree,  kSolid, kFree,  kSolid};
  EXPECT_EQ(settings.model.passive, expected);
  std::remove(path.c_str());
  settings.passivePng = path;  // gone now
  testing::internal::CaptureStderr();
  EXPECT_FALSE(zorozo::tools::completeTopologySettings(settings));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read the passive regions"),
            std::string::npos);
}

// A short loop in every new mode lowers the compliance well below the uniform start's with the
// volume at its limit; passive elements stay at their values all along.
TEST(TopologyDesign, ShortLoopInEveryNewModeLowersTheCompliance) {
  using topology::Filter;
  const Settings cases[] = {
      variant(mesh(LoadCase::kMbb, 30, 10), Filter::kSensitivity),
      variant(mesh(LoadCase::kMbb, 30, 10), Filter::kProjection),
      variant(mesh(LoadCase::kMbb, 30, 10), Filter::kDensity, 1.0, 0, true),
      variant(mesh(LoadCase::kTwoLoadCantilever, 30, 10), Filter::kDensity),
      variant(mesh(LoadCase::kCantilever, 12, 6), Filter::kDensity, 1.0, 3),
  };
  for (const Settings& s : cases) {
    SCOPED_TRACE(std::string(topology::loadCaseName(s.loadCase)) + ", " +
                 topology::filterName(s.filter) + ", nelz " + std::to_string(s.nelz) +
                 (s.passive.empty() ? "" : ", passive"));
    zorozo::tools::TopologySettings settings;
    settings.model = s;
    zorozo::tools::TopologyProblem problem(settings);
    std::vector<double> start(static_cast<std::size_t>(problem.nbParameters()));
    problem.startPoint(start.data());
    ASSERT_EQ(problem.analyse(start.data()), 0);
    const double startCompliance = problem.objective();

    listing_test::ListingFile listing;
    zorozo::tools::LoopOptions options;
    options.maxIterations = 15;
    options.tolerance = zorozo::tools::TopologyProblem::kTolerance;
    const zorozo::tools::LoopResult result = zorozo::tools::runOptimization(problem, options);
    ASSERT_TRUE(result.outcome == zorozo::tools::LoopOutcome::kConverged ||
                result.outcome == zorozo::tools::LoopOutcome::kIterationLimit);
    EXPECT_LT(result.objective, 0.75 * startCompliance);
    // Mid-way the projection's step still moves the volume a little from one iteration to the
    // next; the converged runs meet it to 1e-6 (the command's tests).
    EXPECT_LE(result.maxViolation, s.filter == Filter::kProjection ? 1e-4 : options.feasibility);
    EXPECT_NEAR(problem.model().volumeRatio(), 1.0, 1e-3);
    const std::vector<double>& xPhys = problem.model().physicalDensities();
    for (std::size_t e = 0; e < s.passive.size(); ++e) {
      if (s.passive[e] == topology::kFree) continue;
      EXPECT_EQ(xPhys[e], s.passive[e] == topology::kSolid ? 1.0 : 0.0) << "element " << e;
      EXPECT_EQ(result.x[e], s.passive[e] == topology::kSolid ? 1.0 : 0.001) << "element " << e;
    }
  }
}

}  // namespace

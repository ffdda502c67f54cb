// Minimum-compliance topology optimisation: the element stiffness against the states whose energy
// elasticity fixes, the free-freedom analysis against a dense LAPACK solve of the same matrix, both
// gradients against central differences, the density filter on a 3 x 3 mesh checked by hand, the
// picture, and a short design loop that lowers the compliance at constant volume.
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

}  // namespace

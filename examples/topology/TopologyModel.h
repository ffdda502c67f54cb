// Minimum-compliance topology optimisation of a design domain, as a design problem: in the plane,
// nelx x nely unit square four-node bilinear elements (plane stress, thickness 1); in space (nelz
// above 0), nelx x nely x nelz unit cube eight-node trilinear bricks. One density x_e per element
// in [0.001, 1]; Young's modulus by SIMP on the physical density,
//     E_e = E_min + xPhys_e^p (E_0 - E_min).
// The physical densities come from the design by one of three filters over the weights
// H_ej = max(0, r_min - distance between the centres of e and j), with Hs_e their row sums:
//   density      xPhys = xTilde = H x / Hs;
//   sensitivity  xPhys = x, and the compliance gradient handed on is the filtered
//                sum_j H_ej x_j dc_j / (max(1e-3, x_e) Hs_e) (a smoothing, not a derivative);
//   projection   xTilde = H x / Hs, then the smoothed Heaviside step of threshold eta and
//                sharpness beta,
//                    xPhys = (tanh(beta eta) + tanh(beta (xTilde - eta)))
//                            / (tanh(beta eta) + tanh(beta (1 - eta))).
// Passive elements keep their physical density whatever their design variable: 1 when solid, 0
// when void (the stiffness of E_min).
// The objective is the sum over the load cases of the compliances F_l^T U_l of K(xPhys) U_l = F_l;
// the one constraint is the mean physical density over the volume fraction, at most 1. Both
// gradients come from the adjoint (compliance is self-adjoint: dc/dxPhys_e =
// -p xPhys_e^(p-1) (E_0 - E_min) sum_l u_el^T k0 u_el) and the chain rule through the projection
// (dxPhys/dxTilde) and the filter (d/dx_j = sum_e H_ej d/dxTilde_e / Hs_e).
//
// Each analysis assembles the stiffness of the free degrees of freedom only, as the upper triangle
// in compressed columns, into a pattern built once, factorises it with ZorOzoSkyLine (Factorize
// the first time, Refactorize on the same pattern afterwards; in space the order takes the sparse
// path) and solves for the displacements, all load cases in one MultiSolve.
//
// Elements are numbered column by column from the top left, layer after layer
// (e = (ez * nelx + ex) * nely + ey, ey downwards), nodes the same way on the (nelx + 1) x
// (nely + 1) (x (nelz + 1)) grid, two (three) degrees of freedom per node (x, then y pointing up,
// then z). Load cases, unit downward forces (in space spread evenly along the line of nodes
// through the depth):
//   MBB half-beam: the left edge is the symmetry line (x fixed), the bottom-right node rests on a
//                  roller (y fixed), the load acts at the top-left node; in space the front face
//                  z = 0 is a second symmetry plane (z fixed);
//   cantilever:    the left edge is clamped, the load acts at the middle node of the right edge
//                  (for an odd nely, the node just above the middle);
//   two-load cantilever: clamped on the left, two load cases at the right edge: downward at the
//                  top corner, upward at the bottom corner.
#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace topology {

enum class LoadCase { kMbb, kCantilever, kTwoLoadCantilever };
enum class Filter { kDensity, kSensitivity, kProjection };

// Passive state of one element.
enum Passive : signed char { kFree = 0, kSolid = 1, kVoid = -1 };

struct Settings {
  LoadCase loadCase = LoadCase::kMbb;
  int nelx = 60;
  int nely = 20;
  int nelz = 0;          // elements through the depth; 0 is the plane-stress domain
  double volfrac = 0.5;  // allowed mean density, in (0, 1]
  double penal = 3.0;    // SIMP penalty p, at least 1
  double rmin = 1.5;     // filter radius, in element widths
  Filter filter = Filter::kDensity;
  double beta = 1.0;  // sharpness of the projection (Filter::kProjection)
  double eta = 0.5;   // threshold of the projection
  // One state per element (empty: every element free).
  std::vector<signed char> passive;
};

const char* loadCaseName(LoadCase loadCase);
const char* filterName(Filter filter);

// The built-in passive regions of the MBB half-beam: a round hole of diameter half the height,
// centred at a third of the length and half the height, and a solid pad of about a twentieth of
// the length (at least 2 elements) and 2 element rows under the load, at the top-left corner.
std::vector<signed char> mbbHoleAndPad(int nelx, int nely, int nelz);

class MinimumCompliance {
 public:
  static constexpr double kYoungSolid = 1.0;  // E_0
  static constexpr double kYoungVoid = 1e-9;  // E_min: keeps K positive definite at zero density
  static constexpr double kPoisson = 0.3;
  static constexpr double kMinDensity = 0.001;  // lower bound of every design variable
  static constexpr double kMaxDensity = 1.0;
  static constexpr double kUnitLoad = 1.0;
  static constexpr double kSensitivityFloor = 1e-3;  // the sensitivity filter's max(1e-3, x_e)
  static constexpr int kElementDofs = 8;
  static constexpr int kBrickDofs = 24;
  using ElementMatrix = std::array<std::array<double, kElementDofs>, kElementDofs>;
  using BrickMatrix = std::array<std::array<double, kBrickDofs>, kBrickDofs>;

  explicit MinimumCompliance(const Settings& settings);
  MinimumCompliance(const MinimumCompliance&) = delete;
  MinimumCompliance& operator=(const MinimumCompliance&) = delete;

  // Stiffness of a unit square element of modulus 1 (plane stress, Poisson kPoisson), integrated
  // by 2 x 2 Gauss points; local nodes counter-clockwise from the lower left.
  static const ElementMatrix& elementStiffness();
  // Stiffness of a unit cube brick of modulus 1 (Poisson kPoisson), integrated by 2 x 2 x 2 Gauss
  // points; local nodes 0-3 counter-clockwise from the lower left on the face z = 0, 4-7 the
  // same on the face z = 1, three freedoms (x, y, z) each.
  static const BrickMatrix& brickStiffness();

  // Analyses the design x (nbElements values). Returns 0, 3 for a negative or non-finite density,
  // or the code of ZorOzoSkyLine when the stiffness cannot be factorised or solved; a failed
  // analysis keeps the results of the last successful one.
  int analyse(const double* x);

  // The projection's sharpness for the next analyses.
  void setBeta(double beta) { settings_.beta = beta; }

  const Settings& settings() const { return settings_; }
  bool solid3d() const { return settings_.nelz > 0; }
  int nbElements() const { return nbElements_; }
  int nbFreeDofs() const { return static_cast<int>(loads_[0].size()); }
  int nbLoadCases() const { return static_cast<int>(loads_.size()); }
  int elementDofs() const { return dofs_; }

  // Results of the latest successful analysis.
  double compliance() const { return compliance_; }  // the sum over the load cases
  double* complianceGradient() { return complianceGradient_.data(); }
  double volumeRatio() const { return volumeRatio_; }  // mean xPhys / volfrac
  double* volumeGradient() { return volumeGradient_.data(); }
  const std::vector<double>& physicalDensities() const { return xPhys_; }
  // Displacements of the free degrees of freedom under the first load case (every case: `case`),
  // in the order of the matrix.
  const std::vector<double>& displacements(int loadCase = 0) const { return u_[loadCase]; }
  int analyses() const { return analyses_; }
  // The solver path of the latest factorisation.
  ZorOzoSkyLinePath solverPath() const { return stiffness_.GetPath(); }

  // The assembled matrix of the latest analysis (upper triangle, compressed columns, 1-based rows
  // ascending, each column ending with its diagonal) and the loads, all on the free freedoms.
  const std::vector<int>& columnPointers() const { return colptr_; }
  const std::vector<int>& rowNumbers() const { return rows_; }
  const std::vector<double>& stiffnessValues() const { return values_; }
  const std::vector<double>& load(int loadCase = 0) const { return loads_[loadCase]; }

  // Filter weight H_ej between elements e and j (0-based), 0 beyond the radius, and the row sum.
  double filterWeight(int e, int j) const;
  double filterSum(int e) const { return filterSum_[e]; }

 private:
  struct Neighbour {
    int element;
    double weight;
  };
  void buildFilter();
  void buildPattern();
  int globalDof(int e, int local) const;
  void project(const std::vector<double>& xTilde,
               std::vector<double>& xPhys,
               std::vector<double>& slope) const;

  Settings settings_;
  int nbElements_ = 0;
  int dofs_ = kElementDofs;  // freedoms of one element
  std::vector<double> ke_;   // the element stiffness of modulus 1, dofs_ x dofs_
  // Filter rows: the neighbours of element e are neighbours_[first_[e] .. first_[e + 1]), counted
  // in 64 bits (a wide radius on a large mesh passes 2^31 neighbours).
  std::vector<std::size_t> first_;
  std::vector<Neighbour> neighbours_;
  std::vector<double> filterSum_;

  std::vector<int> freeIndex_;    // 1-based free number of each global freedom, 0 when fixed
  std::vector<int> elementFree_;  // free numbers of every element's freedoms, dofs_ per element
  std::vector<int> colptr_, rows_;
  std::vector<double> values_;
  std::vector<std::vector<double>> loads_;
  // Position in values_ of entry (a, b) of every element matrix, -1 when it is not assembled
  // (a fixed freedom, or below the diagonal of the free numbering); dofs_^2 per element.
  std::vector<int> scatter_;
  ZorOzoSkyLine stiffness_;
  bool analysed_ = false;  // a Factorize has succeeded: Refactorize reuses its analysis

  std::vector<double> xPhys_, complianceGradient_, volumeGradient_;
  std::vector<std::vector<double>> u_;
  double compliance_ = 0.0;
  double volumeRatio_ = 0.0;
  int analyses_ = 0;
};

}  // namespace topology

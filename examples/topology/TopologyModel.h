// Minimum-compliance topology optimisation of a plane-stress design domain, as a design problem:
// nelx x nely unit square four-node bilinear elements (thickness 1), one density x_e per element
// in [0.001, 1], Young's modulus by SIMP on the filtered density,
//     E_e = E_min + xPhys_e^p (E_0 - E_min),   xPhys = H x / Hs (density filter),
// with the filter weights H_ej = max(0, r_min - distance between the centres of e and j) and Hs_e
// their row sums. The objective is the compliance F^T U of K(xPhys) U = F; the one constraint is
// the mean filtered density over the volume fraction, at most 1. Both gradients come from the
// adjoint (compliance is self-adjoint: dc/dxPhys_e = -p xPhys_e^(p-1) (E_0 - E_min) u_e^T k0 u_e)
// and the filter's chain rule (dc/dx_j = sum_e H_ej dc/dxPhys_e / Hs_e).
//
// Each analysis assembles the stiffness of the free degrees of freedom only, as the upper triangle
// in compressed columns, into a pattern built once, factorises it with ZorOzoSkyLine (Factorize
// the first time, Refactorize on the same pattern afterwards) and solves for the displacements.
//
// Elements are numbered column by column from the top left (e = ex * nely + ey, ey downwards),
// nodes the same way on the (nelx + 1) x (nely + 1) grid, two degrees of freedom per node (x, then
// y pointing up). Load cases, each a unit downward force:
//   MBB half-beam: the left edge is the symmetry line (x fixed), the bottom-right node rests on a
//                  roller (y fixed), the load acts at the top-left node;
//   cantilever:    the left edge is clamped, the load acts at the middle node of the right edge
//                  (for an odd nely, the node just above the middle).
#pragma once
#include <array>
#include <vector>

#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace topology {

enum class LoadCase { kMbb, kCantilever };

struct Settings {
  LoadCase loadCase = LoadCase::kMbb;
  int nelx = 60;
  int nely = 20;
  double volfrac = 0.5;  // allowed mean density, in (0, 1]
  double penal = 3.0;    // SIMP penalty p, at least 1
  double rmin = 1.5;     // filter radius, in element widths
};

const char* loadCaseName(LoadCase loadCase);

class MinimumCompliance {
 public:
  static constexpr double kYoungSolid = 1.0;  // E_0
  static constexpr double kYoungVoid = 1e-9;  // E_min: keeps K positive definite at zero density
  static constexpr double kPoisson = 0.3;
  static constexpr double kMinDensity = 0.001;  // lower bound of every design variable
  static constexpr double kMaxDensity = 1.0;
  static constexpr double kUnitLoad = 1.0;
  static constexpr int kElementDofs = 8;
  using ElementMatrix = std::array<std::array<double, kElementDofs>, kElementDofs>;

  explicit MinimumCompliance(const Settings& settings);
  MinimumCompliance(const MinimumCompliance&) = delete;
  MinimumCompliance& operator=(const MinimumCompliance&) = delete;

  // Stiffness of a unit square element of modulus 1 (plane stress, Poisson kPoisson), integrated
  // by 2 x 2 Gauss points; local nodes counter-clockwise from the lower left.
  static const ElementMatrix& elementStiffness();

  // Analyses the design x (nbElements values). Returns 0, 3 for a negative or non-finite density,
  // or the code of ZorOzoSkyLine when the stiffness cannot be factorised or solved; a failed
  // analysis keeps the results of the last successful one.
  int analyse(const double* x);

  const Settings& settings() const { return settings_; }
  int nbElements() const { return settings_.nelx * settings_.nely; }
  int nbFreeDofs() const { return static_cast<int>(load_.size()); }

  // Results of the latest successful analysis.
  double compliance() const { return compliance_; }
  double* complianceGradient() { return complianceGradient_.data(); }
  double volumeRatio() const { return volumeRatio_; }  // mean xPhys / volfrac
  double* volumeGradient() { return volumeGradient_.data(); }
  const std::vector<double>& physicalDensities() const { return xPhys_; }
  // Displacements of the free degrees of freedom, in the order of the matrix.
  const std::vector<double>& displacements() const { return u_; }
  int analyses() const { return analyses_; }

  // The assembled matrix of the latest analysis (upper triangle, compressed columns, 1-based rows
  // ascending, each column ending with its diagonal) and the load, both on the free freedoms.
  const std::vector<int>& columnPointers() const { return colptr_; }
  const std::vector<int>& rowNumbers() const { return rows_; }
  const std::vector<double>& stiffnessValues() const { return values_; }
  const std::vector<double>& load() const { return load_; }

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
  int globalDof(int ex, int ey, int local) const;

  Settings settings_;
  // Filter rows: the neighbours of element e are neighbours_[first_[e] .. first_[e + 1]).
  std::vector<int> first_;
  std::vector<Neighbour> neighbours_;
  std::vector<double> filterSum_;

  std::vector<int> freeIndex_;  // 1-based free number of each global freedom, 0 when fixed
  std::vector<int> colptr_, rows_;
  std::vector<double> values_, load_;
  // Position in values_ of entry (a, b) of every element matrix, -1 when it is not assembled
  // (a fixed freedom, or below the diagonal of the free numbering); 64 per element.
  std::vector<int> scatter_;
  ZorOzoSkyLine stiffness_;
  bool analysed_ = false;  // a Factorize has succeeded: Refactorize reuses its analysis

  std::vector<double> xPhys_, u_, complianceGradient_, volumeGradient_;
  double compliance_ = 0.0;
  double volumeRatio_ = 0.0;
  int analyses_ = 0;
};

}  // namespace topology

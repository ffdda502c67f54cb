// Analysis and sensitivities of the minimum-compliance design of a plane or solid domain.
#include "TopologyModel.h"

#include <algorithm>
#include <cmath>

namespace topology {
namespace {

constexpr int kBadInput = 3;  // the solver's own code for an argument error
constexpr int kDofs = MinimumCompliance::kElementDofs;
constexpr int kBrick = MinimumCompliance::kBrickDofs;

}  // namespace

const char* loadCaseName(LoadCase loadCase) {
  switch (loadCase) {
    case LoadCase::kMbb:
      return "MBB half-beam";
    case LoadCase::kCantilever:
      return "cantilever";
    case LoadCase::kTwoLoadCantilever:
      return "two-load cantilever";
  }
  return "";
}

const char* filterName(Filter filter) {
  switch (filter) {
    case Filter::kDensity:
      return "density filter";
    case Filter::kSensitivity:
      return "sensitivity filter";
    case Filter::kProjection:
      return "density filter and projection";
  }
  return "";
}

std::vector<signed char> mbbHoleAndPad(int nelx, int nely, int nelz) {
  const int layers = std::max(nelz, 1);
  std::vector<signed char> passive(static_cast<std::size_t>(nelx) * nely * layers, kFree);
  const double cx = nelx / 3.0, cy = nely / 2.0, radius = nely / 4.0;
  const int padWidth = std::max(2, nelx / 20), padDepth = 2;
  for (int ez = 0; ez < layers; ++ez) {
    for (int ex = 0; ex < nelx; ++ex) {
      for (int ey = 0; ey < nely; ++ey) {
        signed char& state = passive[(static_cast<std::size_t>(ez) * nelx + ex) * nely + ey];
        if (std::hypot(ex + 0.5 - cx, ey + 0.5 - cy) < radius) state = kVoid;
        if (ex < padWidth && ey < padDepth) state = kSolid;
      }
    }
  }
  return passive;
}

const MinimumCompliance::ElementMatrix& MinimumCompliance::elementStiffness() {
  static const ElementMatrix k0 = [] {
    // Local nodes in the reference square [-1, 1]^2, counter-clockwise from the lower left.
    constexpr double kCorner[4][2] = {{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}};
    const double gauss = 1.0 / std::sqrt(3.0);  // 2-point rule, weights 1
    // Plane-stress elasticity of modulus 1.
    const double nu = kPoisson;
    const double scale = 1.0 / (1.0 - nu * nu);
    const double d[3][3] = {
        {scale, scale * nu, 0.0}, {scale * nu, scale, 0.0}, {0.0, 0.0, scale * (1.0 - nu) / 2.0}};
    // The unit square is the reference square halved: d/dx = 2 d/dxi, det J = 1/4.
    constexpr double kDerivativeScale = 2.0;
    constexpr double kDetJ = 0.25;
    ElementMatrix k{};
    for (const double xi : {-gauss, gauss}) {
      for (const double eta : {-gauss, gauss}) {
        double b[3][kDofs] = {};  // strain-displacement matrix at the point
        for (int i = 0; i < 4; ++i) {
          const double dx = kDerivativeScale * kCorner[i][0] * (1.0 + eta * kCorner[i][1]) / 4.0;
          const double dy = kDerivativeScale * kCorner[i][1] * (1.0 + xi * kCorner[i][0]) / 4.0;
          b[0][2 * i] = dx;
          b[1][2 * i + 1] = dy;
          b[2][2 * i] = dy;
          b[2][2 * i + 1] = dx;
        }
        for (int p = 0; p < kDofs; ++p) {
          for (int q = 0; q < kDofs; ++q) {
            double sum = 0.0;
            for (int r = 0; r < 3; ++r) {
              for (int s = 0; s < 3; ++s) sum += b[r][p] * d[r][s] * b[s][q];
            }
            k[p][q] += sum * kDetJ;
          }
        }
      }
    }
    return k;
  }();
  return k0;
}

const MinimumCompliance::BrickMatrix& MinimumCompliance::brickStiffness() {
  static const BrickMatrix k0 = [] {
    // Local nodes in the reference cube [-1, 1]^3: the face zeta = -1 counter-clockwise from the
    // lower left, then the face zeta = 1.
    constexpr double kCorner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const double gauss = 1.0 / std::sqrt(3.0);  // 2-point rule per direction, weights 1
    // Isotropic elasticity of modulus 1 by the Lame constants; strains (xx, yy, zz, xy, yz, zx)
    // with engineering shears.
    const double nu = kPoisson;
    const double lambda = nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
    const double mu = 1.0 / (2.0 * (1.0 + nu));
    double d[6][6] = {};
    for (int r = 0; r < 3; ++r) {
      for (int s = 0; s < 3; ++s) d[r][s] = lambda + (r == s ? 2.0 * mu : 0.0);
      d[r + 3][r + 3] = mu;
    }
    // The unit cube is the reference cube halved: d/dx = 2 d/dxi, det J = 1/8.
    constexpr double kDerivativeScale = 2.0;
    constexpr double kDetJ = 0.125;
    BrickMatrix k{};
    for (const double xi : {-gauss, gauss}) {
      for (const double eta : {-gauss, gauss}) {
        for (const double zeta : {-gauss, gauss}) {
          double b[6][kBrick] = {};  // strain-displacement matrix at the point
          for (int i = 0; i < 8; ++i) {
            const double* c = kCorner[i];
            const double fx = 1.0 + xi * c[0], fy = 1.0 + eta * c[1], fz = 1.0 + zeta * c[2];
            const double dx = kDerivativeScale * c[0] * fy * fz / 8.0;
            const double dy = kDerivativeScale * c[1] * fx * fz / 8.0;
            const double dz = kDerivativeScale * c[2] * fx * fy / 8.0;
            b[0][3 * i] = dx;
            b[1][3 * i + 1] = dy;
            b[2][3 * i + 2] = dz;
            b[3][3 * i] = dy;
            b[3][3 * i + 1] = dx;
            b[4][3 * i + 1] = dz;
            b[4][3 * i + 2] = dy;
            b[5][3 * i] = dz;
            b[5][3 * i + 2] = dx;
          }
          for (int p = 0; p < kBrick; ++p) {
            for (int q = 0; q < kBrick; ++q) {
              double sum = 0.0;
              for (int r = 0; r < 6; ++r) {
                for (int s = 0; s < 6; ++s) sum += b[r][p] * d[r][s] * b[s][q];
              }
              k[p][q] += sum * kDetJ;
            }
          }
        }
      }
    }
    return k;
  }();
  return k0;
}

MinimumCompliance::MinimumCompliance(const Settings& settings) : settings_(settings) {
  nbElements_ = settings_.nelx * settings_.nely * std::max(settings_.nelz, 1);
  if (solid3d()) {
    dofs_ = kBrick;
    ke_.resize(static_cast<std::size_t>(kBrick) * kBrick);
    for (int a = 0; a < kBrick; ++a) {
      for (int b = 0; b < kBrick; ++b) ke_[a * kBrick + b] = brickStiffness()[a][b];
    }
  } else {
    ke_.resize(static_cast<std::size_t>(kDofs) * kDofs);
    for (int a = 0; a < kDofs; ++a) {
      for (int b = 0; b < kDofs; ++b) ke_[a * kDofs + b] = elementStiffness()[a][b];
    }
  }
  if (settings_.passive.size() != static_cast<std::size_t>(nbElements_)) settings_.passive.clear();
  buildFilter();
  buildPattern();
  // The optimiser references the gradients: they keep their storage from here on.
  complianceGradient_.assign(static_cast<std::size_t>(nbElements()), 0.0);
  volumeGradient_.assign(static_cast<std::size_t>(nbElements()), 0.0);
}

// Global freedom (0-based) of local freedom `local` of element e.
int MinimumCompliance::globalDof(int e, int local) const {
  const int nelx = settings_.nelx, nely = settings_.nely;
  const int nodesPerColumn = nely + 1;
  const int ey = e % nely, ex = (e / nely) % nelx, ez = e / (nely * nelx);
  // Local nodes counter-clockwise from the lower left (then the same on the back face); ey grows
  // downwards.
  constexpr int kNodeColumn[4] = {0, 1, 1, 0};
  constexpr int kNodeRow[4] = {1, 1, 0, 0};
  const int perNode = solid3d() ? 3 : 2;
  const int node = local / perNode;
  const int layer = ez + node / 4;
  const int id =
      (layer * (nelx + 1) + ex + kNodeColumn[node % 4]) * nodesPerColumn + ey + kNodeRow[node % 4];
  return perNode * id + local % perNode;
}

void MinimumCompliance::buildFilter() {
  const int nelx = settings_.nelx, nely = settings_.nely, layers = std::max(settings_.nelz, 1);
  const double rmin = settings_.rmin;
  const int reach = static_cast<int>(std::ceil(rmin)) - 1;
  const int reachZ = solid3d() ? reach : 0;
  first_.assign(1, 0);
  neighbours_.clear();
  filterSum_.assign(static_cast<std::size_t>(nbElements()), 0.0);
  for (int ez = 0; ez < layers; ++ez) {
    for (int ex = 0; ex < nelx; ++ex) {
      for (int ey = 0; ey < nely; ++ey) {
        const int e = (ez * nelx + ex) * nely + ey;
        for (int jz = std::max(ez - reachZ, 0); jz <= std::min(ez + reachZ, layers - 1); ++jz) {
          for (int jx = std::max(ex - reach, 0); jx <= std::min(ex + reach, nelx - 1); ++jx) {
            for (int jy = std::max(ey - reach, 0); jy <= std::min(ey + reach, nely - 1); ++jy) {
              const double distance =
                  solid3d() ? std::sqrt(double(jx - ex) * (jx - ex) + double(jy - ey) * (jy - ey) +
                                        double(jz - ez) * (jz - ez))
                            : std::hypot(jx - ex, jy - ey);
              const double weight = rmin - distance;
              if (weight <= 0.0) continue;
              neighbours_.push_back({(jz * nelx + jx) * nely + jy, weight});
              filterSum_[e] += weight;
            }
          }
        }
        first_.push_back(neighbours_.size());
      }
    }
  }
}

double MinimumCompliance::filterWeight(int e, int j) const {
  for (std::size_t k = first_[e]; k < first_[e + 1]; ++k) {
    if (neighbours_[k].element == j) return neighbours_[k].weight;
  }
  return 0.0;
}

// Free numbering, loads, and the pattern of the free stiffness with every element's scatter map.
void MinimumCompliance::buildPattern() {
  const int nelx = settings_.nelx, nely = settings_.nely, nelz = settings_.nelz;
  const int nodesPerColumn = nely + 1;
  const int layers = nelz + 1;  // node layers (1 in the plane)
  const int perNode = solid3d() ? 3 : 2;
  const int nbDofs = perNode * (nelx + 1) * nodesPerColumn * layers;
  auto dof = [&](int ix, int iy, int iz, int c) {
    return perNode * ((iz * (nelx + 1) + ix) * nodesPerColumn + iy) + c;
  };
  std::vector<char> fixed(static_cast<std::size_t>(nbDofs), 0);
  // Each load: the node line (ix, iy) through the depth, the direction's sign.
  struct Load {
    int ix, iy;
    double sign;
  };
  std::vector<Load> cases;
  for (int iz = 0; iz < layers; ++iz) {
    if (settings_.loadCase == LoadCase::kMbb) {
      for (int iy = 0; iy < nodesPerColumn; ++iy) fixed[dof(0, iy, iz, 0)] = 1;  // symmetry: x
      fixed[dof(nelx, nely, iz, 1)] = 1;                                         // roller: y
    } else {
      for (int iy = 0; iy < nodesPerColumn; ++iy) {
        for (int c = 0; c < perNode; ++c) fixed[dof(0, iy, iz, c)] = 1;  // clamped
      }
    }
  }
  if (solid3d() && settings_.loadCase == LoadCase::kMbb) {
    for (int ix = 0; ix <= nelx; ++ix) {
      for (int iy = 0; iy < nodesPerColumn; ++iy) fixed[dof(ix, iy, 0, 2)] = 1;  // symmetry: z
    }
  }
  switch (settings_.loadCase) {
    case LoadCase::kMbb:
      cases.push_back({0, 0, -1.0});
      break;
    case LoadCase::kCantilever:
      cases.push_back({nelx, nely / 2, -1.0});
      break;
    case LoadCase::kTwoLoadCantilever:
      cases.push_back({nelx, 0, -1.0});
      cases.push_back({nelx, nely, 1.0});
      break;
  }
  freeIndex_.assign(static_cast<std::size_t>(nbDofs), 0);
  int nfree = 0;
  for (int g = 0; g < nbDofs; ++g) {
    if (fixed[g] == 0) freeIndex_[g] = ++nfree;
  }
  loads_.clear();
  for (const Load& load : cases) {
    std::vector<double> f(static_cast<std::size_t>(nfree), 0.0);
    // The unit load is spread evenly over the node line through the depth.
    for (int iz = 0; iz < layers; ++iz) {
      f[freeIndex_[dof(load.ix, load.iy, iz, 1)] - 1] = load.sign * kUnitLoad / layers;
    }
    loads_.push_back(std::move(f));
  }
  u_.assign(loads_.size(), {});

  const int d = dofs_;
  elementFree_.resize(static_cast<std::size_t>(nbElements()) * d);
  for (int e = 0; e < nbElements(); ++e) {
    for (int l = 0; l < d; ++l) {
      elementFree_[static_cast<std::size_t>(e) * d + l] = freeIndex_[globalDof(e, l)];
    }
  }

  // Rows of every column (1-based), then the compressed columns.
  std::vector<std::vector<int>> columns(static_cast<std::size_t>(nfree) + 1);
  for (int e = 0; e < nbElements(); ++e) {
    const int* f = &elementFree_[static_cast<std::size_t>(e) * d];
    for (int a = 0; a < d; ++a) {
      for (int b = 0; b < d; ++b) {
        if (f[a] != 0 && f[b] != 0 && f[a] <= f[b]) columns[f[b]].push_back(f[a]);
      }
    }
  }
  colptr_.assign(1, 0);
  rows_.clear();
  for (int j = 1; j <= nfree; ++j) {
    std::vector<int>& col = columns[j];
    std::sort(col.begin(), col.end());
    col.erase(std::unique(col.begin(), col.end()), col.end());
    rows_.insert(rows_.end(), col.begin(), col.end());
    colptr_.push_back(static_cast<int>(rows_.size()));
    std::vector<int>().swap(col);
  }
  values_.assign(rows_.size(), 0.0);

  scatter_.assign(static_cast<std::size_t>(nbElements()) * d * d, -1);
  for (int e = 0; e < nbElements(); ++e) {
    const int* f = &elementFree_[static_cast<std::size_t>(e) * d];
    int* map = &scatter_[static_cast<std::size_t>(e) * d * d];
    for (int a = 0; a < d; ++a) {
      for (int b = 0; b < d; ++b) {
        if (f[a] == 0 || f[b] == 0 || f[a] > f[b] || (f[a] == f[b] && a != b)) continue;
        const int* begin = rows_.data() + colptr_[f[b] - 1];
        const int* end = rows_.data() + colptr_[f[b]];
        map[a * d + b] = static_cast<int>(std::lower_bound(begin, end, f[a]) - rows_.data());
      }
    }
  }
}

// The smoothed Heaviside step of the filtered densities and its slope dxPhys/dxTilde; the
// identity (slope 1) for the other filters.
void MinimumCompliance::project(const std::vector<double>& xTilde,
                                std::vector<double>& xPhys,
                                std::vector<double>& slope) const {
  const std::size_t nel = xTilde.size();
  slope.assign(nel, 1.0);
  if (settings_.filter != Filter::kProjection) {
    xPhys = xTilde;
    return;
  }
  const double beta = settings_.beta, eta = settings_.eta;
  const double low = std::tanh(beta * eta);
  const double scale = 1.0 / (low + std::tanh(beta * (1.0 - eta)));
  xPhys.resize(nel);
  for (std::size_t e = 0; e < nel; ++e) {
    const double t = std::tanh(beta * (xTilde[e] - eta));
    xPhys[e] = (low + t) * scale;
    slope[e] = beta * (1.0 - t * t) * scale;
  }
}

int MinimumCompliance::analyse(const double* x) {
  if (x == nullptr) return kBadInput;
  const int nel = nbElements();
  for (int e = 0; e < nel; ++e) {
    if (!std::isfinite(x[e]) || x[e] < 0.0) return kBadInput;
  }
  const double penal = settings_.penal;
  const double contrast = kYoungSolid - kYoungVoid;
  const int d = dofs_;
  const bool sensitivityFilter = settings_.filter == Filter::kSensitivity;

  // Filtered (or, for the sensitivity filter, the design's own) densities, their projection, and
  // the passive elements at their values.
  std::vector<double> xTilde(static_cast<std::size_t>(nel), 0.0);
  for (int e = 0; e < nel; ++e) {
    if (sensitivityFilter) {
      xTilde[e] = x[e];
      continue;
    }
    double sum = 0.0;
    for (std::size_t k = first_[e]; k < first_[e + 1]; ++k) {
      sum += neighbours_[k].weight * x[neighbours_[k].element];
    }
    xTilde[e] = sum / filterSum_[e];
  }
  std::vector<double> xPhys, slope;
  project(xTilde, xPhys, slope);
  if (!settings_.passive.empty()) {
    for (int e = 0; e < nel; ++e) {
      if (settings_.passive[e] == kFree) continue;
      xPhys[e] = settings_.passive[e] == kSolid ? 1.0 : 0.0;
      slope[e] = 0.0;  // a passive density does not follow the design
    }
  }

  // The stiffness of the free freedoms.
  std::fill(values_.begin(), values_.end(), 0.0);
  for (int e = 0; e < nel; ++e) {
    const double young = kYoungVoid + std::pow(xPhys[e], penal) * contrast;
    const int* map = &scatter_[static_cast<std::size_t>(e) * d * d];
    for (int ab = 0; ab < d * d; ++ab) {
      if (map[ab] >= 0) values_[map[ab]] += young * ke_[ab];
    }
  }
  const int n = nbFreeDofs();
  // The pattern never changes: after the first factorisation only the values are new.
  int code = analysed_ ? stiffness_.Refactorize(values_.data())
                       : stiffness_.Factorize(n, static_cast<int>(rows_.size()), colptr_.data(),
                                              rows_.data(), values_.data());
  if (code != 0) return code;
  analysed_ = true;
  std::vector<std::vector<double>> u = loads_;
  if (u.size() == 1) {
    double* uPtr = u[0].data();
    code = stiffness_.Solve(n, uPtr);
  } else {
    std::vector<char*> rhs;
    for (std::vector<double>& v : u) rhs.push_back(reinterpret_cast<char*>(v.data()));
    char** rhsPtr = rhs.data();
    code = stiffness_.MultiSolve(n, static_cast<int>(rhs.size()), rhsPtr);
  }
  if (code != 0) return code;

  // Element energies u_e^T k0 u_e, summed over the load cases, give the compliance and, by the
  // adjoint, its derivative with respect to each physical density.
  double compliance = 0.0;
  std::vector<double> dcPhys(static_cast<std::size_t>(nel));
  std::vector<double> ue(static_cast<std::size_t>(d));
  for (int e = 0; e < nel; ++e) {
    const int* f = &elementFree_[static_cast<std::size_t>(e) * d];
    double energy = 0.0;
    for (const std::vector<double>& ul : u) {
      for (int l = 0; l < d; ++l) ue[l] = f[l] == 0 ? 0.0 : ul[f[l] - 1];
      for (int a = 0; a < d; ++a) {
        double row = 0.0;
        for (int b = 0; b < d; ++b) row += ke_[a * d + b] * ue[b];
        energy += ue[a] * row;
      }
    }
    compliance += (kYoungVoid + std::pow(xPhys[e], penal) * contrast) * energy;
    dcPhys[e] = -penal * std::pow(xPhys[e], penal - 1.0) * contrast * energy;
  }

  const double volumeScale = 1.0 / (nel * settings_.volfrac);
  double volume = 0.0;
  if (sensitivityFilter) {
    // The filtered sensitivities sum_e H_je x_e dc_e / (max(1e-3, x_j) Hs_j); the volume's own
    // gradient.
    for (int j = 0; j < nel; ++j) {
      double dc = 0.0;
      for (std::size_t k = first_[j]; k < first_[j + 1]; ++k) {
        const int e = neighbours_[k].element;
        dc += neighbours_[k].weight * x[e] * dcPhys[e] * slope[e];
      }
      complianceGradient_[j] = dc / (std::max(kSensitivityFloor, x[j]) * filterSum_[j]);
      volumeGradient_[j] = slope[j] * volumeScale;
      volume += xPhys[j];
    }
  } else {
    // The projection's and the filter's chain rule (H is symmetric: the neighbours of j are
    // those j is a neighbour of).
    for (int j = 0; j < nel; ++j) {
      double dc = 0.0, dv = 0.0;
      for (std::size_t k = first_[j]; k < first_[j + 1]; ++k) {
        const int e = neighbours_[k].element;
        const double w = neighbours_[k].weight / filterSum_[e];
        dc += w * (dcPhys[e] * slope[e]);
        dv += w * slope[e];
      }
      complianceGradient_[j] = dc;
      volumeGradient_[j] = dv * volumeScale;
      volume += xPhys[j];
    }
  }
  xPhys_ = std::move(xPhys);
  u_ = std::move(u);
  compliance_ = compliance;
  volumeRatio_ = volume * volumeScale;
  ++analyses_;
  return 0;
}

}  // namespace topology

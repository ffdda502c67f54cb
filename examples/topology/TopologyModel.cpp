// Analysis and sensitivities of the minimum-compliance design of a plane-stress domain.
#include "TopologyModel.h"

#include <algorithm>
#include <cmath>

namespace topology {
namespace {

constexpr int kBadInput = 3;  // the solver's own code for an argument error
constexpr int kDofs = MinimumCompliance::kElementDofs;

}  // namespace

const char* loadCaseName(LoadCase loadCase) {
  return loadCase == LoadCase::kMbb ? "MBB half-beam" : "cantilever";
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

MinimumCompliance::MinimumCompliance(const Settings& settings) : settings_(settings) {
  buildFilter();
  buildPattern();
  // The optimiser references the gradients: they keep their storage from here on.
  complianceGradient_.assign(static_cast<std::size_t>(nbElements()), 0.0);
  volumeGradient_.assign(static_cast<std::size_t>(nbElements()), 0.0);
}

// Global freedom (0-based) of local freedom `local` of element (ex, ey).
int MinimumCompliance::globalDof(int ex, int ey, int local) const {
  const int nodesPerColumn = settings_.nely + 1;
  // Local nodes counter-clockwise from the lower left; ey grows downwards.
  constexpr int kNodeColumn[4] = {0, 1, 1, 0};
  constexpr int kNodeRow[4] = {1, 1, 0, 0};
  const int node = local / 2;
  const int id = (ex + kNodeColumn[node]) * nodesPerColumn + ey + kNodeRow[node];
  return 2 * id + local % 2;
}

void MinimumCompliance::buildFilter() {
  const int nelx = settings_.nelx, nely = settings_.nely;
  const double rmin = settings_.rmin;
  const int reach = static_cast<int>(std::ceil(rmin)) - 1;
  first_.assign(1, 0);
  neighbours_.clear();
  filterSum_.assign(static_cast<std::size_t>(nbElements()), 0.0);
  for (int ex = 0; ex < nelx; ++ex) {
    for (int ey = 0; ey < nely; ++ey) {
      const int e = ex * nely + ey;
      for (int jx = std::max(ex - reach, 0); jx <= std::min(ex + reach, nelx - 1); ++jx) {
        for (int jy = std::max(ey - reach, 0); jy <= std::min(ey + reach, nely - 1); ++jy) {
          const double weight = rmin - std::hypot(jx - ex, jy - ey);
          if (weight <= 0.0) continue;
          neighbours_.push_back({jx * nely + jy, weight});
          filterSum_[e] += weight;
        }
      }
      first_.push_back(static_cast<int>(neighbours_.size()));
    }
  }
}

double MinimumCompliance::filterWeight(int e, int j) const {
  for (int k = first_[e]; k < first_[e + 1]; ++k) {
    if (neighbours_[k].element == j) return neighbours_[k].weight;
  }
  return 0.0;
}

// Free numbering, load, and the pattern of the free stiffness with every element's scatter map.
void MinimumCompliance::buildPattern() {
  const int nelx = settings_.nelx, nely = settings_.nely;
  const int nodesPerColumn = nely + 1;
  const int nbDofs = 2 * (nelx + 1) * nodesPerColumn;
  std::vector<char> fixed(static_cast<std::size_t>(nbDofs), 0);
  int loaded = 0;
  if (settings_.loadCase == LoadCase::kMbb) {
    for (int iy = 0; iy < nodesPerColumn; ++iy) fixed[2 * iy] = 1;  // symmetry line: x
    fixed[2 * (nelx * nodesPerColumn + nely) + 1] = 1;              // roller: y
    loaded = 1;                                                     // top-left node, y
  } else {
    for (int iy = 0; iy < nodesPerColumn; ++iy) fixed[2 * iy] = fixed[2 * iy + 1] = 1;
    loaded = 2 * (nelx * nodesPerColumn + nely / 2) + 1;
  }
  freeIndex_.assign(static_cast<std::size_t>(nbDofs), 0);
  int nfree = 0;
  for (int g = 0; g < nbDofs; ++g) {
    if (fixed[g] == 0) freeIndex_[g] = ++nfree;
  }
  load_.assign(static_cast<std::size_t>(nfree), 0.0);
  load_[freeIndex_[loaded] - 1] = -kUnitLoad;

  // Rows of every column (1-based), then the compressed columns.
  std::vector<std::vector<int>> columns(static_cast<std::size_t>(nfree) + 1);
  auto elementFree = [&](int ex, int ey, int* f) {
    for (int l = 0; l < kDofs; ++l) f[l] = freeIndex_[globalDof(ex, ey, l)];
  };
  for (int ex = 0; ex < nelx; ++ex) {
    for (int ey = 0; ey < nely; ++ey) {
      int f[kDofs];
      elementFree(ex, ey, f);
      for (int a = 0; a < kDofs; ++a) {
        for (int b = 0; b < kDofs; ++b) {
          if (f[a] != 0 && f[b] != 0 && f[a] <= f[b]) columns[f[b]].push_back(f[a]);
        }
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
  }
  values_.assign(rows_.size(), 0.0);

  scatter_.assign(static_cast<std::size_t>(nbElements()) * kDofs * kDofs, -1);
  for (int ex = 0; ex < nelx; ++ex) {
    for (int ey = 0; ey < nely; ++ey) {
      int f[kDofs];
      elementFree(ex, ey, f);
      int* map = &scatter_[static_cast<std::size_t>(ex * nely + ey) * kDofs * kDofs];
      for (int a = 0; a < kDofs; ++a) {
        for (int b = 0; b < kDofs; ++b) {
          if (f[a] == 0 || f[b] == 0 || f[a] > f[b] || (f[a] == f[b] && a != b)) continue;
          const int* begin = rows_.data() + colptr_[f[b] - 1];
          const int* end = rows_.data() + colptr_[f[b]];
          map[a * kDofs + b] = static_cast<int>(std::lower_bound(begin, end, f[a]) - rows_.data());
        }
      }
    }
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
  const ElementMatrix& k0 = elementStiffness();

  // Filtered densities and the stiffness of the free freedoms.
  std::vector<double> xPhys(static_cast<std::size_t>(nel), 0.0);
  for (int e = 0; e < nel; ++e) {
    double sum = 0.0;
    for (int k = first_[e]; k < first_[e + 1]; ++k) {
      sum += neighbours_[k].weight * x[neighbours_[k].element];
    }
    xPhys[e] = sum / filterSum_[e];
  }
  std::fill(values_.begin(), values_.end(), 0.0);
  for (int e = 0; e < nel; ++e) {
    const double young = kYoungVoid + std::pow(xPhys[e], penal) * contrast;
    const int* map = &scatter_[static_cast<std::size_t>(e) * kDofs * kDofs];
    for (int a = 0; a < kDofs; ++a) {
      for (int b = 0; b < kDofs; ++b) {
        if (map[a * kDofs + b] >= 0) values_[map[a * kDofs + b]] += young * k0[a][b];
      }
    }
  }
  const int n = nbFreeDofs();
  // The pattern never changes: after the first factorisation only the values are new.
  int code = analysed_ ? stiffness_.Refactorize(values_.data())
                       : stiffness_.Factorize(n, static_cast<int>(rows_.size()), colptr_.data(),
                                              rows_.data(), values_.data());
  if (code != 0) return code;
  analysed_ = true;
  std::vector<double> u = load_;
  double* uPtr = u.data();
  code = stiffness_.Solve(n, uPtr);
  if (code != 0) return code;

  // Element energies u_e^T k0 u_e give the compliance and, by the adjoint, its derivative with
  // respect to each filtered density.
  const int nely = settings_.nely;
  double compliance = 0.0;
  std::vector<double> dcPhys(static_cast<std::size_t>(nel));
  for (int e = 0; e < nel; ++e) {
    double ue[kDofs];
    for (int l = 0; l < kDofs; ++l) {
      const int f = freeIndex_[globalDof(e / nely, e % nely, l)];
      ue[l] = f == 0 ? 0.0 : u[f - 1];
    }
    double energy = 0.0;
    for (int a = 0; a < kDofs; ++a) {
      double row = 0.0;
      for (int b = 0; b < kDofs; ++b) row += k0[a][b] * ue[b];
      energy += ue[a] * row;
    }
    compliance += (kYoungVoid + std::pow(xPhys[e], penal) * contrast) * energy;
    dcPhys[e] = -penal * std::pow(xPhys[e], penal - 1.0) * contrast * energy;
  }

  // The filter's chain rule (H is symmetric: the neighbours of j are those j is a neighbour of).
  const double volumeScale = 1.0 / (nel * settings_.volfrac);
  double volume = 0.0;
  for (int j = 0; j < nel; ++j) {
    double dc = 0.0, dv = 0.0;
    for (int k = first_[j]; k < first_[j + 1]; ++k) {
      const int e = neighbours_[k].element;
      const double w = neighbours_[k].weight / filterSum_[e];
      dc += w * dcPhys[e];
      dv += w;
    }
    complianceGradient_[j] = dc;
    volumeGradient_[j] = dv * volumeScale;
    volume += xPhys[j];
  }
  xPhys_ = std::move(xPhys);
  u_ = std::move(u);
  compliance_ = compliance;
  volumeRatio_ = volume * volumeScale;
  ++analyses_;
  return 0;
}

}  // namespace topology

// Analysis and sensitivities of the ten-bar planar truss.
#include "Truss10.h"

#include <algorithm>
#include <cmath>

namespace truss {
namespace {

constexpr int kN = Truss10::kFreeDofs;

struct Node {
  double x, y;
};

// Nodes 1 to 6 (in); 5 and 6 are the pinned supports.
constexpr Node kNodeTable[Truss10::kNodes] = {{720.0, 360.0}, {720.0, 0.0}, {360.0, 360.0},
                                              {360.0, 0.0},   {0.0, 360.0}, {0.0, 0.0}};
constexpr int kFreeNodes = Truss10::kFreeNodes;

// Members 1 to 10 by their end nodes.
constexpr int kMemberEnds[Truss10::kMembers][2] = {{5, 3}, {3, 1}, {6, 4}, {4, 2}, {4, 3},
                                                   {2, 1}, {5, 4}, {6, 3}, {3, 2}, {4, 1}};

// Free degree of freedom of a node in direction 1 (x) or 2 (y), 1-based; 0 on a support.
int dofOf(int node, int direction) {
  return node <= kFreeNodes ? 2 * (node - 1) + direction : 0;
}

// Displacement of a node in a direction; a support does not move.
double nodal(const double* u, int node, int direction) {
  const int dof = dofOf(node, direction);
  return dof == 0 ? 0.0 : u[dof - 1];
}

}  // namespace

void Truss10::nodePosition(int node, double& x, double& y) {
  x = kNodeTable[node - 1].x;
  y = kNodeTable[node - 1].y;
}

int Truss10::memberEnd(int member, int end) {
  return kMemberEnds[member - 1][end];
}

Truss10::Truss10(bool displacementLimits) : displacementLimits_(displacementLimits) {
  for (int e = 0; e < kMembers; ++e) {
    const Node& a = kNodeTable[kMemberEnds[e][0] - 1];
    const Node& b = kNodeTable[kMemberEnds[e][1] - 1];
    length_[e] = std::hypot(b.x - a.x, b.y - a.y);
    cosine_[e] = (b.x - a.x) / length_[e];
    sine_[e] = (b.y - a.y) / length_[e];
    weightGradient_[e] = kDensity * length_[e];
  }
  const int m = kMembers + (displacementLimits ? kN : 0);
  values_.assign(m, 0.0);
  gradients_.assign(static_cast<size_t>(m) * kMembers, 0.0);
  kinds_.assign(m, 3);
  lower_.resize(m);
  upper_.resize(m);
  for (int j = 0; j < m; ++j) {
    const double limit = j < kMembers ? kStressLimit : kDisplacementLimit;
    lower_[j] = -limit;
    upper_[j] = limit;
  }
}

// Upper triangle of the stiffness matrix in compressed columns (1-based rows ascending, each
// column ending with its diagonal). The pattern holds every coupling of the members present, so
// with all ten members the triangle is full.
void Truss10::assemble(const double* areas) {
  double k[kN][kN] = {};
  bool present[kN][kN] = {};
  for (int i = 0; i < kN; ++i) present[i][i] = true;
  for (int e = 0; e < kMembers; ++e) {
    if (areas[e] == 0.0) continue;
    const double axial = kYoung * areas[e] / length_[e];
    const double dir[2] = {cosine_[e], sine_[e]};
    // The four end freedoms of the member with their sign in the strain (-d at end a, +d at b).
    int dofs[4];
    double coef[4];
    for (int end = 0; end < 2; ++end) {
      for (int c = 0; c < 2; ++c) {
        dofs[2 * end + c] = dofOf(kMemberEnds[e][end], c + 1);
        coef[2 * end + c] = (end == 0 ? -1.0 : 1.0) * dir[c];
      }
    }
    for (int p = 0; p < 4; ++p) {
      for (int q = 0; q < 4; ++q) {
        if (dofs[p] == 0 || dofs[q] == 0) continue;
        k[dofs[p] - 1][dofs[q] - 1] += axial * coef[p] * coef[q];
        present[dofs[p] - 1][dofs[q] - 1] = true;
      }
    }
  }
  colptr_.assign(1, 0);
  rows_.clear();
  kvalues_.clear();
  for (int j = 0; j < kN; ++j) {
    for (int i = 0; i <= j; ++i) {
      if (!present[i][j]) continue;
      rows_.push_back(i + 1);
      kvalues_.push_back(k[i][j]);
    }
    colptr_.push_back(static_cast<int>(rows_.size()));
  }
}

int Truss10::analyse(const double* areas) {
  constexpr int kBadInput = 3;  // the solver's own code for an argument error
  if (areas == nullptr) return kBadInput;
  for (int e = 0; e < kMembers; ++e) {
    if (!std::isfinite(areas[e]) || areas[e] < 0.0) return kBadInput;
  }
  assemble(areas);
  int code = stiffness_.Factorize(kN, static_cast<int>(rows_.size()), colptr_.data(), rows_.data(),
                                  kvalues_.data());
  if (code != 0) return code;

  // Displacements under the two loads.
  std::array<double, kN> u{};
  u[dofOf(2, 2) - 1] = -kLoad;
  u[dofOf(4, 2) - 1] = -kLoad;
  double* uPtr = u.data();
  code = stiffness_.Solve(kN, uPtr);
  if (code != 0) return code;

  std::array<double, kMembers> stress{};
  auto strainOf = [&](int e, const double* v) {
    const int a = kMemberEnds[e][0], b = kMemberEnds[e][1];
    return (cosine_[e] * (nodal(v, b, 1) - nodal(v, a, 1)) +
            sine_[e] * (nodal(v, b, 2) - nodal(v, a, 2))) /
           length_[e];
  };
  for (int e = 0; e < kMembers; ++e) stress[e] = kYoung * strainOf(e, u.data());

  // Direct method: K du/dA_e = -(dK/dA_e) u. Per unit area member e pulls its ends with its
  // stress along its axis, so the pseudo-load is +s_e d at end a and -s_e d at end b.
  std::array<std::array<double, kN>, kMembers> du{};
  std::array<char*, kMembers> rhs{};
  for (int e = 0; e < kMembers; ++e) {
    const double dir[2] = {cosine_[e], sine_[e]};
    for (int end = 0; end < 2; ++end) {
      for (int c = 0; c < 2; ++c) {
        const int dof = dofOf(kMemberEnds[e][end], c + 1);
        if (dof != 0) du[e][dof - 1] += (end == 0 ? 1.0 : -1.0) * stress[e] * dir[c];
      }
    }
    rhs[e] = reinterpret_cast<char*>(du[e].data());
  }
  char** rhsPtr = rhs.data();
  code = stiffness_.MultiSolve(kN, kMembers, rhsPtr);
  if (code != 0) return code;

  // The analysis succeeded: keep its results.
  std::copy(areas, areas + kMembers, area_.begin());
  u_ = u;
  stress_ = stress;
  du_ = du;
  weight_ = 0.0;
  for (int e = 0; e < kMembers; ++e) {
    weight_ += kDensity * length_[e] * areas[e];
    for (int k = 0; k < kMembers; ++k) dStress_[e][k] = kYoung * strainOf(k, du[e].data());
  }
  for (int j = 0; j < kMembers; ++j) {
    values_[j] = stress_[j];
    for (int i = 0; i < kMembers; ++i) gradients_[j * kMembers + i] = dStress_[i][j];
  }
  if (displacementLimits_) {
    for (int d = 0; d < kN; ++d) {
      const int j = kMembers + d;
      values_[j] = u_[d];
      for (int i = 0; i < kMembers; ++i) gradients_[j * kMembers + i] = du_[i][d];
    }
  }
  ++analyses_;
  return 0;
}

double Truss10::relativeViolation(int j) const {
  const double limit = upper_[j - 1];
  return (std::fabs(values_[j - 1]) - limit) / limit;
}

double Truss10::maxViolation() const {
  double worst = 0.0;
  for (int j = 1; j <= nbConstraints(); ++j) worst = std::max(worst, relativeViolation(j));
  return worst;
}

std::string Truss10::constraintName(int j) const {
  if (j <= kMembers) return "stress " + std::to_string(j);
  const int dof = j - kMembers;
  return "displacement " + std::to_string((dof + 1) / 2) + (dof % 2 == 1 ? "x" : "y");
}

}  // namespace truss

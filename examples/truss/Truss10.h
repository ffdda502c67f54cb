// The classic ten-bar planar truss (inches, pounds) as a design problem: the member areas are
// the design variables, the weight is the objective, and the member stresses (and, optionally,
// the free displacements) are constrained. Each analysis assembles the stiffness matrix, factorises
// it once with ZorOzoSkyLine, solves for the displacements and obtains the derivatives of every
// stress and displacement by the direct method: one MultiSolve with one pseudo-load per area on
// the same factor.
//
//    5 (0,360) ---1--- 3 (360,360) ---2--- 1 (720,360)
//       |  \         /  |   \           /   |
//       |    7     8    5     9      10     6
//       |      \ /      |       \   /       |
//    6 (0,0) -----3--- 4 (360,0) ----4---- 2 (720,0)
//                       v 100 000 lb         v 100 000 lb
//
// Nodes 5 and 6 are pinned; the free degrees of freedom are (x, y) of nodes 1 to 4, numbered
// 2k-1 and 2k for node k.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace truss {

class Truss10 {
 public:
  static constexpr int kMembers = 10;
  static constexpr int kNodes = 6;
  static constexpr int kFreeDofs = 8;

  static constexpr double kYoung = 1.0e7;            // psi
  static constexpr double kDensity = 0.1;            // lb/in^3
  static constexpr double kLoad = 1.0e5;             // lb, downward at nodes 2 and 4
  static constexpr double kStressLimit = 25000.0;    // psi, tension and compression
  static constexpr double kDisplacementLimit = 2.0;  // in, both directions
  static constexpr double kMinArea = 0.1;            // in^2
  static constexpr double kMaxArea = 50.0;           // in^2
  static constexpr double kStartArea = 10.0;         // in^2

  // Published optima of the design problem (weights in lb).
  static constexpr double kBestWeightDisplacements = 5060.85;
  static constexpr double kLocalWeightDisplacements = 5076.7;  // member 6 at its minimum area
  static constexpr double kBestWeightStressOnly = 1593.2;

  explicit Truss10(bool displacementLimits = true);
  Truss10(const Truss10&) = delete;
  Truss10& operator=(const Truss10&) = delete;

  // Analyses the design given by the ten areas (in^2). A member of area 0 carries nothing and is
  // left out of the stiffness pattern. Returns 0, 3 for a negative or non-finite area, or the code
  // of ZorOzoSkyLine when the stiffness matrix cannot be factorised or solved.
  int analyse(const double* areas);

  int nbParameters() const { return kMembers; }
  // Stress constraints of the ten members first, then, with displacement limits, the eight free
  // displacements; every one of kind 3 (both limits).
  int nbConstraints() const { return static_cast<int>(values_.size()); }
  bool displacementLimits() const { return displacementLimits_; }

  // Results of the latest successful analysis, laid out as ZorOzoOptimize takes them: the
  // gradients column by column, the ten derivatives of constraint 1 first.
  double weight() const { return weight_; }
  double* weightGradient() { return weightGradient_.data(); }
  double* constraintValues() { return values_.data(); }
  double* constraintGradients() { return gradients_.data(); }
  double* lowerLimits() { return lower_.data(); }
  double* upperLimits() { return upper_.data(); }
  int* constraintKinds() { return kinds_.data(); }

  // Geometry, for drawings: the position (in) of a 1-based node (nodes 1 to kFreeNodes are free,
  // the others pinned) and the 1-based node at end 0 (a) or 1 (b) of a 1-based member.
  static constexpr int kFreeNodes = 4;
  static void nodePosition(int node, double& x, double& y);
  static int memberEnd(int member, int end);

  // 1-based members, free degrees of freedom and areas.
  double area(int member) const { return area_[member - 1]; }
  double memberLength(int member) const { return length_[member - 1]; }
  double stress(int member) const { return stress_[member - 1]; }
  double displacement(int dof) const { return u_[dof - 1]; }
  double stressDerivative(int member, int area) const { return dStress_[area - 1][member - 1]; }
  double displacementDerivative(int dof, int area) const { return du_[area - 1][dof - 1]; }

  double constraintValue(int j) const { return values_[j - 1]; }  // 1-based

  // Largest violation of a constraint, relative to its limit (0 when every constraint is met).
  double maxViolation() const;
  // Relative violation of constraint j (1-based): positive when violated, negative slack.
  double relativeViolation(int j) const;
  // "stress 7" or "displacement 2y" for constraint j (1-based).
  std::string constraintName(int j) const;

  // Stiffness pattern of the latest analysis: entries stored and whether the triangle was full
  // (so that ZorOzoSkyLine took its dense path).
  int storedEntries() const { return static_cast<int>(rows_.size()); }
  bool fullTriangle() const { return storedEntries() == kFreeDofs * (kFreeDofs + 1) / 2; }
  int analyses() const { return analyses_; }

 private:
  void assemble(const double* areas);

  bool displacementLimits_;
  std::array<double, kMembers> length_{};
  std::array<double, kMembers> cosine_{}, sine_{};  // direction from end a to end b

  ZorOzoSkyLine stiffness_;
  std::vector<int> colptr_, rows_;
  std::vector<double> kvalues_;

  std::array<double, kMembers> area_{};
  std::array<double, kFreeDofs> u_{};
  std::array<double, kMembers> stress_{};
  std::array<std::array<double, kFreeDofs>, kMembers> du_{};      // du_[e] = du / dA_e
  std::array<std::array<double, kMembers>, kMembers> dStress_{};  // dStress_[e][k] = ds_k / dA_e

  double weight_ = 0.0;
  std::array<double, kMembers> weightGradient_{};
  std::vector<double> values_, gradients_, lower_, upper_;
  std::vector<int> kinds_;
  int analyses_ = 0;
};

}  // namespace truss

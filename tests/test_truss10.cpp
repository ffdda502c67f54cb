// The ten-bar truss analysis: statically determinate cases against member forces from
// equilibrium, the indeterminate truss against nodal equilibrium, failures of the analysis, and
// the analytic sensitivities against central finite differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "examples/truss/Truss10.h"

namespace {

using truss::Truss10;
using Areas = std::array<double, Truss10::kMembers>;

constexpr double kP = Truss10::kLoad;
const double kSqrt2 = std::sqrt(2.0);
const double kSqrt2P = kSqrt2 * kP;

// A determinate sub-truss: two members removed (area 0), the others with distinct areas. N holds
// the member forces under the two loads, n those under a unit downward load at node 2 alone,
// both worked out by the method of joints (tension positive).
struct DeterminateCase {
  const char* name;
  std::array<int, 2> removed;
  std::array<double, Truss10::kMembers> N;
  std::array<double, Truss10::kMembers> n;
};

const DeterminateCase kDeterminate[] = {
    {"without 8 and 10",
     {8, 10},
     {kP, 0.0, -3.0 * kP, -kP, -kP, 0.0, 2.0 * kSqrt2P, 0.0, kSqrt2P, 0.0},
     {1.0, 0.0, -2.0, -1.0, -1.0, 0.0, kSqrt2, 0.0, kSqrt2, 0.0}},
    {"without 7 and 9",
     {7, 9},
     {3.0 * kP, kP, -kP, 0.0, 2.0 * kP, kP, 0.0, -2.0 * kSqrt2P, 0.0, -kSqrt2P},
     {2.0, 1.0, -1.0, 0.0, 1.0, 1.0, 0.0, -kSqrt2, 0.0, -kSqrt2}},
};

Areas determinateAreas(const DeterminateCase& c) {
  Areas areas;
  for (int e = 0; e < Truss10::kMembers; ++e) areas[e] = 2.0 + 0.5 * e;
  for (int r : c.removed) areas[r - 1] = 0.0;
  return areas;
}

TEST(Truss10Analysis, DeterminateStressesAndDeflectionMatchHandFigures) {
  for (const DeterminateCase& c : kDeterminate) {
    SCOPED_TRACE(c.name);
    Truss10 truss;
    const Areas areas = determinateAreas(c);
    ASSERT_EQ(truss.analyse(areas.data()), 0);
    // Two members fewer than the full truss: nodes 1 and 4 or 2 and 3 lose their coupling, so
    // the triangle is not full and the solver takes its skyline path.
    EXPECT_FALSE(truss.fullTriangle());
    double deflection = 0.0;  // unit-load method: sum of N n L / (E A) over the members present
    for (int e = 1; e <= Truss10::kMembers; ++e) {
      if (areas[e - 1] == 0.0) continue;
      EXPECT_NEAR(truss.stress(e), c.N[e - 1] / areas[e - 1], 1e-9 * kP) << "member " << e;
      deflection +=
          c.N[e - 1] * c.n[e - 1] * truss.memberLength(e) / (Truss10::kYoung * areas[e - 1]);
    }
    EXPECT_NEAR(truss.displacement(4), -deflection, 1e-10 * deflection);
    double weight = 0.0;
    for (int e = 1; e <= Truss10::kMembers; ++e) {
      weight += Truss10::kDensity * truss.memberLength(e) * areas[e - 1];
    }
    EXPECT_NEAR(truss.weight(), weight, 1e-12 * weight);
  }
}

// The full truss is twice indeterminate: its member forces must balance the loads at every free
// node, and the reactions at the supports must carry the whole load.
TEST(Truss10Analysis, FullTrussMemberForcesBalanceTheLoads) {
  const Areas designs[] = {
      {10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
      {30.5, 0.1, 23.2, 15.2, 0.1, 0.55, 7.46, 21.0, 21.5, 0.1},
  };
  constexpr double kNodeX[] = {720, 720, 360, 360, 0, 0};
  constexpr double kNodeY[] = {360, 0, 360, 0, 360, 0};
  constexpr int kEnds[10][2] = {{5, 3}, {3, 1}, {6, 4}, {4, 2}, {4, 3},
                                {2, 1}, {5, 4}, {6, 3}, {3, 2}, {4, 1}};
  for (const Areas& areas : designs) {
    Truss10 truss;
    ASSERT_EQ(truss.analyse(areas.data()), 0);
    EXPECT_TRUE(truss.fullTriangle());  // every free node is coupled to every other: dense path
    // Resultant of the member forces on each node (a member pulls its ends towards each other).
    double fx[6] = {}, fy[6] = {};
    for (int e = 0; e < 10; ++e) {
      const int a = kEnds[e][0] - 1, b = kEnds[e][1] - 1;
      const double force = truss.stress(e + 1) * areas[e];
      const double L = truss.memberLength(e + 1);
      const double cx = (kNodeX[b] - kNodeX[a]) / L, cy = (kNodeY[b] - kNodeY[a]) / L;
      fx[a] += force * cx;
      fy[a] += force * cy;
      fx[b] -= force * cx;
      fy[b] -= force * cy;
    }
    const double loadY[6] = {0, -kP, 0, -kP, 0, 0};
    for (int node = 0; node < 4; ++node) {
      EXPECT_NEAR(fx[node], 0.0, 1e-7 * kP) << "node " << node + 1;
      EXPECT_NEAR(fy[node] + loadY[node], 0.0, 1e-7 * kP) << "node " << node + 1;
    }
    // The supports take what the members bring them: vertical reactions sum to 2P upward and the
    // horizontal ones cancel; moment about node 6 of loads and reactions vanishes.
    const double reactionY = -(fy[4] + fy[5]), reactionX = -(fx[4] + fx[5]);
    EXPECT_NEAR(reactionY, 2.0 * kP, 1e-7 * kP);
    EXPECT_NEAR(reactionX, 0.0, 1e-7 * kP);
    const double moment = -kP * 720.0 - kP * 360.0 + (-fx[4]) * -360.0;
    EXPECT_NEAR(moment, 0.0, 1e-6 * kP * 720.0);
  }
}

TEST(Truss10Analysis, RefusedDesignsKeepThePreviousResults) {
  Truss10 truss;
  Areas start;
  start.fill(Truss10::kStartArea);
  ASSERT_EQ(truss.analyse(start.data()), 0);
  const double stress1 = truss.stress(1), weight = truss.weight();

  struct Refusal {
    const char* name;
    std::vector<int> zeroed;  // members set to area 0
    double bad;               // a value put into area 3 (0 for none)
    int code;
  };
  const Refusal refusals[] = {
      {"negative area", {}, -1.0, 3},
      {"not a number", {}, std::nan(""), 3},
      {"infinite area", {}, INFINITY, 3},
      // Node 1 hangs on members 2, 6 and 10 only: without them its stiffness vanishes and the
      // factorisation refuses the pivot.
      {"node 1 detached", {2, 6, 10}, 0.0, 1},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    Areas areas = start;
    for (int e : r.zeroed) areas[e - 1] = 0.0;
    if (r.bad != 0.0) areas[2] = r.bad;
    EXPECT_EQ(truss.analyse(areas.data()), r.code);
    EXPECT_EQ(truss.stress(1), stress1);
    EXPECT_EQ(truss.weight(), weight);
    EXPECT_EQ(truss.analyses(), 1);
  }
  EXPECT_EQ(truss.analyse(nullptr), 3);
}

TEST(Truss10Analysis, ConstraintArraysFollowTheOptimizerLayout) {
  for (bool displacements : {true, false}) {
    Truss10 truss(displacements);
    const int m = displacements ? 18 : 10;
    ASSERT_EQ(truss.nbConstraints(), m);
    Areas areas;
    for (int e = 0; e < 10; ++e) areas[e] = 5.0 + e;
    ASSERT_EQ(truss.analyse(areas.data()), 0);
    for (int j = 1; j <= m; ++j) {
      EXPECT_EQ(truss.constraintKinds()[j - 1], 3);
      const double limit = j <= 10 ? Truss10::kStressLimit : Truss10::kDisplacementLimit;
      EXPECT_EQ(truss.lowerLimits()[j - 1], -limit);
      EXPECT_EQ(truss.upperLimits()[j - 1], limit);
      const double value = j <= 10 ? truss.stress(j) : truss.displacement(j - 10);
      EXPECT_EQ(truss.constraintValues()[j - 1], value);
      for (int i = 1; i <= 10; ++i) {
        const double d =
            j <= 10 ? truss.stressDerivative(j, i) : truss.displacementDerivative(j - 10, i);
        EXPECT_EQ(truss.constraintGradients()[(j - 1) * 10 + (i - 1)], d);
      }
    }
    EXPECT_EQ(truss.constraintName(7), "stress 7");
    if (displacements) {
      EXPECT_EQ(truss.constraintName(14), "displacement 2y");
    }
  }
}

// Central differences of every constraint with respect to every area, at designs with uniform,
// spread and minimum-gauge areas. Each derivative must agree to 1e-6 relative to the largest
// derivative of its constraint.
TEST(Truss10Sensitivities, AgreeWithCentralDifferences) {
  const Areas designs[] = {
      {10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
      {30.5, 0.1, 23.2, 15.2, 0.1, 0.55, 7.46, 21.0, 21.5, 0.1},
      {7.94, 0.1, 8.06, 3.94, 0.1, 0.1, 5.74, 5.57, 5.57, 0.1},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
  };
  constexpr double kRelStep = 1e-4;
  constexpr double kAgreement = 1e-6;
  Truss10 truss(true);
  Truss10 probe(true);
  const int m = truss.nbConstraints();
  for (const Areas& areas : designs) {
    ASSERT_EQ(truss.analyse(areas.data()), 0);
    std::vector<double> fd(static_cast<size_t>(m) * 10);
    std::vector<double> weightFd(10);
    for (int i = 0; i < 10; ++i) {
      const double h = kRelStep * areas[i];
      Areas plus = areas, minus = areas;
      plus[i] += h;
      minus[i] -= h;
      ASSERT_EQ(probe.analyse(plus.data()), 0);
      std::vector<double> up(probe.constraintValues(), probe.constraintValues() + m);
      const double weightUp = probe.weight();
      ASSERT_EQ(probe.analyse(minus.data()), 0);
      for (int j = 0; j < m; ++j) fd[j * 10 + i] = (up[j] - probe.constraintValues()[j]) / (2 * h);
      weightFd[i] = (weightUp - probe.weight()) / (2 * h);
    }
    for (int j = 0; j < m; ++j) {
      const double* g = truss.constraintGradients() + j * 10;
      double scale = 0.0;
      for (int i = 0; i < 10; ++i) scale = std::max(scale, std::fabs(g[i]));
      ASSERT_GT(scale, 0.0) << truss.constraintName(j + 1);
      for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(g[i], fd[j * 10 + i], kAgreement * scale)
            << truss.constraintName(j + 1) << " by area " << i + 1;
      }
    }
    for (int i = 0; i < 10; ++i) {
      EXPECT_NEAR(truss.weightGradient()[i], weightFd[i], kAgreement * weightFd[i]);
    }
  }
}

}  // namespace

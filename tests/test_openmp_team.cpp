// CHOLMOD's OpenMP team while the sparse path works: with the library's thread count of 1 a
// factorisation, refactorisation and solves on the sparse path leave no thread behind in the
// process (CHOLMOD's supernodal kernels would otherwise start a team that the OpenMP runtime
// keeps alive), and the host's OpenMP settings are the same after every call, whatever the count.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace {

// Threads of this process now.
int threadsAlive() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
  closedir(tasks);
  return count;
}

// The OpenMP runtime's settings the library changes, read through the runtime CHOLMOD loads.
struct OpenMPSettings {
  int levels = -1, threads = -1;
  bool operator==(const OpenMPSettings&) const = default;
};
OpenMPSettings openMPSettings() {
  const auto levels = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
  const auto threads = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
  if (levels == nullptr || threads == nullptr) return {};
  return {levels(), threads()};
}

// The five-point Laplacian (diagonal 4.01) of a 70 x 70 grid, order 4900: the sparse path.
struct Grid {
  static constexpr int kSide = 70;
  static constexpr int n = kSide * kSide;
  std::vector<int> colptr{0}, rows;
  std::vector<double> values;
  Grid() {
    for (int j = 0; j < n; ++j) {
      if (j >= kSide) add(j - kSide + 1, -1.0);
      if (j % kSide != 0) add(j, -1.0);
      add(j + 1, 4.01);
      colptr.push_back(static_cast<int>(rows.size()));
    }
  }
  void add(int row, double value) {
    rows.push_back(row);
    values.push_back(value);
  }
};

// Every call of the sparse path once; the settings are checked after each.
void solveOnTheSparsePath(const OpenMPSettings& host) {
  Grid grid;
  ZorOzoSkyLine solver;
  ASSERT_EQ(solver.Factorize(Grid::n, static_cast<int>(grid.rows.size()), grid.colptr.data(),
                             grid.rows.data(), grid.values.data()),
            kZorOzoSkyLineOk);
  ASSERT_EQ(solver.GetPath(), ZorOzoSkyLinePath::kSparse);
  EXPECT_EQ(openMPSettings(), host);
  ASSERT_EQ(solver.Refactorize(grid.values.data()), kZorOzoSkyLineOk);
  EXPECT_EQ(openMPSettings(), host);
  std::vector<double> b(Grid::n, 1.0), c(Grid::n, 2.0);
  ASSERT_EQ(solver.Solve(Grid::n, b.data()), kZorOzoSkyLineOk);
  EXPECT_EQ(openMPSettings(), host);
  double* sides[2] = {b.data(), c.data()};
  ASSERT_EQ(solver.MultiSolve(Grid::n, 2, sides), kZorOzoSkyLineOk);
  EXPECT_EQ(openMPSettings(), host);
}

TEST(OpenMPTeam, OneThreadLeavesNoThreadBehind) {
  ZorOzoThreadServices::SetThreadCount(1);
  const OpenMPSettings host = openMPSettings();
  ASSERT_NE(host.levels, -1) << "no OpenMP runtime in the process: CHOLMOD is built without it";
  const int before = threadsAlive();
  solveOnTheSparsePath(host);
  EXPECT_EQ(threadsAlive(), before);
}

TEST(OpenMPTeam, TheHostsSettingsComeBackWhateverTheCount) {
  ZorOzoThreadServices::SetThreadCount(3);
  const OpenMPSettings host = openMPSettings();
  solveOnTheSparsePath(host);
  ZorOzoThreadServices::SetThreadCount(1);
}

}  // namespace

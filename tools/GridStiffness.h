// Stiffness matrices of regular grids, for the solve command, the benchmarks and the tests: the
// scalar (conduction) stiffness of a plane grid of nx x ny nodes with bilinear square elements, or
// of a solid grid of nx x ny x nz nodes with trilinear cube elements, grounded by a unit spring at
// every node of the face x = 0 so that the matrix is positive definite. Nodes are numbered x
// fastest, then y, then z. The result is the upper triangle in compressed columns with 1-based
// rows, ascending within each column (the layout ZorOzoSkyLine::Factorize takes). multiply forms
// the product of such a triangle with a vector, for the residual checks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace zorozo::tools {

struct UpperCsc {
  int n = 0;
  std::vector<int> colptr;  // n + 1, colptr[0] = 0
  std::vector<int> rows;    // 1-based
  std::vector<double> values;
  int nnz() const { return static_cast<int>(rows.size()); }
};

// y = A x from the upper triangle (every entry given once).
inline std::vector<double> multiply(const UpperCsc& a, const std::vector<double>& x) {
  std::vector<double> y(a.n, 0.0);
  for (int j = 0; j < a.n; ++j) {
    for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
      const int r = a.rows[k] - 1;
      y[r] += a.values[k] * x[j];
      if (r != j) y[j] += a.values[k] * x[r];
    }
  }
  return y;
}

// nz = 1 gives the plane grid. Every count must be at least 2 (nz may be 1).
inline UpperCsc gridStiffness(int nx, int ny, int nz = 1) {
  // Element stiffness by the number of coordinates in which two element nodes differ.
  constexpr double kPlane[3] = {4.0 / 6.0, -1.0 / 6.0, -2.0 / 6.0};
  constexpr double kSolid[4] = {1.0 / 3.0, 0.0, -1.0 / 12.0, -1.0 / 12.0};
  constexpr double kGroundSpring = 1.0;
  const bool solid = nz > 1;
  const int dims[3] = {nx, ny, solid ? nz : 1};
  UpperCsc a;
  a.n = nx * ny * dims[2];
  a.colptr.assign(1, 0);
  a.rows.reserve(static_cast<std::size_t>(a.n) * (solid ? 14 : 5));
  a.values.reserve(a.rows.capacity());
  // Elements containing nodes i and i + delta along one axis of nodes count.
  auto cellsAlong = [](int i, int delta, int count) {
    if (delta != 0) return 1;
    return (i > 0 ? 1 : 0) + (i < count - 1 ? 1 : 0);
  };
  for (int z = 0; z < dims[2]; ++z) {
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        const int j = x + nx * (y + ny * z) + 1;
        // Neighbours with a number not above j, in ascending order of number.
        for (int dz = solid ? -1 : 0; dz <= 0; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const int xr = x + dx, yr = y + dy, zr = z + dz;
              if (xr < 0 || xr >= nx || yr < 0 || yr >= ny || zr < 0 || zr >= dims[2]) continue;
              const int r = xr + nx * (yr + ny * zr) + 1;
              if (r > j) continue;
              const int cells = cellsAlong(std::min(x, xr), dx, nx) *
                                cellsAlong(std::min(y, yr), dy, ny) *
                                (solid ? cellsAlong(std::min(z, zr), dz, dims[2]) : 1);
              const int differ = (dx != 0) + (dy != 0) + (dz != 0);
              double v = cells * (solid ? kSolid[differ] : kPlane[differ]);
              if (r == j && x == 0) v += kGroundSpring;
              if (v == 0.0) continue;
              a.rows.push_back(r);
              a.values.push_back(v);
            }
          }
        }
        a.colptr.push_back(static_cast<int>(a.rows.size()));
      }
    }
  }
  return a;
}

}  // namespace zorozo::tools

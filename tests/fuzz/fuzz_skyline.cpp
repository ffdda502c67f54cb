// Fuzz target of ZorOzoSkyLine: Factorize on arbitrary column pointers, rows and values decoded
// from the input (raw arrays, near-valid profiles, orders above 3000 for the sparse path, full
// triangles for the dense path), then Solve and MultiSolve. Besides the sanitizers it checks that
// the caller's arrays are never written, that the codes are the documented ones, that a refused
// argument (code 3) leaves the previous factor usable, and that the solves of a factor accept
// any right-hand side.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ZOROZOOptimization/ZorOzoSkyLine.h"

namespace {

struct Triangle {
  int n = 0;
  int nnz = 0;
  std::vector<int> colptr, rows;
  std::vector<double> values;
};

void require(bool condition) {
  if (!condition) __builtin_trap();
}

double fuzzValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return 0.0;
    case 3:
      return in.ConsumeFloatingPoint<double>();
    case 4:
      return 1e-13 * in.ConsumeIntegralInRange<int>(-4, 4);
    default:
      return in.ConsumeIntegralInRange<int>(-8, 8) * 0.5;
  }
}

// Arbitrary arrays: pointers and rows anywhere near their ranges.
Triangle rawArrays(FuzzedDataProvider& in) {
  Triangle t;
  t.n = in.ConsumeIntegralInRange<int>(-1, 40);
  t.nnz = in.ConsumeIntegralInRange<int>(-1, 400);
  t.colptr.resize(std::max(t.n, 0) + 1);
  t.rows.resize(std::max(t.nnz, 0));
  t.values.resize(std::max(t.nnz, 0));
  for (int& p : t.colptr) p = in.ConsumeIntegralInRange<int>(-2, std::max(t.nnz, 0) + 2);
  for (int& r : t.rows) r = in.ConsumeIntegralInRange<int>(-1, std::max(t.n, 0) + 2);
  for (double& v : t.values) v = fuzzValue(in);
  return t;
}

// A profile whose column tops (at most height rows up) and gaps come from the input, diagonally
// weighted values, and now and then one corrupted entry. Orders above 3000 reach the sparse
// solver.
Triangle profile(FuzzedDataProvider& in, int n, bool full, int height = 24) {
  Triangle t;
  t.n = n;
  t.colptr.push_back(0);
  const std::vector<std::uint8_t> shape = in.ConsumeBytes<std::uint8_t>(64);
  const double weight = in.ConsumeIntegralInRange<int>(0, 4);
  std::size_t next = 0;
  for (int j = 1; j <= n; ++j) {
    const std::uint8_t s = shape.empty() ? 0 : shape[next++ % shape.size()];
    const int top = full ? 1 : std::max(1, j - (s % height));
    for (int r = top; r < j; ++r) {
      if (!full && r != top && ((s >> (r % 8)) & 1) == 0) continue;
      t.rows.push_back(r);
      t.values.push_back(s % 3 == 0 ? -1.0 : 0.5);
    }
    if (full || (s & 0x80) == 0 || j % 97 != 0) {  // now and then a column without diagonal
      t.rows.push_back(j);
      t.values.push_back(weight * 12.0 + (s % 5));
    }
    t.colptr.push_back(static_cast<int>(t.rows.size()));
  }
  t.nnz = static_cast<int>(t.rows.size());
  if (in.ConsumeBool() && t.nnz > 0) {  // one corrupted entry
    const int k = in.ConsumeIntegralInRange<int>(0, t.nnz - 1);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        t.rows[k] = in.ConsumeIntegralInRange<int>(-1, n + 1);
        break;
      case 1:
        t.values[k] = fuzzValue(in);
        break;
      case 2:
        t.colptr[in.ConsumeIntegralInRange<int>(0, n)] += in.ConsumeIntegralInRange<int>(-2, 2);
        break;
      default:
        t.nnz -= 1;
        break;  // fewer entries than the arrays hold
    }
  }
  return t;
}

// A small SPD matrix factorised first, to check that refused arguments leave it usable.
Triangle reference() {
  Triangle t;
  t.n = 3;
  t.colptr = {0, 1, 3, 5};
  t.rows = {1, 1, 2, 2, 3};
  t.values = {4.0, 1.0, 4.0, 1.0, 4.0};
  t.nnz = 5;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  ZorOzoSkyLine solver;
  Triangle good = reference();
  require(solver.Factorize(good.n, good.nnz, good.colptr.data(), good.rows.data(),
                           good.values.data()) == 0);

  Triangle t;
  // Out of 256: 96 raw arrays, 96 a profile, 63 a full triangle (dense path), 1 an order just
  // above 3000 with a narrow profile (sparse path). A sparse input costs a hundred of the others
  // and the coverage it finds makes the fuzzer pick it often, so only every kSparseEvery-th of
  // them takes an order above 3000 (the first one always does, so that a saved input replays as
  // it ran); the others take the same profile at a skyline order. CI's minute then tries well
  // over 60 000 inputs.
  constexpr int kSparseEvery = 16;
  static int sparseInputs = 0;
  const int kind = in.ConsumeIntegralInRange<int>(0, 255);
  if (kind < 96) {
    t = rawArrays(in);
  } else if (kind < 192) {
    t = profile(in, in.ConsumeIntegralInRange<int>(1, 60), false);
  } else if (kind < 255) {
    t = profile(in, in.ConsumeIntegralInRange<int>(1, 24), true);
  } else {
    const int above = in.ConsumeIntegralInRange<int>(1, 8);
    const bool sparse = sparseInputs++ % kSparseEvery == 0;
    t = profile(in, sparse ? 3000 + above : 40 + above, false, 4);
  }
  const Triangle before = t;
  const int code = solver.Factorize(t.n, t.nnz, t.colptr.data(), t.rows.data(), t.values.data());
  require(t.colptr == before.colptr && t.rows == before.rows);
  require(t.values.empty() || std::memcmp(t.values.data(), before.values.data(),
                                          sizeof(double) * t.values.size()) == 0);
  require(code >= 0 && code <= 3);

  if (code == 3) {  // the previous factor is still there: A x = (5, 6, 5) for x = (1, 1, 1)
    std::vector<double> x = {5.0, 6.0, 5.0};
    double* px = x.data();
    require(solver.Solve(3, px) == 0);
    for (double v : x) require(std::fabs(v - 1.0) < 1e-12);
    return 0;
  }
  std::vector<double> b(t.n);
  for (double& v : b) v = in.ConsumeIntegralInRange<int>(-3, 3);
  double* pb = b.data();
  const int solved = solver.Solve(t.n, pb);
  require(solved == (code == 0 ? 0 : 1));
  const int nrhs = in.ConsumeIntegralInRange<int>(1, 6);
  std::vector<std::vector<double>> sides(nrhs, b);
  std::vector<char*> pointers;
  for (auto& side : sides) pointers.push_back(reinterpret_cast<char*>(side.data()));
  char** rhs = pointers.data();
  require(solver.MultiSolve(t.n, nrhs, rhs) == (code == 0 ? 0 : 1));
  return 0;
}

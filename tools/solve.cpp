// zorozo solve [MATRIX.mtx] [--nrhs K] [--grid NX NY] [--threads T]
//
// Factorises a symmetric matrix with ZorOzoSkyLine and solves for K right-hand sides whose
// solutions are known, then prints the path taken, the order, nnz, the skyline profile length,
// the factor and solve times and the largest relative residual. The matrix is a symmetric Matrix
// Market file, read by CHOLMOD's own reader, or without a file the stiffness matrix of a plane grid
// of NX x NY nodes (200 x 200 by default). --threads sets the library's thread count, which the
// BLAS and the sparse solver use. On a terminal, standard error shows the phase under way.
//
// The file is checked against its own size before it is read (SolveLimits.h), and a grid whose
// solve needs more memory than the machine has is refused with the estimate before it is built.
//
// Exit codes: 0 solved, 1 the matrix file cannot be used, 2 bad arguments (a grid too large for
// the machine included), 3 the factorisation or a solve failed, 4 the report could not be
// written to standard output.
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "ZOROZOOptimization/ZorOzoSkyLine.h"
#include "tools/GridStiffness.h"
#include "tools/MatrixMarket.h"
#include "tools/Progress.h"
#include "tools/SolveLimits.h"

using zorozo::tools::multiply;
using zorozo::tools::UpperCsc;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadMatrix = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;
constexpr int kExitLostOutput = 4;
constexpr int kDefaultGrid = 200;
constexpr int kMaxSides = 4096;
constexpr int kSparseAbove = 3000;  // ZorOzoSkyLine's sparse path: order above 3000, not full

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: zorozo solve [MATRIX.mtx] [--nrhs K] [--grid NX NY] [--threads T]\n"
               "  MATRIX.mtx   symmetric Matrix Market file (coordinate, real or integer)\n"
               "  --nrhs K     number of right-hand sides (default 1, at most %d)\n"
               "  --grid NX NY plane grid stiffness of NX x NY nodes when no file is given\n"
               "               (default %d x %d)\n"
               "  --threads T  the library's thread count, which the BLAS and the sparse solver\n"
               "               use (default 1; 0: every core)\n"
               "On a terminal the phase under way and its elapsed time are shown on standard\n"
               "error. A matrix that is not positive definite names the refused column.\n"
               "exit codes:\n"
               "  0  solved\n"
               "  1  the matrix file cannot be used (absent, not a regular file, not symmetric,\n"
               "     pattern or complex, a header that does not fit the file, ...)\n"
               "  2  bad arguments, or a grid whose solve needs more memory than the machine has\n"
               "  3  the factorisation or a solve failed (not positive definite, out of memory)\n"
               "  4  the report could not be written to standard output\n",
               kMaxSides, kDefaultGrid, kDefaultGrid);
}

}  // namespace

// zorozo solve --help.
void zorozoSolveHelp(std::FILE* out) {
  usage(out);
}

namespace {

bool parseInt(const char* text, int lo, int hi, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  value = static_cast<int>(v);
  return true;
}

// Reads a symmetric Matrix Market file into the upper-triangle layout; an empty text on success,
// else what is wrong with the file (MatrixMarket.h: every line checked, by its number).
std::string readMatrixMarket(const char* path, UpperCsc& a) {
  std::string opened;
  std::FILE* file = zorozo::tools::openMatrixMarket(path, opened);
  if (file == nullptr) return opened;
  const std::string error = zorozo::tools::readMatrixMarket(file, a);
  std::fclose(file);
  return error;
}

// Skyline profile length of the matrix: the sum of the column heights from each column's top.
std::int64_t profileLength(const UpperCsc& a) {
  std::int64_t length = 0;
  for (int j = 1; j <= a.n; ++j) {
    int top = j;
    for (int k = a.colptr[j - 1]; k < a.colptr[j]; ++k) top = std::min(top, a.rows[k]);
    length += j - top + 1;
  }
  return length;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const char* describeFailure(int code) {
  switch (code) {
    case 1:
      return "the matrix is not positive definite (a pivot or a diagonal ratio was refused)";
    case 2:
      return "out of memory";
    case 3:
      return "the matrix has a non-finite value or its columns do not fit the layout";
    default:
      return "the solver failed";
  }
}

}  // namespace

int zorozoSolve(int argc, char** argv) {
  const char* path = nullptr;
  int nrhs = 1, nx = kDefaultGrid, ny = kDefaultGrid, threads = 1;
  bool gridGiven = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--nrhs") {
      if (k + 1 >= argc || !parseInt(argv[k + 1], 1, kMaxSides, nrhs)) {
        std::fprintf(stderr, "zorozo solve: --nrhs needs a count from 1 to %d\n", kMaxSides);
        return kExitUsage;
      }
      ++k;
    } else if (arg == "--grid") {
      if (k + 2 >= argc || !parseInt(argv[k + 1], 2, 20000, nx) ||
          !parseInt(argv[k + 2], 2, 20000, ny) || static_cast<std::int64_t>(nx) * ny > 50000000) {
        std::fprintf(stderr,
                     "zorozo solve: --grid needs two node counts of 2 or more "
                     "(at most 50000000 nodes)\n");
        return kExitUsage;
      }
      gridGiven = true;
      k += 2;
    } else if (arg == "--threads") {
      if (k + 1 >= argc || !parseInt(argv[k + 1], 0, 4096, threads)) {
        std::fprintf(stderr, "zorozo solve: --threads needs a count from 0 to 4096\n");
        return kExitUsage;
      }
      ++k;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return kExitOk;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "zorozo solve: unknown option '%s'\n", arg.c_str());
      usage(stderr);
      return kExitUsage;
    } else if (path == nullptr) {
      path = argv[k];
    } else {
      std::fprintf(stderr, "zorozo solve: one matrix file only\n");
      return kExitUsage;
    }
  }
  if (path != nullptr && gridGiven) {
    std::fprintf(stderr, "zorozo solve: give a matrix file or --grid, not both\n");
    return kExitUsage;
  }

  const int threadCount =
      threads > 0 ? threads
                  : std::min(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                             ZorOzoThreadServices::GetThreadLimit());
  if (ZorOzoThreadServices::SetThreadCount(threadCount) != 0) {
    std::fprintf(stderr, "zorozo solve: --threads %d is more than the %d this machine takes\n",
                 threadCount, ZorOzoThreadServices::GetThreadLimit());
    return kExitUsage;
  }
  zorozo::tools::Progress progress("zorozo solve");

  UpperCsc a;
  if (path != nullptr) {
    progress.phase(std::string("reading ") + path);
    const std::string error = readMatrixMarket(path, a);
    progress.end();
    if (!error.empty()) {
      std::fprintf(stderr, "zorozo solve: %s: %s\n", path, error.c_str());
      return kExitBadMatrix;
    }
    std::printf("matrix     %s\n", path);
  } else {
    const std::int64_t needed = zorozo::tools::gridSolveBytes(nx, ny, nrhs);
    const std::int64_t memory = zorozo::tools::machineMemoryBytes();
    if (memory > 0 && needed > memory) {
      std::fprintf(stderr,
                   "zorozo solve: a %d x %d grid needs about %.1f GB to factorise and solve, more "
                   "than the %.1f GB of this machine\n",
                   nx, ny, needed / 1e9, memory / 1e9);
      return kExitUsage;
    }
    progress.phase("assembling the grid stiffness");
    a = zorozo::tools::gridStiffness(nx, ny);
    progress.end();
    std::printf("matrix     plane grid stiffness, %d x %d nodes\n", nx, ny);
  }
  if (static_cast<std::int64_t>(a.n) * nrhs > std::numeric_limits<int>::max()) {
    std::fprintf(stderr, "zorozo solve: order x right-hand sides exceeds 2147483647\n");
    return kExitUsage;
  }

  const bool full =
      static_cast<std::int64_t>(a.nnz()) == static_cast<std::int64_t>(a.n) * (a.n + 1) / 2;
  const char* pathTaken = full                 ? "dense (packed Cholesky)"
                          : a.n > kSparseAbove ? "sparse (ZorOzoSparse, CHOLMOD)"
                                               : "skyline (U^T D U)";
  std::printf("path       %s\n", pathTaken);
  std::printf("order      %d\n", a.n);
  std::printf("nnz        %d\n", a.nnz());
  std::printf("profile    %lld\n", static_cast<long long>(profileLength(a)));

  std::printf("threads    %d\n", threadCount);

  ZorOzoSkyLine solver;
  progress.phase(std::string("factorising, ") + pathTaken);
  auto start = std::chrono::steady_clock::now();
  const int code = solver.Factorize(a.n, a.nnz(), a.colptr.data(), a.rows.data(), a.values.data());
  const double factorTime = seconds(start);
  progress.end();
  if (code != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorozo solve: Factorize returned %d: %s\n", code, describeFailure(code));
    if (solver.GetFailedColumn() != 0) {
      std::fprintf(stderr, "zorozo solve: the pivot of column %d was refused\n",
                   solver.GetFailedColumn());
    }
    return kExitFailed;
  }
  std::printf("factor     %.6f s\n", factorTime);

  // Known solutions x_k(i) = sin(i + k), right-hand sides b_k = A x_k.
  progress.phase("forming the right-hand sides");
  std::vector<std::vector<double>> x(nrhs, std::vector<double>(a.n)), b;
  for (int k = 0; k < nrhs; ++k) {
    for (int i = 0; i < a.n; ++i) x[k][i] = std::sin(static_cast<double>(i + 1 + k));
    b.push_back(multiply(a, x[k]));
  }
  std::vector<std::vector<double>> sol = b;
  progress.phase(nrhs == 1 ? std::string("solving")
                           : "solving " + std::to_string(nrhs) + " right-hand sides");
  start = std::chrono::steady_clock::now();
  int solved = 0;
  if (nrhs == 1) {
    double* v = sol[0].data();
    solved = solver.Solve(a.n, v);
  } else {
    std::vector<char*> pointers;
    for (auto& v : sol) pointers.push_back(reinterpret_cast<char*>(v.data()));
    char** rhs = pointers.data();
    solved = solver.MultiSolve(a.n, nrhs, rhs);
  }
  const double solveTime = seconds(start);
  progress.end();
  if (solved != 0) {
    std::fprintf(stderr, "zorozo solve: %s returned %d\n", nrhs == 1 ? "Solve" : "MultiSolve",
                 solved);
    return kExitFailed;
  }
  std::printf("solve      %.6f s (%d right-hand side%s, %s)\n", solveTime, nrhs,
              nrhs == 1 ? "" : "s", nrhs == 1 ? "Solve" : "MultiSolve");

  progress.phase("checking the residuals");
  double residual = 0.0, error = 0.0;
  for (int k = 0; k < nrhs; ++k) {
    const std::vector<double> ax = multiply(a, sol[k]);
    double rn = 0.0, bn = 0.0, en = 0.0, xn = 0.0;
    for (int i = 0; i < a.n; ++i) {
      rn += (ax[i] - b[k][i]) * (ax[i] - b[k][i]);
      bn += b[k][i] * b[k][i];
      en += (sol[k][i] - x[k][i]) * (sol[k][i] - x[k][i]);
      xn += x[k][i] * x[k][i];
    }
    residual = std::max(residual, bn > 0.0 ? std::sqrt(rn / bn) : std::sqrt(rn));
    error = std::max(error, xn > 0.0 ? std::sqrt(en / xn) : std::sqrt(en));
  }
  progress.end();
  std::printf("residual   %.3e (largest ||A x - b|| / ||b||)\n", residual);
  std::printf("error      %.3e (largest ||x - x_known|| / ||x_known||)\n", error);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zorozo solve: the report could not be written to standard output: %s\n",
                 std::strerror(errno));
    return kExitLostOutput;
  }
  return kExitOk;
}

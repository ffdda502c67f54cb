// ZorOzoSkyLine: solves A x = b for a real symmetric positive definite matrix A given as its upper
// triangle in compressed columns. Factorize chooses one of three paths from the order n and the
// entry count nnz alone, and keeps the factor in the object; Solve and MultiSolve then solve as
// often as needed; Refactorize gives new values on the pattern of the last Factorize and reuses
// its analysis.
//
//   dense    the triangle is full (nnz = n(n+1)/2, any n): Cholesky A = R^T R (LAPACK dpotrf);
//   sparse   n > 3000 and the triangle is not full: the sparse direct solver (CHOLMOD's
//            supernodal Cholesky with its fill-reducing ordering);
//   skyline  otherwise: profile storage and the library's own A = U^T D U factorisation.
//
// Input matrix (every array stays the caller's; the object never writes it):
//   colptr   int, n + 1 entries. colptr[0] is not read (0 by convention); colptr[j], j = 1..n, is
//            the number of entries stored in columns 1 to j, so that column j occupies the
//            0-based positions colptr[j-1] .. colptr[j]-1 of rows and values.
//   rows     int, nnz entries: the 1-based row of each entry, none above its column's number
//            (upper triangle). The first entry of a column carries its smallest row (the column
//            top); the others lie between the top and the diagonal in any order, an entry given
//            twice keeps the later value, and the diagonal must be given.
//   values   double, nnz entries, in the order of rows. Every path reads the three arrays the
//            same way (the dense path places each entry of a full triangle by its row number).
//
// Return codes of Factorize and Refactorize, named in ZorOzoCodes.h (Solve and MultiSolve: see
// there):
//   0  kZorOzoSkyLineOk           the factor is ready
//   1  kZorOzoSkyLineRefused      the matrix is not positive definite: on the skyline path a
//                                 pivot fell below 1e-20 or a diagonal ratio a_jj/d_j exceeded
//                                 1e12, on the dense and sparse paths the Cholesky factorisation
//                                 met a leading minor that is not positive definite.
//                                 GetFailedColumn names the column. The object is then not
//                                 factorised.
//   2  kZorOzoSkyLineOutOfMemory  an allocation was refused; the object is not factorised
//   3  kZorOzoSkyLineBadArgument  n < 1, nnz < n, a null array, a value that is not finite, or
//                                 columns that do not fit the layout above. Nothing in the
//                                 object changes: a previous factor stays usable.
//   4  kZorOzoSkyLineNoPattern    Refactorize only: no Factorize of this object has accepted a
//                                 matrix yet
// Nothing is thrown: a heap that refuses memory anywhere in a call (std::bad_alloc) gives 2, any
// other exception 0x80004005.
//
// Threads: none of the object's own. The BLAS and the sparse solver work with the library's thread
// count (ZorOzoThreadServices::GetThreadCount, 1 by default) and the host's BLAS thread count is
// restored after each call. The threads a call may start are OpenBLAS's (up to that count, kept
// by OpenBLAS in its pool) and, on the sparse path, CHOLMOD's OpenMP team: none with a count of 1
// (no OpenMP region of CHOLMOD then starts a team), and with more the teams CHOLMOD's kernels ask
// for, which the OpenMP runtime keeps for later regions. The host's OpenMP settings
// (max-active-levels and the default team size) are the same after each call. An object must not be
// used by two threads at once; separate objects, also two that share a factor through assignment,
// can be used on two threads at once.
#pragma once
#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoExport.h"

class ZorOzoMemoryManager;
class ZorOzoSparse;
struct ZorOzoSkyLinePattern;

// The path the last Factorize (or Refactorize) took.
enum class ZorOzoSkyLinePath : int {
  kNone = 0,     // no Factorize has accepted a matrix yet
  kDense = 1,    // dense Cholesky
  kSkyline = 2,  // skyline U^T D U
  kSparse = 3,   // sparse direct solver
};

class ZOROZO_API ZorOzoSkyLine {
 public:
  // An empty object: not factorised, no path.
  ZorOzoSkyLine();
  // Releases the factor (the last of the objects that share it by assignment does).
  ~ZorOzoSkyLine();
  // Shallow copy: both objects then share one factor, which the last of them releases. A later
  // Factorize or Refactorize of either one gives it a factor of its own and leaves the other's.
  // Objects that share a factor share nothing else: each may solve on its own thread while the
  // other solves, is assigned to or is destroyed on another.
  ZorOzoSkyLine& operator=(const ZorOzoSkyLine& other);
  ZorOzoSkyLine(const ZorOzoSkyLine&) = delete;

  // Factorises A, discarding any previous factor first (also when it then fails, unless the
  // arguments are refused with 3).
  //
  // in:      n (order), nnz (entries stored), colptr (n + 1), rows (nnz), values (nnz): the
  //          input matrix described above
  // returns  0, 1 (not positive definite), 2 (out of memory), 3 (bad argument), or on the sparse
  //          path another non-zero code of the sparse solver, unchanged
  int Factorize(int n, int nnz, int* colptr, int* rows, double* values);

  // Factorises again with new values on the pattern (n, nnz, colptr, rows) of the last Factorize
  // that accepted its matrix, reusing its analysis: on the sparse path the fill-reducing ordering
  // and the symbolic factorisation, on the skyline path the profile and the factor's storage, on
  // the dense path the storage. The result is bit for bit the factor that Factorize would give
  // for the same matrix. Allowed also after a refused (1) factorisation of that pattern. An
  // object whose factor is shared by assignment first takes a factor of its own (the analysis is
  // then done again).
  //
  // in:      values (nnz of the last accepted Factorize), in the order of its rows array
  // returns  0, 1 (not positive definite), 2 (out of memory), 3 (values null or not finite:
  //          nothing changes), 4 (no pattern yet), or a code of the sparse solver
  int Refactorize(double* values);

  // Overwrites x with the solution of A x = b.
  //
  // in:      n, the order of the factor
  // in/out:  x (n): b on entry, the solution on return
  // returns  0 solved; 1 the object is not factorised; 3 n differs from the order or x is null
  //          (tested first); on the sparse path a non-zero code of the sparse solver
  int Solve(int n, double*& x);

  // Solves for nrhs right-hand sides at once (copied into one block, solved, copied back).
  //
  // in:      n, the order of the factor; nrhs >= 1
  // in/out:  rhs: points to an array of nrhs pointers (typed char*), each to a vector of n
  //          doubles holding b on entry and the solution on return
  // returns  0 solved; 1 not factorised; 2 the block of nrhs*n doubles or its release was refused
  //          (a refused release comes after the results are written); 3 n differs from the
  //          order, nrhs < 1, nrhs*n > 2147483647, rhs or one of its vectors null (tested
  //          first); 0x80004005 no memory manager; or a non-zero status of the dense solve or a
  //          code of the sparse solver
  int MultiSolve(int n, int nrhs, char**& rhs);

  // The same solves without casts: x as any pointer expression (v.data()); rhs as an array of
  // nrhs pointers to double vectors; block as nrhs vectors of n doubles one after the other (a
  // column-major n-by-nrhs matrix). Codes as above; MultiSolve also answers 2 when it cannot get
  // room for its nrhs pointers.
  int Solve(int n, double* const& x);
  int MultiSolve(int n, int nrhs, double* const* rhs);
  int MultiSolve(int n, int nrhs, double* block);

  // The 1-based column of the pivot that was refused by the last Factorize or Refactorize, 0 when
  // it did not fail for that reason. Skyline path: the first column, in the matrix's order, whose
  // pivot fell below 1e-20 or whose diagonal ratio exceeded 1e12. Dense path: the order of the
  // first leading minor that is not positive definite (LAPACK's info). Sparse path: the caller's
  // column of the pivot at which the sparse solver stopped, in its fill-reducing elimination
  // order (so not necessarily the first such column in the matrix's order).
  int GetFailedColumn() const;

  // The path of the last Factorize or Refactorize that accepted its arguments, whether it then
  // succeeded or not; kNone before any.
  ZorOzoSkyLinePath GetPath() const;

 private:
  ZorOzoMemoryManager* _Memory = nullptr;
  int _Factorized = 0;
  int _Order = 0;
  int _ProfileLength = 0;
  int* _SkylinePointers = nullptr;
  double* _Factor = nullptr;
  double* _InversePivots = nullptr;
  int _IntOptions[25] = {};
  double _RealOptions[25] = {};
  int _RhsCount = 0;
  double* _RhsBlock = nullptr;
  int _Dense = 0;
  ZorOzoSparse* _Sparse = nullptr;
  // Number of objects sharing _Memory / _Sparse / _Pattern (assignment shares the factor); the
  // last one deletes them.
  int* _Holders = nullptr;
  // The pattern of the last accepted Factorize and whether its analysis is complete.
  ZorOzoSkyLinePattern* _Pattern = nullptr;
  int _FailedColumn = 0;
  // The object's own manager of the MultiSolve block (never shared by assignment); made by the
  // first MultiSolve on the dense or skyline path.
  ZorOzoMemoryManager* _SolveMemory = nullptr;

  // Internal helpers, not part of the exported interface: the bodies of Factorize, Refactorize
  // and MultiSolve inside their exception boundary, the paths of a factorisation.
  __attribute__((visibility("hidden"))) int factorize(
      int n, int nnz, int* colptr, int* rows, double* values);
  __attribute__((visibility("hidden"))) int refactorize(double* values);
  __attribute__((visibility("hidden"))) int multiSolve(int n, int nrhs, char**& rhs);
  __attribute__((visibility("hidden"))) void releaseFactor();
  __attribute__((visibility("hidden"))) bool makeSolveMemory();
  __attribute__((visibility("hidden"))) int factorPath(double* values, bool reuse);
  __attribute__((visibility("hidden"))) int factorDense(double* values, bool reuse);
  __attribute__((visibility("hidden"))) int factorSkyline(double* values, bool reuse);
  __attribute__((visibility("hidden"))) int factorSparse(double* values, bool reuse);
  // White-box access for the tests (path taken, option arrays, the manager's fault injection).
  friend struct ZorOzoSkyLineProbe;
};

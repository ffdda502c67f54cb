// ZorOzoSkyLine: solves A x = b for a real symmetric matrix given as its upper triangle in
// compressed columns. Factorize chooses the dense path (full triangle), the sparse solver
// (order above 3000) or the library's own skyline U^T D U factorisation.
#pragma once
#include "ZOROZOOptimization/ZorOzoExport.h"

class ZorOzoMemoryManager;
class ZorOzoSparse;

class ZOROZO_API ZorOzoSkyLine {
 public:
  ZorOzoSkyLine();
  ~ZorOzoSkyLine();
  ZorOzoSkyLine& operator=(const ZorOzoSkyLine& other);
  ZorOzoSkyLine(const ZorOzoSkyLine&) = delete;

  // order, nnz, column pointers (n+1), 1-based row numbers (nnz), values (nnz).
  int Factorize(int n, int nnz, int* colptr, int* rows, double* values);
  int Solve(int n, double*& x);
  int MultiSolve(int n, int nrhs, char**& rhs);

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
  // Number of objects sharing _Memory / _Sparse (assignment shares the factor); the last one
  // deletes them.
  int* _Holders = nullptr;

  // Internal: drops this object's share of the factor. Not part of the exported interface.
  __attribute__((visibility("hidden"))) void releaseFactor();
  // White-box access for the tests (path taken, option arrays, the manager's fault injection).
  friend struct ZorOzoSkyLineProbe;
};

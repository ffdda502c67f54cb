// Sparse direct solver of the family (stand-in on SuiteSparse CHOLMOD): factorises a symmetric
// positive definite matrix given as its upper triangle in compressed columns (1-based rows, the
// layout ZorOzoSkyLine::Factorize takes) and solves in place on the caller's vectors.
#pragma once

#define ZOROZOSPARSE_API __attribute__((visibility("default")))

class ZOROZOSPARSE_API ZorOzoSparse {
 public:
  // Result codes.
  static constexpr int kOk = 0;
  static constexpr int kNotPositiveDefinite = 1;
  static constexpr int kOutOfMemory = 2;
  static constexpr int kBadInput = 3;

  ZorOzoSparse();
  ~ZorOzoSparse();
  ZorOzoSparse(const ZorOzoSparse&) = delete;
  ZorOzoSparse& operator=(const ZorOzoSparse&) = delete;

  // colptr has n+1 entries (entry 0 not read, entry j = entries in columns 1..j); rows are
  // 1-based. The caller's arrays are never written.
  int Factorize(int n, int nnz, int* colptr, int* rows, double* values);
  int Solve(int n, double*& x);
  // rhs points to an array of nrhs pointers (char*), each to a vector of n doubles.
  int MultiSolve(int n, int nrhs, char**& rhs);

 private:
  struct Impl;
  Impl* impl_;
};

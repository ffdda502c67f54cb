// Sparse direct solver of the family (stand-in on SuiteSparse CHOLMOD and LAPACK): factorises a
// symmetric positive definite matrix given as its upper triangle in compressed columns (1-based
// rows, the layout ZorOzoSkyLine::Factorize takes) and solves in place on the caller's vectors.
// The BLAS runs on the library's thread count during every call (ZorOzoBlasThreads).
#pragma once

#define ZOROZOSPARSE_API __attribute__((visibility("default")))

class ZOROZOSPARSE_API ZorOzoSparse {
 public:
  // Result codes.
  static constexpr int kOk = 0;
  static constexpr int kNotPositiveDefinite = 1;
  static constexpr int kOutOfMemory = 2;
  static constexpr int kBadInput = 3;
  static constexpr int kNoAnalysis = 4;  // Refactorize before any analysed Factorize

  // How the analysis of the last Factorize factorises the pattern, chosen from the fill of the
  // caller's own order (the profile of the column tops) against the entries given:
  enum class Method {
    kNone,          // no analysed pattern
    kBand,          // the order given, LAPACK's band Cholesky (dpbtrf): the band is nearly full
    kNatural,       // the order given, CHOLMOD: its profile is within a small factor of the entries
    kFillReducing,  // CHOLMOD's best of the order given, AMD and METIS
  };

  ZorOzoSparse();
  ~ZorOzoSparse();
  ZorOzoSparse(const ZorOzoSparse&) = delete;
  ZorOzoSparse& operator=(const ZorOzoSparse&) = delete;

  // colptr has n+1 entries (entry 0 not read, entry j = entries in columns 1..j); rows are
  // 1-based. The caller's arrays are never written.
  int Factorize(int n, int nnz, int* colptr, int* rows, double* values);
  // New values on the pattern of the last Factorize that got past its input checks (the caller
  // passes the same n, nnz, colptr and rows): the ordering and the symbolic factorisation are
  // kept and only the numerical factorisation is done again, with the same result as a fresh
  // Factorize. Codes as Factorize, and kNoAnalysis when there is no analysed pattern, or n or
  // nnz differ from it. Input refused with kBadInput leaves no usable factor on the band method
  // (it is checked while it is placed) and the previous one on the others.
  int Refactorize(int n, int nnz, int* colptr, int* rows, double* values);
  // The caller's 1-based column whose pivot the last Factorize or Refactorize refused (the column
  // at which the factorisation stopped, in its elimination order), 0 when none was refused.
  int GetFailedColumn() const;
  Method GetMethod() const;
  int Solve(int n, double*& x);
  // rhs points to an array of nrhs pointers (char*), each to a vector of n doubles.
  int MultiSolve(int n, int nrhs, char**& rhs);

 private:
  struct Impl;
  Impl* impl_;
};

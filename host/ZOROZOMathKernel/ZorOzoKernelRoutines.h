// Numerical routines of the kernel services: print routines, vector helpers and the dense packed
// Cholesky kernels. Every argument is passed by address; a text is followed by its length by value.
#pragma once
#include "ZOROZOMathKernel/ZorOzoKernelExport.h"

extern "C" {

// Print routines: to the listing when the host has one, else to standard output. The text is
// taken with its length, cut at a zero byte, trailing blanks dropped, and ended by a line end.
ZOROZOKERNEL_API void eaoprnt(const char* text, int length);
// The text followed by the number ("%d" / "%.15g").
ZOROZOKERNEL_API void eaoprnti(const char* text, const int* value, int length);
ZOROZOKERNEL_API void eaoprntr(const char* text, const double* value, int length);
// Writes a report line (code, text, status); answers 1 when the status is non-zero, else 0.
ZOROZOKERNEL_API int ehrprog(const int* code, const char* text, int* status, int length);
// n elements of a with the given stride set to 0.
ZOROZOKERNEL_API void e_dzero(const int* n, double* a, const int* stride);

// Dense packed Cholesky kernels. The factor is the packed upper triangle R with A = R^T R, in the
// layout of LAPACK dpptrf with "U".
// Factorises the packed upper triangle of order *n held in ap (*nnz = n(n+1)/2 entries) in place;
// *status 0 on success, non-zero (LAPACK info) when the matrix is not positive definite.
ZOROZOKERNEL_API void eaxfch(const int* nnz,
                             const int* mode,
                             const int* n,
                             const double* shift,
                             double* ap,
                             int* status,
                             double* rcond);
// Overwrites x with the solution of A x = b from the packed factor; *profile is not read.
ZOROZOKERNEL_API void eacort(const int* profile, const int* n, const double* ap, double* x);
// As LAPACK dpptrs with uplo "U": nrhs right-hand sides of leading dimension ldb, info 0 on
// success.
ZOROZOKERNEL_API void e_dpptrs(const char* uplo,
                               const int* n,
                               const int* nrhs,
                               const double* ap,
                               double* b,
                               const int* ldb,
                               int* info,
                               int uploLength);

// Dense Cholesky in LAPACK's full storage, for the dense path of ZorOzoSkyLine: the upper triangle
// of the n x n column-major array a (leading dimension lda) becomes R with A = R^T R (dpotrf "U");
// the part below the diagonal is neither read nor written. *status: 0, or LAPACK's info (> 0: the
// leading minor of that order is not positive definite).
ZOROZOKERNEL_API void ZorOzoDenseFactor(const int* n, double* a, const int* lda, int* status);
// Overwrites the nrhs right-hand sides b (leading dimension ldb) with the solutions from the factor
// of ZorOzoDenseFactor: two triangular solves for one side, dpotrs for more. *status as dpotrs.
ZOROZOKERNEL_API void ZorOzoDenseSolve(const int* n,
                                       const int* nrhs,
                                       const double* a,
                                       const int* lda,
                                       double* b,
                                       const int* ldb,
                                       int* status);
// Prepares the dense kernels; *index is set to 0 and may receive an allocation index.
ZOROZOKERNEL_API void ehaldb(int* index);
}

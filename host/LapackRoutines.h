// The BLAS and LAPACK routines that the dense kernels, the sparse solver's band path, the
// optimiser's interior-point solver and their benchmark call (Fortran interface, the trailing
// arguments the lengths of the texts). Declared once here; not installed.
#pragma once
#include <cstddef>

extern "C" {
// With "U", entry (i,j), i <= j, sits at 1-based position j(j-1)/2 + i of ap, so (1,3) is the
// fourth number.
void dpptrf_(const char* uplo, const int* n, double* ap, int* info, std::size_t uploLength);
// Takes the factor from dpptrf, or one packed by dtrttp, since both share the layout.
void dpptrs_(const char* uplo,
             const int* n,
             const int* nrhs,
             const double* ap,
             double* b,
             const int* ldb,
             int* info,
             std::size_t uploLength);
// A positive info k means the leading minor of order k is not positive definite and the factor is
// incomplete.
void dpotrf_(
    const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLength);
void dpotrs_(const char* uplo,
             const int* n,
             const int* nrhs,
             const double* a,
             const int* lda,
             double* b,
             const int* ldb,
             int* info,
             std::size_t uploLength);
// Has no info argument and tests no diagonal, so a must come from a factorisation that succeeded.
void dtrsv_(const char* uplo,
            const char* trans,
            const char* diag,
            const int* n,
            const double* a,
            const int* lda,
            double* x,
            const int* incx,
            std::size_t uploLength,
            std::size_t transLength,
            std::size_t diagLength);
// Fills only the uplo triangle of a; the rest stays unset, which dpotrf with the same uplo never
// reads.
void dtpttr_(const char* uplo,
             const int* n,
             const double* ap,
             double* a,
             const int* lda,
             int* info,
             std::size_t uploLength);
void dtrttp_(const char* uplo,
             const int* n,
             const double* a,
             const int* lda,
             double* ap,
             int* info,
             std::size_t uploLength);
// Needs ldab >= kd + 1. With "U", entry (i,j) is in row kd + 1 + i - j of column j: for kd = 2,
// (1,3) is in row 1 and the diagonal in row 3.
void dpbtrf_(const char* uplo,
             const int* n,
             const int* kd,
             double* ab,
             const int* ldab,
             int* info,
             std::size_t uploLength);
// uplo, kd and ldab must match the dpbtrf call that made ab.
void dpbtrs_(const char* uplo,
             const int* n,
             const int* kd,
             const int* nrhs,
             const double* ab,
             const int* ldab,
             double* b,
             const int* ldb,
             int* info,
             std::size_t uploLength);
// m and n describe a as stored, so with trans "T" x has m entries and y has n.
void dgemv_(const char* trans,
            const int* m,
            const int* n,
            const double* alpha,
            const double* a,
            const int* lda,
            const double* x,
            const int* incx,
            const double* beta,
            double* y,
            const int* incy,
            std::size_t transLength);
// Updates only the uplo triangle of c; the other half must be mirrored before use as a full
// matrix.
void dsyrk_(const char* uplo,
            const char* trans,
            const int* n,
            const int* k,
            const double* alpha,
            const double* a,
            const int* lda,
            const double* beta,
            double* c,
            const int* ldc,
            std::size_t uploLength,
            std::size_t transLength);
}

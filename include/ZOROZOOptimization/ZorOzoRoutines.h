// Exported numerical routines of ZOROZOOptimization. Every argument is passed by address; a text
// is followed by its length, passed by value. Arrays are indexed from 1 in the documentation of
// each routine; matrices are stored column by column. Routines that can fail return 0 or 1 and
// leave the cause in their trailing status or error-code argument.
#pragma once
#include <cstdint>

#include "ZOROZOOptimization/ZorOzoExport.h"

class ZorOzoMemoryManager;

extern "C" {

// ---- Facade: optimiser rows of a set of constraints ------------------------------------------
// r += 1 per constraint of kind 1 or 2, += 2 per kind 3 (r is not cleared first).
ZOROZO_API void eaoplim(const int* m, const int* kinds, int* r);

// ---- Work-array bridge and solver errors -----------------------------------------------------
ZOROZO_API void eaopalr(ZorOzoMemoryManager* handle, int* mark);
ZOROZO_API int eaopall(ZorOzoMemoryManager* handle, const void* anchor, const int* typeCode,
                       const int* count, std::int64_t* offset, int* allocIndex, int* status);
ZOROZO_API int eaopalc(ZorOzoMemoryManager* handle, const int* mark, int* status);
ZOROZO_API int eaoperr(int* code, const int* nInt, const int* ints, const int* nReal,
                       const double* reals, const int* textLength, const int* nText,
                       const char* texts, int textsLength);

// ---- Optimiser entry, method switch and finishing --------------------------------------------
ZOROZO_API int eaopti1(const int* mode, const int* n, const int* ld, const int* rowCount,
                       const double* x, const double* lower, const double* upper, const int* p,
                       const int* m, const double* objValues, const double* objGradients,
                       const double* conValues, const double* conGradients,
                       const double* limitPairs, const int* kinds, const int* q,
                       const int* unused17, const int* linStarts, const int* linVariables,
                       const double* linCoefficients, const double* linRhs, double* objScale,
                       double* y, int* boundFlags, double* bounds, double* normObjective,
                       double* objGradient, double* rowValues, double* rowGradients,
                       double* scale, double* shift, int* rowFlags, int* status);
ZOROZO_API int eaopsh(ZorOzoMemoryManager* handle, const int* method, const int* iteration,
                      const int* n, double* y, int* boundFlags, double* bounds, const double* f,
                      const double* objGradient, const int* m, const int* mLinear,
                      const double* rowValues, const double* rowGradients, const double* real1,
                      const double* real2, const double* real3, const int* rowFlags,
                      const int* iterLimit, const double* precision, double* xNew,
                      double* approxObjective, int* designIterations, double* designRatio,
                      int* relaxIterations, double* relaxRatio, double* relaxValue,
                      int* status);
ZOROZO_API int eaopg0(const int* n, double* y, int* boundFlags, double* bounds, const double* f,
                      const double* objGradient, const int* m, const double* rowValues,
                      const double* rowGradients, const double* real1, const double* real2,
                      const double* real3, const int* rowFlags, const int* iterLimit,
                      const double* precision, double* xNew, double* approxObjective,
                      int* scratch, int* designIterations, double* designRatio, int* status);
ZOROZO_API void eaopti2(const int* n, double* y, const double* scale, const double* shift,
                        const double* objScale, double* normObjective, double* xNew,
                        double* approxObjective);

// ---- Outer iteration -------------------------------------------------------------------------
ZOROZO_API int eaopl0(ZorOzoMemoryManager* handle, const int* N, double* x0, int* boundFlags,
                      double* bounds, const double* f, const double* objGradient, const int* M,
                      const int* mLinear, const double* g, const double* rowGradients,
                      const int* rowFlags, const int* iterLimit, const double* eps,
                      double* xNew, double* approxObjective, int* outcome,
                      int* designIterations, double* designRatio, int* relaxIterations,
                      double* relaxRatio, double* relaxValue, int* errorCode);
ZOROZO_API int eaopldu(ZorOzoMemoryManager* handle, const int* N, const int* M, const int* P,
                       const int* boundFlags, const double* bounds, const double* objCoef,
                       const double* f0, const int* reserved, const double* G, const double* c,
                       const int* T, const double* r, const int* iterLimit, const double* eps,
                       double* A, double* B, int* interior, double* Y, int* iterations,
                       double* ratio, int* errorCode);

// ---- Convex approximation, relaxation, primal solve ------------------------------------------
ZOROZO_API void eaoplac(const int* N, const double* x0, const double* bounds, const double* f,
                        const double* objGradient, const int* M, const int* mLinear,
                        const double* g, const double* D, double* objCoef, double* f0,
                        int* reservedDesign, double* relaxCoef, double* relaxConst,
                        int* reservedRelax, double* G, double* c, int* T);
ZOROZO_API void eaoplrc(const int* N, const int* M, double* x0, int* boundFlags, double* bounds,
                        const double* f, const double* g, double* relaxCoef, int* reservedRelax,
                        double* G, const double* c, int* T, const int* rowFlags, double* r,
                        int* P);
ZOROZO_API int eaoplxx(const int* N, const int* M, const int* P, const int* boundFlags,
                       const double* bounds, const double* objCoef, const int* reserved,
                       const double* G, const double* c, const int* T, const double* r,
                       const double* lambda, const int* nfree, const int* freeList, double* A,
                       double* B, double* Y, int* interior, int* nprim, int* errorCode);
ZOROZO_API void eaoplfc(const int* N, const int* M, const double* objCoef, const double* f0,
                        const int* reserved, const double* G, const double* c, const int* T,
                        const double* Y, double* approxObjective, int* violation);

// ---- Inner minimiser -------------------------------------------------------------------------
ZOROZO_API int eaoplgc(ZorOzoMemoryManager* handle, const int* N, const int* M, const int* P,
                       const int* boundFlags, const double* bounds, const double* objCoef,
                       const double* f0, const int* reserved, const double* G, const double* c,
                       const int* T, const double* r, const int* iterLimit, const double* eps,
                       int* freeList, double* A, double* B, int* interior, double* lambda,
                       double* lambdaNew, int* iterations, double* ratio, int* errorCode);
ZOROZO_API int eaopl1d(ZorOzoMemoryManager* handle, const int* N, const int* M, const int* P,
                       const int* boundFlags, const double* bounds, const double* objCoef,
                       const double* f0, const int* reserved, const double* G, const double* c,
                       const int* T, const double* r, const double* d, const double* delta,
                       const int* nfree, const int* freeList, double* A, double* B,
                       int* interior, double* Y, const double* lambda, double* lambdaNew,
                       int* zeroStep, int* errorCode);
ZOROZO_API int eaopl1s(const int* N, const int* M, const int* P, const int* boundFlags,
                       const double* bounds, const double* objCoef, const double* f0,
                       const int* reserved, const double* G, const double* c, const int* T,
                       const double* r, const double* point, const int* nfree,
                       const int* freeList, double* A, double* B, int* interior,
                       const double* u, double* Y, double* f, double* s, int* errorCode);
ZOROZO_API int eaoplcl(const int* N, const int* M, const int* P, const int* boundFlags,
                       const double* bounds, const double* objCoef, const double* f0,
                       const int* reserved, const double* G, const double* c, const int* T,
                       const double* r, const double* lambda, const int* nfree,
                       const int* freeList, double* A, double* B, int* nprim, int* interior,
                       double* Y, double* ell, int* errorCode);
ZOROZO_API int eaopldr(ZorOzoMemoryManager* handle, const int* range, const int* N, const int* M,
                       const int* P, const int* boundFlags, const double* bounds,
                       const double* objCoef, const int* reserved, const double* G,
                       const double* c, const int* T, const double* r, const double* lambda,
                       const int* nfree, const int* freeList, double* A, double* B,
                       int* interior, double* g, int* errorCode);
ZOROZO_API int eaoplcv(const int* N, const int* M, const int* P, const int* boundFlags,
                       const double* bounds, const double* objCoef, const double* f0,
                       const int* reserved, const double* G, const double* c, const int* T,
                       const double* r, const int* nfree, const int* freeList, double* A,
                       double* B, int* nprim, int* interior, const double* lambda,
                       const double* g, double* Y, double* ell, double* gNorm, double* pgNorm,
                       int* errorCode);
ZOROZO_API void eaoplga(const int* mode, const double* eps, const int* M, const double* lambda,
                        const double* g, const int* nprim, const int* interior, int* prevNprim,
                        int* prevInterior, int* nfree, int* freeList, int* releaseCounts,
                        int* result);
ZOROZO_API void eaoplpc(const int* N, const int* M, const int* P, const int* boundFlags,
                        const double* bounds, const double* objCoef, const int* reserved,
                        const double* G, const double* c, const int* T, const double* r,
                        const double* Y, const int* nfree, const int* freeList, const double* A,
                        const double* B, const int* interior, const int* nprim, const int* Q,
                        int* dirMode, double* D, double* L);
ZOROZO_API void eaoplcz(const int* M, const int* n, const int* list, const double* L,
                        const double* b, double* z);
ZOROZO_API void eaoplrs(int* budget, int* count, int* restartCount, const int* dirMode,
                        const int* M, const int* nfree, const int* freeList, const double* D,
                        const double* L, const double* g, double* d, double* z);
ZOROZO_API int eaoplcj(int* count, const int* dirMode, const int* M, const int* nfree,
                       const int* freeList, const double* D, const double* L,
                       const double* gOld, const double* dOld, const double* zOld,
                       const double* g, double* d, double* z);

// ---- Skyline solver --------------------------------------------------------------------------
ZOROZO_API void eafapsk(const int* mode, const int* n, const int* nnz, const int* colptr,
                        const int* rows, const double* values, int* profileLength,
                        int* skylinePointers, double* factor);
ZOROZO_API int eafask(const int* n, double* factor, double* inversePivots,
                      const int* profileLength, const int* skylinePointers, int* intOptions,
                      double* realOptions, const double* unused8, const int* unused9,
                      double* rhs, const int* ldb, const int* count, int* errorCode);
ZOROZO_API int eafaskd(const int* j, const int* skylinePointers, double* factor,
                       double* inversePivots, int* intOptions, double* realOptions,
                       double* rhs, const int* ldb);
ZOROZO_API void eagadsk(const int* n, const int* profileLength, const int* skylinePointers,
                        const double* factor, const double* inversePivots, const int* count,
                        double* rhs);
ZOROZO_API void eagarsk(const int* n, const int* profileLength, const int* skylinePointers,
                        const double* factor, const int* count, double* rhs);

// ---- Reference-data checks -------------------------------------------------------------------
ZOROZO_API void tevpath(const int* mode, char* text, int* length, int textLength);
ZOROZO_API int tevrdr(const char* name, void* buffer, const int* count, int* status,
                      int nameLength);
ZOROZO_API int tevopt2(const int* mode, int* n, double* refPoint, double* value, int* status);
ZOROZO_API int tstopti(ZorOzoMemoryManager* handle, const int* n, const double* x,
                       const void* unused, int* status);
ZOROZO_API int tstidr(const int* n, const double* a, const double* b);
}

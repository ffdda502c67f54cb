// Named result codes of ZOROZOOptimization. The values are those the library has always
// returned; the names only make them readable at the call site.
#pragma once

// ---- ZorOzoOptimize and ComputeBatchOptimization (32-bit, HRESULT-like) ----------------------
// Success.
inline constexpr int kZorOzoOk = 0;
// General failure: the object has no memory manager, parameters or objective are missing, an
// input is not finite, the optimiser entry refused the sizes, or the core failed numerically.
inline constexpr int kZorOzoFail = static_cast<int>(0x80004005u);
// The memory manager refused a request (passed through unchanged by ComputeOptimization).
inline constexpr int kZorOzoOutOfMemory = static_cast<int>(0x8007000Eu);
// An argument that cannot be used: a null handle given to the work-array bridge, or a length
// or array given to a diagnostics getter that does not match the latest successful call.
inline constexpr int kZorOzoInvalidArgument = static_cast<int>(0x80070057u);
inline constexpr int kZorOzoBadHandle = kZorOzoInvalidArgument;  // the bridge's name for it
// A diagnostics getter was called when there is nothing to report: no successful
// ComputeOptimization yet, or the latest one ended after its relaxation phase (no design phase,
// so no design multipliers).
inline constexpr int kZorOzoNoResult = static_cast<int>(0x8000FFFFu);

// ---- Status left by the numerical routines of the optimiser (trailing status argument) -------
// A routine that fails returns 1 and leaves one of these in its status or error-code argument.
inline constexpr int kZorOzoCoreNumerical = 1;   // infinite primal value or invalid line search
inline constexpr int kZorOzoCoreWorkArray = 2;   // the memory manager refused a work array
inline constexpr int kZorOzoCoreRelaxation = 3;  // the approximate rows cannot be met in the box

// ---- ZorOzoSkyLine (small integers) ----------------------------------------------------------
inline constexpr int kZorOzoSkyLineOk = 0;
// Factorize: the matrix is not positive definite. Solve, MultiSolve: nothing is factorised.
inline constexpr int kZorOzoSkyLineRefused = 1;
inline constexpr int kZorOzoSkyLineOutOfMemory = 2;  // the factor's manager refused memory
inline constexpr int kZorOzoSkyLineBadArgument = 3;  // sizes, pointers or values not usable
// Refactorize: no Factorize of the object has accepted a matrix, so there is no pattern.
inline constexpr int kZorOzoSkyLineNoPattern = 4;

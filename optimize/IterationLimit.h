// The iteration limit of the inner minimiser of a global iteration, max(10 r n, 1000), may be
// replaced for a whole process by a white-box program: the optimiser's fuzz target sets a small
// one, so that an input whose dual solve creeps ends in a few dozen iterations instead of a
// thousand (each costs about half a millisecond under the fuzz build's instrumentation). The
// product never sets it; it is not exported. Set it before any call, from one thread.
#pragma once

namespace zorozo::facade {

// 0: the library's own limit; a positive value: the limit of every global iteration.
inline int iterationLimitOverride = 0;

}  // namespace zorozo::facade

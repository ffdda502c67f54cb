// The fixed problem of the built-in batch check: 4 parameters, 5 constraints, the first with a
// lower limit only, the other four with both limits. Every real is the double nearest to the
// decimal written.
#pragma once

namespace zorozo::facade::batch {

inline constexpr int kParameters = 4;
inline constexpr int kConstraints = 5;
inline constexpr double kPrecision = 1e-08;

inline constexpr double kStart = 0.00064516;
inline constexpr double kLowerBound = 6.4516e-05;
inline constexpr double kUpperBound = 0.64516;
inline constexpr double kObjective = 31.623645481374;
inline constexpr double kObjectiveGradient[kParameters] = {11598.768123641, 14806.633357538,
                                                           13178.800309223, 9432.698881645};
inline constexpr double kConstraintValues[kConstraints] = {
    -0.018414612206607, -74095665.670144, -302498284.44279, -216834036.49172, -94478247.273659};
inline constexpr int kConstraintKinds[kConstraints] = {1, 3, 3, 3, 3};
// (lower, upper) of each constraint.
inline constexpr double kLimitPairs[2 * kConstraints] = {-0.007619999941864, 0.0,
                                                         -172369043.76893,   172369043.76893,
                                                         -172369043.76893,   172369043.76893,
                                                         -172369043.76893,   172369043.76893,
                                                         -172369043.76893,   172369043.76893};
// Constraint after constraint, the 4 derivatives of each.
inline constexpr double kConstraintGradients[kParameters * kConstraints] = {
    3.0156135119195, 3.0803752020293,  7.7277084222415,  14.719007331434, 92263075514.953,
    46930620389.816, -85327894992.118, 60982704384.468,  18367602143.323, -38166329884.957,
    69392915789.469, 419279065319.74,  -25662110477.957, 53323703682.356, 239141796732.65,
    69290020701.522, 28831821133.03,   86531370739.578,  108926986284.33, -77848659042.635};

}  // namespace zorozo::facade::batch

"""The five-segment cantilever beam, optimised from Python one global iteration at a time.

Minimise the weight 0.0624 * (x1 + ... + x5) of five hollow square segments of heights x1..x5
under one limit on the tip displacement, 61/x1^3 + 37/x2^3 + 19/x3^3 + 7/x4^3 + 1/x5^3 <= 1,
from x = 5 with 0.001 <= x <= 10. The loop is the one of ``zorozo optimize cantilever``: damping
on, precision 1e-8, stop when no height moves by more than 1e-4 (relative) and the displacement
limit is met. The known optimum weighs 1.339956.

Run: PYTHONPATH=build/python python3 examples/python/cantilever.py [convergence.png]
"""
import sys

import numpy as np

import zorozo
from plots import plot_convergence

WEIGHT_PER_HEIGHT = 0.0624
COMPLIANCE = np.array([61.0, 37.0, 19.0, 7.0, 1.0])
DISPLACEMENT_LIMIT = 1.0
START, MIN_HEIGHT, MAX_HEIGHT = 5.0, 0.001, 10.0
KNOWN_OPTIMUM = 1.339956


def analyse(x):
    """Weight, its gradient, the tip displacement and its gradient at the heights x."""
    x3 = x * x * x
    weight, displacement = 0.0, 0.0
    for i in range(len(x)):  # summed in order, as the C++ problem does
        weight += WEIGHT_PER_HEIGHT * x[i]
        displacement += COMPLIANCE[i] / x3[i]
    return (weight, np.full(len(x), WEIGHT_PER_HEIGHT), displacement,
            -3.0 * COMPLIANCE / (x3 * x))


def relative_change(before, after):
    """Largest change of a parameter, relative to its size above 1 and absolute below."""
    return float(np.max(np.abs(after - before) / np.maximum(1.0, np.abs(before))))


def optimize(precision=1e-8, max_iterations=100, tolerance=1e-4, feasibility=1e-6):
    """Runs the loop; returns the history, one dict per global iteration."""
    x = np.full(5, START)
    optimizer = zorozo.Optimizer(np.full(5, MIN_HEIGHT), np.full(5, MAX_HEIGHT), smooth=True)
    weight, dweight, displacement, ddisplacement = analyse(x)
    history = []
    for iteration in range(1, max_iterations + 1):
        nxt = optimizer.step(x, weight, dweight, np.array([displacement]),
                             ddisplacement.reshape(1, 5), [0.0], [DISPLACEMENT_LIMIT], [2],
                             precision)
        change = relative_change(x, nxt)
        x = nxt
        weight, dweight, displacement, ddisplacement = analyse(x)
        violation = max(0.0, (displacement - DISPLACEMENT_LIMIT) / DISPLACEMENT_LIMIT)
        design_iterations, reached = optimizer.accuracy
        history.append(dict(iteration=iteration, objective=weight, max_violation=violation,
                            design_change=change, design_iterations=design_iterations,
                            reached_precision=reached, x=x))
        if change < tolerance and violation <= feasibility:
            break
    return history


def main(argv):
    zorozo.listing_off()
    history = optimize()
    last = history[-1]
    print(f"cantilever: weight {last['objective']:.6f} (known optimum {KNOWN_OPTIMUM}) after "
          f"{last['iteration']} global iterations, largest violation {last['max_violation']:.3e}")
    print("heights", np.array2string(last["x"], precision=6))
    plot_convergence(history, argv[1] if len(argv) > 1 else "cantilever_convergence.png",
                     "Cantilever: weight and tip displacement violation", "weight")


if __name__ == "__main__":
    main(sys.argv)

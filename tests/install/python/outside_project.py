"""An outside project's use of the installed zorozo module: a design loop and a linear solve,
each checked against the answer derived by hand. Run with PYTHONPATH pointing at the installed
<prefix>/lib/python3/dist-packages and nothing else; argv[1] is the prefix the module must come
from."""
import pathlib
import sys

import numpy as np

import zorozo

prefix = pathlib.Path(sys.argv[1]).resolve()
module = pathlib.Path(zorozo.__file__).resolve()
if prefix not in module.parents:
    sys.exit(f"zorozo was imported from {module}, not from under {prefix}")

# Minimise x0 + 2 x1 with x0 + x1 >= 2 and both in [0.5, 4]: the optimum is (1.5, 0.5), where
# the lower bound of x1 holds, the constraint holds with multiplier 1.
zorozo.listing_off()
opt = zorozo.Optimizer([0.5, 0.5], [4.0, 4.0])
x = np.array([3.0, 3.0])
for _ in range(20):
    g = np.array([x[0] + x[1]])
    x = opt.step(x, x[0] + 2 * x[1], [1.0, 2.0], g, [[1.0, 1.0]], [2.0], [0.0], [1], 1e-10)
if not np.allclose(x, [1.5, 0.5], atol=1e-6):
    sys.exit(f"design {x}, expected (1.5, 0.5)")
lower, _ = opt.multipliers
if abs(lower[0] - 1.0) > 1e-4:
    sys.exit(f"multiplier {lower[0]}, expected 1")

# A x = b with A = [[4, 1], [1, 3]], b = (1, 2): x = (1/11, 7/11).
solution = zorozo.SkyLine(np.array([[4.0, 1.0], [1.0, 3.0]])).solve(np.array([1.0, 2.0]))
if not np.allclose(solution, [1 / 11, 7 / 11], rtol=1e-14):
    sys.exit(f"solution {solution}, expected (1/11, 7/11)")
print(f"outside project: design and solve from {module.parent}")

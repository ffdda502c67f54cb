"""The classic ten-bar planar truss (inches, pounds), optimised from Python.

The ten member areas are the design variables and the weight the objective; every member stress
is limited to +-25000 psi and every free displacement to +-2 in. Each analysis assembles the
stiffness matrix with NumPy, factorises it once with zorozo.SkyLine, solves for the
displacements, and obtains the derivatives of every stress and displacement by the direct
method: one solve with one pseudo-load per area on the same factor. The loop is the one of
``zorozo optimize truss10``. The result is drawn with the member widths proportional to their
areas.

    5 (0,360) ---1--- 3 (360,360) ---2--- 1 (720,360)
       |  \\         /  |   \\           /   |
       |    7     8    5     9      10     6
       |      \\ /      |       \\   /       |
    6 (0,0) -----3--- 4 (360,0) ----4---- 2 (720,0)
                       v 100 000 lb         v 100 000 lb

Run: PYTHONPATH=build/python python3 examples/python/truss10.py [convergence.png [design.png]]
"""
import sys

import numpy as np

import zorozo
from plots import DPI, plot_convergence, plt

YOUNG, DENSITY, LOAD = 1.0e7, 0.1, 1.0e5  # psi, lb/in^3, lb
STRESS_LIMIT, DISPLACEMENT_LIMIT = 25000.0, 2.0  # psi, in
MIN_AREA, MAX_AREA, START_AREA = 0.1, 50.0, 10.0  # in^2
FEASIBILITY = 1e-4  # largest relative violation that counts as met
ACTIVE_BAND = 1e-3  # a constraint within this fraction of its limit is active
KNOWN_OPTIMUM = 5060.85  # lb, best known design; a local optimum lies near 5076.7 lb
DESIGN_SIZE = (8.0, 4.8)  # inches; at 100 dpi a PNG of 800 x 480 pixels

NODES = np.array([[720.0, 360.0], [720.0, 0.0], [360.0, 360.0], [360.0, 0.0],
                  [0.0, 360.0], [0.0, 0.0]])  # nodes 5 and 6 are pinned
ENDS = np.array([[5, 3], [3, 1], [6, 4], [4, 2], [4, 3],
                 [2, 1], [5, 4], [6, 3], [3, 2], [4, 1]])  # 1-based nodes of each member
FREE_NODES, MEMBERS, DOFS = 4, 10, 8


def dof(node, direction):
    """0-based free degree of freedom of a 1-based node in direction 0 (x) or 1 (y); -1 on a
    support."""
    return 2 * (node - 1) + direction if node <= FREE_NODES else -1


DELTA = NODES[ENDS[:, 1] - 1] - NODES[ENDS[:, 0] - 1]
LENGTH = np.hypot(DELTA[:, 0], DELTA[:, 1])
DIRECTION = DELTA / LENGTH[:, None]  # from end a to end b
# The four end freedoms of each member (-1 on a support) with their sign in the strain.
END_DOFS = np.array([[dof(a, 0), dof(a, 1), dof(b, 0), dof(b, 1)] for a, b in ENDS])
END_SIGNS = np.array([-1.0, -1.0, 1.0, 1.0])


class Truss10:
    """Analysis and sensitivities of the truss; the results laid out as Optimizer.step takes them:
    the ten stresses first, then the eight free displacements, every one limited both ways."""

    def __init__(self):
        self.stiffness = zorozo.SkyLine()
        self.limits = np.concatenate([np.full(MEMBERS, STRESS_LIMIT),
                                      np.full(DOFS, DISPLACEMENT_LIMIT)])
        self.kinds = np.full(MEMBERS + DOFS, 3)
        self.weight_gradient = DENSITY * LENGTH

    def strains(self, v):
        """Strain of every member under the free displacements v (supports do not move)."""
        u = np.concatenate([v, [0.0]])  # index -1 reads the support's 0
        a, b = END_DOFS[:, :2], END_DOFS[:, 2:]
        return (DIRECTION[:, 0] * (u[b[:, 0]] - u[a[:, 0]]) +
                DIRECTION[:, 1] * (u[b[:, 1]] - u[a[:, 1]])) / LENGTH

    def analyse(self, areas):
        stiffness = np.zeros((DOFS, DOFS))
        for e in range(MEMBERS):
            axial = YOUNG * areas[e] / LENGTH[e]
            coef = END_SIGNS * np.tile(DIRECTION[e], 2)
            free = END_DOFS[e] >= 0
            dofs = END_DOFS[e][free]
            stiffness[np.ix_(dofs, dofs)] += np.outer(axial * coef[free], coef[free])
        self.stiffness.factorize(stiffness)  # every coupling present: the dense path

        load = np.zeros(DOFS)
        load[dof(2, 1)] = load[dof(4, 1)] = -LOAD
        self.u = self.stiffness.solve(load)
        self.stress = YOUNG * self.strains(self.u)

        # Direct method: K du/dA_e = -(dK/dA_e) u. Per unit area member e pulls its ends with its
        # stress along its axis: +s_e d at end a, -s_e d at end b.
        pseudo = np.zeros((MEMBERS, DOFS))
        for e in range(MEMBERS):
            for k in range(4):
                if END_DOFS[e, k] >= 0:
                    pseudo[e, END_DOFS[e, k]] += -END_SIGNS[k] * self.stress[e] * \
                        DIRECTION[e, k % 2]
        du = self.stiffness.solve(pseudo.T)  # column e: du / dA_e
        dstress = np.array([YOUNG * self.strains(du[:, e]) for e in range(MEMBERS)])

        self.areas = np.array(areas)
        self.weight = 0.0
        for e in range(MEMBERS):  # summed in order, as the C++ analysis does
            self.weight += DENSITY * LENGTH[e] * areas[e]
        self.values = np.concatenate([self.stress, self.u])
        self.gradients = np.vstack([dstress.T, du])  # row j: the gradient of constraint j

    def relative_violations(self):
        return (np.abs(self.values) - self.limits) / self.limits

    def max_violation(self):
        return max(0.0, float(np.max(self.relative_violations())))


def relative_change(before, after):
    """Largest change of a parameter, relative to its size above 1 and absolute below."""
    return float(np.max(np.abs(after - before) / np.maximum(1.0, np.abs(before))))


def optimize(precision=1e-8, max_iterations=100, tolerance=1e-4):
    """Runs the loop; returns the truss at the final design and the history, one dict per global
    iteration."""
    truss = Truss10()
    x = np.full(MEMBERS, START_AREA)
    optimizer = zorozo.Optimizer(np.full(MEMBERS, MIN_AREA), np.full(MEMBERS, MAX_AREA),
                                 smooth=True)
    truss.analyse(x)
    history = []
    for iteration in range(1, max_iterations + 1):
        nxt = optimizer.step(x, truss.weight, truss.weight_gradient, truss.values,
                             truss.gradients, -truss.limits, truss.limits, truss.kinds, precision)
        change = relative_change(x, nxt)
        x = nxt
        truss.analyse(x)
        design_iterations, reached = optimizer.accuracy
        history.append(dict(iteration=iteration, objective=truss.weight,
                            max_violation=truss.max_violation(), design_change=change,
                            design_iterations=design_iterations, reached_precision=reached, x=x))
        if change < tolerance and history[-1]["max_violation"] <= FEASIBILITY:
            break
    return truss, history


def plot_design(truss, path):
    """The truss with member widths proportional to their areas: members whose stress limit is
    active in red, members at the minimum area dotted, nodes whose displacement limit is active
    circled."""
    active = truss.relative_violations() >= -ACTIVE_BAND
    fig, ax = plt.subplots(figsize=DESIGN_SIZE, dpi=DPI)
    points_per_area = 14.0 / max(truss.areas.max(), MIN_AREA)  # the largest member 14 pt wide
    for e in range(MEMBERS):
        (xa, ya), (xb, yb) = NODES[ENDS[e, 0] - 1], NODES[ENDS[e, 1] - 1]
        at_minimum = truss.areas[e] <= MIN_AREA * (1.0 + ACTIVE_BAND)
        color = "tab:red" if active[e] else "tab:blue"
        ax.plot([xa, xb], [ya, yb], color=color, linewidth=max(truss.areas[e] * points_per_area, 0.8),
                linestyle=":" if at_minimum else "-", solid_capstyle="round")
        ax.annotate(f"{e + 1}: {truss.areas[e]:.2f}", ((xa + xb) / 2, (ya + yb) / 2),
                    fontsize=8, ha="center", va="center",
                    bbox=dict(boxstyle="round", fc="white", ec="none", alpha=0.8))
    for node in range(1, len(NODES) + 1):
        x, y = NODES[node - 1]
        marker = "s" if node > FREE_NODES else "o"
        ax.plot(x, y, marker, color="black", markersize=6)
        if node <= FREE_NODES and any(active[MEMBERS + dof(node, d)] for d in (0, 1)):
            ax.plot(x, y, "o", markersize=18, markerfacecolor="none", markeredgecolor="tab:red")
    ax.set_title(f"Ten-bar truss: {truss.weight:.1f} lb (widths proportional to the areas, "
                 f"in$^2$)\nred: active stress limit, circled: active displacement limit, "
                 f"dotted: minimum area", fontsize=9)
    ax.set_aspect("equal")
    ax.margins(0.08)
    ax.axis("off")
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def main(argv):
    zorozo.listing_off()
    truss, history = optimize()
    last = history[-1]
    print(f"truss10: weight {last['objective']:.3f} lb (best known {KNOWN_OPTIMUM}) after "
          f"{last['iteration']} global iterations, largest violation {last['max_violation']:.3e}")
    print("areas", np.array2string(last["x"], precision=6))
    plot_convergence(history, argv[1] if len(argv) > 1 else "truss10_convergence.png",
                     "Ten-bar truss: weight and largest violation", "weight (lb)")
    plot_design(truss, argv[2] if len(argv) > 2 else "truss10_design.png")


if __name__ == "__main__":
    main(sys.argv)

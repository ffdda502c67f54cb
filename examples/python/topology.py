"""Minimum-compliance topology optimisation from Python, one global iteration at a time.

The design domain is nelx x nely unit square four-node plane-stress elements (thickness 1), one
density x_e in [0.001, 1] per element. Young's modulus follows SIMP on the filtered density,
E_e = E_min + xPhys_e^p (E_0 - E_min) with xPhys = H x / Hs, where the filter weights are
H_ej = max(0, r_min - distance between the centres of e and j) and Hs their row sums. The
objective is the compliance F^T U of K(xPhys) U = F; the one constraint (kind 2) keeps the mean
filtered density at most the volume fraction. Gradients come from the adjoint and the filter's
chain rule. Each analysis assembles the free degrees of freedom with SciPy and solves them with
zorozo.SkyLine; each design step is one zorozo.Optimizer.step.

Load cases (a unit downward force): the MBB half-beam (left edge x-fixed as the symmetry line,
bottom-right node on a roller, load at the top-left node) and the cantilever (left edge clamped,
load at the middle of the right edge).

Run: PYTHONPATH=build/python python3 examples/python/topology.py [--case mbb|cantilever]
         [--nelx 60] [--nely 20] [--volfrac 0.5] [--penal 3] [--rmin 1.5] [--max-iter 60]
         [--design design.png] [--convergence convergence.png]
"""
import argparse
import sys

import numpy as np
import scipy.sparse

import zorozo
from plots import plot_convergence, plt

E_SOLID, E_VOID, POISSON = 1.0, 1e-9, 0.3
MIN_DENSITY, MAX_DENSITY = 0.001, 1.0
SETTLED = 0.01  # largest density change that counts as settled


def element_stiffness(nu=POISSON):
    """Stiffness of a unit square element of modulus 1, local nodes counter-clockwise from the
    top left of the element in the grid below (x then y for each node)."""
    k = np.array([1 / 2 - nu / 6, 1 / 8 + nu / 8, -1 / 4 - nu / 12, -1 / 8 + 3 * nu / 8,
                  -1 / 4 + nu / 12, -1 / 8 - nu / 8, nu / 6, 1 / 8 - 3 * nu / 8])
    order = [[0, 1, 2, 3, 4, 5, 6, 7], [1, 0, 7, 6, 5, 4, 3, 2], [2, 7, 0, 5, 6, 3, 4, 1],
             [3, 6, 5, 0, 7, 2, 1, 4], [4, 5, 6, 7, 0, 1, 2, 3], [5, 4, 3, 2, 1, 0, 7, 6],
             [6, 3, 4, 1, 2, 7, 0, 5], [7, 2, 1, 4, 3, 6, 5, 0]]
    return k[np.array(order)] / (1 - nu * nu)


class MinimumCompliance:
    """The analysis: compliance and volume with their gradients at a design x.

    Elements are numbered column by column from the top left (e = ex * nely + ey), nodes the
    same way on the (nelx + 1) x (nely + 1) grid (node rows downwards, y freedoms upwards)."""

    def __init__(self, nelx, nely, volfrac=0.5, penal=3.0, rmin=1.5, case="mbb"):
        self.nelx, self.nely, self.volfrac, self.penal = nelx, nely, volfrac, penal
        self.nel = nelx * nely
        ndof = 2 * (nelx + 1) * (nely + 1)
        self.ke = element_stiffness()
        ex, ey = np.meshgrid(np.arange(nelx), np.arange(nely), indexing="ij")
        n1 = ((nely + 1) * ex + ey).ravel()
        n2 = ((nely + 1) * (ex + 1) + ey).ravel()
        self.edof = np.stack([2 * n1 + 2, 2 * n1 + 3, 2 * n2 + 2, 2 * n2 + 3,
                              2 * n2, 2 * n2 + 1, 2 * n1, 2 * n1 + 1], axis=1)
        self.rows = np.repeat(self.edof, 8, axis=1).ravel()
        self.cols = np.tile(self.edof, (1, 8)).ravel()

        self.load = np.zeros(ndof)
        if case == "mbb":
            fixed = np.union1d(np.arange(0, 2 * (nely + 1), 2), [ndof - 1])
            self.load[1] = -1.0  # the y freedom of the top-left node (y freedoms point up)
        elif case == "cantilever":
            fixed = np.arange(2 * (nely + 1))
            self.load[2 * (nelx * (nely + 1) + nely // 2) + 1] = -1.0
        else:
            raise ValueError(f"unknown case {case!r}")
        self.free = np.setdiff1d(np.arange(ndof), fixed)

        # Density filter between element centres.
        centres = np.stack([ex.ravel() + 0.5, ey.ravel() + 0.5], axis=1)
        reach = int(np.ceil(rmin))
        rows, cols, weights = [], [], []
        for e in range(self.nel):
            near = np.nonzero((np.abs(centres[:, 0] - centres[e, 0]) <= reach) &
                              (np.abs(centres[:, 1] - centres[e, 1]) <= reach))[0]
            w = np.maximum(0.0, rmin - np.hypot(*(centres[near] - centres[e]).T))
            keep = w > 0
            rows += [e] * int(keep.sum())
            cols += list(near[keep])
            weights += list(w[keep])
        self.filter = scipy.sparse.csr_matrix((weights, (rows, cols)), shape=(self.nel,) * 2)
        self.filter_sums = np.asarray(self.filter.sum(axis=1)).ravel()
        self.solver = zorozo.SkyLine()

    def physical(self, x):
        return self.filter @ x / self.filter_sums

    def analyse(self, x):
        """(compliance, its gradient, volume constraint value, its gradient) at x."""
        xphys = self.physical(x)
        young = E_VOID + xphys ** self.penal * (E_SOLID - E_VOID)
        values = (self.ke.ravel()[None, :] * young[:, None]).ravel()
        stiffness = scipy.sparse.coo_matrix((values, (self.rows, self.cols))).tocsc()
        stiffness = stiffness[self.free][:, self.free]
        self.solver.factorize(stiffness)
        u = np.zeros(len(self.load))
        u[self.free] = self.solver.solve(self.load[self.free])
        ue = u[self.edof]
        energy = np.einsum("ei,ij,ej->e", ue, self.ke, ue)
        compliance = float(self.load @ u)
        dc_dphys = -self.penal * xphys ** (self.penal - 1) * (E_SOLID - E_VOID) * energy
        dc = self.filter.T @ (dc_dphys / self.filter_sums)
        volume = float(xphys.sum()) / (self.nel * self.volfrac)
        dv = self.filter.T @ (np.full(self.nel, 1.0 / (self.nel * self.volfrac)) /
                              self.filter_sums)
        return compliance, dc, volume, dv


def optimize(model, max_iterations=60, precision=1e-8):
    """The caller's loop; returns the history, one dict per global iteration, and the design."""
    n = model.nel
    x = np.full(n, model.volfrac)
    optimizer = zorozo.Optimizer(np.full(n, MIN_DENSITY), np.full(n, MAX_DENSITY), smooth=True)
    compliance, dc, volume, dv = model.analyse(x)
    history = [dict(iteration=0, objective=compliance, max_violation=max(0.0, volume - 1.0))]
    for iteration in range(1, max_iterations + 1):
        nxt = optimizer.step(x, compliance, dc, np.array([volume]), dv.reshape(1, n), [0.0],
                             [1.0], [2], precision)
        change = float(np.max(np.abs(nxt - x)))
        x = nxt
        compliance, dc, volume, dv = model.analyse(x)
        history.append(dict(iteration=iteration, objective=compliance,
                            max_violation=max(0.0, volume - 1.0), design_change=change))
        if change < SETTLED and volume <= 1.0 + 1e-6:
            break
    return history, x


def draw_design(model, x, path):
    """The filtered densities as a greyscale picture, solid black, one square per element."""
    image = model.physical(x).reshape(model.nelx, model.nely).T
    fig, axis = plt.subplots(figsize=(model.nelx / 10, model.nely / 10), dpi=100)
    fig.subplots_adjust(0, 0, 1, 1)
    axis.imshow(1.0 - image, cmap="gray", vmin=0.0, vmax=1.0, interpolation="nearest",
                aspect="auto")
    axis.set_axis_off()
    fig.savefig(path)
    plt.close(fig)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", choices=["mbb", "cantilever"], default="mbb")
    parser.add_argument("--nelx", type=int, default=60)
    parser.add_argument("--nely", type=int, default=20)
    parser.add_argument("--volfrac", type=float, default=0.5)
    parser.add_argument("--penal", type=float, default=3.0)
    parser.add_argument("--rmin", type=float, default=1.5)
    parser.add_argument("--max-iter", type=int, default=60)
    parser.add_argument("--design", default="topology_design.png")
    parser.add_argument("--convergence", default="topology_convergence.png")
    args = parser.parse_args(argv[1:])
    zorozo.listing_off()
    model = MinimumCompliance(args.nelx, args.nely, args.volfrac, args.penal, args.rmin, args.case)
    history, x = optimize(model, args.max_iter)
    first, last = history[0], history[-1]
    print(f"topology {args.case} {args.nelx}x{args.nely}: compliance {first['objective']:.4f} -> "
          f"{last['objective']:.4f} after {last['iteration']} global iterations, mean density "
          f"{model.physical(x).mean():.4f} (limit {args.volfrac})")
    draw_design(model, x, args.design)
    plot_convergence(history, args.convergence,
                     f"Topology ({args.case}): compliance and volume violation", "compliance")


if __name__ == "__main__":
    main(sys.argv)

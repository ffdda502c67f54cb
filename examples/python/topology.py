"""Minimum-compliance topology optimisation from Python, one global iteration at a time.

The design domain is nelx x nely unit square four-node plane-stress elements (thickness 1), one
density x_e in [0.001, 1] per element. Young's modulus follows SIMP on the physical density,
E_e = E_min + xPhys_e^p (E_0 - E_min). The density filter gives xTilde = H x / Hs, where the
filter weights are H_ej = max(0, r_min - distance between the centres of e and j) and Hs their
row sums; with ``--filter projection`` the physical densities are the smoothed Heaviside step
xPhys = (tanh(beta eta) + tanh(beta (xTilde - eta))) / (tanh(beta eta) + tanh(beta (1 - eta)))
of threshold eta = 0.5, its sharpness beta doubled from 1 up to 64 every 40 global iterations
or earlier when the densities settle. Passive elements (``--passive FILE.png``: black solid,
white void, other greys free; or the built-in hole and pad of ``--case mbb-hole``) keep their
physical density 1 or 0. The objective is the sum of the compliances F_l^T U_l of K(xPhys) U_l
= F_l over the load cases; the one constraint (kind 2) keeps the mean physical density at most
the volume fraction. Gradients come from the adjoint and the chain rule through the projection
and the filter. Each analysis assembles the free degrees of freedom with SciPy and solves every
load case with one zorozo.SkyLine solve; each design step is one zorozo.Optimizer.step (with the
projection, a fresh Optimizer whose bounds are move limits around the design: 0.2 at most,
halved for a density that swings back).

Load cases (unit forces): the MBB half-beam (left edge x-fixed as the symmetry line,
bottom-right node on a roller, load downwards at the top-left node), the cantilever (left edge
clamped, load downwards at the middle of the right edge) and the two-load cantilever (clamped,
downwards at the top-right corner and, as a second case, upwards at the bottom-right corner).

The loop stops as zorozo optimize topology does: when the physical densities moved by less than
1e-3 on average, the compliance stayed within 0.1 % over the last 5 global iterations (with the
projection, at its full sharpness) and the volume is met, or at the iteration limit.

Run: PYTHONPATH=build/python python3 examples/python/topology.py
         [--case mbb|cantilever|two-load|mbb-hole] [--filter density|projection]
         [--passive regions.png] [--nelx 60] [--nely 20] [--volfrac 0.5] [--penal 3]
         [--rmin 1.5] [--max-iter 60] [--design design.png] [--convergence convergence.png]
"""
import argparse
import sys

import numpy as np
import scipy.sparse

import zorozo
from plots import plot_convergence, plt

E_SOLID, E_VOID, POISSON = 1.0, 1e-9, 0.3
MIN_DENSITY, MAX_DENSITY = 0.001, 1.0
SETTLED = 1e-3  # mean physical density change that counts as settled
COMPLIANCE_CHANGE, WINDOW = 1e-3, 5  # the compliance within 0.1 % over the last 5 iterations
ETA, MAX_BETA, BETA_PERIOD = 0.5, 64.0, 40
MOVE, MIN_MOVE = 0.2, 0.01  # the projection's move limits per global iteration
FREE, SOLID, VOID = 0, 1, -1


def element_stiffness(nu=POISSON):
    """Stiffness of a unit square element of modulus 1, local nodes counter-clockwise from the
    top left of the element in the grid below (x then y for each node)."""
    k = np.array([1 / 2 - nu / 6, 1 / 8 + nu / 8, -1 / 4 - nu / 12, -1 / 8 + 3 * nu / 8,
                  -1 / 4 + nu / 12, -1 / 8 - nu / 8, nu / 6, 1 / 8 - 3 * nu / 8])
    order = [[0, 1, 2, 3, 4, 5, 6, 7], [1, 0, 7, 6, 5, 4, 3, 2], [2, 7, 0, 5, 6, 3, 4, 1],
             [3, 6, 5, 0, 7, 2, 1, 4], [4, 5, 6, 7, 0, 1, 2, 3], [5, 4, 3, 2, 1, 0, 7, 6],
             [6, 3, 4, 1, 2, 7, 0, 5], [7, 2, 1, 4, 3, 6, 5, 0]]
    return k[np.array(order)] / (1 - nu * nu)


def hole_and_pad(nelx, nely):
    """The built-in passive regions of the MBB half-beam: a round hole of diameter half the
    height at a third of the length, and a solid pad (a twentieth of the length, at least 2
    elements, and 2 rows deep) under the load at the top-left corner."""
    ex, ey = np.meshgrid(np.arange(nelx), np.arange(nely), indexing="ij")
    passive = np.zeros((nelx, nely), dtype=int)
    passive[np.hypot(ex + 0.5 - nelx / 3, ey + 0.5 - nely / 2) < nely / 4] = VOID
    passive[(ex < max(2, nelx // 20)) & (ey < 2)] = SOLID
    return passive.ravel()


def passive_from_picture(path, nelx, nely):
    """Passive states from a picture: the pixel under each element's centre, black solid, white
    void, any other grey free."""
    image = plt.imread(path)
    if image.ndim == 3:  # colour (and alpha): the mean of the colour channels
        image = image[:, :, :3].mean(axis=2)
    grey = np.rint(image * 255.0) if image.dtype.kind == "f" else image
    rows = ((np.arange(nely) + 0.5) * grey.shape[0] / nely).astype(int)
    cols = ((np.arange(nelx) + 0.5) * grey.shape[1] / nelx).astype(int)
    pixels = grey[np.ix_(rows, cols)].T  # element (ex, ey)
    passive = np.where(pixels == 0, SOLID, np.where(pixels == 255, VOID, FREE))
    return passive.ravel()


class MinimumCompliance:
    """The analysis: compliance and volume with their gradients at a design x.

    Elements are numbered column by column from the top left (e = ex * nely + ey), nodes the
    same way on the (nelx + 1) x (nely + 1) grid (node rows downwards, y freedoms upwards)."""

    def __init__(self, nelx, nely, volfrac=0.5, penal=3.0, rmin=1.5, case="mbb",
                 projection=False, passive=None):
        self.nelx, self.nely, self.volfrac, self.penal = nelx, nely, volfrac, penal
        self.nel = nelx * nely
        self.projection, self.beta = projection, 1.0
        self.passive = np.zeros(self.nel, dtype=int) if passive is None else np.asarray(passive)
        ndof = 2 * (nelx + 1) * (nely + 1)
        self.ke = element_stiffness()
        ex, ey = np.meshgrid(np.arange(nelx), np.arange(nely), indexing="ij")
        n1 = ((nely + 1) * ex + ey).ravel()
        n2 = ((nely + 1) * (ex + 1) + ey).ravel()
        self.edof = np.stack([2 * n1 + 2, 2 * n1 + 3, 2 * n2 + 2, 2 * n2 + 3,
                              2 * n2, 2 * n2 + 1, 2 * n1, 2 * n1 + 1], axis=1)
        self.rows = np.repeat(self.edof, 8, axis=1).ravel()
        self.cols = np.tile(self.edof, (1, 8)).ravel()

        right = 2 * nelx * (nely + 1)  # the x freedom of the top-right node
        if case == "mbb":
            fixed = np.union1d(np.arange(0, 2 * (nely + 1), 2), [ndof - 1])
            self.loads = [(1, -1.0)]  # the y freedom of the top-left node (y freedoms point up)
        elif case == "cantilever":
            fixed = np.arange(2 * (nely + 1))
            self.loads = [(right + 2 * (nely // 2) + 1, -1.0)]
        elif case == "two-load":
            fixed = np.arange(2 * (nely + 1))
            self.loads = [(right + 1, -1.0), (right + 2 * nely + 1, 1.0)]
        else:
            raise ValueError(f"unknown case {case!r}")
        self.load = np.zeros((ndof, len(self.loads)))
        for column, (dof, value) in enumerate(self.loads):
            self.load[dof, column] = value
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
        """Physical densities and their slope dxPhys/dxTilde at the design x."""
        xtilde = self.filter @ x / self.filter_sums
        if self.projection:
            low, high = np.tanh(self.beta * ETA), np.tanh(self.beta * (1.0 - ETA))
            t = np.tanh(self.beta * (xtilde - ETA))
            xphys, slope = (low + t) / (low + high), self.beta * (1.0 - t * t) / (low + high)
        else:
            xphys, slope = xtilde, np.ones(self.nel)
        xphys = np.where(self.passive == SOLID, 1.0, np.where(self.passive == VOID, 0.0, xphys))
        return xphys, np.where(self.passive == FREE, slope, 0.0)

    def analyse(self, x):
        """(compliance, its gradient, volume constraint value, its gradient) at x."""
        xphys, slope = self.physical(x)
        young = E_VOID + xphys ** self.penal * (E_SOLID - E_VOID)
        values = (self.ke.ravel()[None, :] * young[:, None]).ravel()
        stiffness = scipy.sparse.coo_matrix((values, (self.rows, self.cols))).tocsc()
        stiffness = stiffness[self.free][:, self.free]
        self.solver.factorize(stiffness)
        u = np.zeros_like(self.load)
        u[self.free] = self.solver.solve(self.load[self.free]).reshape(len(self.free), -1)
        energy = sum(np.einsum("ei,ij,ej->e", u[self.edof, l], self.ke, u[self.edof, l])
                     for l in range(u.shape[1]))
        compliance = float(np.sum(self.load * u))
        dc_dphys = -self.penal * xphys ** (self.penal - 1) * (E_SOLID - E_VOID) * energy
        dc = self.filter.T @ (dc_dphys * slope / self.filter_sums)
        volume = float(xphys.sum()) / (self.nel * self.volfrac)
        dv = self.filter.T @ (slope / (self.nel * self.volfrac) / self.filter_sums)
        return compliance, dc, volume, dv


def start_design(model):
    """The volume fraction, or with passive regions their values and, on the free elements, the
    density that meets the volume."""
    solid, free = np.sum(model.passive == SOLID), np.sum(model.passive == FREE)
    share = (model.volfrac * model.nel - solid) / free if free else model.volfrac
    x = np.full(model.nel, np.clip(share, MIN_DENSITY, MAX_DENSITY))
    x[model.passive == SOLID], x[model.passive == VOID] = MAX_DENSITY, MIN_DENSITY
    return x


def bounds(model, x=None, move=None):
    """The density range (with a design, move limits around it); passive variables fixed at
    their values."""
    lower, upper = np.full(model.nel, MIN_DENSITY), np.full(model.nel, MAX_DENSITY)
    if x is not None:
        lower, upper = np.maximum(lower, x - move), np.minimum(upper, x + move)
    lower[model.passive == SOLID] = upper[model.passive == SOLID] = MAX_DENSITY
    lower[model.passive == VOID] = upper[model.passive == VOID] = MIN_DENSITY
    return lower, upper


def optimize(model, max_iterations=60, precision=1e-8):
    """The caller's loop; returns the history, one dict per global iteration, and the design."""
    n = model.nel
    x = start_design(model)
    optimizer = zorozo.Optimizer(*bounds(model), smooth=True)
    compliance, dc, volume, dv = model.analyse(x)
    history = [dict(iteration=0, objective=compliance, max_violation=max(0.0, volume - 1.0),
                    beta=model.beta)]
    stage = [compliance]  # the compliances since the sharpness last changed
    move, last_step = np.full(n, MOVE), np.zeros(n)
    for iteration in range(1, max_iterations + 1):
        if model.projection:
            optimizer = zorozo.Optimizer(*bounds(model, x, move), smooth=False)
        xphys_before = model.physical(x)[0]
        nxt = optimizer.step(x, compliance, dc, np.array([volume]), dv.reshape(1, n), [0.0],
                             [1.0], [2], precision)
        change = float(np.max(np.abs(nxt - x)))
        # Move limits that halve where a density swings back and grow again where it keeps
        # its way (the damping that the one persistent Optimizer of the other filters gives).
        step = nxt - x
        move = np.clip(np.where(step * last_step < 0, 0.5 * move, 1.2 * move), MIN_MOVE, MOVE)
        x, last_step = nxt, step
        compliance, dc, volume, dv = model.analyse(x)
        mean_change = float(np.mean(np.abs(model.physical(x)[0] - xphys_before)))
        stage.append(compliance)
        history.append(dict(iteration=iteration, objective=compliance,
                            max_violation=max(0.0, volume - 1.0), design_change=change,
                            beta=model.beta))
        sharp = not model.projection or model.beta >= MAX_BETA
        flat = len(stage) > WINDOW and all(abs(c - compliance) <= COMPLIANCE_CHANGE * compliance
                                           for c in stage[-WINDOW - 1:])
        if sharp and flat and mean_change < SETTLED and volume <= 1.0 + 1e-6:
            break
        if not sharp and (len(stage) - 1 >= BETA_PERIOD or mean_change < SETTLED):
            model.beta = min(2.0 * model.beta, MAX_BETA)
            compliance, dc, volume, dv = model.analyse(x)
            stage = [compliance]
    return history, x


def draw_design(model, x, path):
    """The physical densities as a picture, solid black, one square per element; passive solid
    elements dark blue, passive void ones pale yellow, and an arrow at each load."""
    grey = 1.0 - model.physical(x)[0]
    colours = np.repeat(grey[:, None], 3, axis=1)
    colours[model.passive == SOLID] = (0.1, 0.2, 0.6)
    colours[model.passive == VOID] = (1.0, 0.95, 0.7)
    image = colours.reshape(model.nelx, model.nely, 3).transpose(1, 0, 2)
    fig, axis = plt.subplots(figsize=(model.nelx / 10, model.nely / 10), dpi=100)
    fig.subplots_adjust(0, 0, 1, 1)
    axis.imshow(image, vmin=0.0, vmax=1.0, interpolation="nearest", aspect="auto",
                extent=(0, model.nelx, model.nely, 0))
    for dof, value in model.loads:
        # The arrow starts at the loaded node (kept half an element inside the picture) and
        # points along the force: y freedoms point up, picture rows down.
        node = dof // 2
        nx = min(max(node // (model.nely + 1), 0.5), model.nelx - 0.5)
        ny = node % (model.nely + 1)
        tip = ny - 0.25 * model.nely * np.sign(value)
        axis.annotate("", xy=(nx, tip), xytext=(nx, ny),
                      arrowprops=dict(arrowstyle="->", color="tab:red", lw=1.5))
    axis.set_xlim(0, model.nelx)
    axis.set_ylim(model.nely, 0)
    axis.set_axis_off()
    fig.savefig(path)
    plt.close(fig)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", choices=["mbb", "cantilever", "two-load", "mbb-hole"],
                        default="mbb")
    parser.add_argument("--filter", choices=["density", "projection"], default="density")
    parser.add_argument("--passive", help="PNG picture of the passive regions")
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
    passive = None
    if args.case == "mbb-hole":
        passive = hole_and_pad(args.nelx, args.nely)
    if args.passive:
        passive = passive_from_picture(args.passive, args.nelx, args.nely)
    case = "mbb" if args.case == "mbb-hole" else args.case
    model = MinimumCompliance(args.nelx, args.nely, args.volfrac, args.penal, args.rmin, case,
                              args.filter == "projection", passive)
    history, x = optimize(model, args.max_iter)
    first, last = history[0], history[-1]
    xphys = model.physical(x)[0]
    grey = float(np.mean((xphys > 0.1) & (xphys < 0.9)))
    print(f"topology {args.case} {args.nelx}x{args.nely}: compliance {first['objective']:.4f} -> "
          f"{last['objective']:.4f} after {last['iteration']} global iterations, mean density "
          f"{xphys.mean():.4f} (limit {args.volfrac}), grey share {100 * grey:.2f} %")
    draw_design(model, x, args.design)
    plot_convergence(history, args.convergence,
                     f"Topology ({args.case}): compliance and volume violation", "compliance")


if __name__ == "__main__":
    main(sys.argv)

"""zorozo.Optimizer across the processes of an mpi4py communicator, run by CTest under mpirun on 1,
2 and 4 processes: seeded design problems split by parameter give, global iteration after global
iteration, the designs, multipliers, accuracy and outcome of one process in chunked mode bit for
bit, on every process; an argument that one process refuses, and a disagreement between the
processes, raise on every process (none is left waiting: CTest's timeout would catch a hang).

Every check is collective (`expect`): a failure on one process raises on all of them, so a failed
check ends the run instead of leaving the other processes in a collective.
"""
import sys

import numpy as np
from mpi4py import MPI

import zorozo

comm = MPI.COMM_WORLD
rank, size = comm.rank, comm.size
CHUNK = 4096  # parameters per chunk of the chunked sums


def expect(ok, what):
    """Collective check: raises on every process when it fails on any."""
    failed = [r for r, good in enumerate(comm.allgather(bool(ok))) if not good]
    if failed:
        raise AssertionError(f"{what} (failed on rank {', '.join(map(str, failed))})")


def slice_of(n, ranks=size, r=rank):
    """The parameters [first, end) of rank r: whole chunks, spread evenly in rank order."""
    chunks = -(-n // CHUNK)
    return chunks * r // ranks * CHUNK, min(chunks * (r + 1) // ranks * CHUNK, n)


class Problem:
    """minimise sum c_i x_i subject to rows of sum_i a_ji / x_i, of the given kinds: a seeded
    problem of the optimiser's kind, whose rows start partly violated."""

    def __init__(self, n, m, seed, kinds):
        rng = np.random.default_rng(seed)
        self.n, self.m = n, m
        self.c = rng.uniform(0.5, 2.0, n)
        self.a = rng.uniform(0.1, 1.0, (m, n))
        total = self.a.sum(axis=1)
        self.upper = total * rng.uniform(0.8, 1.2, m)
        self.lower = total * 0.3
        self.kinds = np.array(kinds, dtype=np.int32)
        self.x0 = np.ones(n)

    def analyse(self, x):
        """f, df, g, dg at the whole design x (every process analyses the same whole design with
        the same operations, so f and g are the same bits everywhere)."""
        return self.c @ x, self.c, (self.a / x).sum(axis=1), -self.a / x**2


PROBLEMS = [  # n, m, seed, kinds
    (4 * CHUNK + 1234, 1, 11, [2]),
    (5 * CHUNK + 7, 10, 12, [2] * 10),
    (4 * CHUNK + 3001, 3, 13, [2, 3, 1]),
]
ITERATIONS = 4
BOUNDS = (0.01, 10.0)


def run_alone(problem):
    """One process in chunked mode: the designs and diagnostics of every global iteration."""
    opt = zorozo.Optimizer(np.full(problem.n, BOUNDS[0]), np.full(problem.n, BOUNDS[1]))
    opt.chunked_sums = True
    x, history = problem.x0, []
    for _ in range(ITERATIONS):
        f, df, g, dg = problem.analyse(x)
        x = opt.step(x, f, df, g, dg, problem.lower, problem.upper, problem.kinds)
        history.append((x, opt.multipliers, opt.accuracy, opt.outcome))
    return history


def run_split(problem):
    """The same loop with the design split over the communicator, each process giving its slice
    and the whole design gathered for the analysis."""
    first, end = slice_of(problem.n)
    local = end - first
    opt = zorozo.Optimizer(np.full(local, BOUNDS[0]), np.full(local, BOUNDS[1]), comm=comm)
    expect(opt.first == first and opt.n == local and opt.global_n == problem.n,
           f"slice {opt.first}+{opt.n} of {opt.global_n}, expected {first}+{local} of {problem.n}")
    x, history = problem.x0, []
    for _ in range(ITERATIONS):
        f, df, g, dg = problem.analyse(x)
        mine = opt.step(x[first:end], f, df[first:end], g, dg[:, first:end], problem.lower,
                        problem.upper, problem.kinds)
        x = np.concatenate(comm.allgather(mine))
        history.append((x, opt.multipliers, opt.accuracy, opt.outcome))
    return opt, history


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def check_designs():
    for n, m, seed, kinds in PROBLEMS:
        problem = Problem(n, m, seed, kinds)
        alone = run_alone(problem)
        _, split = run_split(problem)
        for k, ((xa, ma, aa, oa), (xs, ms, as_, os_)) in enumerate(zip(alone, split)):
            what = f"n={n} m={m} global iteration {k + 1} on {size} processes"
            expect(same_bits(xa, xs), f"{what}: the design differs from one process in chunked mode")
            expect(ma is not None and ms is not None and all(
                same_bits(p, q) for p, q in zip(ma, ms)), f"{what}: the multipliers differ")
            expect(aa == as_ and oa == os_, f"{what}: accuracy {as_} {os_}, alone {aa} {oa}")
        # The design moved, and every process holds the same one.
        expect(not np.array_equal(split[-1][0], problem.x0), f"n={n} m={m}: the design did not move")
        expect(same_bits(comm.bcast(split[-1][0], root=0), split[-1][0]),
               f"n={n} m={m}: the processes hold different designs")


def raises_everywhere(call, error, what):
    """call() must raise `error` on every process, with the same message everywhere; returns it."""
    try:
        call()
        message = None
    except error as caught:
        message = str(caught)
    messages = comm.allgather(message)
    expect(all(mess is not None for mess in messages), f"{what}: not refused on every process")
    expect(len(set(messages)) == 1, f"{what}: different messages {messages}")
    return messages[0]


def check_refusals():
    problem = Problem(4 * CHUNK + 1234, 3, 21, [2, 3, 1])
    first, end = slice_of(problem.n)
    local = end - first
    last = size - 1
    opt = zorozo.Optimizer(np.full(local, BOUNDS[0]), np.full(local, BOUNDS[1]), comm=comm)
    f, df, g, dg = problem.analyse(problem.x0)

    def step(x=None, g_value=None, upper=None, kinds=None, precision=1e-8):
        return opt.step(problem.x0[first:end] if x is None else x, f, df[first:end],
                        g if g_value is None else g_value, dg[:, first:end],
                        problem.lower, problem.upper if upper is None else upper,
                        problem.kinds if kinds is None else kinds, precision)

    mine = lambda changed, same: changed if rank == last else same
    # One process's argument refused by the module: ValueError naming that rank, on every one.
    local_cases = [
        ("x of the wrong length", lambda: step(x=mine(np.ones(local + 1), None)), "x"),
        ("a kind that is none", lambda: step(kinds=mine(np.array([2, 3, 7]), None)), "kinds[2]"),
        ("a NaN precision", lambda: step(precision=mine(float("nan"), 1e-8)), "precision"),
    ]
    for what, call, named in local_cases:
        message = raises_everywhere(call, ValueError, what)
        expect(message.startswith(f"rank {last}: ") and named in message, f"{what}: {message}")
    if size > 1:
        # Processes that disagree on what every one must hold alike: refused by the library on
        # every process, with the same message.
        other_upper = problem.upper.copy()
        other_upper[1] *= 1.0 + 2.0**-40
        mismatches = [
            ("a limit", lambda: step(upper=mine(other_upper, None))),
            ("a kind", lambda: step(kinds=mine(np.array([2, 2, 1]), None))),
            ("the precision", lambda: step(precision=mine(1e-6, 1e-8))),
            ("a constraint value", lambda: step(g_value=mine(g * (1.0 + 2.0**-40), None))),
            ("the number of constraints",
             lambda: opt.step(problem.x0[first:end], f, df[first:end], mine(g[:2], g),
                              mine(dg[:2, first:end], dg[:, first:end]), mine(problem.lower[:2],
                              problem.lower), mine(problem.upper[:2], problem.upper),
                              mine(problem.kinds[:2], problem.kinds))),
        ]
        for what, call in mismatches:
            raises_everywhere(call, zorozo.RefusedError, f"processes disagreeing on {what}")
        # Slices that do not start on a chunk boundary: every one but the first starts 10
        # parameters past one.
        edges = [0] + [r * CHUNK + 10 for r in range(1, size)] + [size * CHUNK + 100]
        width = edges[rank + 1] - edges[rank]

        def misaligned():
            bad = zorozo.Optimizer(np.full(width, BOUNDS[0]), np.full(width, BOUNDS[1]),
                                   comm=comm)
            xs = np.ones(width)
            bad.step(xs, 1.0, np.ones(width), [1.0], np.ones((1, width)), [0.0], [2.0], [2])

        raises_everywhere(misaligned, zorozo.RefusedError, "slices off the chunk boundaries")
    message = raises_everywhere(lambda: setattr(opt, "chunked_sums", False), ValueError,
                                "chunked sums off with a communicator")
    expect(opt.chunked_sums and "chunked_sums stays on" in message, message)
    # After the refusals the optimiser is unchanged: its next step is that of a fresh one.
    after = step()
    fresh = zorozo.Optimizer(np.full(local, BOUNDS[0]), np.full(local, BOUNDS[1]), comm=comm)
    expected = fresh.step(problem.x0[first:end], f, df[first:end], g, dg[:, first:end],
                          problem.lower, problem.upper, problem.kinds)
    expect(same_bits(after, expected), "a refused step changed the optimiser")


def check_bounds_refused_everywhere():
    first, end = slice_of(2 * CHUNK * size)
    lower = np.full(end - first, 0.1)
    if rank == size - 1:
        lower[5] = np.nan
    message = raises_everywhere(
        lambda: zorozo.Optimizer(lower, np.full(end - first, 1.0), comm=comm), ValueError,
        "a NaN bound on one process")
    expect(message == f"rank {size - 1}: lower[5] is NaN", message)
    message = raises_everywhere(lambda: zorozo.Optimizer(lower, lower, comm=object()), TypeError,
                                "a communicator that is none")
    expect("mpi4py" in message, message)


def main():
    expect(zorozo.mpi_available, "the module was built without MPI")
    zorozo.listing_off()
    check_bounds_refused_everywhere()
    check_designs()
    check_refusals()
    if rank == 0:
        print(f"python distributed step: same bits as one process in chunked mode on {size} "
              f"processes; refusals raised on every process")
    return 0


if __name__ == "__main__":
    sys.exit(main())

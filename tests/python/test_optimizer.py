"""zorozo.Optimizer: argument checks, refusals, the listing setting, the properties and the
thread rules."""
import subprocess
import threading
import warnings

import numpy as np
import pytest

import cantilever
import zorozo

N, M = 3, 2


def problem(**changes):
    """A small sound problem at x = 1: minimise the sum of x under two upper limits."""
    args = dict(x=np.ones(N), f=3.0, df=np.ones(N), g=np.array([0.5, 2.0]),
                dg=np.array([[1.0, -1.0, 0.5], [-2.0, -2.0, -2.0]]), g_lower=np.zeros(M),
                g_upper=np.ones(M), kinds=np.array([2, 2]))
    args.update(changes)
    return args


def optimizer():
    return zorozo.Optimizer(np.full(N, 0.1), np.full(N, 10.0))


BAD_ARGUMENTS = [
    ("x", np.ones(N + 1)),
    ("x", np.ones((N, 1))),
    ("x", np.array(["a", "b", "c"])),
    ("x", np.ones(N, dtype=complex)),
    ("x", None),
    ("f", np.ones(2)),
    ("f", "3"),
    ("f", True),
    ("df", np.ones(N - 1)),
    ("g", np.ones((M, 1))),
    ("dg", np.ones((N, M))),  # transposed
    ("dg", np.ones(M * N)),
    ("g_lower", np.zeros(M + 1)),
    ("g_upper", [1.0]),
    ("kinds", np.array([2.0, 2.0])),
    ("kinds", np.array([2])),
    ("kinds", np.array([2, 2**40])),
    ("kinds", np.array([2, 2**63], dtype=np.uint64)),
    ("kinds", np.array([2, -2**32])),  # below the 32-bit range: would wrap to the ignored kind 0
    ("kinds", np.array([2, -2**32 + 2])),  # would wrap to kind 2
    ("precision", 0.0),
    ("precision", float("nan")),
    ("precision", np.ones(2)),
]


@pytest.mark.parametrize("name, value", BAD_ARGUMENTS)
def test_bad_argument_raises_value_error_naming_it(name, value):
    opt = optimizer()
    with pytest.raises(ValueError, match=rf"^{name} "):
        opt.step(**problem(**{name: value}))
    assert opt.global_iterations == 0
    assert opt.accuracy == (0, 0.0)
    # The optimiser still works after the refusal of its argument.
    assert opt.step(**problem()).shape == (N,)


@pytest.mark.parametrize("lower, upper, name", [
    (np.ones((2, 2)), np.ones(4), "lower"),
    (np.ones(3), np.ones(4), "upper"),
    (np.ones(0), np.ones(0), "lower"),
    (np.array(["1"]), np.ones(1), "lower"),
])
def test_bad_bounds_raise_value_error_naming_them(lower, upper, name):
    with pytest.raises(ValueError, match=rf"^{name} "):
        zorozo.Optimizer(lower, upper)


INF, NAN = float("inf"), float("nan")


@pytest.mark.parametrize("lower, upper, message", [
    ([0.1, 2.0, 0.1], [1.0, 1.0, 1.0], "lower[1] = 2.0 is above upper[1] = 1.0"),
    ([0.1, 0.1, NAN], [1.0, 1.0, 1.0], "lower[2] is NaN"),
    ([0.1, 0.1, 0.1], [NAN, 1.0, 1.0], "upper[0] is NaN"),
    ([0.1, -INF, 0.1], [1.0, 1.0, 1.0], "lower[1] is -inf: a lower bound must be finite"),
    ([INF, 0.1, 0.1], [INF, 1.0, 1.0], "lower[0] is inf: a lower bound must be finite"),
    ([0.1, 0.1, 0.1], [1.0, -INF, 1.0], "lower[1] = 0.1 is above upper[1] = -inf"),
])
def test_unusable_bounds_are_refused_naming_the_index(lower, upper, message):
    """Bounds the library would refuse at every step are refused once, by index."""
    with pytest.raises(ValueError) as refused:
        zorozo.Optimizer(lower, upper)
    assert str(refused.value) == message


def test_upper_bound_of_inf_and_equal_bounds_are_taken():
    opt = zorozo.Optimizer([0.1, 1.0, 0.1], [INF, 1.0, 10.0])
    x = opt.step(**problem())
    assert x[1] == 1.0 and np.all(np.isfinite(x))


@pytest.mark.parametrize("kinds, message", [
    ([2, 4], "kinds[1] = 4 is not a constraint kind"),
    ([-1, 2], "kinds[0] = -1 is not a constraint kind"),
])
def test_unknown_constraint_kind_is_refused_naming_it(kinds, message):
    opt = optimizer()
    with pytest.raises(ValueError) as refused:
        opt.step(**problem(kinds=np.array(kinds)))
    assert str(refused.value) == (message + " (1 lower limit, 2 upper limit, 3 both, 0 to leave "
                                  "the constraint out)")
    assert opt.global_iterations == 0


def test_accepted_layouts_give_the_same_design():
    """Lists, other real and integer dtypes, non-contiguous arrays and any integer kinds are
    converted; the design does not depend on the layout."""
    reference = optimizer().step(**problem())
    args = problem()
    wide = np.zeros((M, 2 * N))
    wide[:, ::2] = args["dg"]
    variants = [
        dict(x=[1, 1, 1], df=list(args["df"]), g=list(args["g"])),
        dict(x=np.ones(N, dtype=np.int8), dg=args["dg"].astype(np.float32).astype(np.float64),
             kinds=np.array([2, 2], dtype=np.uint8)),
        dict(dg=wide[:, ::2], kinds=np.array([2, 2], dtype=np.int64), f=np.float64(3.0)),
        dict(dg=np.asfortranarray(args["dg"]), f=np.array(3.0), precision=np.float32(1e-8)),
    ]
    for changes in variants:
        assert np.array_equal(optimizer().step(**problem(**changes)), reference), changes


def test_returns_new_array_and_leaves_inputs():
    args = problem()
    copies = {k: np.copy(v) for k, v in args.items() if isinstance(v, np.ndarray)}
    x = optimizer().step(**args)
    assert x is not args["x"] and not np.shares_memory(x, args["x"])
    for k, v in copies.items():
        assert np.array_equal(args[k], v), k


def test_no_constraints_and_ignored_kinds():
    """m = 0 is a problem under the bounds only; constraints of kind 0 take no part."""
    free = optimizer().step(**problem(g=np.zeros(0), dg=np.zeros((0, N)), g_lower=[],
                                      g_upper=[], kinds=np.zeros(0, dtype=int)))
    ignored = optimizer().step(**problem(kinds=[0, 0]))
    assert np.array_equal(free, ignored)
    assert np.all(free < 1.0)  # the sum of x decreases


@pytest.mark.parametrize("name, value, text", [
    ("g", np.array([np.nan, 2.0]), "Non-finite value in CONSTRAINT VALUES at index 1"),
    ("df", np.array([1.0, np.inf, 1.0]), "Non-finite value in OBJECTIVE GRADIENT at index 2"),
    ("f", float("nan"), "Non-finite value in OBJECTIVE FUNCTION"),
])
@pytest.mark.parametrize("listing", ["off", "stdout", "file"])
def test_refusal_carries_code_and_listing_line(name, value, text, listing, tmp_path, capsys):
    """The refusal says why, with the listing on or off; it carries the line the library wrote
    about it, none with the listing off (the library then formats nothing)."""
    if listing == "stdout":
        zorozo.listing_to_stdout()
    elif listing == "file":
        zorozo.listing_to_file(tmp_path / "run.lst")
    opt = optimizer()
    with pytest.raises(zorozo.RefusedError) as refused:
        opt.step(**problem(**{name: value}))
    assert refused.value.code == 0x80004005
    assert "0x80004005" in str(refused.value) and text in str(refused.value)
    assert refused.value.listing_line == ("" if listing == "off" else text)
    assert not hasattr(refused.value, "failed_column")
    assert isinstance(refused.value, RuntimeError)
    assert opt.global_iterations == 0 and opt.approximate_objective is None
    out = capsys.readouterr().out
    if listing == "stdout":
        assert "OPTIMIZATION Computation" in out and text in out
    else:
        assert out == ""
    if listing == "file":
        assert text in (tmp_path / "run.lst").read_text()


def test_listing_destinations(tmp_path, capsys):
    path = tmp_path / "run.lst"
    zorozo.listing_to_file(path)
    assert zorozo.listing_destination() == str(path)
    opt = optimizer()
    opt.step(**problem())
    opt.step(**problem())
    text = path.read_text()
    assert text.count("Global iteration number  : ") == 2
    assert "Global iteration number  : 2" in text
    zorozo.listing_to_stdout()
    assert zorozo.listing_destination() == "stdout"
    opt.step(**problem())
    assert "Global iteration number  : 3" in capsys.readouterr().out
    assert path.read_text() == text  # the file was left
    zorozo.listing_off()
    assert zorozo.listing_destination() == "off"
    opt.step(**problem())
    assert capsys.readouterr().out == ""
    with pytest.raises(OSError):
        zorozo.listing_to_file(tmp_path / "absent" / "run.lst")


def test_properties_follow_the_library():
    opt = optimizer()
    assert opt.n == N and opt.smooth is False and opt.approximate_objective is None
    assert np.array_equal(opt.lower, np.full(N, 0.1)) and np.array_equal(opt.upper, np.full(N, 10))
    with pytest.raises(ValueError):
        opt.lower[0] = 1.0  # read-only
    opt.step(**problem())
    iterations, reached = opt.accuracy
    assert opt.global_iterations == 1
    assert iterations != 0 and 0.0 <= reached <= 1e-8
    assert isinstance(opt.approximate_objective, float)
    opt.smooth = True
    assert opt.smooth is True
    with pytest.raises(ValueError, match="cannot be switched off"):
        opt.smooth = False
    assert opt.approximation == "fixed"
    opt.approximation = "moving"
    assert opt.approximation == "moving"
    with pytest.raises(ValueError, match="'fixed' or 'moving', not 'mobile'"):
        opt.approximation = "mobile"
    assert opt.approximation == "moving"


def test_moving_poles_from_the_constructor_or_the_property():
    """Moving poles chosen by the constructor or by the property give the same designs over six
    global iterations, and not those of the fixed poles."""
    designs = {}
    for approximation in ("fixed", "moving"):
        opt = optimizer()
        opt.approximation = approximation
        x = np.ones(N)
        for _ in range(6):
            x = opt.step(**problem(x=x))
        designs[approximation] = x
    moving = zorozo.Optimizer(np.full(N, 0.1), np.full(N, 10.0), approximation="moving")
    x = np.ones(N)
    for _ in range(6):
        x = moving.step(**problem(x=x))
    assert np.array_equal(x, designs["moving"])
    assert not np.array_equal(designs["fixed"], designs["moving"])


def test_interior_point_subproblem_reaches_the_dual_optimum():
    """The interior-point subproblem solver, chosen by the constructor or by the property, gives
    the dual ascent's design to the precision on a dense problem whose gradients change sign, and
    its Newton steps in accuracy; an unknown value is refused and the setting kept."""
    n, m = 20, 20
    i, j = np.meshgrid(np.arange(n), np.arange(m))
    dense = dict(x=np.ones(n), f=float(n), df=np.ones(n), g=np.full(m, 0.9),
                 dg=np.sin(1.0 + 7.3 * i + 3.1 * j), g_lower=np.zeros(m), g_upper=np.ones(m),
                 kinds=np.full(m, 3))
    dual = zorozo.Optimizer(np.full(n, 0.1), np.full(n, 10.0))
    assert dual.subproblem == "dual"
    by_property = zorozo.Optimizer(np.full(n, 0.1), np.full(n, 10.0))
    by_property.subproblem = "interior"
    by_constructor = zorozo.Optimizer(np.full(n, 0.1), np.full(n, 10.0), subproblem="interior")
    x_dual = dual.step(**dense)
    x_interior = by_property.step(**dense)
    assert np.array_equal(by_constructor.step(**dense), x_interior)
    # Each parameter moves within [0.2, 5] times its start here: agreement relative to that range.
    assert np.max(np.abs(x_interior - x_dual)) <= 1e-8 * 4.8
    steps, reached = by_property.accuracy
    assert 0 < steps < 200 and reached <= 1e-8
    assert by_property.outcome == "converged"
    assert np.array_equal(by_property.active_set, dual.active_set)
    with pytest.raises(ValueError, match="'dual' or 'interior', not 'ip'"):
        by_property.subproblem = "ip"
    assert by_property.subproblem == "interior"


def test_damping_halves_a_step_that_swings_back():
    """With smooth on, a step that takes the design back towards the previous start point by more
    than three quarters of the last step is halved, (x + z) / 2, as in the C++ object."""
    plain = optimizer()
    damped = zorozo.Optimizer(np.full(N, 0.1), np.full(N, 10.0), smooth=True)
    start = np.ones(N)
    first = plain.step(**problem(x=start))  # the violated second limit pushes x up
    assert np.array_equal(damped.step(**problem(x=start)), first)
    assert np.all(first > start)
    # Without the limits the sum of x pulls the design back, below the start.
    back = problem(x=first, g=np.zeros(0), dg=np.zeros((0, N)), g_lower=[], g_upper=[], kinds=[])
    z = plain.step(**back)
    assert np.any((z - 0.75 * start - 0.25 * first) * (start - first) > 0)
    assert np.array_equal(damped.step(**back), (first + z) * 0.5)


@pytest.mark.parametrize("n, same_bits", [(3000, True), (20000, False)])
def test_chunked_sums_stay_within_rounding_of_the_default(n, same_bits):
    """chunked_sums changes only how the sums over the parameters are rounded: one chunk (up to
    4096 parameters) gives the default's bits, more chunks a design within rounding of it."""
    rng = np.random.default_rng(7)
    a = rng.uniform(0.1, 1.0, n)
    x = np.ones(n)
    args = dict(x=x, f=float(n), df=np.ones(n), g=np.array([a.sum()]), dg=-a.reshape(1, n),
                g_lower=[0.0], g_upper=[0.9 * a.sum()], kinds=[2])
    plain = zorozo.Optimizer(np.full(n, 0.01), np.full(n, 10.0))
    chunked = zorozo.Optimizer(np.full(n, 0.01), np.full(n, 10.0))
    assert chunked.chunked_sums is False
    chunked.chunked_sums = True
    assert chunked.chunked_sums is True
    expected = plain.step(**args)
    got = chunked.step(**args)
    assert np.array_equal(got, expected) == same_bits
    assert np.allclose(got, expected, rtol=1e-9, atol=0.0)


def test_diagnostics_at_the_cantilever_optimum():
    """At the converged cantilever the multiplier of the displacement limit satisfies the
    optimality condition of every (interior) height, df_i = upper * dg_i, and only the upper
    limit is active; before any step there is nothing to report."""
    x = cantilever.optimize()[-1]["x"]
    opt = zorozo.Optimizer(np.full(5, cantilever.MIN_HEIGHT), np.full(5, cantilever.MAX_HEIGHT))
    assert opt.outcome == "not_computed"
    assert opt.multipliers is None and opt.active_set is None and opt.residual is None
    weight, dweight, displacement, ddisplacement = cantilever.analyse(x)
    opt.step(x, weight, dweight, [displacement], ddisplacement.reshape(1, 5), [0.0], [1.0], [2])
    lower, upper = opt.multipliers
    assert lower.shape == upper.shape == (1,)
    assert lower[0] == 0.0 and upper[0] < 0.0
    np.testing.assert_allclose(dweight / ddisplacement, upper[0], rtol=1e-5)
    assert opt.active_set.tolist() == [2]
    assert opt.outcome == "converged"
    assert all(0.0 <= r < 1e-6 for r in opt.residual)


def test_bound_multipliers_and_a_solve_stopped_at_rounding():
    """min x0 + 2 x1 with x0 + x1 >= 2 in [0.5, 4]^2: at (1.5, 0.5) the constraint is worth 1
    and the lower bound of x1 is worth 1 (raising it by d moves d from x0 to x1). At precision
    1e-10 the last dual solves end at their iteration limit with the ratio at rounding level."""
    opt = zorozo.Optimizer([0.5, 0.5], [4.0, 4.0])
    assert opt.bound_multipliers is None
    x = np.array([3.0, 3.0])
    for _ in range(20):
        x = opt.step(x, x[0] + 2 * x[1], [1.0, 2.0], [x.sum()], [[1.0, 1.0]], [2.0], [0.0], [1],
                     1e-10)
    np.testing.assert_allclose(x, [1.5, 0.5], atol=1e-9)
    lower, upper = opt.bound_multipliers
    np.testing.assert_allclose(lower, [0.0, 1.0], atol=1e-6)
    assert upper.tolist() == [0.0, 0.0]
    np.testing.assert_allclose(opt.multipliers[0], [1.0], rtol=1e-6)
    iterations, reached = opt.accuracy
    assert opt.outcome == "stationary_at_rounding"
    assert iterations > 1000 and reached <= 1e-14


def test_diagnostics_follow_the_number_of_constraints():
    opt = optimizer()
    opt.step(**problem())
    assert [a.shape for a in opt.multipliers] == [(M,), (M,)] and opt.active_set.shape == (M,)
    opt.step(**problem(g=np.zeros(0), dg=np.zeros((0, N)), g_lower=[], g_upper=[], kinds=[]))
    assert [a.shape for a in opt.multipliers] == [(0,), (0,)] and opt.active_set.shape == (0,)


def test_recorded_error_is_a_warning_not_a_refusal():
    """A relaxation that cannot meet the approximate constraints within the move limits is
    recorded by the library; the step returns the least infeasible design and warns."""
    opt = optimizer()
    with pytest.warns(zorozo.LibraryWarning, match="ERR_0003"):
        x = opt.step(**problem(g=np.array([100.0, 100.0]), dg=np.full((M, N), 1e-9)))
    assert x.shape == (N,) and np.all(np.isfinite(x))
    assert len(opt.host_errors) == 1 and "ZorOzoaniOptiError ERR_0003" in opt.host_errors[0]
    # No design phase: the step returned the relaxation's point, with no multipliers.
    assert opt.outcome == "relaxation_only" and opt.multipliers is None
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        opt.step(**problem())
    assert opt.host_errors == []


def test_concurrent_steps_run_one_at_a_time():
    """Steps from several threads on separate optimisers give the designs of a sequential run
    (the module lets one global iteration run at a time)."""
    starts = [np.full(N, 0.5 + 0.25 * k) for k in range(6)]
    expected = []
    for x in starts:
        opt = optimizer()
        expected.append(opt.step(**problem(x=x)))
        expected[-1] = opt.step(**problem(x=expected[-1]))
    results = [None] * len(starts)

    def run(k):
        opt = optimizer()
        y = opt.step(**problem(x=starts[k]))
        results[k] = opt.step(**problem(x=y))

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(starts))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        assert np.array_equal(got, want)


def test_version_and_signatures(zorozo_program):
    """__version__ is the loaded library's, as the program reports it; the signatures help()
    shows name NumPy arrays and reals, not pybind11's handle."""
    out = subprocess.run([str(zorozo_program), "--version"], capture_output=True, text=True,
                         check=True).stdout
    assert f"(library {zorozo.__version__})" in out
    signatures = [zorozo.Optimizer.__init__.__doc__, zorozo.Optimizer.step.__doc__,
                  zorozo.SkyLine.__init__.__doc__, zorozo.SkyLine.factorize.__doc__,
                  zorozo.SkyLine.refactorize.__doc__, zorozo.SkyLine.solve.__doc__]
    for doc in signatures:
        assert "handle" not in doc.splitlines()[0] and "numpy.ndarray" in doc, doc
    assert "x: numpy.ndarray, f: float," in zorozo.Optimizer.step.__doc__
    assert "A: numpy.ndarray | scipy.sparse.spmatrix" in zorozo.SkyLine.factorize.__doc__


def test_step_reads_a_copy_of_arrays_another_thread_writes():
    """Another Python thread writing the caller's arrays while a step runs without the GIL: the
    step works on the values it was given (a copy made before the release), so every result is
    that of one of the two designs written, bit for bit, never a mix of them. The writer copies
    each design in through a memoryview, which Python does whole with the GIL held (NumPy's own
    assignment lets the GIL go while it copies, so no copy the step makes could be sure to see
    one design alone)."""
    n = 20000
    lower, upper = np.full(n, 0.1), np.full(n, 4.0)
    first, second = np.full(n, 1.0), np.linspace(0.5, 3.0, n)
    dg = np.vstack([np.full(n, 1.0 / n), (1.0 + np.arange(n) % 3) / (2.0 * n)])

    def args(x):
        return dict(x=x, f=float(x.sum()), df=np.ones(n), g=np.array([x.mean(), x.mean()]),
                    dg=dg, g_lower=np.array([1.0, 0.0]), g_upper=np.array([0.0, 3.0]),
                    kinds=np.array([1, 2]))

    x = first.copy()
    given = args(x)  # the other arrays stay those of the first design
    expected = [zorozo.Optimizer(lower, upper).step(**dict(given, x=v.copy()))
                for v in (first, second)]
    stop = threading.Event()

    view, firstView, secondView = memoryview(x), memoryview(first), memoryview(second)

    def flip():
        while not stop.is_set():
            view[:] = secondView
            view[:] = firstView

    writer = threading.Thread(target=flip)
    writer.start()
    try:
        results = [zorozo.Optimizer(lower, upper).step(**given) for _ in range(12)]
    finally:
        stop.set()
        writer.join()
    for result in results:
        assert any(np.array_equal(result, e) for e in expected)

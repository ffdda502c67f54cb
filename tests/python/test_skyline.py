"""zorozo.SkyLine against scipy.linalg.solve on random SPD matrices, on each of the library's
paths (dense: full triangle; skyline: order up to 3000; sparse direct: above), with the checks
and refusals of the module."""
import threading
import time

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse as sp

import zorozo

EPS = np.finfo(float).eps


def random_spd(n, bandwidth, seed):
    """A random SPD matrix with the given half bandwidth (n - 1: full), as a dense array."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(-1.0, 1.0, (n, n))
    a = np.triu(np.tril(a, bandwidth), -bandwidth)
    a = a + a.T
    a += np.diag(np.abs(a).sum(axis=1) + rng.uniform(0.01, 1.0, n))  # diagonally dominant
    return a


def assert_solves(a, x, b):
    """x solves a x = b as well as SciPy's Cholesky solve, up to the condition number."""
    expected = scipy.linalg.solve(a, b, assume_a="pos")
    tolerance = 100 * EPS * np.linalg.cond(a) if a.shape[0] <= 1000 else 1e-9
    scale = np.max(np.abs(expected))
    assert x.shape == expected.shape
    assert np.max(np.abs(x - expected)) <= tolerance * scale


CASES = [  # order, half bandwidth, format of the matrix given, the library's path
    (1, 0, "dense", "dense"), (2, 1, "dense", "dense"), (7, 6, "dense", "dense"),
    (60, 59, "dense", "dense"),
    (60, 59, "csc", "dense"),  # every entry of the triangle stored
    (2, 0, "csr", "skyline"),  # diagonal: only the pivots
    (200, 5, "csr", "skyline"), (200, 5, "csc", "skyline"), (200, 5, "coo", "skyline"),
    (200, 5, "lil", "skyline"), (200, 5, "dok", "skyline"), (200, 5, "bsr", "skyline"),
    (200, 5, "csr_array", "skyline"), (300, 40, "csc", "skyline"),
    (3001, 3, "csc", "sparse"),  # above order 3000, triangle not full: the sparse direct solver
]


def given(a, form):
    if form == "dense":
        return a
    if form == "csr_array":
        return sp.csr_array(a)
    return sp.csr_matrix(a).asformat(form)


@pytest.mark.parametrize("n, bandwidth, form, path", CASES)
def test_solves_like_scipy(n, bandwidth, form, path):
    a = random_spd(n, bandwidth, seed=n + bandwidth)
    solver = zorozo.SkyLine(given(a, form))
    assert solver.factorized and solver.order == n
    assert solver.path == path and solver.failed_column == 0
    # A dense array gives its whole triangle; a sparse one its stored entries (bsr: whole blocks).
    assert solver.nnz == (n * (n + 1) // 2 if form == "dense" else sp.triu(given(a, form)).nnz)
    rng = np.random.default_rng(1)
    b = rng.standard_normal(n)
    bs = rng.standard_normal((n, 5))
    b_copy, bs_copy = b.copy(), bs.copy()
    assert_solves(a, solver.solve(b), b)
    assert_solves(a, solver.solve(bs), bs)
    assert_solves(a, solver.solve(bs[:, :1]), bs[:, :1])
    assert np.array_equal(b, b_copy) and np.array_equal(bs, bs_copy)  # right-hand sides kept


def test_upper_triangle_is_taken():
    """With triangle="upper" only the upper triangle is read: a matrix with another lower
    triangle, or the upper triangle alone, gives the same solution to the bit."""
    a = random_spd(40, 4, seed=3)
    b = np.arange(40.0)
    reference = zorozo.SkyLine(a).solve(b)
    scrambled = np.triu(a) + np.tril(np.full_like(a, 7.0), -1)
    assert np.array_equal(zorozo.SkyLine(scrambled, triangle="upper").solve(b), reference)
    sparse_reference = zorozo.SkyLine(sp.csc_matrix(a)).solve(b)
    assert np.array_equal(zorozo.SkyLine(sp.triu(sp.csc_matrix(a))).solve(b), sparse_reference)
    assert np.array_equal(zorozo.SkyLine(sp.csc_matrix(scrambled), triangle="upper").solve(b),
                          sparse_reference)


@pytest.mark.parametrize("form", ["dense", "csc", "coo"])
def test_one_triangle_is_taken_as_given(form):
    """A lower triangle alone is the lower triangle (A = [[2, 1], [1, 3]] given as [[2, 0],
    [1, 3]] solves to (0.4, 0.2), not to the diagonal's (0.5, 0.33)); the upper one alone, the
    whole matrix and either triangle named give the same bits."""
    a = random_spd(30, 3, seed=12)
    b = np.linspace(1.0, 2.0, 30)
    reference = zorozo.SkyLine(given(a, form)).solve(b)
    assert_solves(a, reference, b)
    for matrix, triangle in [(np.tril(a), "auto"), (np.triu(a), "auto"), (np.tril(a), "lower"),
                             (a, "lower"), (np.triu(a), "upper")]:
        solver = zorozo.SkyLine(given(matrix, form), triangle=triangle)
        assert np.array_equal(solver.solve(b), reference), triangle
    small = zorozo.SkyLine(given(np.array([[2.0, 0.0], [1.0, 3.0]]), form))
    np.testing.assert_allclose(small.solve(np.ones(2)), [0.4, 0.2], rtol=1e-15)


@pytest.mark.parametrize("form", ["dense", "csr"])
def test_unsymmetric_matrix_is_refused_unless_a_triangle_is_named(form):
    a = random_spd(20, 2, seed=13)
    b = np.ones(20)
    close = a.copy()
    close[4, 3] *= 1 + 1e-13  # within 1e-10 of the largest entry: symmetric enough
    assert np.array_equal(zorozo.SkyLine(given(close, form)).solve(b),
                          zorozo.SkyLine(given(a, form)).solve(b))
    wrong = a.copy()
    wrong[4, 3] += 1e-3
    solver = zorozo.SkyLine(np.eye(20))
    with pytest.raises(ValueError) as refused:
        solver.factorize(given(wrong, form))
    assert str(refused.value).startswith("A is not symmetric: |A[3, 4] - A[4, 3]| = 1.000e-03 "
                                         "exceeds 1e-10 times its largest entry")
    assert solver.factorized and solver.order == 20  # the previous factor stays
    upper = zorozo.SkyLine(given(wrong, form), triangle="upper").solve(b)
    assert np.array_equal(upper, zorozo.SkyLine(given(a, form)).solve(b))
    with pytest.raises(ValueError, match='^triangle must be "auto", "upper" or "lower"'):
        zorozo.SkyLine(a, triangle="both")


@pytest.mark.parametrize("form, path", [("dense", "dense"), ("csc", "skyline"),
                                        ("csr", "sparse")])
def test_refactorize_gives_the_factor_of_factorize(form, path):
    n = 3001 if path == "sparse" else 40
    a = random_spd(n, 39 if path == "dense" else 2, seed=14)
    renewed = random_spd(n, 39 if path == "dense" else 2, seed=15)
    renewed[a == 0] = 0.0  # the same pattern, new values
    solver = zorozo.SkyLine(given(a, form))
    solver.refactorize(given(renewed, form))
    b = np.ones(n)
    assert solver.path == path
    assert np.array_equal(solver.solve(b), zorozo.SkyLine(given(renewed, form)).solve(b))
    with pytest.raises(ValueError, match="^A must have the pattern of the last factorised"):
        solver.refactorize(given(np.diag(np.diag(a)) if form != "dense" else a[:-1, :-1], form))
    with pytest.raises(zorozo.RefusedError) as refused:
        zorozo.SkyLine().refactorize(a)
    assert refused.value.code == 4


def test_duplicates_are_summed_as_scipy_reads_them():
    a = random_spd(30, 2, seed=4)
    coo = sp.coo_matrix(a)
    doubled = sp.coo_matrix((np.concatenate([coo.data / 2, coo.data / 2]),
                             (np.concatenate([coo.row, coo.row]),
                              np.concatenate([coo.col, coo.col]))), shape=a.shape)
    b = np.ones(30)
    assert_solves(a, zorozo.SkyLine(doubled).solve(b), b)


def test_refactorize_replaces_the_factor():
    solver = zorozo.SkyLine(random_spd(50, 49, seed=5))  # dense path
    a = random_spd(80, 3, seed=6)
    solver.factorize(sp.csc_matrix(a))  # skyline path, another order
    b = np.ones(80)
    assert solver.order == 80
    assert_solves(a, solver.solve(b), b)


def indefinite_at(n, column):
    """An SPD tridiagonal matrix of order n whose diagonal entry at the 1-based column is made
    negative: every leading minor from that column on is not positive definite."""
    a = random_spd(n, 1, seed=9)
    a[column - 1, column - 1] = -1.0
    return a


@pytest.mark.parametrize("matrix, path, column", [
    (-np.eye(3), "dense", 1),
    (np.diag([4.0, 1.0, -1.0, 2.0]), "dense", 3),
    (sp.csc_matrix(indefinite_at(50, 17)), "skyline", 17),
    (sp.csc_matrix(indefinite_at(3001, 1200)), "sparse", None),  # in the solver's own order
])
def test_matrix_not_positive_definite_is_refused_with_code_1(matrix, path, column):
    solver = zorozo.SkyLine(np.eye(3))
    with pytest.raises(zorozo.RefusedError, match="not positive definite") as refused:
        solver.factorize(matrix)
    assert refused.value.code == 1 and "code 1" in str(refused.value)
    assert refused.value.listing_line == ""
    assert not solver.factorized and solver.order == 0
    assert solver.path == path
    assert refused.value.failed_column == solver.failed_column
    if column is not None:
        assert solver.failed_column == column
        assert f"at column {column} " in str(refused.value)
    else:
        assert 1 <= solver.failed_column <= matrix.shape[0]
    with pytest.raises(zorozo.RefusedError) as unfactorized:  # the old factor is gone
        solver.solve(np.ones(matrix.shape[0]))
    assert unfactorized.value.code == 1


@pytest.mark.parametrize("matrix", [
    np.array([[1.0, np.nan], [np.nan, 1.0]]),  # a value that is not finite
    sp.csc_matrix(([1.0, 1.0], ([0, 2], [0, 2])), shape=(3, 3)),  # column 2 is empty
    sp.csc_matrix((3, 3)),  # no entry at all
])
def test_matrix_outside_the_format_is_refused_with_code_3_and_keeps_the_factor(matrix):
    a = random_spd(4, 1, seed=8)
    solver = zorozo.SkyLine(sp.csc_matrix(a))
    before = solver.solve(np.ones(4))
    with pytest.raises(zorozo.RefusedError) as refused:
        solver.factorize(matrix)
    assert refused.value.code == 3 and refused.value.failed_column == 0
    assert solver.factorized and solver.order == 4 and solver.path == "skyline"
    assert np.array_equal(solver.solve(np.ones(4)), before)


def test_solve_on_a_new_object_is_refused():
    assert zorozo.SkyLine().path == "none"
    with pytest.raises(zorozo.RefusedError, match="never factorised") as refused:
        zorozo.SkyLine().solve(np.ones(3))
    assert refused.value.code == 3  # the library tests the order before the factorised flag


@pytest.mark.parametrize("matrix", [
    np.ones((3, 4)), np.ones(3), np.ones((2, 2, 2)), np.zeros((0, 0)), np.eye(3, dtype=complex),
    sp.csc_matrix(np.eye(3, dtype=complex)), sp.csc_matrix(np.ones((2, 3))),
    np.array([["a", "b"], ["c", "d"]]),
])
def test_bad_matrix_raises_value_error_naming_it(matrix):
    with pytest.raises(ValueError, match="^A "):
        zorozo.SkyLine(matrix)


@pytest.mark.parametrize("b", [np.ones(4), np.ones((4, 2)), np.ones((3, 0)),
                               np.ones((3, 1, 1)), np.array(["x", "y", "z"]), None])
def test_bad_right_hand_side_raises_value_error_naming_it(b):
    solver = zorozo.SkyLine(np.eye(3))
    with pytest.raises(ValueError, match="^b "):
        solver.solve(b)


def test_separate_solvers_in_threads_give_the_sequential_results():
    matrices = [random_spd(300, 10 + k, seed=k) for k in range(4)]
    b = np.linspace(-1.0, 1.0, 300)
    expected = [zorozo.SkyLine(a).solve(b) for a in matrices]
    results = [None] * len(matrices)

    def run(k):
        results[k] = zorozo.SkyLine(matrices[k]).solve(b)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(matrices))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        assert np.array_equal(got, want)


def test_gil_is_released_while_factorising():
    """Python code runs in another thread while a long factorisation is under way: the longest
    pause of that thread stays far below the factorisation's time."""
    a = random_spd(1500, 1499, seed=7)
    solver = zorozo.SkyLine()
    start = time.perf_counter()
    solver.factorize(a)
    alone = time.perf_counter() - start
    done = threading.Event()
    pauses = []

    def factorize():
        solver.factorize(a)
        done.set()

    worker = threading.Thread(target=factorize)
    last = time.perf_counter()
    worker.start()
    while not done.is_set():
        now = time.perf_counter()
        pauses.append(now - last)
        last = now
    worker.join()
    assert max(pauses) < 0.5 * alone, (max(pauses), alone)

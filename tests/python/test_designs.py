"""The examples' Python loops give the designs of the C++ loop of ``zorozo optimize`` to the
bit, global iteration by global iteration (one thread): the module adds nothing to the numbers."""
import csv
import os
import subprocess

import pytest

import cantilever
import truss10


def cpp_history(program, problem, tmp_path):
    """Rows of ``zorozo optimize <problem> --history``, written with 17 significant digits (so
    every double reads back exactly)."""
    path = tmp_path / f"{problem}.csv"
    run = subprocess.run([str(program), "optimize", problem, "--quiet", "--history", str(path)],
                         capture_output=True, text=True, env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert run.returncode == 0, run.stdout + run.stderr  # converged
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


@pytest.mark.parametrize("problem, run", [
    ("cantilever", lambda: cantilever.optimize()),
    ("truss10", lambda: truss10.optimize()[1]),
])
def test_same_designs_as_cpp_loop(zorozo_program, tmp_path, problem, run):
    expected = cpp_history(zorozo_program, problem, tmp_path)
    history = run()
    assert len(history) == len(expected)
    for row, step in zip(expected, history):
        n = len(step["x"])
        assert [float(row[f"x{i}"]) for i in range(1, n + 1)] == list(step["x"]), row["iteration"]
        for key in ("objective", "max_violation", "design_change", "reached_precision"):
            assert float(row[key]) == step[key], (row["iteration"], key)
        assert int(row["design_iterations"]) == step["design_iterations"]

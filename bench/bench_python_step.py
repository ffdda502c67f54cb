"""Overhead of zorozo.Optimizer.step over the same global iteration called from C++.

The C++ program peer_python_step (built in <build>/bench) writes its problem, N = 100000
parameters and M = 10 constraints, and times ZorOzoOptimize on it with Google Benchmark; this
script loads the same problem and times Optimizer.step, the listing off on both sides, one
thread (the library's and OpenBLAS's). A call takes about a minute and a half, so each side
makes two, in the order C++, Python, Python, C++ (the load of a shared machine drifts), each on
a new object, and the mean CPU time of a call is compared (CPU time is less disturbed by other
work than elapsed time, which is shown too).

Run: PYTHONPATH=build/python python3 bench/bench_python_step.py [build]
"""
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import zorozo

ORDER = ["C++", "Python", "Python", "C++"]


def load_problem(path):
    """The problem as peer_python_step writes it (see its header)."""
    raw = pathlib.Path(path).read_bytes()
    n, m = np.frombuffer(raw, dtype="<i4", count=2)
    reals = np.frombuffer(raw, dtype="<f8", offset=8, count=3 * n + 1 + n + m + m * n + 2 * m)
    kinds = np.frombuffer(raw, dtype="<i4", offset=8 + 8 * reals.size, count=m)
    parts, at = {}, 0
    for name, size in [("x", n), ("lower", n), ("upper", n), ("f", 1), ("df", n), ("g", m),
                       ("dg", m * n), ("g_lower", m), ("g_upper", m)]:
        parts[name] = reals[at:at + size]
        at += size
    parts["f"] = float(parts["f"][0])
    parts["dg"] = parts["dg"].reshape(m, n)
    parts["kinds"] = kinds
    return parts


def cpp_time(program):
    """Mean CPU and elapsed time of one call in seconds, and the design-phase iteration count,
    from Google Benchmark's JSON report."""
    run = subprocess.run([str(program), "--benchmark_format=json"], capture_output=True,
                         text=True, check=True)
    report = json.loads(run.stdout)
    bench = next(b for b in report["benchmarks"] if b["name"].startswith("BM_CppStep"))
    scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[bench["time_unit"]]
    return (bench["cpu_time"] * scale, bench["real_time"] * scale,
            int(bench["design_iter"]))


def python_time(p):
    """CPU and elapsed time of one Optimizer.step on a new object, and the design-phase
    iteration count."""
    optimizer = zorozo.Optimizer(p["lower"], p["upper"])
    args = {k: p[k] for k in ("x", "f", "df", "g", "dg", "g_lower", "g_upper", "kinds")}
    cpu, wall = time.process_time(), time.perf_counter()
    optimizer.step(**args)
    return time.process_time() - cpu, time.perf_counter() - wall, optimizer.accuracy[0]


def main(argv):
    build = pathlib.Path(argv[1] if len(argv) > 1 else "build")
    program = build / "bench" / "peer_python_step"
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    zorozo.listing_off()
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "problem.bin"
        subprocess.run([str(program), "--write-problem", str(path)], check=True)
        p = load_problem(path)
    n, m = p["x"].size, p["g"].size
    times = {"C++": [], "Python": []}
    for side in ORDER:
        times[side].append(cpp_time(program) if side == "C++" else python_time(p))
    cpp_cpu, cpp_wall = (statistics.mean(t[k] for t in times["C++"]) for k in (0, 1))
    py_cpu, py_wall = (statistics.mean(t[k] for t in times["Python"]) for k in (0, 1))
    cpp_iterations = times["C++"][-1][2]
    py_iterations = times["Python"][-1][2]
    print(f"BLAS: OpenBLAS, OPENBLAS_NUM_THREADS={os.environ['OPENBLAS_NUM_THREADS']}; "
          f"library threads 1")
    print(f"one global iteration, N = {n}, M = {m}, listing off, mean of 2 calls, order "
          f"{', '.join(ORDER)} "
          f"(design-phase iterations: C++ {cpp_iterations}, Python {py_iterations})")
    print(f"  C++ ZorOzoOptimize   CPU {cpp_cpu * 1e3:11.1f} ms   elapsed {cpp_wall * 1e3:11.1f} ms")
    print(f"  zorozo.Optimizer     CPU {py_cpu * 1e3:11.1f} ms   elapsed {py_wall * 1e3:11.1f} ms")
    for side in ORDER[:2]:
        print(f"  {side} calls (CPU s): " + ", ".join(f"{t[0]:.1f}" for t in times[side]))
    print(f"  overhead (CPU)       {100.0 * (py_cpu - cpp_cpu) / cpp_cpu:+.2f} %  (goal: under 5 %)")


if __name__ == "__main__":
    main(sys.argv)

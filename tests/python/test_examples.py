"""The Python examples run as a user runs them and draw their pictures: valid PNG files of the
expected size that are not blank; the C++ program draws the truss design as SVG."""
import csv
import os
import pathlib
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import matplotlib.image
import numpy as np
import pytest

import zorozo
from conftest import EXAMPLES, ROOT

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(path):
    """(width, height) from the IHDR chunk, which a PNG file must start with."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == PNG_SIGNATURE, f"{path} is not a PNG file"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR" and length == 13
    return struct.unpack(">II", data[16:24])


def assert_picture(path, size):
    assert png_size(path) == size
    pixels = matplotlib.image.imread(path)  # decodes the whole file: chunks and compression
    assert pixels.shape[:2] == (size[1], size[0])
    assert np.ptp(pixels[..., :3]) > 0.5, f"{path} is blank"


@pytest.mark.parametrize("script, pictures, says", [
    ("cantilever.py", [("convergence.png", (640, 400))], "cantilever: weight 1.339956"),
    ("truss10.py", [("convergence.png", (640, 400)), ("design.png", (800, 480))],
     "truss10: weight 5076.662 lb"),
])
def test_example_runs_and_draws(tmp_path, script, pictures, says):
    paths = [tmp_path / name for name, _ in pictures]
    # The module the tests import, wherever PYTHONPATH found it.
    module_dir = os.path.dirname(zorozo.__file__)
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", PYTHONPATH=module_dir)
    run = subprocess.run([sys.executable, str(EXAMPLES / script)] + [str(p) for p in paths],
                         capture_output=True, text=True, cwd=tmp_path, env=env, timeout=300)
    assert run.returncode == 0, run.stderr
    assert says in run.stdout
    for path, (_, size) in zip(paths, pictures):
        assert_picture(path, size)


def test_cpp_program_draws_the_truss_design(zorozo_program, tmp_path):
    """``zorozo optimize truss10 --svg`` draws the final design: ten members whose widths are
    proportional to the areas of the last global iteration (above a floor of one pixel), the
    members at the minimum area dashed, and nodes 1 and 2, whose vertical displacement limits
    hold the design, ringed."""
    svg, history = tmp_path / "truss10.svg", tmp_path / "truss10.csv"
    run = subprocess.run([str(zorozo_program), "optimize", "truss10", "--quiet", "--svg", str(svg),
                          "--history", str(history)], capture_output=True, text=True,
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert run.returncode == 0, run.stdout + run.stderr
    assert f"drawing of the design written to {svg}" in run.stdout
    with open(history, newline="") as f:
        areas = [float(v) for k, v in list(csv.DictReader(f))[-1].items() if k.startswith("x")]

    root = ElementTree.parse(svg).getroot()
    ns = {"svg": "http://www.w3.org/2000/svg"}
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    assert (root.get("width"), root.get("height")) == ("800", "480")
    members = root.findall("svg:line", ns)
    assert [m.get("id") for m in members] == [f"member{e}" for e in range(1, 11)]
    drawn = np.array([float(m.get("data-area")) for m in members])
    np.testing.assert_allclose(drawn, areas, rtol=1e-5)
    widths = np.array([float(m.get("stroke-width")) for m in members])
    thick = widths > 1.0
    np.testing.assert_allclose(widths[thick] / drawn[thick], 14.0 / max(areas), rtol=1e-3)
    assert widths.max() == 14.0
    dashed = [m.get("stroke-dasharray") is not None for m in members]
    assert dashed == [a <= 0.1 * (1 + 1e-3) for a in areas]  # members 2, 5, 6, 10
    assert not any("active" in m.get("class") for m in members)  # no stress limit holds
    rings = [c for c in root.findall("svg:circle", ns) if c.get("class") == "node active"]
    assert [(c.get("cx"), c.get("cy")) for c in rings] == [("720.00", "120.00"),
                                                           ("720.00", "440.00")]


def test_readme_python_example_runs():
    """The README's Python example runs and ends at the cantilever's optimum."""
    text = (ROOT / "README.md").read_text()
    start = text.index("```python\n", text.index("## Using the library from Python"))
    code = text[start + len("```python\n"):text.index("```", start + 3)]
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.path.dirname(zorozo.__file__)))
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("[6.016") and "converged" in run.stdout


def test_topology_example_designs_what_the_cpp_program_designs(zorozo_program, tmp_path):
    """The Python topology loop (SciPy assembly, zorozo.SkyLine, zorozo.Optimizer) and
    ``zorozo optimize topology`` are written independently; on the same 30 x 10 MBB beam they
    reach the same compliance after 40 global iterations, and the example draws the design (one
    10-pixel square per element) and its convergence."""
    design, convergence = tmp_path / "design.png", tmp_path / "convergence.png"
    module_dir = os.path.dirname(zorozo.__file__)
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", PYTHONPATH=module_dir)
    run = subprocess.run([sys.executable, str(EXAMPLES / "topology.py"), "--nelx", "30",
                          "--nely", "10", "--max-iter", "40", "--design", str(design),
                          "--convergence", str(convergence)],
                         capture_output=True, text=True, cwd=tmp_path, env=env, timeout=300)
    assert run.returncode == 0, run.stderr
    python_compliance = float(run.stdout.split("-> ")[1].split()[0])
    assert "mean density 0.5000" in run.stdout

    # The example damps with fixed poles, the program's topology default is moving poles.
    cpp = subprocess.run([str(zorozo_program), "optimize", "topology", "--nelx", "30", "--nely",
                          "10", "--max-iter", "40", "--threads", "1", "--quiet",
                          "--approximation", "fixed"],
                         capture_output=True, text=True, env=env, timeout=300)
    line = next(l for l in cpp.stdout.splitlines() if l.startswith("compliance "))
    cpp_compliance = float(line.split()[1])
    assert python_compliance == pytest.approx(cpp_compliance, rel=1e-6)
    assert_picture(design, (300, 100))
    assert_picture(convergence, (640, 400))


def run_topology_example(tmp_path, *options):
    """Runs examples/python/topology.py on the 30 x 10 mesh; returns its summary line."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", PYTHONPATH=os.path.dirname(zorozo.__file__))
    run = subprocess.run([sys.executable, "-W", "ignore", str(EXAMPLES / "topology.py"),
                          "--nelx", "30", "--nely", "10", "--design", str(tmp_path / "design.png"),
                          "--convergence", str(tmp_path / "convergence.png"), *options],
                         capture_output=True, text=True, cwd=tmp_path, env=env, timeout=300)
    assert run.returncode == 0, run.stderr
    assert_picture(tmp_path / "design.png", (300, 100))
    return run.stdout


@pytest.mark.parametrize("case", ["two-load", "mbb-hole"])
def test_topology_example_two_loads_and_passive_regions_as_the_cpp_program(zorozo_program,
                                                                            tmp_path, case):
    """The two-load cantilever (both loads in one SkyLine solve) and the MBB beam with its hole
    and solid pad reach in Python the compliance of ``zorozo optimize topology`` (with the fixed
    poles, as the example's Optimizer) after 40 global iterations, and the example draws them (passive regions coloured, loads as arrows)."""
    out = run_topology_example(tmp_path, "--case", case, "--max-iter", "40")
    python_compliance = float(out.split("-> ")[1].split()[0])
    cpp = subprocess.run([str(zorozo_program), "optimize", "topology", "--case", case, "--nelx",
                          "30", "--nely", "10", "--max-iter", "40", "--threads", "1", "--quiet",
                          "--approximation", "fixed"],
                         capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    line = next(l for l in cpp.stdout.splitlines() if l.startswith("compliance "))
    assert python_compliance == pytest.approx(float(line.split()[1]), rel=1e-6)
    if case == "mbb-hole":  # the pad and the hole in the colours of the picture
        pixels = matplotlib.image.imread(tmp_path / "design.png")[..., :3]
        assert np.allclose(pixels[15, 15], (0.1, 0.2, 0.6), atol=0.01)  # element (1, 1): the pad
        assert np.allclose(pixels[55, 105], (1.0, 0.95, 0.7), atol=0.01)  # (10, 5): the hole


def test_topology_example_projection_ends_crisp(tmp_path):
    """With the projection the Python loop ends converged on the 30 x 10 MBB beam with at most
    2 % grey elements, the volume met, and a compliance well below the density filter's."""
    crisp = run_topology_example(tmp_path, "--filter", "projection", "--max-iter", "300")
    grey = run_topology_example(tmp_path, "--max-iter", "300")
    iterations = int(crisp.split(" after ")[1].split()[0])
    assert iterations < 300, crisp
    assert float(crisp.split("grey share ")[1].split()[0]) <= 2.0
    assert float(crisp.split("mean density ")[1].split()[0]) <= 0.5 + 1e-4
    compliance = [float(out.split("-> ")[1].split()[0]) for out in (crisp, grey)]
    assert compliance[0] < 0.9 * compliance[1]


def test_topology_example_reads_passive_regions_from_a_picture(tmp_path):
    """Black pixels are solid, white void, other greys free, each element taking the pixel under
    its centre: the built-in hole and pad drawn as a picture twice the mesh's size read back."""
    sys.path.insert(0, str(EXAMPLES))
    try:
        import topology
    finally:
        sys.path.pop(0)
    passive = topology.hole_and_pad(30, 10)
    grey = np.where(passive == topology.SOLID, 0, np.where(passive == topology.VOID, 255, 128))
    image = np.kron(grey.reshape(30, 10).T, np.ones((2, 2))).astype(np.uint8)
    path = tmp_path / "regions.png"
    matplotlib.image.imsave(path, image, cmap="gray", vmin=0, vmax=255)
    assert np.array_equal(topology.passive_from_picture(path, 30, 10), passive)
    assert set(passive) == {topology.FREE, topology.SOLID, topology.VOID}

"""The Python examples run as a user runs them and draw their pictures: valid PNG files of the
expected size that are not blank."""
import os
import pathlib
import struct
import subprocess
import sys

import matplotlib.image
import numpy as np
import pytest

import zorozo
from conftest import EXAMPLES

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

"""Shared set-up of the Python tests: the zorozo module from the build tree (PYTHONPATH), the
examples importable, the C++ program to compare against, and the listing off unless a test
sets it."""
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples" / "python"
sys.path.insert(0, str(EXAMPLES))

import zorozo  # noqa: E402


@pytest.fixture(autouse=True)
def quiet_listing():
    zorozo.listing_off()
    yield
    zorozo.listing_off()


@pytest.fixture(scope="session")
def zorozo_program():
    """The zorozo program of the same build (ZOROZO_PROGRAM, else build/tools/zorozo)."""
    path = pathlib.Path(os.environ.get("ZOROZO_PROGRAM", ROOT / "build" / "tools" / "zorozo"))
    if not path.is_file():
        pytest.fail(f"the zorozo program is not built at {path} (set ZOROZO_PROGRAM)")
    return path

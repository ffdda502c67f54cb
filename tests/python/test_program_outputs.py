"""The output files of ``zorozo optimize`` (listing, history, picture, drawing): written whole
through a temporary file beside the name or not at all, nothing removed that the program did not
create, exit 4 whenever an output was not written, and two outputs naming one file refused. The
devices and pipes written to are private ones in a temporary folder."""
import os
import stat
import subprocess
import threading

import pytest

TOPOLOGY = ["optimize", "topology", "--nelx", "12", "--nely", "6", "--max-iter", "2", "--quiet",
            "--threads", "1"]
CANTILEVER = ["optimize", "cantilever", "--quiet", "--threads", "1"]


def run(program, *args):
    return subprocess.run([str(program), *map(str, args)], capture_output=True, text=True,
                          env=dict(os.environ, OPENBLAS_NUM_THREADS="1"), timeout=120)


def private_full_device(folder):
    """A device node of our own that refuses every write with ENOSPC, like /dev/full."""
    node = folder / "full"
    try:
        os.mknod(node, 0o600 | stat.S_IFCHR, os.makedev(1, 7))
    except PermissionError:
        pytest.skip("device nodes cannot be made here")
    return node


def leftovers(folder, *kept):
    return sorted(p.name for p in folder.iterdir() if p.name not in kept)


def test_an_output_that_cannot_be_written_is_exit_4_and_its_device_stays(zorozo_program,
                                                                         tmp_path):
    device = private_full_device(tmp_path)
    cases = [TOPOLOGY + ["--png", device], CANTILEVER + ["--history", device],
             CANTILEVER + ["--listing", device],
             ["optimize", "truss10", "--quiet", "--max-iter", "2", "--svg", device],
             TOPOLOGY + ["--png", tmp_path / "no-such-folder" / "x.png"]]
    for args in cases:
        result = run(zorozo_program, *args)
        assert result.returncode == 4, (args, result.stdout, result.stderr)
        assert stat.S_ISCHR(os.stat(device).st_mode), args  # still the device node
        assert leftovers(tmp_path, "full") == [], args  # no temporary file left behind


def test_outputs_into_a_pipe_are_written_in_place(zorozo_program, tmp_path):
    fifo = tmp_path / "history.fifo"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(open(fifo).read()))
    reader.start()
    result = run(zorozo_program, *CANTILEVER, "--history", fifo)
    reader.join(timeout=60)
    assert result.returncode == 0, result.stderr
    assert received and received[0].startswith("iteration,objective")
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)
    # A pipe nobody reads is refused at once rather than waited on, and is left as it is.
    result = run(zorozo_program, *CANTILEVER, "--history", fifo)
    assert result.returncode == 2
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)


def test_a_written_output_replaces_the_file_and_leaves_nothing_else(zorozo_program, tmp_path):
    listing, history = tmp_path / "run.lst", tmp_path / "run.csv"
    listing.write_text("old listing\n")
    link = tmp_path / "link.csv"
    os.symlink(history.name, link)
    result = run(zorozo_program, *CANTILEVER, "--listing", listing, "--history", link)
    assert result.returncode == 0, result.stderr
    assert "OPTIMIZATION Computation" in listing.read_text()
    assert "old listing" not in listing.read_text()
    assert history.read_text().startswith("iteration,objective")
    assert os.path.islink(link)  # the link still leads to the file it named
    assert leftovers(tmp_path) == ["link.csv", "run.csv", "run.lst"]


@pytest.mark.parametrize("first, second", [("--listing", "--history"), ("--history", "--svg")])
def test_two_outputs_naming_one_file_are_refused(zorozo_program, tmp_path, first, second):
    problem = ["optimize", "truss10", "--quiet"]
    target = tmp_path / "out"
    # The same name, and another spelling of it through a link to the folder.
    os.symlink(tmp_path, tmp_path / "again")
    for other in (target, tmp_path / "again" / "out"):
        result = run(zorozo_program, *problem, first, target, second, other)
        assert result.returncode == 2, result.stdout
        assert "name the same file" in result.stderr
        assert not target.exists()
    target.write_text("kept\n")
    result = run(zorozo_program, *problem, first, target, second, tmp_path / "again" / "out")
    assert result.returncode == 2
    assert target.read_text() == "kept\n"

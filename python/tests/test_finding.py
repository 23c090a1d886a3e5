"""Where the package finds the library and the virtual drop-in: each layout in a
process of its own, with copies of the libraries under test laid out as a user
would have them."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import solvic
from solvic import _library

REPORT = """
import solvic
s = solvic.Solvic(virtual=True)
print(s.unit.path)
print(s.version().rstrip(b"\\0").decode())
s.close()
"""


@pytest.fixture(scope="module")
def built() -> tuple:
    """The library and the drop-in that this run tests."""
    s = solvic.Solvic(virtual=True)
    try:
        library = _library.loaded_path(s._lib)
        return Path(os.path.realpath(library)), s.unit.path
    finally:
        s.close()


def run(code: str, **environment: str) -> subprocess.CompletedProcess:
    env = {k: v for k, v in os.environ.items() if not k.startswith("SOLVIC_")}
    env.update(environment)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=60)  # fmt: skip


# where libsolvic goes, where the drop-in goes, relative to a fresh directory
LAYOUTS = [
    ("installed", "lib/libsolvic.so.1", "lib/solvic/virtual/libSiUSBXp.so"),
    ("build tree", "build/src/libsolvic.so.1", "build/virtual/dropin/libSiUSBXp.so"),
]


@pytest.mark.parametrize("library_at, dropin_at", [row[1:] for row in LAYOUTS],
                         ids=[row[0] for row in LAYOUTS])  # fmt: skip
def test_the_drop_in_is_found_beside_the_library(tmp_path, built, library_at, dropin_at):
    library, dropin = built
    for source, target in ((library, library_at), (dropin, dropin_at)):
        (tmp_path / target).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, tmp_path / target)
    done = run(REPORT, SOLVIC_LIBRARY=str(tmp_path / library_at))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [str(tmp_path / dropin_at), "1.00 virtual"]


def test_the_loader_path_finds_the_library(built):
    library, dropin = built
    done = run(REPORT, LD_LIBRARY_PATH=str(library.parent), SOLVIC_VIRTUAL_LIBRARY=str(dropin))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [str(dropin), "1.00 virtual"]


def test_a_virtual_library_that_is_missing_is_not_replaced(tmp_path, built):
    library, _ = built
    missing = tmp_path / "libSiUSBXp.so"
    done = run(REPORT, SOLVIC_LIBRARY=str(library), SOLVIC_VIRTUAL_LIBRARY=str(missing))
    assert done.returncode != 0
    assert "LibraryNotFoundError" in done.stderr and str(missing) in done.stderr


def test_no_library_anywhere_lists_what_was_tried(tmp_path):
    if run("import ctypes; ctypes.CDLL('libsolvic.so.1')", LD_LIBRARY_PATH=str(tmp_path)).returncode == 0:
        pytest.skip("the library is installed system-wide")
    done = run("import solvic; solvic.Solvic()", LD_LIBRARY_PATH=str(tmp_path))
    assert done.returncode != 0
    assert "LibraryNotFoundError" in done.stderr and "libsolvic.so.1" in done.stderr
    # The two fixes: installing it for the loader, or pointing SOLVIC_LIBRARY at it.
    assert "libsolvic1" in done.stderr and "ldconfig" in done.stderr
    assert "set SOLVIC_LIBRARY to the path of libsolvic.so.1" in done.stderr

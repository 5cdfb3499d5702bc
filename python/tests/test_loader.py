"""Finding libKavrel.so: the places tried for an installed package, and the error
when KAVREL_LIBRARY names something else. Each import runs in a fresh interpreter."""

from __future__ import annotations

import os
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import kavrel
from kavrel import _loader

MULTIARCH = sysconfig.get_config_var("MULTIARCH")


@pytest.mark.parametrize(
    "package, prefixes",
    [
        ("/opt/k/lib/python3.11/site-packages/kavrel", ["/opt/k"]),
        ("/opt/k/lib64/python3.11/site-packages/kavrel", ["/opt/k"]),
        ("/venv/lib/python3.12/site-packages/kavrel", ["/venv"]),
        # Debian's pip: /usr/local for the system, P/local for --prefix P.
        ("/usr/local/lib/python3.11/dist-packages/kavrel", ["/usr/local", "/usr"]),
        ("/tmp/p/local/lib/python3.11/dist-packages/kavrel", ["/tmp/p/local", "/tmp/p"]),
        ("/usr/lib/python3/dist-packages/kavrel", ["/usr"]),
        # pip install --target DIR, or a folder of the package's own: no prefix.
        ("/home/u/site/kavrel", []),
        ("/opt/k/share/site-packages/kavrel", []),
    ],
)
def test_the_prefix_an_installed_package_lies_under(package, prefixes):
    assert _loader.installed_prefixes(Path(package)) == [Path(p) for p in prefixes]


def test_the_installed_library_is_looked_for_under_the_prefix_then_sys_prefix():
    candidates = _loader.prefix_candidates(Path("/opt/k/lib/python3.11/site-packages/kavrel"))
    expected = [Path("/opt/k/lib/libKavrel.so.0")]
    if MULTIARCH:
        expected.append(Path(f"/opt/k/lib/{MULTIARCH}/libKavrel.so.0"))
    expected.append(Path("/opt/k/lib64/libKavrel.so.0"))
    assert candidates[: len(expected)] == expected
    assert candidates[len(expected)] == Path(sys.prefix) / "lib" / "libKavrel.so.0"


def test_only_a_source_tree_uses_its_build_folder(tmp_path):
    assert _loader.source_tree_library() is not None  # the tests run from the source tree
    fake = tmp_path / "python" / "kavrel"
    fake.mkdir(parents=True)
    assert _loader.source_tree_library(fake) is None
    (tmp_path / "python" / "pyproject.toml").write_text("")
    (tmp_path / "CMakeLists.txt").write_text("")
    assert _loader.source_tree_library(fake) == tmp_path / "build" / "lib" / "libKavrel.so"


def import_with(library: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, KAVREL_LIBRARY=library)
    code = "import kavrel; print(kavrel.library_path)"
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize(
    "make, words",
    [
        # The simulated target's library has the tables beside it but none of the functions.
        (lambda tmp: kavrel.library_path.parent / "libkavrel_sim.so", "has no function KavrelDll_Open"),
        (lambda tmp: tmp / "missing.so", "no such file"),
        (lambda tmp: (tmp / "text.so").write_text("not a library") and tmp / "text.so", "cannot be loaded"),
        (lambda tmp: tmp, "is a folder"),
        (lambda tmp: Path("/dev/zero"), "is not a regular file"),
        (lambda tmp: os.mkfifo(tmp / "pipe.so") or tmp / "pipe.so", "is not a regular file"),
        (lambda tmp: tmp / ("x" * 5000), "File name too long"),
        (lambda tmp: (tmp / "file").write_text("x") and tmp / "file" / "libKavrel.so", "Not a directory"),
    ],
    ids=["another-library", "missing", "not-a-library", "folder", "device", "pipe", "long-path", "under-a-file"],
)
def test_a_wrong_kavrel_library_is_a_clear_import_error(tmp_path, make, words):
    library = str(make(tmp_path))
    result = import_with(library)
    assert result.returncode != 0
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("kavrel.LibraryNotFound:"), result.stderr
    # A long path is cut in the sentence, so that the reason stays readable.
    assert words in last and library[:200] in last


def test_the_right_kavrel_library_is_the_one_loaded():
    result = import_with(str(kavrel.library_path))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(kavrel.library_path)

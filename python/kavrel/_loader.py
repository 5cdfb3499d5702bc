"""Finding and loading libKavrel.so and the tables built with it.

The library is looked for, in this order:

1. the path in the environment variable ``KAVREL_LIBRARY``, and nothing else when
   it is set;
2. when the package is used from the source tree (``python/kavrel``), that tree's
   build: ``<repository>/build/lib/libKavrel.so`` (the default folder of
   ``scripts/build``);
3. the prefix the package is installed under (``<prefix>/lib/python3.X/site-packages``
   gives ``<prefix>``; Debian's ``<prefix>/local/lib/python3.X/dist-packages`` gives
   ``<prefix>/local`` and ``<prefix>``), then ``sys.prefix``: in each, ``lib/``,
   ``lib/<multiarch>/`` and ``lib64/`` may hold ``libKavrel.so.0`` where
   ``cmake --install --prefix <prefix>`` put it;
4. the system's dynamic loader (``LD_LIBRARY_PATH``, the loader cache, the default
   folders), by its SONAME ``libKavrel.so.0``.

The build writes ``kavrel/kavrel_tables.py`` into the library's folder (and installs
it beside the installed library); the package reads its status codes, element types
and the simulated target's constants from there, so they always match the library
that is loaded.
"""

from __future__ import annotations

import ctypes
import importlib.util
import os
import stat
import sys
import sysconfig
from pathlib import Path
from types import ModuleType
from typing import Iterator, List, Optional

LIBRARY_VARIABLE = "KAVREL_LIBRARY"
if sys.platform == "win32":
    # The Windows build's library. No Windows interpreter is available to the
    # project's tests, so this is the one name the package knows there.
    SONAME = "Kavrel.dll"
    _SONAMES: "tuple[str, ...]" = (SONAME,)
else:
    SONAME = "libKavrel.so.0"
    _SONAMES = (SONAME, "libKavrel.so")
_TABLES = Path("kavrel") / "kavrel_tables.py"
# A function every libKavrel.so exports: a file without it is some other library.
_ANCHOR = "KavrelDll_Open"
_PACKAGE = Path(__file__).resolve().parent


class LibraryNotFound(ImportError):
    """libKavrel.so, or the tables built with it, cannot be found or loaded."""


LibraryNotFound.__module__ = "kavrel"  # where users name it


def source_tree_library(package: Path = _PACKAGE) -> Optional[Path]:
    """The build's library when the package is the ``python/kavrel`` folder of a
    source tree, else None."""
    python = package.parent
    root = python.parent
    if not ((python / "pyproject.toml").is_file() and (root / "CMakeLists.txt").is_file()):
        return None
    return root / "build" / "lib" / "libKavrel.so"


def installed_prefixes(package: Path = _PACKAGE) -> List[Path]:
    """The prefix of a package installed as ``<prefix>/lib*/python*/{site,dist}-packages/kavrel``.
    Debian's pip puts ``--prefix P`` (and the system's own prefix /usr) under
    ``P/local``, so for ``<P>/local/lib/python3.X/dist-packages`` P counts too."""
    site = package.parent
    version = site.parent
    libdir = version.parent
    if site.name not in ("site-packages", "dist-packages"):
        return []
    if not version.name.startswith("python") or not libdir.name.startswith("lib"):
        return []
    prefix = libdir.parent
    if site.name == "dist-packages" and prefix.name == "local":
        return [prefix, prefix.parent]
    return [prefix]


def prefix_candidates(package: Path = _PACKAGE) -> List[Path]:
    """The files under the package's prefix and ``sys.prefix`` that may be the
    installed library, in the order they are tried."""
    prefixes = installed_prefixes(package) + [Path(sys.prefix)]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    libdirs = ["lib"] + ([f"lib/{multiarch}"] if multiarch else []) + ["lib64"]
    candidates: List[Path] = []
    for prefix in prefixes:
        for libdir in libdirs:
            candidate = prefix / libdir / SONAME
            if candidate not in candidates:
                candidates.append(candidate)
    return candidates


def _loaded_path(name: str) -> Optional[Path]:
    """The file of an already loaded shared object whose name starts with name."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            for line in maps:
                fields = line.split(None, 5)
                if len(fields) == 6 and os.path.basename(fields[5].strip()).startswith(name):
                    return Path(fields[5].strip())
    except OSError:
        pass
    return None


class Library:
    """The loaded library, its path and its tables."""

    def __init__(self, cdll: ctypes.CDLL, path: Path, tables: ModuleType) -> None:
        self.cdll = cdll
        self.path = path
        self.tables = tables

    @property
    def folder(self) -> Path:
        return self.path.parent


def _load_tables(library: Path) -> ModuleType:
    candidates = [library.parent / _TABLES, library.resolve().parent / _TABLES]
    for candidate in candidates:
        if candidate.is_file():
            module_spec = importlib.util.spec_from_file_location("kavrel._tables", candidate)
            assert module_spec is not None and module_spec.loader is not None
            module = importlib.util.module_from_spec(module_spec)
            module_spec.loader.exec_module(module)
            return module
    raise LibraryNotFound(
        f"{library} has no {_TABLES} beside it; the build writes it there "
        "(and cmake --install puts it beside the installed library)"
    )


def _searched() -> Iterator[Path]:
    build = source_tree_library()
    if build is not None:
        yield build
    yield from prefix_candidates()


def load() -> Library:
    """Finds and loads libKavrel.so and its tables, or raises LibraryNotFound."""
    explicit = os.environ.get(LIBRARY_VARIABLE)
    if explicit:
        what = f"{LIBRARY_VARIABLE}={_shortened(explicit)}"
        problem = _not_a_library_file(explicit)
        if problem:
            raise LibraryNotFound(f"{what}: {problem}")
        return _open(Path(explicit), what)
    tried: List[str] = []
    for candidate in _searched():
        if candidate.is_file():
            return _open(candidate, str(candidate))
        tried.append(str(candidate))
    for soname in _SONAMES:
        try:
            cdll = ctypes.CDLL(soname)
        except OSError as error:
            tried.append(f"{soname} through the system's loader ({error})")
            continue
        path = _loaded_path("libKavrel.so")
        if path is None:
            raise LibraryNotFound(f"{soname} is loaded but its file cannot be found")
        _check_is_kavrel(cdll, soname)
        return Library(cdll, path, _load_tables(path))
    raise LibraryNotFound(
        f"libKavrel.so not found; set {LIBRARY_VARIABLE} to its path. Tried: " + "; ".join(tried)
    )


def _shortened(path: str, keep: int = 200) -> str:
    """The path as a message shows it: a very long one is cut, with its length."""
    return path if len(path) <= keep else f"{path[:keep]}... ({len(path)} characters)"


def _not_a_library_file(path: str) -> Optional[str]:
    """Why path cannot be a library file, or None when it is a regular file. A
    device or a pipe would block or never end the loader's read."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        return "no such file"
    except OSError as error:
        return f"cannot be looked at ({error.strerror})"
    except ValueError as error:  # a NUL in the path
        return f"cannot be a path ({error})"
    if stat.S_ISDIR(mode):
        return "is a folder, not the library file"
    if not stat.S_ISREG(mode):
        return "is not a regular file (a device, a pipe or a socket), so it is not the library"
    return None


def _check_is_kavrel(cdll: ctypes.CDLL, what: str) -> None:
    if not hasattr(cdll, _ANCHOR):
        raise LibraryNotFound(f"{what} is not libKavrel.so: it has no function {_ANCHOR}")


def _open(path: Path, what: str) -> Library:
    try:
        cdll = ctypes.CDLL(str(path))
    except OSError as error:
        raise LibraryNotFound(f"{what}: cannot be loaded ({error})") from error
    _check_is_kavrel(cdll, what)
    return Library(cdll, path, _load_tables(path))

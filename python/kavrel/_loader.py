"""Finding and loading libKavrel.so and the tables built with it.

The library is looked for, in this order:

1. the path in the environment variable ``KAVREL_LIBRARY``;
2. the build tree that holds this package: ``<repository>/build/lib/libKavrel.so``
   (the default folder of ``scripts/build``);
3. the system's dynamic loader (``LD_LIBRARY_PATH``, the loader cache, the default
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
from pathlib import Path
from types import ModuleType
from typing import List, Optional

LIBRARY_VARIABLE = "KAVREL_LIBRARY"
_SONAMES = ("libKavrel.so.0", "libKavrel.so")
_TABLES = Path("kavrel") / "kavrel_tables.py"


class LibraryNotFound(ImportError):
    """libKavrel.so, or the tables built with it, cannot be found or loaded."""


def _build_tree_library() -> Path:
    return Path(__file__).resolve().parent.parent.parent / "build" / "lib" / "libKavrel.so"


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


def load() -> Library:
    """Finds and loads libKavrel.so and its tables, or raises LibraryNotFound."""
    tried: List[str] = []
    explicit = os.environ.get(LIBRARY_VARIABLE)
    if explicit:
        path = Path(explicit)
        if not path.is_file():
            raise LibraryNotFound(f"{LIBRARY_VARIABLE}={explicit}: no such file")
        return _open(path)
    build = _build_tree_library()
    if build.is_file():
        return _open(build)
    tried.append(str(build))
    for soname in _SONAMES:
        try:
            cdll = ctypes.CDLL(soname)
        except OSError as error:
            tried.append(f"{soname} ({error})")
            continue
        path = _loaded_path("libKavrel.so")
        if path is None:
            raise LibraryNotFound(f"{soname} is loaded but its file cannot be found")
        return Library(cdll, path, _load_tables(path))
    raise LibraryNotFound(
        f"libKavrel.so not found; set {LIBRARY_VARIABLE} to its path. Tried: " + "; ".join(tried)
    )


def _open(path: Path) -> Library:
    try:
        cdll = ctypes.CDLL(str(path))
    except OSError as error:
        raise LibraryNotFound(f"{path}: {error}") from error
    return Library(cdll, path, _load_tables(path))

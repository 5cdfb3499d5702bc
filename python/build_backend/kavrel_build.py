"""A build backend (PEP 517) for the pure-Python package kavrel.

It packs kavrel/*.py (and py.typed) into a wheel, or those and the build files into
an sdist, with the standard library only: installing from the repository needs no
download. The package's metadata is kept here, beside the code that writes it.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = "kavrel"
SUMMARY = "Python access to FPGA targets through libKavrel.so (ctypes, no compiler needed)"
REQUIRES_PYTHON = ">=3.8"
EXTRAS = {"numpy": ["numpy"]}
# The pytest plugin is a module of its own, so that loading it never needs the library.
PLUGIN = "kavrel_pytest"
ENTRY_POINTS = {"pytest11": {"kavrel": PLUGIN}}
TAG = "py3-none-any"


def _version() -> str:
    text = (ROOT / PACKAGE / "__init__.py").read_text(encoding="utf-8")
    match = re.search(r'^__version__ = "([^"]+)"$', text, re.M)
    if not match:
        raise RuntimeError("kavrel/__init__.py has no __version__")
    return match.group(1)


def _metadata() -> str:
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {PACKAGE}",
        f"Version: {_version()}",
        f"Summary: {SUMMARY}",
        f"Requires-Python: {REQUIRES_PYTHON}",
    ]
    for extra, requirements in EXTRAS.items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    return "\n".join(lines) + "\n"


def _package_files() -> List[Path]:
    files = sorted((ROOT / PACKAGE).glob("*.py")) + [ROOT / PACKAGE / "py.typed"]
    files += sorted((ROOT / PLUGIN).glob("*.py"))
    return [f for f in files if f.is_file()]


def _entry_points() -> str:
    text = ""
    for group, entries in ENTRY_POINTS.items():
        text += f"[{group}]\n" + "".join(f"{name} = {target}\n" for name, target in entries.items())
    return text


def _dist_info() -> str:
    return f"{PACKAGE}-{_version()}.dist-info"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(directory: str, entries: List[Tuple[str, bytes]]) -> str:
    name = f"{PACKAGE}-{_version()}-{TAG}.whl"
    info = _dist_info()
    entries = entries + [
        (f"{info}/METADATA", _metadata().encode()),
        (f"{info}/entry_points.txt", _entry_points().encode()),
        (f"{info}/WHEEL", f"Wheel-Version: 1.0\nGenerator: kavrel_build\nRoot-Is-Purelib: true\nTag: {TAG}\n".encode()),
    ]
    record = [_record_line(n, d) for n, d in entries] + [f"{info}/RECORD,,"]
    entries.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode()))
    with zipfile.ZipFile(os.path.join(directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for entry_name, data in entries:
            info_entry = zipfile.ZipInfo(entry_name, date_time=(1980, 1, 1, 0, 0, 0))
            info_entry.external_attr = 0o644 << 16
            wheel.writestr(info_entry, data, zipfile.ZIP_DEFLATED)
    return name


# ---- PEP 517 hooks -------------------------------------------------------------------


def get_requires_for_build_wheel(config_settings: Optional[Dict[str, str]] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[Dict[str, str]] = None) -> List[str]:
    return []


def build_wheel(
    wheel_directory: str,
    config_settings: Optional[Dict[str, str]] = None,
    metadata_directory: Optional[str] = None,
) -> str:
    entries = [(f.relative_to(ROOT).as_posix(), f.read_bytes()) for f in _package_files()]
    return _write_wheel(wheel_directory, entries)


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, str]] = None) -> str:
    base = f"{PACKAGE}-{_version()}"
    files = [ROOT / "pyproject.toml", Path(__file__).resolve()] + _package_files()
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for f in files:
            sdist.add(f, arcname=f"{base}/{f.relative_to(ROOT).as_posix()}", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return name

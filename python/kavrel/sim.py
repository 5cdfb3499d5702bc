"""The simulated target's own functions and constants.

The simulated target is the set of service libraries that Kavrel ships
(``libkavrel_sim.so`` and the three libraries libKavrel.so links against); its
functions here are found beside the loaded libKavrel.so. The constants come from
the tables generated from its header.

This module is also where the simulated target's test hooks belong: what the
simulated target offers to make calls fail on purpose is added here, and the
codes it injects reach callers as the exceptions of :mod:`kavrel.errors`.
"""

from __future__ import annotations

import ctypes
import enum
import os
import threading
from ctypes import c_char_p, c_int32, c_uint32
from typing import Any, Dict, Optional, Sequence, Tuple

from . import errors
from ._library import LIBRARY

AVAILABLE: bool = bool(LIBRARY.tables.HAVE_SIM)
"""True when the build that made the library had the simulated target."""

_SIGNATURES: Sequence[Tuple[str, Any, Sequence[Any]]] = (
    ("kavrelsim_checkBitfile", c_int32, (c_char_p,)),
    ("kavrelsim_lastErrorText", c_char_p, ()),
    ("kavrelsim_openHandleCount", c_uint32, ()),
    ("kavrelsim_traditionalSessionCount", c_uint32, ()),
)

_lock = threading.Lock()
_functions: Optional[Dict[str, Any]] = None


def _constants(name: str) -> Dict[str, int]:
    return dict(getattr(LIBRARY.tables, name, ()))


def _enum(name: str, rows: Dict[str, int], prefix: str) -> Any:
    return enum.IntEnum(name, {_upper(n[len(prefix) :]): v for n, v in rows.items()}, module=__name__)


def _upper(camel: str) -> str:
    out = ""
    for i, c in enumerate(camel):
        if c.isupper() and i and not camel[i - 1].isupper():
            out += "_"
        out += c.upper()
    return out


ImageState = _enum("ImageState", _constants("SIM_IMAGE_STATES"), "kSimImage")
"""The image states the simulated target reports (``Session.state``)."""

FifoProperty = _enum("FifoProperty", _constants("SIM_FIFO_PROPERTIES"), "kSimFifoProperty")
"""The FIFO properties of the simulated target (``Fifo.get_property``)."""

_ATTRIBUTES = _constants("SIM_ATTRIBUTES")
OPEN_NO_RUN: int = _ATTRIBUTES.get("kSimOpenNoRun", 0)
"""Open attribute: leave the image as it is instead of running it."""
RUN_RESET_FIRST: int = _ATTRIBUTES.get("kSimRunResetFirst", 0)
"""Run attribute: reset the image before running it."""
CLOSE_KEEP_IMAGE: int = _ATTRIBUTES.get("kSimCloseKeepImage", 0)
"""Close attribute: keep the image loaded after the target's last session."""

SERVER_PREFIX: str = getattr(LIBRARY.tables, "SIM_SERVER_PREFIX", "")
"""Before a resource name, names the same target through the FPGA server."""

TABLE_BLOCK_SIZE: int = getattr(LIBRARY.tables, "SIM_TABLE_BLOCK_SIZE", 0)
"""Sessions in the first block of the library's session table."""


def _library() -> Dict[str, Any]:
    global _functions
    with _lock:
        if _functions is None:
            if not AVAILABLE:
                raise RuntimeError("this build of libKavrel.so has no simulated target")
            path = LIBRARY.folder / "libkavrel_sim.so"
            if not path.is_file():
                path = LIBRARY.path.resolve().parent / "libkavrel_sim.so"
            cdll = ctypes.CDLL(str(path))
            functions = {}
            for name, restype, argtypes in _SIGNATURES:
                f = getattr(cdll, name)
                f.restype = restype
                f.argtypes = list(argtypes)
                functions[name] = f
            _functions = functions
        return _functions


def check_bitfile(path: "str | os.PathLike[str]") -> None:
    """Checks a bitfile as an open would, without a session; raises the error the
    open would give, with the simulated target's sentence about it as detail."""
    code = _library()["kavrelsim_checkBitfile"](os.fsencode(os.fspath(path)))
    if code < 0:
        raise errors.error(code, "kavrelsim_checkBitfile", last_error_text() or None)


def last_error_text() -> str:
    """The simulated target's sentence about this thread's last bitfile failure."""
    text = _library()["kavrelsim_lastErrorText"]()
    return (text or b"").decode("utf-8", errors="replace")


def open_handle_count() -> int:
    """Session handles handed out and not released, in this process."""
    return int(_library()["kavrelsim_openHandleCount"]())


def traditional_session_count() -> int:
    """Traditional sessions registered with the server, in this process."""
    return int(_library()["kavrelsim_traditionalSessionCount"]())


def bitfile_problem(path: str, code: int) -> Optional[str]:
    """The simulated target's sentence about a bitfile whose open failed with code,
    when checking the file alone fails with the same code; else None."""
    if not AVAILABLE or code not in errors.STATUSES or errors.STATUSES[code].source != "sim":
        return None
    try:
        functions = _library()
    except (OSError, RuntimeError):
        return None
    if functions["kavrelsim_checkBitfile"](os.fsencode(path)) != code:
        return None
    return last_error_text() or None

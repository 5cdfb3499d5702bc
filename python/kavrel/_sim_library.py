"""The simulated target's own library, ``libkavrel_sim.so``, bound on first use.

It lies beside the loaded libKavrel.so (the three service libraries that
libKavrel.so links against come with it). Both :mod:`kavrel.sim` and the
explanation of a failed open use it, so it sits below the session layer and
imports nothing of it.
"""

from __future__ import annotations

import ctypes
import threading
from typing import Any, Dict, Optional

from . import capi
from ._library import LIBRARY

AVAILABLE: bool = bool(LIBRARY.tables.HAVE_SIM)
"""True when the build that made the library had the simulated target."""

_lock = threading.Lock()
_functions: Optional[Dict[str, Any]] = None


def functions() -> Dict[str, Any]:
    """The simulated target's functions by C name, with their signatures set.

    Raises:
        RuntimeError: the build has no simulated target.
        OSError: its library cannot be loaded.
    """
    global _functions
    with _lock:
        if _functions is None:
            if not AVAILABLE:
                raise RuntimeError("this build of libKavrel.so has no simulated target")
            path = LIBRARY.folder / "libkavrel_sim.so"
            if not path.is_file():
                path = LIBRARY.path.resolve().parent / "libkavrel_sim.so"
            _functions = capi.declare_sim(ctypes.CDLL(str(path)))
        return _functions


def last_error_text() -> str:
    """The simulated target's sentence about this thread's last failure (of an
    open, a bitfile check, a trace or the targets configuration)."""
    text = functions()["kavrelsim_lastErrorText"]()
    return (text or b"").decode("utf-8", errors="replace")

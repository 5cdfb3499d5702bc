"""What the simulated target says about an open that failed.

The session layer asks here for the detail of a failed ``KavrelDll_Open``; this
module reaches the simulated target's own library directly, never through
:mod:`kavrel.sim`, which builds on the session layer.
"""

from __future__ import annotations

import os
from typing import Optional

from . import errors
from ._sim_library import AVAILABLE, functions, last_error_text
from ._library import LIBRARY
from .suggestion import suggestion
from .targets import declared_names

_SERVER_PREFIX: str = getattr(LIBRARY.tables, "SIM_SERVER_PREFIX", "")
_UNDECLARED = next(
    (r.value for r in errors.STATUSES.values() if r.name == "kSimStatusUndeclaredResource"), None
)


def open_problem(path: str, resource: str, code: int) -> Optional[str]:
    """The simulated target's sentence about an open of path on resource that just
    failed with code on this thread, or None when the code is not the simulated
    target's or it has no sentence beyond the code's meaning. For a resource name
    that the targets configuration does not declare, the nearest declared name
    follows as a suggestion.

    Every failure the simulated target reports sets this thread's sentence, so it is
    read right after the open; a library without that falls back to checking the
    bitfile alone, which gives the sentence when the file is what failed."""
    if (
        not AVAILABLE
        or code not in errors.STATUSES
        or errors.STATUSES[code].source not in errors.SENTENCE_SOURCES
    ):
        return None
    try:
        sim = functions()
    except (OSError, RuntimeError):
        return None
    text = last_error_text()
    if not text and sim["kavrelsim_checkBitfile"](os.fsencode(path)) == code:
        text = last_error_text()
    if not text or text == errors.STATUSES[code].meaning:
        return None
    if code == _UNDECLARED:
        # Read after the sentence: listing the targets sets its own.
        name = resource
        if _SERVER_PREFIX and name.startswith(_SERVER_PREFIX):
            name = name[len(_SERVER_PREFIX) :]
        text += suggestion(name, declared_names())
    return text

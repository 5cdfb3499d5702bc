"""Checks of the Python values that become C arguments.

ctypes converts quietly: a text with a NUL reaches C as the text before it, an
integer too large for its parameter wraps into another number, and a missing
``encode`` shows up as an AttributeError. Every value is checked here first, so that
a wrong one raises TypeError or ValueError naming what it was, before any state
changes.
"""

from __future__ import annotations

import math
import numbers
import os
from typing import Any, Optional, Union

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

WAIT_FOREVER_MS = 0xFFFFFFFF
"""The target's timeout that never expires."""


def text(what: str, value: Any) -> bytes:
    """A str argument as the C text it stands for: UTF-8, without NUL."""
    if not isinstance(value, str):
        raise TypeError(f"{what} is a str, not {type(value).__name__} {value!r}")
    if "\0" in value:
        raise ValueError(f"{what} holds a NUL character, which would end it early in C: {value!r}")
    return value.encode()


def optional_text(what: str, value: Any) -> Optional[bytes]:
    return None if value is None else text(what, value)


def path(what: str, value: Any) -> bytes:
    """A path argument (str, bytes or os.PathLike) as the file system's bytes, without NUL."""
    try:
        encoded = os.fsencode(value)
    except TypeError:
        raise TypeError(f"{what} is a path (str or os.PathLike), not {type(value).__name__} {value!r}") from None
    if b"\0" in encoded:
        raise ValueError(f"{what} holds a NUL character, which would end it early in C: {value!r}")
    return encoded


def seconds(timeout: Any) -> Optional[float]:
    """A timeout in seconds, checked: None (or infinity) for ever, else a number of
    at least 0."""
    if timeout is None:
        return None
    if not isinstance(timeout, numbers.Real):
        raise TypeError(f"a timeout is a number of seconds or None, not {type(timeout).__name__} {timeout!r}")
    value = float(timeout)
    if math.isnan(value) or value < 0:
        raise ValueError(f"a timeout is None or at least 0 seconds, not {timeout!r}")
    return None if math.isinf(value) else value


def milliseconds(timeout: Optional[float]) -> int:
    """A checked timeout in seconds as the target's milliseconds."""
    if timeout is None:
        return WAIT_FOREVER_MS
    # Rounded up, so that a short timeout never becomes a poll; at most just below
    # the value that means for ever.
    return min(math.ceil(timeout * 1000), WAIT_FOREVER_MS - 1)


def timeout_ms(timeout: Any) -> int:
    """A timeout in seconds (None: for ever) as the target's milliseconds."""
    return milliseconds(seconds(timeout))

"""The "did you mean" tail of an error about a name that does not exist.

A module of its own, importing nothing of the package, so that every layer that
names things (element types, bitfile members, targets) can use it."""

from __future__ import annotations

import difflib
from typing import Iterable


def suggestion(name: object, known: Iterable[str]) -> str:
    """"; did you mean 'Gain'?" for the known names closest to name, or ""."""
    if not isinstance(name, str):
        return ""
    known = list(dict.fromkeys(known))
    same_case = [k for k in known if k.lower() == name.lower()]
    close = same_case or difflib.get_close_matches(name, known, n=3, cutoff=0.6)
    if not close:
        return ""
    return "; did you mean " + " or ".join(repr(c) for c in close) + "?"

"""The simulated target's targets: those that exist in this process and those
that the targets configuration declares (docs/targets.md)."""

from __future__ import annotations

import ctypes
from typing import Any, List, NamedTuple, Optional, Union

from . import capi, errors
from ._sim_library import functions, last_error_text
from .enums import ImageState


class Target(NamedTuple):
    """One target of the simulated target, as ``kavrel targets`` lists it."""

    name: str
    declared: bool
    """The targets configuration declares the name."""
    description: Optional[str]
    """The configuration's description; None for a target it does not declare."""
    exists: bool
    """The target exists in this process: a session opened it."""
    image: Optional[str]
    """The loaded image's name; this and the next three are None while none is loaded."""
    bitfile: Optional[str]
    signature: Optional[str]
    state: Union[ImageState, int, None]
    sessions: int
    """The sessions open on the target."""


def _text(raw: Optional[bytes]) -> str:
    return (raw or b"").decode("utf-8", errors="replace")


def _state(value: int) -> Union[ImageState, int]:
    try:
        named: ImageState = ImageState(value)
        return named
    except ValueError:
        return value


def _row(info: Any) -> Target:
    loaded = bool(info.loaded)
    declared = bool(info.declared)
    return Target(
        name=_text(info.name),
        declared=declared,
        description=_text(info.description) if declared else None,
        exists=bool(info.exists),
        image=_text(info.image) if loaded else None,
        bitfile=_text(info.bitfile) if loaded else None,
        signature=_text(info.signature) if loaded else None,
        state=_state(info.state) if loaded else None,
        sessions=int(info.sessions),
    )


def configuration() -> Optional[str]:
    """The file of the targets configuration in force, or None without one.

    Raises:
        kavrel.SimTargetsConfigInvalid: the file cannot be used (``detail`` says why).
    """
    path = ctypes.c_char_p()
    code = functions()["kavrelsim_targetsConfigPath"](ctypes.byref(path))
    if code < 0:
        raise errors.error(code, "kavrelsim_targetsConfigPath", last_error_text() or None)
    return _text(path.value) or None


def targets() -> List[Target]:
    """Every target that exists in this process and every declared one, by name.

    Raises:
        kavrel.SimTargetsConfigInvalid: the configuration cannot be used.
    """
    rows: List[Target] = []
    # The texts live only during the visitor's call: each row is copied there.
    visit = capi.SimTargetVisitor(lambda info, _context: rows.append(_row(info.contents)))
    code = functions()["kavrelsim_listTargets"](visit, None)
    if code < 0:
        raise errors.error(code, "kavrelsim_listTargets", last_error_text() or None)
    return rows


def declared_names() -> List[str]:
    """The names the targets configuration declares; none without one, or when it
    cannot be used."""
    try:
        return [t.name for t in targets() if t.declared]
    except (errors.KavrelError, OSError, RuntimeError):
        return []

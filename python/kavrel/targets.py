"""The simulated target's targets: those that exist in this process and those
that the targets configuration declares (docs/targets.md), with the provider that
serves each name and the routes of names to providers (docs/providers.md)."""

from __future__ import annotations

import ctypes
from typing import Any, List, NamedTuple, Optional, Union

from . import capi, errors
from ._library import LIBRARY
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
    provider: Optional[str] = None
    """Who serves the name in this process (``"sim"``, ``"driver"``, ...): see
    :func:`provider_of`."""


class Route(NamedTuple):
    """One route of names to a provider, as ``kavrel targets`` lists them."""

    provider: str
    names: List[str]
    """Resource names, or prefixes ending in ``*``."""
    source: Optional[str]
    """A driver's folder or a replay's recording; None for the others."""
    declared: bool
    """The targets configuration declares it; else it is one of the defaults."""


_RouteVisitor = ctypes.CFUNCTYPE(
    None, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_void_p
)
_router_functions: Optional[Any] = None


def _router() -> Any:
    """The router of resource names beside the loaded library (libkavrel_providers.so)."""
    global _router_functions
    if _router_functions is None:
        cdll = ctypes.CDLL(str(LIBRARY.folder / "libkavrel_providers.so"))
        cdll.kavrelproviders_providerOf.restype = ctypes.c_int32
        cdll.kavrelproviders_providerOf.argtypes = (ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p))
        cdll.kavrelproviders_listRoutes.restype = ctypes.c_int32
        cdll.kavrelproviders_listRoutes.argtypes = (_RouteVisitor, ctypes.c_void_p)
        cdll.kavrelproviders_lastErrorText.restype = ctypes.c_char_p
        cdll.kavrelproviders_lastErrorText.argtypes = ()
        _router_functions = cdll
    return _router_functions


def _router_failure(code: int, function: str) -> errors.KavrelError:
    return errors.error(code, function, _text(_router().kavrelproviders_lastErrorText()) or None)


def provider_of(resource: str) -> str:
    """The provider that an open of resource goes to: ``"sim"``, ``"remote"``,
    ``"driver"`` or ``"replay"``.

    Raises:
        kavrel.SimTargetsConfigInvalid: the configuration cannot be used.
    """
    provider = ctypes.c_char_p()
    code = _router().kavrelproviders_providerOf(resource.encode(), ctypes.byref(provider))
    if code < 0:
        raise _router_failure(code, "kavrelproviders_providerOf")
    return _text(provider.value)


def routes() -> List[Route]:
    """The routes in the order they are tried, the defaults last.

    Raises:
        kavrel.SimTargetsConfigInvalid: the configuration cannot be used.
    """
    rows: List[Route] = []

    def visit(provider: bytes, names: bytes, source: bytes, declared: int, _context: Any) -> None:
        rows.append(Route(_text(provider), _text(names).split(", "), _text(source) or None, bool(declared)))

    code = _router().kavrelproviders_listRoutes(_RouteVisitor(visit), None)
    if code < 0:
        raise _router_failure(code, "kavrelproviders_listRoutes")
    return rows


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
    return [row._replace(provider=provider_of(row.name)) for row in rows]


def declared_names() -> List[str]:
    """The names the targets configuration declares; none without one, or when it
    cannot be used."""
    try:
        return [t.name for t in targets() if t.declared]
    except (errors.KavrelError, OSError, RuntimeError):
        return []

"""Status codes as Python exceptions and warnings.

Every call of the library returns a status: 0 success, a negative error, a positive
warning. An error raises a :class:`KavrelError`; a warning is issued through
:mod:`warnings` as a :class:`KavrelWarning`. Each known code has its own class, made
from the status tables generated from the C headers:

* the library's code ``kStatusFifoTimeout`` is :class:`FifoTimeout`
  (``kStatus`` dropped);
* the simulated target's ``kSimStatusUnknownRegister`` is ``SimUnknownRegister``
  (``kSimStatus`` becomes ``Sim``), a subclass of :class:`SimError`.

A code that no table knows (a real driver's own code) raises :class:`KavrelError`
itself, with ``name`` None.
"""

from __future__ import annotations

import warnings
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Type

from ._library import LIBRARY


class Status(NamedTuple):
    """One row of a status table."""

    name: str
    value: int
    meaning: str
    source: str  # "library", "remote", "router" or "sim"


def _rows() -> List[Status]:
    rows = [Status(n, v, m, "library") for n, v, m in LIBRARY.tables.LIBRARY_STATUSES]
    rows += [Status(n, v, m, "remote") for n, v, m in LIBRARY.tables.REMOTE_STATUSES]
    rows += [Status(n, v, m, "router") for n, v, m in LIBRARY.tables.PROVIDER_STATUSES]
    if LIBRARY.tables.HAVE_SIM:
        rows += [Status(n, v, m, "sim") for n, v, m in LIBRARY.tables.SIM_STATUSES]
    return rows


STATUSES: Dict[int, Status] = {row.value: row for row in _rows()}
"""Every status code the tables know, by value."""

SENTENCE_SOURCES = ("sim", "remote", "router")
"""The tables whose codes leave a sentence on the failing thread: the router keeps
one for every provider, the simulated target's, the remote client's and its own."""


def status_name(code: int) -> Optional[str]:
    """The C name of a status code (``"kStatusFifoTimeout"``), or None."""
    row = STATUSES.get(code)
    return row.name if row else None


def status_meaning(code: int) -> str:
    """The one-line meaning of a status code."""
    row = STATUSES.get(code)
    if row:
        return row.meaning
    if code < 0:
        return "an error of the target's driver"
    return "a warning of the target's driver" if code > 0 else "the call succeeded"


def _describe(code: int, function: Optional[str], detail: Optional[str]) -> str:
    name = status_name(code)
    text = f"{name} ({code})" if name else f"status {code}"
    text += f": {status_meaning(code)}"
    if function:
        text = f"{function}: {text}"
    if detail:
        text += f" [{detail}]"
    return text


class KavrelError(Exception):
    """A call of the library failed.

    Attributes:
        code: the status code (negative).
        name: its C name, or None for a code no table knows.
        meaning: its one-line meaning.
        function: the C function that returned it, when known.
        detail: more text about the failure, when the target gives some (the
            simulated target tells what is wrong with a bitfile).
    """

    CODE: Optional[int] = None

    def __init__(
        self, code: Optional[int] = None, function: Optional[str] = None, detail: Optional[str] = None
    ) -> None:
        if code is None:
            if self.CODE is None:
                raise TypeError("KavrelError needs a status code")
            code = self.CODE
        super().__init__(code, function, detail)
        self.code = code
        self.name = status_name(code)
        self.meaning = status_meaning(code)
        self.function = function
        self.detail = detail

    def __str__(self) -> str:
        return _describe(self.code, self.function, self.detail)


class SimError(KavrelError):
    """The base of the simulated target's own error codes."""


class KavrelWarning(UserWarning):
    """A call of the library did its work and returned a warning.

    Attributes as for :class:`KavrelError`; code is positive.
    """

    CODE: Optional[int] = None

    def __init__(self, code: Optional[int] = None, function: Optional[str] = None) -> None:
        if code is None:
            if self.CODE is None:
                raise TypeError("KavrelWarning needs a status code")
            code = self.CODE
        super().__init__(code, function)
        self.code = code
        self.name = status_name(code)
        self.meaning = status_meaning(code)
        self.function = function

    def __str__(self) -> str:
        return _describe(self.code, self.function, None)


# Python's own exception a code also stands for, so that generic handlers catch it.
_ALSO = {"kStatusFifoTimeout": (TimeoutError,)}


def class_name(c_name: str) -> str:
    """The Python class name of a C status name."""
    for prefix, python_prefix in (("kSimStatus", "Sim"), ("kRemoteStatus", "Remote"),
                                  ("kProviderStatus", "Provider")):
        if c_name.startswith(prefix):
            return python_prefix + c_name[len(prefix) :]
    if c_name.startswith("kStatus"):
        return c_name[len("kStatus") :]
    raise ValueError(f"not a status name: {c_name}")


_ERRORS: Dict[int, Type[KavrelError]] = {}
_WARNINGS: Dict[int, Type[KavrelWarning]] = {}
CLASSES: Dict[str, type] = {}
"""The exception and warning class of every known code, by class name."""


def _make_classes(rows: Iterable[Status]) -> None:
    for row in rows:
        if row.value == 0:
            continue
        name = class_name(row.name)
        doc = f"{row.name} ({row.value}): {row.meaning}."
        attributes: Dict[str, Any] = {"CODE": row.value, "__doc__": doc, "__module__": __name__}
        cls: type
        if row.value < 0:
            base = SimError if row.source == "sim" else KavrelError
            cls = type(name, (base,) + _ALSO.get(row.name, ()), attributes)
            _ERRORS[row.value] = cls
        else:
            cls = type(name, (KavrelWarning,), attributes)
            _WARNINGS[row.value] = cls
        if name in CLASSES:
            raise RuntimeError(f"two status codes make the class {name}")
        CLASSES[name] = cls


_make_classes(STATUSES.values())
globals().update(CLASSES)


def _sim_sentence(code: int) -> Optional[str]:
    """The simulated target's sentence about a failure with code that it just
    reported on this thread, when it says more than the code's meaning (an RTL
    design's broken rule, with its port and cycle); None for any other code, since
    a code of the library leaves the sentence of an earlier failure in place."""
    row = STATUSES.get(code)
    if row is None or row.source not in SENTENCE_SOURCES:
        return None
    from . import _sim_library  # below the session layer, and loaded only when needed

    try:
        text = _sim_library.last_error_text()
    except (OSError, RuntimeError):
        return None
    return text if text and text != row.meaning else None


def error(code: int, function: Optional[str] = None, detail: Optional[str] = None) -> KavrelError:
    """The exception for a negative status code, raised right after the call that
    returned it: a code of the simulated target carries its sentence in the detail."""
    sentence = _sim_sentence(code)
    if sentence and (not detail or sentence not in detail):
        detail = f"{detail}: {sentence}" if detail else sentence
    return _ERRORS.get(code, KavrelError)(code, function, detail)


def warning(code: int, function: Optional[str] = None) -> KavrelWarning:
    """The warning for a positive status code."""
    return _WARNINGS.get(code, KavrelWarning)(code, function)


def check(code: int, function: str, quiet: Iterable[int] = (), stacklevel: int = 3) -> int:
    """Raises for a negative code and warns for a positive one not in quiet.

    Returns the code.
    """
    if code < 0:
        raise error(code, function)
    if code > 0 and code not in quiet:
        warnings.warn(warning(code, function), stacklevel=stacklevel)
    return code


__all__ = [
    "STATUSES",
    "CLASSES",
    "KavrelError",
    "KavrelWarning",
    "SimError",
    "Status",
    "check",
    "class_name",
    "error",
    "status_meaning",
    "status_name",
    "warning",
] + sorted(CLASSES)

"""The simulated target's own functions and constants.

The simulated target is the set of service libraries that Kavrel ships
(``libkavrel_sim.so`` and the three libraries libKavrel.so links against); its
functions here are found beside the loaded libKavrel.so and declared in the table
of :mod:`kavrel.capi`. The constants come from the tables generated from its
headers.

Besides checking bitfiles, it offers a host program's tests two hooks:

* fault injection: :func:`inject_fault`, :func:`inject_timeout` and
  :func:`inject_session_lost` make chosen operations fail, time out or lose their
  session, so that error handling runs; the codes reach the caller as the
  exceptions of :mod:`kavrel.errors`. :func:`faults` clears them at the end of a
  ``with`` block.
* call traces: :func:`trace` records every operation that reaches a target, one
  JSON line each, into a file (docs/traces.md).

:func:`targets` lists the targets that exist in this process and those that the
targets configuration declares (:func:`configuration`; docs/targets.md).

Each target measures time on its clock, the wall clock or a virtual one that a
test controls: :func:`virtual_clock`, :func:`clock` (docs/virtual-time.md).

Faults and traces are process-wide: they apply to every session and thread.
"""

from __future__ import annotations

import contextlib
import operator
import os
import threading
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional, Type, Union

from . import arguments, errors, replay
from ._library import LIBRARY
from ._sim_library import AVAILABLE, last_error_text  # noqa: F401 - kavrel.sim names them
from ._sim_library import functions as _library
from .enums import FifoProperty, ImageState, constants  # noqa: F401 - kavrel.sim names them too
from .session import Fifo, Register, Session
from .targets import Route, Target, configuration, provider_of, routes, targets  # noqa: F401 - kavrel.sim names them
from .clock import Clock, VirtualClock, clock, fresh_target_name, virtual_clock  # noqa: F401

_ATTRIBUTES = constants("SIM_ATTRIBUTES")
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


def check_bitfile(path: "str | os.PathLike[str]") -> None:
    """Checks a bitfile as an open would, without a session; raises the error the
    open would give, with the simulated target's sentence about it as detail."""
    code = _library()["kavrelsim_checkBitfile"](arguments.path("a bitfile", path))
    if code < 0:
        raise errors.error(code, "kavrelsim_checkBitfile", last_error_text() or None)


def open_handle_count() -> int:
    """Session handles handed out and not released, in this process."""
    return int(_library()["kavrelsim_openHandleCount"]())


def traditional_session_count() -> int:
    """Traditional sessions registered with the server, in this process."""
    return int(_library()["kavrelsim_traditionalSessionCount"]())


# ---- fault injection ------------------------------------------------------------------

ANY_RESOURCE: int = getattr(LIBRARY.tables, "SIM_ANY_RESOURCE", -1)
"""A fault's resource: every register or FIFO (what ``resource=None`` passes)."""

FOREVER: int = getattr(LIBRARY.tables, "SIM_FAULT_FOREVER", 0xFFFFFFFF)
"""A fault's times: it stays until :func:`clear_faults`."""

Code = Union[int, Type[errors.KavrelError]]
"""A status code to inject: a negative int, or the error class of a code
(``kavrel.InvalidSession``, ``kavrel.SimInternalError``)."""

Resource = Union[None, int, Register, Fifo]
"""What a fault hits: None for every call, a register offset or a FIFO number, or a
:class:`~kavrel.Register` or :class:`~kavrel.Fifo` of a session."""

_INT32 = (-(2**31), 2**31 - 1)
_REGISTER_FLAG = 0x80000000


def _sim_code(name: str) -> int:
    return next((r.value for r in errors.STATUSES.values() if r.name == name), 0)


_SESSION_LOST = _sim_code("kSimStatusSessionLost")


def _int32(what: str, value: int) -> int:
    value = operator.index(value)
    if not _INT32[0] <= value <= _INT32[1]:
        raise ValueError(f"{what} must lie in {_INT32[0]}..{_INT32[1]}, not {value}")
    return value


def _code(code: Code) -> int:
    if isinstance(code, type) and issubclass(code, errors.KavrelError):
        if code.CODE is None:
            raise TypeError(f"{code.__name__} stands for no one status code")
        return code.CODE
    return _int32("a status code", code)


def _resource(resource: Resource) -> int:
    if resource is None:
        return ANY_RESOURCE
    if isinstance(resource, (Register, Fifo)):
        if resource.by_resource:
            raise ValueError(f"{resource!r} is reached by a resource index; name its offset or number instead")
        if isinstance(resource, Register):
            # The target tells registers by offset; the flag bit is no part of it.
            return resource.argument & ~_REGISTER_FLAG
        return _int32("a FIFO number", resource.number)
    return _int32("a resource", resource)


def _times(times: int) -> int:
    times = operator.index(times)
    if not 0 <= times <= FOREVER:
        raise ValueError(f"times is from 1 to {FOREVER} (kavrel.sim.FOREVER), not {times}")
    return times


def _raise_for(code: int, function: str, detail: Optional[str] = None) -> None:
    if code < 0:
        raise errors.error(code, function, detail)


def inject_fault(operation: str, code: Code, resource: Resource = None, times: int = 1) -> None:
    """Makes the next ``times`` calls of an operation fail with ``code``.

    The calls fail before they do anything, and the C function the program called
    returns exactly ``code``: in Python, the error class of that code
    (:class:`kavrel.KavrelError` itself for a code no table knows).

    Args:
        operation: an operation of the session object as the simulated target names
            it (``"readU32"``, ``"writeFifoI16"``, ``"download"``; see
            docs/fault-injection.md), or a prefix ending in ``*`` (``"readFifo*"``,
            ``"*"``).
        code: a negative status code, or the error class of one.
        resource: the register (offset or :class:`~kavrel.Register`) or FIFO
            (number or :class:`~kavrel.Fifo`) whose calls fail; None for all.
        times: how many calls fail, or :data:`FOREVER` until :func:`clear_faults`.

    Raises:
        kavrel.SimUnknownOperation: no operation matches the name.
        kavrel.SimInvalidArgument: code is not negative, times is 0, or a resource
            was given for operations that take none.
        ValueError: a value does not fit the C function's parameter.
    """
    result = _library()["kavrelsim_injectFault"](
        arguments.text("an operation", operation), _resource(resource), _code(code), _times(times)
    )
    _raise_for(result, "kavrelsim_injectFault", f"operation {operation!r}")


def inject_timeout(operation: str, resource: Resource = None, times: int = 1) -> None:
    """Makes the next ``times`` FIFO transfers or acquires, or interrupt waits, that
    the name matches time out at once, moving nothing.

    A FIFO call then raises :class:`kavrel.FifoTimeout`; an interrupt wait returns
    with ``timed_out`` set. No element is lost: the next call gets it.

    Args:
        operation: ``"readFifoI32"``, ``"acquireFifo*"``, ``"waitOnIrqs"``, ...
        resource: the FIFO (number or :class:`~kavrel.Fifo`), None for all.
        times: how many calls time out, or :data:`FOREVER`.

    Raises:
        kavrel.SimUnknownOperation: no operation with a timeout matches the name.
        kavrel.SimInvalidArgument: times is 0.
    """
    result = _library()["kavrelsim_injectTimeout"](
        arguments.text("an operation", operation), _resource(resource), _times(times)
    )
    _raise_for(result, "kavrelsim_injectTimeout", f"operation {operation!r}")


def inject_session_lost(code: Optional[Code] = None) -> None:
    """Makes the next download, on any session, lose its session.

    :meth:`Session.download <kavrel.Session.download>` then raises the error of
    ``code`` (by default :class:`kavrel.SimSessionLost`) and the session is dead:
    later calls raise :class:`kavrel.InvalidSession`. Each call arms one more
    download.

    Raises:
        kavrel.SimInvalidArgument: code is not negative.
    """
    value = _SESSION_LOST if code is None else _code(code)
    _raise_for(_library()["kavrelsim_injectSessionLost"](value), "kavrelsim_injectSessionLost")


def clear_faults() -> None:
    """Removes every injected fault and sets :func:`faults_fired` back to 0."""
    _library()["kavrelsim_clearFaults"]()


def faults_fired() -> int:
    """The number of calls that injected faults hit since the last clear."""
    return int(_library()["kavrelsim_faultsFired"]())


class Faults:
    """A ``with`` block of injected faults: every fault is cleared when it ends,
    however it ends. Made by :func:`faults`.

    ::

        with kavrel.sim.faults() as f:
            f.inject_fault("readFifoI32", kavrel.SimInternalError, resource=fifo)
            ...
            assert f.fired == 1
    """

    inject_fault = staticmethod(inject_fault)
    inject_timeout = staticmethod(inject_timeout)
    inject_session_lost = staticmethod(inject_session_lost)
    clear = staticmethod(clear_faults)

    @property
    def fired(self) -> int:
        """The number of calls that injected faults hit since the last clear."""
        return faults_fired()

    def __enter__(self) -> "Faults":
        return self

    def __exit__(self, *exc: Any) -> None:
        clear_faults()


def faults() -> Faults:
    """A context manager that clears every fault on exit; see :class:`Faults`.

    Faults injected before the block stay armed until it ends.
    """
    return Faults()


# ---- call traces ----------------------------------------------------------------------

PathLike = Union[str, "os.PathLike[str]"]

_trace_lock = threading.Lock()
_running_trace: Optional["Trace"] = None


class Trace:
    """A call trace being recorded into a file; made by :func:`trace`.

    As a context manager it stops the trace when the block ends. :meth:`calls`
    reads what was recorded, also while the trace runs (each line is written when
    its call returns).
    """

    def __init__(self, path: Path) -> None:
        self.path = path

    def __repr__(self) -> str:
        return f"<Trace {self.path}{'' if self.running else ' stopped'}>"

    @property
    def running(self) -> bool:
        """True until this trace is stopped, or another one started."""
        return _running_trace is self

    def stop(self) -> None:
        """Stops the trace; stopping it again, or after another trace started,
        does nothing.

        Raises:
            kavrel.SimTraceWriteFailed: a line could not be written, so the trace
                stopped early there.
        """
        with _trace_lock:
            if _running_trace is self:
                _stop_trace()

    def recording(self) -> replay.Recording:
        """The trace as read so far: a recording (docs/record-replay.md), its
        session objects' first lines included."""
        return replay.read(str(self.path))

    def calls(self) -> List[replay.Call]:
        """The recorded calls in the order they began, without the session objects'
        first lines; each call's ``session`` is its object's number in the trace."""
        return [c for c in self.recording().calls if c.op != "@session"]

    def __enter__(self) -> "Trace":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.stop()


def start_trace(path: PathLike) -> Trace:
    """Starts recording every operation that reaches a target into the file at
    path, created or emptied, as a recording (docs/traces.md): one JSON line per
    call, which ``kavrel replay`` can make again. A trace already running is
    stopped first.

    Returns:
        the :class:`Trace`, a context manager that stops it.

    Raises:
        kavrel.SimTraceFileUnwritable: the file cannot be opened for writing (the
            error's ``detail`` says why).
    """
    global _running_trace
    encoded = arguments.path("a trace file", path)
    location = Path(os.fsdecode(encoded))
    with _trace_lock:
        # A trace that was running stops either way.
        result = _library()["kavrelsim_startTrace"](encoded)
        _running_trace = None
        _raise_for(result, "kavrelsim_startTrace", last_error_text() or None)
        _running_trace = Trace(location)
        return _running_trace


trace = start_trace
"""``with kavrel.sim.trace("run.jsonl") as t: ...``: :func:`start_trace` as it reads
best in a ``with`` statement."""


def stop_trace() -> None:
    """Stops the trace that runs, if any, and closes its file.

    Raises:
        kavrel.SimTraceWriteFailed: a line could not be written, so the trace
            stopped early there (the error's ``detail`` says why).
    """
    with _trace_lock:
        _stop_trace()


def _stop_trace() -> None:
    global _running_trace
    _running_trace = None
    result = _library()["kavrelsim_stopTrace"]()
    _raise_for(result, "kavrelsim_stopTrace", last_error_text() or None)


def set_waveforms(target: "str | Session", on: bool) -> None:
    """Pauses (on False) or resumes (on True) the waveform traces that the models
    of the image loaded on a target write, such as an RTL design's
    (docs/rtl-cosim.md), so that a long run traces only the part that matters.
    Models that write no trace are not affected. target is the target's name or a
    :class:`~kavrel.Session` on it.

    Raises:
        TypeError: on is not a bool.
        kavrel.SimNoImage: no image is loaded on the target.
        kavrel.SimUnknownResource: the name is no target's.
    """
    if not isinstance(on, bool):
        raise TypeError(f"on must be True or False, not {on!r}")
    name = target.resource if isinstance(target, Session) else target
    encoded = arguments.text("a resource name", name)
    result = _library()["kavrelsim_setWaveforms"](encoded, 1 if on else 0)
    _raise_for(result, "kavrelsim_setWaveforms", f"target {name!r}")


@contextlib.contextmanager
def waveforms_paused(target: "str | Session") -> Iterator[None]:
    """``with kavrel.sim.waveforms_paused(session): ...``: the traces leave out
    what the block runs, and resume when it ends, also when it raises."""
    set_waveforms(target, False)
    try:
        yield
    finally:
        set_waveforms(target, True)

"""Target clocks: wall time, or virtual time that a test controls (docs/virtual-time.md).

A target of the simulated target measures its timeouts, its models' periodic work
and its trace's timestamps on its own clock. A virtual clock starts at 0 when the
target is made and moves only when the program moves it (:meth:`Clock.advance`,
:meth:`Clock.run_until`, :meth:`Clock.run_until_idle`) or when every thread that
takes part waits in the target: then it jumps to the next deadline or model event,
so that a one-hour timeout passes at once and a run repeats exactly.

A thread takes part from its first call into the target until it leaves
(:meth:`Clock.leave`); between its calls it counts as running, so time does not
move under it. A thread that goes on to wait outside Kavrel (``Thread.join``, a
queue) leaves first.

::

    with kavrel.sim.virtual_clock("sim0") as clock:
        with kavrel.Session(bitfile, "sim0") as s:
            s.irqs.wait("Done", timeout=3600)   # returns at once, timed out
            assert clock.now == 3600.0
"""

from __future__ import annotations

import ctypes
import itertools
import math
import numbers
from typing import Any

from . import arguments, errors
from ._library import LIBRARY
from ._sim_library import AVAILABLE, functions, last_error_text
from .enums import constants

_CLOCKS = constants("SIM_CLOCKS")
WALL: int = _CLOCKS.get("kSimClockWall", 0)
"""A target's clock: the wall clock (the default)."""
VIRTUAL: int = _CLOCKS.get("kSimClockVirtual", 1)
"""A target's clock: virtual time."""
VARIABLE: str = getattr(LIBRARY.tables, "SIM_CLOCK_VARIABLE", "KAVREL_SIM_CLOCK")
"""The environment variable that chooses the clock of every target of a process."""

_NS = 1_000_000_000
_U64 = 2**64 - 1


def _check(code: int, function: str) -> None:
    if code < 0:
        raise errors.error(code, function, last_error_text() or None)


def _nanoseconds(what: str, seconds: Any) -> int:
    if not isinstance(seconds, numbers.Real) or isinstance(seconds, bool):
        raise TypeError(f"{what} is a number of seconds, not {type(seconds).__name__} {seconds!r}")
    value = float(seconds)
    if math.isnan(value) or value < 0:
        raise ValueError(f"{what} is at least 0 seconds, not {seconds!r}")
    return _U64 if math.isinf(value) else min(round(value * _NS), _U64)


class Clock:
    """The clock of one target, by its resource name (the target is made when it
    does not exist yet). Times are seconds, as floats; ``now_ns`` gives them
    exactly."""

    def __init__(self, target: str) -> None:
        self.target = target
        self._name = arguments.text("a resource name", target)

    def __repr__(self) -> str:
        return f"<kavrel.sim.Clock {self.target!r} {'virtual' if self.is_virtual else 'wall'}>"

    @property
    def is_virtual(self) -> bool:
        """True for a virtual clock (the one the first open will fix, before it)."""
        mode = ctypes.c_uint32()
        _check(functions()["kavrelsim_getClock"](self._name, ctypes.byref(mode)), "kavrelsim_getClock")
        return mode.value == VIRTUAL

    @property
    def now_ns(self) -> int:
        """The time in nanoseconds: virtual, or since the target was made."""
        now = ctypes.c_uint64()
        _check(functions()["kavrelsim_clockNow"](self._name, ctypes.byref(now)), "kavrelsim_clockNow")
        return now.value

    @property
    def now(self) -> float:
        """The time in seconds."""
        return self.now_ns / _NS

    @property
    def cycles(self) -> int:
        """The cycle count of the design the target's image clocks (an RTL design).

        Raises:
            kavrel.NotSupported: no model of the loaded image counts cycles.
        """
        count = ctypes.c_uint64()
        _check(functions()["kavrelsim_cycleCount"](self._name, ctypes.byref(count)), "kavrelsim_cycleCount")
        return count.value

    def choose(self, virtual: bool = True) -> None:
        """Chooses the clock before the target's first open.

        Raises:
            kavrel.SimClockFixed: the target was opened with the other clock.
        """
        code = functions()["kavrelsim_setClock"](self._name, VIRTUAL if virtual else WALL)
        _check(code, "kavrelsim_setClock")

    def advance(self, seconds: float) -> float:
        """Waits until the virtual clock has moved on by ``seconds``, as a wait of
        that long would: the models' work and the other threads' deadlines on the
        way happen in order. Returns the new time.

        Raises:
            kavrel.SimClockNotVirtual: the target runs on the wall clock.
        """
        _check(
            functions()["kavrelsim_advanceClock"](self._name, _nanoseconds("an advance", seconds)),
            "kavrelsim_advanceClock",
        )
        return self.now

    def run_until(self, seconds: float) -> float:
        """Waits until the virtual clock reads ``seconds``; returns the new time."""
        _check(
            functions()["kavrelsim_runClockUntil"](self._name, _nanoseconds("a time", seconds)),
            "kavrelsim_runClockUntil",
        )
        return self.now

    def run_until_idle(self, limit: float = 3600.0) -> bool:
        """Moves the virtual clock on until nothing is due and every other thread that
        takes part waits without a deadline (True), or for at most ``limit``
        seconds (False: a model keeps work due)."""
        idle = ctypes.c_uint32()
        code = functions()["kavrelsim_runClockUntilIdle"](
            self._name, _nanoseconds("a limit", limit), ctypes.byref(idle)
        )
        _check(code, "kavrelsim_runClockUntilIdle")
        return bool(idle.value)

    def join(self) -> None:
        """The calling thread takes part from now on (before it first calls in)."""
        _check(functions()["kavrelsim_joinClock"](self._name), "kavrelsim_joinClock")

    def leave(self) -> None:
        """The calling thread takes part no longer (before it waits outside Kavrel)."""
        _check(functions()["kavrelsim_leaveClock"](self._name), "kavrelsim_leaveClock")


def on_virtual_clock(target: str) -> bool:
    """Whether a target of the simulated target runs on a virtual clock: False for
    a name that is none of its targets (a remote one), or without one."""
    if not AVAILABLE:
        return False
    try:
        get = functions()["kavrelsim_getClock"]
    except OSError:
        return False
    mode = ctypes.c_uint32()
    code = get(arguments.text("a resource name", target), ctypes.byref(mode))
    return code == 0 and mode.value == VIRTUAL


def clock(target: str) -> Clock:
    """The clock of a target, by resource name."""
    return Clock(target)


class VirtualClock(Clock):
    """A ``with`` block on a target with a virtual clock, made by
    :func:`virtual_clock`. The clock is chosen as the block begins, so open the
    target's sessions inside it; when it ends, the calling thread leaves the
    clock, so that other threads' waits are not held back by it."""

    def __enter__(self) -> "VirtualClock":
        self.choose(True)
        return self

    def __exit__(self, *exc: Any) -> None:
        self.leave()


def virtual_clock(target: str) -> VirtualClock:
    """A context manager that gives ``target`` a virtual clock; see :class:`VirtualClock`.

    Raises:
        kavrel.SimClockFixed: the target was opened before on the wall clock.
    """
    return VirtualClock(target)


_numbers = itertools.count(1)


def fresh_target_name(prefix: str = "vclock") -> str:
    """A resource name no target of this process has had yet, for a test's own
    target (under a targets configuration, name a declared one instead)."""
    return f"{prefix}{next(_numbers)}"

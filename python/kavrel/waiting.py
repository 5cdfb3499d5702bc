"""Waits of the library that Ctrl-C can end.

Python runs its signal handlers only between bytecodes, so a thread blocked in one C
call (a FIFO read with no timeout, a long interrupt wait) would not see Ctrl-C until
the call returns. A wait is therefore made as a series of calls of at most
:data:`SLICE` seconds each. A call that times out has moved nothing (the target's
transfers and waits are all or nothing), so the wait can end between two of them
without losing an element; a call that did its work completes the wait.

While a wait runs in the main thread under Python's own SIGINT handler, Ctrl-C is
only noted, and taken at the next point where nothing is lost:

* between two calls: :class:`Interrupted` with ``completed`` false; nothing was
  moved;
* after the call that did the work: :class:`Interrupted` with ``completed`` true and
  ``result`` what the wait returns, so that no element read is dropped and no element
  written is written again by a retry.

A SIGINT handler of the program's own runs as Python runs it, between the calls.
"""

from __future__ import annotations

import _thread
import atexit
import math
import os
import sys
import threading
import time
from typing import Any, Callable, TypeVar

import signal

try:  # The public wrappers convert every handler to an enum, ten times slower.
    import _signal as _signals  # type: ignore[import]
except ImportError:  # pragma: no cover - other interpreters
    _signals = signal

from .arguments import milliseconds, seconds

SLICE = 0.1
"""The longest single call of a wait, in seconds."""

_SLICE_MS = math.ceil(SLICE * 1000)
_MAIN_THREAD = threading.main_thread().ident
_SIGINT = _signals.SIGINT

T = TypeVar("T")


def _note_uncaught(kind: Any, value: Any, trace: Any) -> None:
    """sys.excepthook: notes an uncaught Interrupted before the usual report."""
    global _uncaught_interrupt
    if isinstance(kind, type) and issubclass(kind, KeyboardInterrupt) and kind is not KeyboardInterrupt:
        _uncaught_interrupt = True
    _reporting_hook(kind, value, trace)


def _end_as_sigint() -> None:
    """At exit after an uncaught Interrupted: ends the process by SIGINT, as the
    interpreter ends it after an uncaught KeyboardInterrupt, which it recognises by
    its exact class only. Scripts and CI tell Ctrl-C from a failure by this (status
    130 in a shell)."""
    if not _uncaught_interrupt:
        return
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:  # a closed or broken stream: nothing more to say
            pass
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGINT)


_uncaught_interrupt = False
_reporting_hook = sys.excepthook
sys.excepthook = _note_uncaught
# Registered at import, so that it runs after the program's own exit handlers.
atexit.register(_end_as_sigint)


class Interrupted(KeyboardInterrupt):
    """Ctrl-C ended a wait of the library (a KeyboardInterrupt).

    Attributes:
        completed: False when the wait gave up before its call moved anything;
            True when the call had done its work, or failed, as Ctrl-C came.
        result: what the completed wait returns (the elements read, the room left,
            the interrupts asserted), or None.
    """

    def __init__(self, completed: bool, result: Any = None) -> None:
        super().__init__("the wait completed before Ctrl-C was taken" if completed else "nothing was moved")
        self.completed = completed
        self.result = result


class Wait:
    """One wait, a context manager: ``run`` makes its calls, ``finish`` hands out
    its result.

    ::

        with Wait(timeout) as wait:
            code = wait.run(lambda ms: c_function(..., ms), timed_out=lambda code: code == TIMEOUT)
            ...
            return wait.finish(result)
    """

    def __init__(self, timeout: Any, whole: bool = False) -> None:
        self.seconds = seconds(timeout)
        # On a virtual clock a wait is one call: slices of wall time mean nothing
        # there, and the wait ends as soon as its virtual deadline comes.
        self.whole = whole
        self._deferring = False
        self._pending = False

    def __enter__(self) -> "Wait":
        if (
            self.seconds != 0
            and _thread.get_ident() == _MAIN_THREAD
            and _signals.getsignal(_SIGINT) is _signals.default_int_handler
        ):
            _signals.signal(_SIGINT, self._note)
            self._deferring = True
        return self

    def __exit__(self, kind: Any, error: Any, trace: Any) -> None:
        self._restore()
        if self._pending and not isinstance(error, KeyboardInterrupt):
            # The wait's call failed, or its result was not handed out: Ctrl-C still
            # ends the program's wait, with the failure as the cause.
            raise Interrupted(True) from error

    def _note(self, signum: int, frame: Any) -> None:
        self._pending = True

    def _restore(self) -> None:
        if self._deferring:
            self._deferring = False
            _signals.signal(_SIGINT, _signals.default_int_handler)

    def run(self, call: Callable[[int], int], timed_out: Callable[[int], bool]) -> int:
        """Calls ``call(milliseconds)`` until it does not time out, or the timeout has
        passed; returns the last call's status. A call that reports a timeout before
        its slice is half over is the target's own answer (an injected fault, a
        target that does not wait) and ends the wait too."""
        if self.whole or (self.seconds is not None and self.seconds <= SLICE):
            return call(milliseconds(self.seconds))
        deadline = None if self.seconds is None else time.monotonic() + self.seconds
        while True:
            started = time.monotonic()
            left = None if deadline is None else deadline - started
            last = left is not None and left <= SLICE
            code = call(milliseconds(max(left, 0.0)) if last and left is not None else _SLICE_MS)
            if not timed_out(code) or last or time.monotonic() - started < SLICE / 2:
                return code
            if self._pending:
                self._restore()
                raise Interrupted(False)

    def finish(self, result: T) -> T:
        """Hands out the wait's result, or raises :class:`Interrupted` carrying it when
        Ctrl-C came during the wait."""
        self._restore()
        if self._pending:
            raise Interrupted(True, result)
        return result

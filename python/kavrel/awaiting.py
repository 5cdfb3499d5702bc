"""Awaitable forms of the library's waits, for asyncio.

A wait on the event loop's thread must not block the loop, and a task that is
cancelled must lose and repeat no element. Each awaitable wait is therefore made of
calls with a timeout of 0, which return at once having moved all of their elements
or none (the target's transfers and waits are all or nothing), and between which
the task sleeps on the loop. Cancellation reaches a task only in such a sleep, when
no call of it is in progress: every element a call moved belongs to the result that
the same call hands back, and a cancelled wait has moved nothing.

The sleeps start short and grow to :data:`LONGEST_PAUSE`, so a wait answers within
that much of its elements coming, and a task that waits long costs a few calls a
second.
"""

from __future__ import annotations

import asyncio
from typing import Any, Callable, Optional, TypeVar

from .arguments import seconds

FIRST_PAUSE = 0.0005
"""The sleep after a wait's first call that timed out, in seconds."""

LONGEST_PAUSE = 0.01
"""The longest sleep between two calls of a wait, in seconds."""

T = TypeVar("T")


async def poll(attempt: Callable[[Any, bool], Optional[T]], timeout: Any, virtual_clock: bool = False) -> T:
    """Calls ``attempt(0, last)`` until it returns a result; between calls the task
    sleeps. attempt makes one call with the timeout it is given and returns None
    when that call timed out; with last true (timeout seconds have passed) it
    reports the timeout itself, by raising or by returning the timed-out result. A
    timeout of None waits for ever, 0 makes one call.

    On a virtual clock time moves only as waits let it, so calls with a timeout of 0
    would wait for ever: there attempt is called once, as the last, with the whole
    timeout (such a wait ends as soon as its virtual deadline comes)."""
    if virtual_clock:
        result = attempt(timeout, True)
        assert result is not None  # the last attempt reports its timeout itself
        return result
    wait = seconds(timeout)
    loop = asyncio.get_running_loop()
    deadline = None if wait is None else loop.time() + wait
    pause = FIRST_PAUSE
    while True:
        last = deadline is not None and loop.time() >= deadline
        result = attempt(0, last)
        if result is not None:
            return result
        left = None if deadline is None else max(0.0, deadline - loop.time())
        await asyncio.sleep(pause if left is None else min(pause, left))
        pause = min(2 * pause, LONGEST_PAUSE)

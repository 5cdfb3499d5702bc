"""A pytest fixture for tests against the simulated target on a virtual clock.

Enable it in a ``conftest.py``::

    pytest_plugins = ["kavrel.pytest_plugin"]

and take ``virtual_clock`` in a test: a :class:`kavrel.sim.VirtualClock` of a new
target, on which the test opens its sessions::

    def test_the_watchdog_fires_after_a_minute(virtual_clock, bitfile):
        with kavrel.Session(bitfile, virtual_clock.target) as s:
            ...
            virtual_clock.advance(60)
"""

from __future__ import annotations

from typing import Iterator

import pytest

from .clock import VirtualClock, fresh_target_name, virtual_clock as _virtual_clock


@pytest.fixture
def virtual_clock() -> Iterator[VirtualClock]:
    """A new target with a virtual clock; the test's thread leaves it at the end."""
    with _virtual_clock(fresh_target_name()) as clock:
        yield clock

"""The pytest plugin of the kavrel package, registered through its entry points.

A test names its bitfile with a marker and takes a session on it from a fixture::

    import pytest

    @pytest.mark.kavrel_bitfile("bitfiles/demo.json")   # relative to the test's file
    def test_gain(kavrel_session):
        kavrel_session.registers["Gain"].write(3)
        assert kavrel_session.registers["Gain"].read() == 3

By default every test gets a simulated target of its own, fresh, with nothing loaded
before its session opens. A test that takes ``virtual_clock`` gets a new target on a
virtual clock (``virtual_clock.target``) that it moves itself. ``--kavrel-target RESOURCE`` runs the same tests against
another target instead: a target server's (``kavrel+unix:///sim0``,
``kavrel://lab:7070/board1``), a name the targets configuration declares, or a real
board; the tests then share it one after another.

The plugin is a module of its own, beside the package, so that pytest can load it
in any environment; the library is looked for only when a test asks for a session.
"""

from __future__ import annotations

import itertools
import os
from pathlib import Path
from typing import Any, Iterator

import pytest

OPTION = "--kavrel-target"
MARKER = "kavrel_bitfile"

_fresh = itertools.count()


def pytest_addoption(parser: Any) -> None:
    group = parser.getgroup("kavrel", "Kavrel targets")
    group.addoption(
        OPTION,
        metavar="RESOURCE",
        default=None,
        help="run the tests' sessions on this target instead of a fresh simulated target per test",
    )


def pytest_configure(config: Any) -> None:
    config.addinivalue_line(
        "markers",
        f"{MARKER}(path): the bitfile that the kavrel_session fixture opens (relative to the test's file)",
    )


@pytest.fixture
def kavrel_resource(request: Any) -> str:
    """The resource name the test's session opens: --kavrel-target, or a simulated
    target that no other test of the process uses."""
    target = request.config.getoption(OPTION)
    return str(target) if target else f"pytest{os.getpid()}-{next(_fresh)}"


@pytest.fixture
def kavrel_bitfile(request: Any) -> Path:
    """The bitfile that the test's kavrel_bitfile marker names, as a path."""
    marker = request.node.get_closest_marker(MARKER)
    if marker is None or len(marker.args) != 1:
        pytest.fail(f'a test that uses kavrel_session needs @pytest.mark.{MARKER}("PATH")', pytrace=False)
    path = Path(marker.args[0])
    return path if path.is_absolute() else Path(str(request.fspath)).parent / path


@pytest.fixture
def kavrel_session(kavrel_bitfile: Path, kavrel_resource: str) -> Iterator[Any]:
    """A kavrel.Session on the marker's bitfile, closed after the test."""
    import kavrel  # the library is needed from here on, not before

    with kavrel.Session(kavrel_bitfile, kavrel_resource) as session:
        yield session


@pytest.fixture
def virtual_clock() -> Iterator[Any]:
    """A kavrel.sim.VirtualClock of a new target; the test's thread leaves it at the end."""
    from kavrel.clock import fresh_target_name, virtual_clock as clock_of

    with clock_of(fresh_target_name()) as clock:
        yield clock

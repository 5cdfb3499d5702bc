"""What a bitfile of the simulated target's JSON format names: its registers, FIFOs
and interrupts, by name, with a "did you mean" for names it does not have.

The simulated target reads and checks the bitfile and describes it
(``kavrelsim_describeBitfileText``); this module only arranges that description,
so a bitfile it reads is one a session opens, and one it refuses carries the
sentence an open gives."""

from __future__ import annotations

import ctypes
import json
import os
from typing import Any, Callable, Dict, Generic, Iterable, Iterator, List, Mapping, NamedTuple, Optional, TypeVar, Union

from ._library import LIBRARY
from .suggestion import suggestion

MAX_NESTING: Optional[int] = getattr(LIBRARY.tables, "SIM_MAX_BITFILE_NESTING", None)
"""The deepest nesting of arrays and objects, the top object included, that the
simulated target reads in a bitfile (None without a simulated target)."""


class Interrupt(NamedTuple):
    """An interrupt of the image: its number and its bit in the masks."""

    name: str
    number: int

    @property
    def mask(self) -> int:
        return 1 << self.number


def describe(text: str, origin: str) -> Union[Dict[str, Any], str]:
    """The simulated target's description of a bitfile's text (origin standing for
    its path), or the sentence that says why there is none."""
    # Imported here: capi imports, through the element types, this module.
    from . import _sim_library, capi

    try:
        function = _sim_library.functions()["kavrelsim_describeBitfileText"]
    except (OSError, RuntimeError, AttributeError) as missing:
        return f"the simulated target's library reads a bitfile's names, and it cannot be used here ({missing})"
    received: List[bytes] = []
    # Only copies the bytes: an exception cannot leave a ctypes callback.
    receiver = capi.DescriptionReceiver(lambda data, length, _: received.append(ctypes.string_at(data, length)))
    data = text.encode("utf-8", errors="surrogateescape")
    code = function(data, len(data), os.fsencode(origin), receiver, None)
    if code < 0:
        return _sim_library.last_error_text() or f"the simulated target refuses the bitfile with status {code}"
    if len(received) != 1:
        return "the simulated target's description of the bitfile did not arrive"
    described: Dict[str, Any] = json.loads(received[0])
    return described


class Description:
    """The registers, FIFOs and interrupts that a bitfile of the simulated target's
    JSON format names, as the simulated target describes them (kavrel_sim.h gives
    the members of each dict). A bitfile it refuses, or one read without it,
    describes nothing, and ``problem`` says why."""

    def __init__(self, text: str, origin: str = "bitfile") -> None:
        self.registers: Dict[str, Dict[str, Any]] = {}
        self.fifos: Dict[str, Dict[str, Any]] = {}
        self.interrupts: Dict[str, Interrupt] = {}
        self.problem: Optional[str] = None
        described = describe(text, origin)
        if isinstance(described, str):
            self.problem = described
            return
        self.registers = {r["name"]: r for r in described["registers"]}
        self.fifos = {f["name"]: f for f in described["fifos"]}
        self.interrupts = {i["name"]: Interrupt(i["name"], int(i["number"])) for i in described["interrupts"]}


Item = TypeVar("Item")


class Named(Mapping[str, Item], Generic[Item]):
    """A read-only mapping from a bitfile's names to objects made on first use. A
    name it lacks raises KeyError with the closest names it has."""

    def __init__(
        self, what: str, names: Dict[str, Any], make: Callable[[Any], Item], problem: Optional[str]
    ) -> None:
        self._what = what
        self._names = names
        self._make = make
        self._problem = problem
        self._made: Dict[str, Item] = {}

    def __getitem__(self, name: str) -> Item:
        if name not in self._names:
            why = f"; {self._problem}" if self._problem else suggestion(name, self._names)
            raise KeyError(f"the bitfile has no {self._what} named {name!r}{why}")
        if name not in self._made:
            self._made[name] = self._make(self._names[name])
        return self._made[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self._names)

    def __len__(self) -> int:
        return len(self._names)

    def __repr__(self) -> str:
        return f"<{self._what}s {', '.join(self._names)}>"

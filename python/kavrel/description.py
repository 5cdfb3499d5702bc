"""What a bitfile of the simulated target's JSON format names: its registers, FIFOs
and interrupts, by name, with a "did you mean" for names it does not have."""

from __future__ import annotations

import difflib
import json
import re
from typing import Any, Callable, Dict, Generic, Iterable, Iterator, Mapping, NamedTuple, Optional, TypeVar

MAX_NESTING = 500
"""The deepest nesting of arrays and objects that the package reads in a bitfile.
Python's JSON reader recurses per level, so a deeper file would end in a
RecursionError instead of a sentence."""

_STRING = re.compile(r'"(?:[^"\\]|\\.)*"', re.S)
_BRACKET = re.compile(r"[\[\]{}]")


def nesting(text: str) -> int:
    """The deepest nesting of arrays and objects in a JSON text, counted up to one
    level past MAX_NESTING (brackets inside strings do not count)."""
    depth = deepest = 0
    for bracket in _BRACKET.findall(_STRING.sub("", text)):
        if bracket in "[{":
            depth += 1
            if depth > deepest:
                deepest = depth
                if deepest > MAX_NESTING:
                    break
        else:
            depth -= 1
    return deepest


def suggestion(name: object, known: Iterable[str]) -> str:
    """"; did you mean 'Gain'?" for the known names closest to name, or ""."""
    if not isinstance(name, str):
        return ""
    known = list(dict.fromkeys(known))
    same_case = [k for k in known if k.lower() == name.lower()]
    close = same_case or difflib.get_close_matches(name, known, n=3, cutoff=0.6)
    if not close:
        return ""
    return "; did you mean " + " or ".join(repr(c) for c in close) + "?"


class Interrupt(NamedTuple):
    """An interrupt of the image: its number and its bit in the masks."""

    name: str
    number: int

    @property
    def mask(self) -> int:
        return 1 << self.number


class Description:
    """The registers, FIFOs and interrupts that a bitfile of the simulated target's
    JSON format names, as the bitfile's own dicts. A bitfile of another format
    describes nothing, and ``problem`` says why."""

    def __init__(self, text: str) -> None:
        self.registers: Dict[str, Dict[str, Any]] = {}
        self.fifos: Dict[str, Dict[str, Any]] = {}
        self.interrupts: Dict[str, Interrupt] = {}
        self.problem: Optional[str] = None
        if nesting(text) > MAX_NESTING:
            self.problem = f"the bitfile nests arrays or objects deeper than {MAX_NESTING} levels"
            return
        try:
            root = json.loads(text)
            registers = {r["name"]: r for r in root.get("registers", [])}
            fifos = {f["name"]: f for f in root.get("fifos", [])}
            interrupts = {i["name"]: Interrupt(i["name"], int(i["number"])) for i in root.get("interrupts", [])}
        except RecursionError:
            self.problem = "the bitfile nests too deep for the interpreter's recursion limit"
            return
        except (ValueError, TypeError, KeyError, AttributeError) as problem:
            self.problem = f"the bitfile is not one whose registers and FIFOs this package reads ({problem})"
            return
        self.registers, self.fifos, self.interrupts = registers, fifos, interrupts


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

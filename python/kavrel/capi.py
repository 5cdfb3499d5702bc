"""The C functions of libKavrel.so with their ctypes signatures.

Every function and its parameter types come from the table generated from the C
header's function list (``FUNCTIONS`` of the tables built with the library), so a
new function or element type needs no change here.

``FUNCTIONS`` maps every C name (``"KavrelDll_ReadU32"``) to its ctypes function;
``typed("Read{}", "U32")`` finds a member of a typed family. They are the raw API:
calls return the status as an int and raise nothing.

The simulated target's own functions (``kavrelsim_...`` of ``libkavrel_sim.so``)
are declared here as well, in :data:`SIM_DECLARATIONS`; :mod:`kavrel.sim` binds
them when it first needs that library, which a build without the simulated target
does not have.
"""

from __future__ import annotations

import ctypes
import operator
from ctypes import POINTER, c_char_p, c_int32, c_size_t, c_uint32, c_uint64, c_void_p
from typing import Any, Dict, List, Sequence, Tuple

from ._library import LIBRARY
from ._loader import LibraryNotFound
from .elements import ElementType, FifoPropertyType, ctype_of

PREFIX = "KavrelDll_"

Status = c_int32
Text = c_char_p

_KINDS = {"i": "signed", "u": "unsigned", "f": "float"}


def ctype_of_code(code: str) -> Any:
    """The ctypes type of a parameter's type code in the tables: ``"u4"``,
    ``"f8"``, ``"text"`` (char*), ``"address"`` (void*), ``"*"`` + a code for a
    pointer to that type."""
    if code.startswith("*"):
        return POINTER(ctype_of_code(code[1:]))
    if code == "text":
        return c_char_p
    if code == "address":
        return c_void_p
    return ctype_of(_KINDS[code[0]], int(code[1:]))


class SimTargetInfo(ctypes.Structure):
    """KavrelSimTargetInfo: one target, as kavrelsim_listTargets describes it."""

    _fields_ = [
        ("name", c_char_p),
        ("description", c_char_p),
        ("declared", c_uint32),
        ("exists", c_uint32),
        ("loaded", c_uint32),
        ("image", c_char_p),
        ("bitfile", c_char_p),
        ("signature", c_char_p),
        ("state", c_uint32),
        ("sessions", c_uint32),
    ]


SimTargetVisitor = ctypes.CFUNCTYPE(None, POINTER(SimTargetInfo), c_void_p)

# What receives a bitfile's description: (JSON text, its length, context).
DescriptionReceiver = ctypes.CFUNCTYPE(None, c_void_p, c_size_t, c_void_p)

# The simulated target's functions: C name, result type, parameters.
SIM_DECLARATIONS: Sequence[Tuple[str, Any, Sequence[Any]]] = (
    # bitfiles and the services' bookkeeping
    ("kavrelsim_checkBitfile", Status, (Text,)),
    ("kavrelsim_describeBitfile", Status, (Text, DescriptionReceiver, c_void_p)),
    ("kavrelsim_describeBitfileText", Status, (c_char_p, c_size_t, Text, DescriptionReceiver, c_void_p)),
    ("kavrelsim_lastErrorText", Text, ()),
    ("kavrelsim_openHandleCount", c_uint32, ()),
    ("kavrelsim_traditionalSessionCount", c_uint32, ()),
    # fault injection
    ("kavrelsim_injectFault", Status, (Text, c_int32, Status, c_uint32)),
    ("kavrelsim_injectTimeout", Status, (Text, c_int32, c_uint32)),
    ("kavrelsim_injectSessionLost", Status, (Status,)),
    ("kavrelsim_clearFaults", None, ()),
    ("kavrelsim_faultsFired", c_uint32, ()),
    # call traces
    ("kavrelsim_startTrace", Status, (Text,)),
    ("kavrelsim_stopTrace", Status, ()),
    # targets and their configuration
    ("kavrelsim_targetsConfigPath", Status, (POINTER(Text),)),
    ("kavrelsim_listTargets", Status, (SimTargetVisitor, c_void_p)),
    # target clocks
    ("kavrelsim_setClock", Status, (Text, c_uint32)),
    ("kavrelsim_getClock", Status, (Text, POINTER(c_uint32))),
    ("kavrelsim_clockNow", Status, (Text, POINTER(c_uint64))),
    ("kavrelsim_advanceClock", Status, (Text, c_uint64)),
    ("kavrelsim_runClockUntil", Status, (Text, c_uint64)),
    ("kavrelsim_runClockUntilIdle", Status, (Text, c_uint64, POINTER(c_uint32))),
    ("kavrelsim_joinClock", Status, (Text,)),
    ("kavrelsim_leaveClock", Status, (Text,)),
    ("kavrelsim_cycleCount", Status, (Text, POINTER(c_uint64))),
    # waveform traces of the models (RTL designs)
    ("kavrelsim_setWaveforms", Status, (Text, c_int32)),
)


def declare_sim(cdll: ctypes.CDLL) -> Dict[str, Any]:
    """The simulated target's functions of a loaded libkavrel_sim.so, by C name,
    with their signatures set."""
    functions: Dict[str, Any] = {}
    for name, restype, params in SIM_DECLARATIONS:
        function = getattr(cdll, name)
        function.argtypes = list(params)
        function.restype = restype
        functions[name] = function
    return functions


def signatures() -> Dict[str, List[Any]]:
    """Every C name with its parameter types, in the order of the header."""
    return {
        PREFIX + name: [ctype_of_code(code) for _, code in parameters]
        for name, _family, parameters in LIBRARY.tables.FUNCTIONS
    }


def _declare() -> Dict[str, Any]:
    functions: Dict[str, Any] = {}
    missing: List[str] = []
    for name, params in signatures().items():
        function = getattr(LIBRARY.cdll, name, None)
        if function is None:
            missing.append(name)
            continue
        function.argtypes = params
        function.restype = Status
        functions[name] = function
    if missing:
        shown = ", ".join(missing[:5]) + (f" and {len(missing) - 5} more" if len(missing) > 5 else "")
        raise LibraryNotFound(
            f"{LIBRARY.path} lacks {shown}: it is not the libKavrel.so that its tables were built with"
        )
    return functions


FUNCTIONS: Dict[str, Any] = _declare()
"""Every exported function by C name, with its signature set."""


def function(name: str) -> Any:
    """The function of a C name, with or without the ``KavrelDll_`` prefix."""
    return FUNCTIONS[name if name.startswith(PREFIX) else PREFIX + name]


def typed(pattern: str, t: "ElementType | FifoPropertyType | str") -> Any:
    """The member of a typed family: ``typed("ReadFifo{}", ELEMENT_TYPES["I16"])``."""
    suffix = getattr(t, "name", None) or getattr(t, "suffix", None) or str(t)
    return FUNCTIONS[PREFIX + pattern.format(suffix)]


_SIGNED = (ctypes.c_int8, ctypes.c_int16, ctypes.c_int32, ctypes.c_int64)
# Pointers passed by value (a Ptr property) are addresses: unsigned integers.
_UNSIGNED = (ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_void_p)
_INTEGER_TYPES = _SIGNED + _UNSIGNED


def _integer_range(ctype: Any) -> Tuple[int, int]:
    bits = 8 * ctypes.sizeof(ctype)
    if ctype in _SIGNED:
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


def _parameter(name: str, position: int) -> Any:
    return function(name).argtypes[position]


def integer(name: str, position: int, value: Any, what: str) -> int:
    """value as an integer that the parameter at position of the C function name
    holds exactly. A value that is no integer raises TypeError, one out of the
    parameter's range ValueError: ctypes alone would wrap it into another number."""
    ctype = _parameter(name, position)
    if ctype not in _INTEGER_TYPES:
        raise TypeError(f"parameter {position} of {name} is no integer")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} is an integer, not {type(value).__name__} {value!r}") from None
    low, high = _integer_range(ctype)
    if not low <= number <= high:
        raise ValueError(f"{what} must lie in {low}..{high}, not {number}")
    return number


def output(name: str, position: int) -> Any:
    """A zeroed variable of what the pointer parameter at position of the C function
    name points to, for that output (pass it with ``ctypes.byref``)."""
    return _parameter(name, position)._type_()


def pointer_to_pointer(ctype: Any) -> Any:
    """A variable that an acquire fills with a pointer to ctype elements."""
    return POINTER(ctype)()


def address_of(pointer: Any) -> int:
    """The address a ctypes pointer holds (0 for NULL)."""
    return ctypes.cast(pointer, c_void_p).value or 0

"""The C functions of libKavrel.so with their ctypes signatures.

This is the one table of declarations. Functions without an element type are
listed as data; the typed families are written once each and expanded over the
element types (and the FIFO property types) of the tables generated from the C
header, so a new element type needs no change here.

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
from ctypes import POINTER, c_char_p, c_int32, c_size_t, c_uint8, c_uint32, c_void_p
from typing import Any, Dict, List, Sequence, Tuple

from ._library import LIBRARY
from ._loader import LibraryNotFound
from .elements import ELEMENT_TYPES, FIFO_PROPERTY_TYPES, ElementType, FifoPropertyType

PREFIX = "KavrelDll_"

Status = c_int32
Session = c_uint32
Bool = c_uint8
Size = c_size_t
Pass = c_size_t  # uintptr_t: values the private calls pass through unchanged
Handle = POINTER(Session)
Text = c_char_p

# Stand-ins for the element's C type in the typed families.
T = "T"  # one element, by value
PT = "T*"  # a pointer to elements
PPT = "T**"  # a pointer to a pointer to elements

_PLAIN: Sequence[Tuple[str, Sequence[Any]]] = (
    # session lifecycle
    ("Open", (Text, Text, Text, c_uint32, Handle)),
    ("Close", (Session, c_uint32)),
    ("Download", (Session,)),
    ("Run", (Session, c_uint32)),
    ("Abort", (Session,)),
    ("Reset", (Session,)),
    ("GetFpgaViState", (Session, POINTER(c_uint32))),
    # interrupts
    ("ReserveIrqContext", (Session, POINTER(c_void_p))),
    ("UnreserveIrqContext", (Session, c_void_p)),
    ("WaitOnIrqs", (Session, c_void_p, c_uint32, c_uint32, POINTER(c_uint32), POINTER(Bool))),
    ("AcknowledgeIrqs", (Session, c_uint32)),
    # FIFO configuration and control
    ("ConfigureFifo", (Session, c_uint32, Size)),
    ("ConfigureFifo2", (Session, c_uint32, Size, POINTER(Size))),
    ("StartFifo", (Session, c_uint32)),
    ("StopFifo", (Session, c_uint32)),
    ("CommitFifoConfiguration", (Session, c_uint32)),
    # Composite FIFO data and release: element size, count and timeout are 32-bit
    ("ReadFifoComposite", (Session, c_uint32, c_void_p, c_uint32, c_uint32, c_uint32, POINTER(Size))),
    ("WriteFifoComposite", (Session, c_uint32, c_void_p, c_uint32, c_uint32, c_uint32, POINTER(Size))),
    (
        "AcquireFifoReadElementsComposite",
        (Session, c_uint32, POINTER(c_void_p), c_uint32, c_uint32, c_uint32, POINTER(Size), POINTER(Size)),
    ),
    (
        "AcquireFifoWriteElementsComposite",
        (Session, c_uint32, POINTER(c_void_p), c_uint32, c_uint32, c_uint32, POINTER(Size), POINTER(Size)),
    ),
    ("ReleaseFifoElements", (Session, c_uint32, Size)),
    # bitfile and private queries
    ("GetPeerToPeerFifoEndpoint", (Session, c_uint32, POINTER(c_uint32))),
    ("GetBitfileContents", (Session, POINTER(c_char_p))),
    ("GetBitfileWithoutBitstream", (Session, c_void_p, POINTER(c_uint32))),
    ("GetBitfileSignature", (Session, c_void_p, c_void_p)),
    ("FindRegisterPrivate", (Session, Pass, Pass, Pass)),
    ("FindFifoPrivate", (Session, Pass, Pass, Pass)),
    ("ClientFunctionCall", (Session, Pass, Pass, Pass, Pass, Pass, Pass)),
    # resources
    ("GetResourceIndex", (Text, POINTER(c_int32))),
    ("ReleaseResourceIndex", (Text,)),
    ("GetResourceName", (c_int32, POINTER(c_char_p))),
    ("AddResources", (Session, POINTER(c_char_p), POINTER(c_uint32), POINTER(c_int32), c_uint32)),
    ("GetSessionIndexes", (Session, POINTER(c_int32), Size, POINTER(c_uint32))),
    ("OpenResource", (Session, c_uint32, c_int32, Handle)),
)

# One entry per family over the element types: name pattern, parameters.
ELEMENT_FAMILIES: Sequence[Tuple[str, Sequence[Any]]] = (
    ("Read{}", (Session, c_uint32, PT)),
    ("Write{}", (Session, c_uint32, T)),
    ("ReadArray{}", (Session, c_uint32, PT, Size)),
    ("WriteArray{}", (Session, c_uint32, PT, Size)),
    ("ReadFifo{}", (Session, c_uint32, PT, Size, c_uint32, POINTER(Size))),
    ("WriteFifo{}", (Session, c_uint32, PT, Size, c_uint32, POINTER(Size))),
    ("AcquireFifoReadElements{}", (Session, c_uint32, PPT, Size, c_uint32, POINTER(Size), POINTER(Size))),
    ("AcquireFifoWriteElements{}", (Session, c_uint32, PPT, Size, c_uint32, POINTER(Size), POINTER(Size))),
)

# One entry per family over the FIFO property types.
PROPERTY_FAMILIES: Sequence[Tuple[str, Sequence[Any]]] = (
    ("GetFifoProperty{}", (Session, c_uint32, c_uint32, PT)),
    ("SetFifoProperty{}", (Session, c_uint32, c_uint32, T)),
)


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
    ("kavrelsim_describeBitfileText", Status, (c_char_p, Size, Text, DescriptionReceiver, c_void_p)),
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


def _bind(ctype: Any, parameters: Sequence[Any]) -> List[Any]:
    stand_ins = {T: ctype, PT: POINTER(ctype), PPT: POINTER(POINTER(ctype))}
    return [stand_ins.get(p, p) if isinstance(p, str) else p for p in parameters]


def signatures() -> Dict[str, List[Any]]:
    """Every C name with its parameter types."""
    table: Dict[str, List[Any]] = {PREFIX + name: list(params) for name, params in _PLAIN}
    for pattern, params in ELEMENT_FAMILIES:
        for t in ELEMENT_TYPES.values():
            table[PREFIX + pattern.format(t.name)] = _bind(t.ctype, params)
    for pattern, params in PROPERTY_FAMILIES:
        for p in FIFO_PROPERTY_TYPES.values():
            table[PREFIX + pattern.format(p.suffix)] = _bind(p.ctype, params)
    return table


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

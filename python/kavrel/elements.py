"""Element types and the conversion of Python values to and from their C forms.

The eleven element types come from the table generated from the C header's
element-type list, in its order; nothing here names them one by one except
``Bool``, whose values are truth values rather than numbers.

Arrays are numpy arrays when numpy can be imported, lists otherwise
(:func:`use_numpy` switches between the two, for instance to test the list path).
"""

from __future__ import annotations

import ctypes
import operator
from typing import TYPE_CHECKING, Any, Dict, List, Tuple, Union, cast

try:  # numpy is optional: arrays are lists without it
    import numpy as _numpy
except ImportError:  # pragma: no cover - depends on the machine
    _numpy = None  # type: ignore[assignment]

from ._library import LIBRARY
from .suggestion import suggestion

if TYPE_CHECKING:
    from numpy.typing import NDArray

np: Any = _numpy

Scalar = Union[bool, int, float]
"""One element's value."""

Array = Union["NDArray[Any]", List[Scalar]]
"""Elements: a numpy array of the element's dtype, or a list without numpy."""


def have_numpy() -> bool:
    """True when arrays are numpy arrays."""
    return np is not None


def use_numpy(enabled: bool) -> None:
    """Makes arrays numpy arrays (when numpy is installed) or plain lists."""
    global np
    np = _numpy if enabled else None


_INTEGERS = {
    ("signed", 1): ctypes.c_int8,
    ("signed", 2): ctypes.c_int16,
    ("signed", 4): ctypes.c_int32,
    ("signed", 8): ctypes.c_int64,
    ("unsigned", 1): ctypes.c_uint8,
    ("unsigned", 2): ctypes.c_uint16,
    ("unsigned", 4): ctypes.c_uint32,
    ("unsigned", 8): ctypes.c_uint64,
    ("float", 4): ctypes.c_float,
    ("float", 8): ctypes.c_double,
    ("pointer", ctypes.sizeof(ctypes.c_void_p)): ctypes.c_void_p,
}


# The struct format of each kind and size, for memoryviews of elements.
_FORMATS = {
    ("signed", 1): "b",
    ("signed", 2): "h",
    ("signed", 4): "i",
    ("signed", 8): "q",
    ("unsigned", 1): "B",
    ("unsigned", 2): "H",
    ("unsigned", 4): "I",
    ("unsigned", 8): "Q",
    ("float", 4): "f",
    ("float", 8): "d",
}


def ctype_of(kind: str, size: int) -> Any:
    """The ctypes type of a C type described by its kind and size."""
    try:
        return _INTEGERS[(kind, size)]
    except KeyError:
        raise TypeError(f"no ctypes type for a {size}-byte {kind} value") from None


class ElementType:
    """One element type of registers and FIFOs.

    Attributes:
        name: the name in the C function names (``"U32"``).
        number: the position in the driver's order, which the simulated target
            uses as the element type number of its private lookups.
        size: bytes per element.
        kind: ``"bool"``, ``"signed"``, ``"unsigned"`` or ``"float"``.
        ctype: the ctypes type of one element.
    """

    def __init__(self, name: str, number: int, size: int, kind: str) -> None:
        self.name = name
        self.number = number
        self.size = size
        self.ctype = ctype_of(kind, size)
        self.format = "?" if name == "Bool" else _FORMATS[(kind, size)]
        self.kind = "bool" if name == "Bool" else kind
        if self.kind == "signed":
            self.minimum, self.maximum = -(1 << (8 * size - 1)), (1 << (8 * size - 1)) - 1
        elif self.kind == "unsigned":
            self.minimum, self.maximum = 0, (1 << (8 * size)) - 1

    def __repr__(self) -> str:
        return f"<ElementType {self.name}>"

    @property
    def dtype(self) -> Any:
        """The numpy dtype of one element (numpy required)."""
        if _numpy is None:
            raise RuntimeError("numpy is not installed")
        if self.kind == "bool":
            return _numpy.dtype(_numpy.bool_)
        return _numpy.dtype({"signed": "i", "unsigned": "u", "float": "f"}[self.kind] + str(self.size))

    def to_c(self, value: Any) -> Any:
        """A Python value as this type's C value; integers must fit exactly."""
        if self.kind == "bool":
            return 1 if value else 0
        if self.kind == "float":
            if isinstance(value, (str, bytes)):
                raise TypeError(f"{self.name} takes numbers, not {type(value).__name__}")
            return float(value)
        try:
            number = operator.index(value)
        except TypeError:
            raise TypeError(f"{self.name} takes integers, not {type(value).__name__}") from None
        if not self.minimum <= number <= self.maximum:
            raise OverflowError(f"{number} does not fit {self.name} ({self.minimum}..{self.maximum})")
        return number

    def from_c(self, value: Any) -> Scalar:
        """A C value of this type as a Python value."""
        if self.kind == "bool":
            return bool(value)
        return float(value) if self.kind == "float" else int(value)

    # ---- arrays ------------------------------------------------------------------

    def buffer(self, count: int) -> Any:
        """A zeroed C buffer for count elements."""
        return (self.ctype * count)()

    def array_in(self, data: Any) -> Tuple[Any, int, Any]:
        """data as (pointer, element count, owner) for a call that reads it.

        A C-contiguous numpy array of exactly this type is passed without a copy.
        Anything else is converted; integer values must fit the type exactly.
        """
        if np is not None:
            array = self._as_numpy(data)
            return array.ctypes.data_as(ctypes.POINTER(self.ctype)), len(array), array
        values = [self.to_c(v) for v in data]
        buffer = (self.ctype * len(values))(*values)
        return buffer, len(values), buffer

    def _as_numpy(self, data: Any) -> Any:
        dtype = self.dtype
        if not isinstance(data, np.ndarray):
            # Element by element, so that numpy does not guess a type for the whole
            # sequence (it makes floats of integers beyond int64).
            return np.array([self.to_c(v) for v in data], dtype=dtype)
        if data.dtype == dtype:
            return np.ascontiguousarray(data).reshape(-1)
        source = data.reshape(-1)
        if self.kind == "bool":
            return source.astype(dtype)
        if self.kind == "float":
            if source.dtype.kind not in "biuf":
                raise TypeError(f"{self.name} takes numbers, not {source.dtype}")
            return source.astype(dtype)
        if source.dtype.kind == "O":
            return np.array([self.to_c(v) for v in source], dtype=dtype)
        if source.dtype.kind not in "biu":
            raise TypeError(f"{self.name} takes integers, not {source.dtype}")
        # As Python integers: numpy compares int64 with uint64 bounds as floats.
        if len(source) and (int(source.min()) < self.minimum or int(source.max()) > self.maximum):
            raise OverflowError(f"values do not fit {self.name} ({self.minimum}..{self.maximum})")
        return source.astype(dtype)

    def array_out(self, count: int) -> Tuple[Any, Any]:
        """A buffer of count elements for a call that fills it: (pointer, owner)."""
        if np is not None:
            array = np.zeros(count, dtype=self.dtype)
            return array.ctypes.data_as(ctypes.POINTER(self.ctype)), array
        buffer = self.buffer(count)
        return buffer, buffer

    def result(self, owner: Any) -> Array:
        """What array_out's owner holds, as the caller's array or list."""
        if np is not None and isinstance(owner, np.ndarray):
            return cast("NDArray[Any]", owner)
        return [self.from_c(v) for v in owner]

    def view(self, address: int, count: int, writable: bool) -> Any:
        """A zero-copy view of count elements at address."""
        raw = (self.ctype * count).from_address(address) if count else self.buffer(0)
        if np is not None:
            array = np.ctypeslib.as_array(raw)
            if self.kind == "bool":
                array = array.view(np.bool_)
            array.flags.writeable = writable
            return array
        view = memoryview(raw).cast("B").cast(self.format)
        return view if writable else view.toreadonly()


def _element_types() -> Dict[str, ElementType]:
    return {
        name: ElementType(name, number, size, kind)
        for number, (name, size, kind) in enumerate(LIBRARY.tables.ELEMENT_TYPES)
    }


ELEMENT_TYPES: Dict[str, ElementType] = _element_types()
"""The element types by name, in the driver's order."""

COMPOSITE = "Composite"
"""The name of FIFO elements that are fixed-size byte records."""

TypeLike = Union[str, ElementType]


def element_type(t: TypeLike) -> ElementType:
    """The ElementType of a name such as ``"U32"`` (or the ElementType itself)."""
    if isinstance(t, ElementType):
        return t
    try:
        return ELEMENT_TYPES[t]
    except (KeyError, TypeError):
        known = ", ".join(ELEMENT_TYPES)
        raise ValueError(f"unknown element type {t!r}{suggestion(t, ELEMENT_TYPES)} (known: {known})") from None


class FifoPropertyType:
    """One value type of FIFO properties: its suffix, ctypes type and type code."""

    def __init__(self, suffix: str, size: int, kind: str, code: int) -> None:
        self.suffix = suffix
        self.ctype = ctype_of(kind, size)
        self.code = code

    def __repr__(self) -> str:
        return f"<FifoPropertyType {self.suffix}>"


FIFO_PROPERTY_TYPES: Dict[str, FifoPropertyType] = {
    suffix: FifoPropertyType(suffix, size, kind, code)
    for suffix, size, kind, code in LIBRARY.tables.FIFO_PROPERTY_TYPES
}
"""The value types of FIFO properties by suffix (``"U64"``, ``"Ptr"``, ...)."""


def fifo_property_type(suffix: str) -> FifoPropertyType:
    """The FIFO property type of a suffix such as ``"U64"``."""
    try:
        return FIFO_PROPERTY_TYPES[suffix]
    except (KeyError, TypeError):
        known = ", ".join(FIFO_PROPERTY_TYPES)
        raise ValueError(
            f"unknown FIFO property type {suffix!r}{suggestion(suffix, FIFO_PROPERTY_TYPES)} (known: {known})"
        ) from None


def composite_view(address: int, count: int, size: int, writable: bool) -> Any:
    """A zero-copy view of count records of size bytes: (count, size) uint8, or a
    memoryview of that shape without numpy."""
    raw = (ctypes.c_uint8 * (count * size)).from_address(address) if count else (ctypes.c_uint8 * 0)()
    if np is not None:
        array = np.ctypeslib.as_array(raw).reshape(count, size)
        array.flags.writeable = writable
        return array
    view = memoryview(raw).cast("B", (count, size)) if count else memoryview(raw)
    return view if writable else view.toreadonly()


def composite_in(data: Any, size: int) -> Tuple[Any, int, Any]:
    """Records for a call that reads them: (pointer, record count, owner). data is any
    C-contiguous buffer (bytes, bytearray, numpy array of any dtype) whose length in
    bytes is a multiple of size."""
    view = memoryview(data)
    if not view.c_contiguous:
        raise ValueError("composite data must be C-contiguous")
    nbytes = view.nbytes
    if nbytes % size:
        raise ValueError(f"{nbytes} bytes are not a whole number of {size}-byte elements")
    flat = view.cast("B")
    if flat.readonly:
        buffer = (ctypes.c_uint8 * nbytes).from_buffer_copy(flat)
    else:
        buffer = (ctypes.c_uint8 * nbytes).from_buffer(flat)
    return buffer, nbytes // size, (buffer, view)


def composite_out(count: int, size: int) -> Tuple[Any, Any]:
    """A buffer for count records of size bytes: (pointer, owner)."""
    if np is not None:
        array = np.zeros((count, size), dtype=np.uint8)
        return array.ctypes.data_as(ctypes.c_void_p), array
    buffer = (ctypes.c_uint8 * (count * size))()
    return buffer, buffer


def composite_result(owner: Any) -> Union["NDArray[Any]", bytes]:
    """What composite_out's owner holds: the array, or bytes without numpy."""
    if np is not None and isinstance(owner, np.ndarray):
        return cast("NDArray[Any]", owner)
    return bytes(owner)


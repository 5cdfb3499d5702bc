"""Sessions on FPGA targets: registers, FIFOs, interrupts and the image.

Timeouts are in seconds, as everywhere in Python: ``None`` waits for ever and 0
polls. They reach the target rounded up to whole milliseconds.
"""

from __future__ import annotations

import ctypes
import json
import math
import operator
import os
import threading
import weakref
from ctypes import POINTER, byref, c_char_p, c_int32, c_size_t, c_uint8, c_uint32, c_void_p
from typing import Any, Dict, Iterable, Iterator, List, Mapping, NamedTuple, Optional, Tuple, Union

from . import capi, elements, errors
from .elements import COMPOSITE, ElementType, TypeLike, element_type

RESOURCE_FLAG = 0x4000
"""The handle bit that makes register and FIFO arguments resource indexes."""

_WAIT_FOREVER = 0xFFFFFFFF
_U32 = 0xFFFFFFFF

PathLike = Union[str, "os.PathLike[str]"]


def timeout_ms(timeout: Optional[float]) -> int:
    """A timeout in seconds (None: for ever) as the target's milliseconds."""
    if timeout is None:
        return _WAIT_FOREVER
    if timeout < 0 or math.isnan(timeout):
        raise ValueError(f"a timeout is None or at least 0 seconds, not {timeout}")
    # Rounded up, so that a short timeout never becomes a poll; at most just
    # below the value that means for ever.
    return min(math.ceil(timeout * 1000), _WAIT_FOREVER - 1)


def _u32(what: str, value: int) -> int:
    value = operator.index(value)
    if not 0 <= value <= _U32:
        raise ValueError(f"{what} must lie in 0..0xFFFFFFFF, not {value}")
    return value


def _call(name: str, *args: Any, quiet: Iterable[int] = ()) -> int:
    return errors.check(capi.function(name)(*args), capi.PREFIX + name, quiet, stacklevel=4)


# ---- resources of the process ---------------------------------------------------


def resource_index(name: str) -> int:
    """The process-wide index of a resource name, with one more holder."""
    index = c_int32(-1)
    _call("GetResourceIndex", name.encode(), byref(index))
    return index.value


def release_resource_index(name: str) -> None:
    """Gives one holder of a resource name back; releasing an unknown name is harmless."""
    _call("ReleaseResourceIndex", name.encode())


def resource_name(index: int) -> str:
    """The name of a resource index that has a holder."""
    name = c_char_p()
    _call("GetResourceName", int(index), byref(name))
    assert name.value is not None
    return name.value.decode()


# ---- what a bitfile describes -------------------------------------------------------


class Interrupt(NamedTuple):
    """An interrupt of the image: its number and its bit in the masks."""

    name: str
    number: int

    @property
    def mask(self) -> int:
        return 1 << self.number


class _Description:
    """The registers, FIFOs and interrupts that a bitfile of the simulated target's
    JSON format names. A bitfile of another format describes nothing."""

    def __init__(self, text: str) -> None:
        self.registers: Dict[str, Dict[str, Any]] = {}
        self.fifos: Dict[str, Dict[str, Any]] = {}
        self.interrupts: Dict[str, Interrupt] = {}
        self.problem: Optional[str] = None
        try:
            root = json.loads(text)
            registers = {r["name"]: r for r in root.get("registers", [])}
            fifos = {f["name"]: f for f in root.get("fifos", [])}
            interrupts = {i["name"]: Interrupt(i["name"], int(i["number"])) for i in root.get("interrupts", [])}
        except (ValueError, TypeError, KeyError, AttributeError) as problem:
            self.problem = f"the bitfile is not one whose registers and FIFOs this package reads ({problem})"
            return
        self.registers, self.fifos, self.interrupts = registers, fifos, interrupts


class _Named(Mapping[str, Any]):
    """A read-only mapping from names to objects made on first use."""

    def __init__(self, what: str, names: Dict[str, Any], make: Any, problem: Optional[str]) -> None:
        self._what = what
        self._names = names
        self._make = make
        self._problem = problem
        self._made: Dict[str, Any] = {}

    def __getitem__(self, name: str) -> Any:
        if name not in self._names:
            why = f"; {self._problem}" if self._problem else ""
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


# ---- registers ------------------------------------------------------------------------


class Register:
    """A control or indicator of the image, a scalar or an array.

    Made by name (``session.registers["Gain"]``) or by offset
    (``session.register(0x10, "U32")``).
    """

    def __init__(
        self,
        session: "Session",
        argument: int,
        type: TypeLike,
        length: Optional[int] = None,
        *,
        name: Optional[str] = None,
        indicator: Optional[bool] = None,
        by_resource: bool = False,
    ) -> None:
        self.session = session
        self.argument = _u32("a register argument", argument)
        self.type = element_type(type)
        self.length = length
        self.name = name
        self.indicator = indicator
        self.by_resource = by_resource

    def __repr__(self) -> str:
        what = self.name or f"at {self.argument:#x}"
        shape = f"[{self.length}]" if self.length is not None else ""
        return f"<Register {what} {self.type.name}{shape}>"

    def read(self) -> Any:
        """The value: a bool, int or float, or for an array a numpy array (a list
        without numpy)."""
        handle = self.session._handle_for(self.by_resource)
        if self.length is None:
            value = self.type.ctype()
            _call(f"Read{self.type.name}", handle, self.argument, byref(value))
            return self.type.from_c(value.value)
        pointer, owner = self.type.array_out(self.length)
        _call(f"ReadArray{self.type.name}", handle, self.argument, pointer, self.length)
        return self.type.result(owner)

    def write(self, value: Any) -> None:
        """Writes a scalar, or for an array any sequence or numpy array of its length.

        Integer values must fit the element type; anything else raises TypeError or
        OverflowError before the target is called.
        """
        handle = self.session._handle_for(self.by_resource)
        if self.length is None:
            _call(f"Write{self.type.name}", handle, self.argument, self.type.to_c(value))
            return
        pointer, count, _owner = self.type.array_in(value)
        _call(f"WriteArray{self.type.name}", handle, self.argument, pointer, count)


# ---- FIFOs ------------------------------------------------------------------------------


class Region:
    """Elements acquired from a FIFO, in place in its ring (zero copy).

    ``data`` is a numpy array (a memoryview without numpy) over the acquired
    elements: read-only for a read region, writable for a write region. It is valid
    until the region is released; leaving the ``with`` block releases the elements
    that :meth:`release` has not given back yet.
    """

    def __init__(self, fifo: "Fifo", data: Any, acquired: int, remaining: int, address: int) -> None:
        self.fifo = fifo
        self.data = data
        self.acquired = acquired
        self.remaining = remaining
        self.address = address
        self._unreleased = acquired

    def __len__(self) -> int:
        return self.acquired

    def __enter__(self) -> "Region":
        return self

    def __exit__(self, *exc: Any) -> None:
        if self._unreleased:
            self.release()

    def release(self, count: Optional[int] = None) -> None:
        """Gives back count elements (all that are still held by default)."""
        count = self._unreleased if count is None else count
        if count > self._unreleased:
            raise ValueError(f"the region holds {self._unreleased} unreleased elements, not {count}")
        self.fifo.release(count)
        self._unreleased -= count


class Fifo:
    """A FIFO of the image, of one element type or of Composite records.

    Made by name (``session.fifos["Samples"]``) or by number
    (``session.fifo(1, "I32")``, ``session.fifo(2, "Composite", element_size=16)``).
    """

    def __init__(
        self,
        session: "Session",
        number: int,
        type: TypeLike,
        *,
        element_size: Optional[int] = None,
        name: Optional[str] = None,
        by_resource: bool = False,
    ) -> None:
        self.session = session
        self.number = _u32("a FIFO number", number)
        self.name = name
        self.by_resource = by_resource
        if type == COMPOSITE:
            if not element_size or element_size <= 0:
                raise ValueError("a Composite FIFO needs its element_size in bytes")
            self.type: Optional[ElementType] = None
            self.element_size = int(element_size)
        else:
            self.type = element_type(type)
            self.element_size = self.type.size

    def __repr__(self) -> str:
        what = self.name or f"number {self.number}"
        kind = self.type.name if self.type else f"Composite[{self.element_size}]"
        return f"<Fifo {what} {kind}>"

    @property
    def _handle(self) -> int:
        return self.session._handle_for(self.by_resource)

    # -- configuration and control --

    def configure(self, depth: int) -> int:
        """Asks for a depth in elements; returns the depth the target chose."""
        actual = c_size_t(0)
        _call("ConfigureFifo2", self._handle, self.number, int(depth), byref(actual))
        return actual.value

    def start(self) -> None:
        _call("StartFifo", self._handle, self.number)

    def stop(self) -> None:
        """Stops the FIFO; the target may discard its elements."""
        _call("StopFifo", self._handle, self.number)

    def commit(self) -> None:
        """Applies the properties set since the last commit."""
        _call("CommitFifoConfiguration", self._handle, self.number)

    def get_property(self, property: int, type: str = "U64") -> Any:
        """A FIFO property read as the given property type (I32, U32, I64, U64, Ptr)."""
        p = elements.FIFO_PROPERTY_TYPES[type]
        value = p.ctype()
        _call(f"GetFifoProperty{p.suffix}", self._handle, self.number, _u32("a property", property), byref(value))
        return value.value

    def set_property(self, property: int, value: Any, type: str = "U64") -> None:
        p = elements.FIFO_PROPERTY_TYPES[type]
        _call(f"SetFifoProperty{p.suffix}", self._handle, self.number, _u32("a property", property), value)

    # -- copies --

    def read(self, count: int, timeout: Optional[float] = None) -> Any:
        """Reads count elements, waiting up to timeout seconds for all of them.

        Returns a numpy array (a list without numpy); Composite records come as a
        (count, element_size) uint8 array (bytes without numpy). A timeout raises
        :class:`kavrel.FifoTimeout` and reads nothing.
        """
        count = int(count)
        if self.type is None:
            pointer, owner = elements.composite_out(count, self.element_size)
            self._read_into(pointer, count, timeout)
            return elements.composite_result(owner)
        pointer, owner = self.type.array_out(count)
        self._read_into(pointer, count, timeout)
        return self.type.result(owner)

    def read_into(self, out: Any, timeout: Optional[float] = None) -> int:
        """Fills out (a numpy array of the element type, a ctypes array without numpy,
        any writable buffer for Composite) and returns the elements still there to read."""
        if self.type is None:
            if memoryview(out).readonly:
                raise ValueError("read_into needs a writable buffer")
            pointer, count, _owner = elements.composite_in(out, self.element_size)
            return self._read_into(pointer, count, timeout)
        t = self.type
        if elements.np is not None and isinstance(out, elements.np.ndarray):
            if out.dtype != t.dtype or not out.flags.c_contiguous or not out.flags.writeable:
                raise ValueError(f"read_into needs a writable C-contiguous {t.dtype} array")
            return self._read_into(out.ctypes.data_as(POINTER(t.ctype)), out.size, timeout)
        if isinstance(out, ctypes.Array) and out._type_ is t.ctype:
            return self._read_into(out, len(out), timeout)
        raise TypeError(f"read_into needs a numpy array or a ctypes array of {t.name}")

    def _read_into(self, pointer: Any, count: int, timeout: Optional[float]) -> int:
        remaining = c_size_t(0)
        if self.type is None:
            _call(
                "ReadFifoComposite", self._handle, self.number, pointer, self.element_size,
                _u32("a composite element count", count),
                timeout_ms(timeout), byref(remaining),
            )
        else:
            _call(
                f"ReadFifo{self.type.name}", self._handle, self.number, pointer, count,
                timeout_ms(timeout), byref(remaining),
            )
        return remaining.value

    def write(self, data: Any, timeout: Optional[float] = None) -> int:
        """Writes all of data, waiting up to timeout seconds for room for all of it.

        data is a numpy array (passed without a copy when it has the element type
        and is contiguous), any sequence, or for Composite any buffer of whole
        records. Returns the room still free. A timeout raises
        :class:`kavrel.FifoTimeout` and writes nothing.
        """
        remaining = c_size_t(0)
        if self.type is None:
            pointer, count, _owner = elements.composite_in(data, self.element_size)
            _call(
                "WriteFifoComposite", self._handle, self.number, pointer, self.element_size,
                _u32("a composite element count", count),
                timeout_ms(timeout), byref(remaining),
            )
        else:
            pointer, count, _owner = self.type.array_in(data)
            _call(
                f"WriteFifo{self.type.name}", self._handle, self.number, pointer, count,
                timeout_ms(timeout), byref(remaining),
            )
        return remaining.value

    # -- regions --

    def acquire_read(self, count: int, timeout: Optional[float] = None) -> Region:
        """Acquires up to count elements to read in place; see :class:`Region`."""
        return self._acquire("Read", count, timeout)

    def acquire_write(self, count: int, timeout: Optional[float] = None) -> Region:
        """Acquires room for up to count elements to write in place; see :class:`Region`."""
        return self._acquire("Write", count, timeout)

    def _acquire(self, direction: str, count: int, timeout: Optional[float]) -> Region:
        acquired = c_size_t(0)
        remaining = c_size_t(0)
        if self.type is None:
            start = c_void_p()
            _call(
                f"AcquireFifo{direction}ElementsComposite", self._handle, self.number, byref(start),
                self.element_size, _u32("a composite element count", count), timeout_ms(timeout),
                byref(acquired), byref(remaining),
            )
            address = start.value or 0
            data = elements.composite_view(address, acquired.value, self.element_size, direction == "Write")
        else:
            pointer = capi.pointer_to_pointer(self.type.ctype)
            _call(
                f"AcquireFifo{direction}Elements{self.type.name}", self._handle, self.number,
                byref(pointer), int(count), timeout_ms(timeout), byref(acquired), byref(remaining),
            )
            address = capi.address_of(pointer)
            data = self.type.view(address, acquired.value, direction == "Write")
        return Region(self, data, acquired.value, remaining.value, address)

    def release(self, count: int) -> None:
        """Gives back the count oldest acquired elements."""
        _call("ReleaseFifoElements", self._handle, self.number, int(count))


# ---- interrupts -------------------------------------------------------------------------


class IrqWait(NamedTuple):
    """What a wait on interrupts saw."""

    asserted: int
    timed_out: bool


class IrqContext:
    """An interrupt context reserved on a session; a context manager that gives it
    back at the end."""

    def __init__(self, session: "Session") -> None:
        self.session = session
        self._context = c_void_p()
        _call("ReserveIrqContext", session._handle_for(False), byref(self._context))
        self._reserved = True

    def __enter__(self) -> "IrqContext":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.unreserve()

    def wait(self, mask: int, timeout: Optional[float] = None) -> IrqWait:
        """Waits until one of the interrupts in mask is asserted or timeout seconds
        pass. Returns the asserted ones among mask, and whether the wait timed out
        (no warning is issued for that: the result tells it)."""
        asserted = c_uint32(0)
        timed_out = c_uint8(0)
        _call(
            "WaitOnIrqs", self.session._handle_for(False), self._context, _u32("a mask", mask),
            timeout_ms(timeout), byref(asserted), byref(timed_out),
            quiet=(_IRQ_TIMEOUT,),
        )
        return IrqWait(asserted.value, bool(timed_out.value))

    def acknowledge(self, mask: int) -> None:
        """Clears the interrupts in mask."""
        self.session.acknowledge_irqs(mask)

    def unreserve(self) -> None:
        if self._reserved:
            self._reserved = False
            _call("UnreserveIrqContext", self.session._handle_for(False), self._context)


_IRQ_TIMEOUT = next(r.value for r in errors.STATUSES.values() if r.name == "kStatusIrqTimeout")
_INVALID_SESSION = next(r.value for r in errors.STATUSES.values() if r.name == "kStatusInvalidSession")
_BUFFER_TOO_SMALL = next(r.value for r in errors.STATUSES.values() if r.name == "kStatusBufferTooSmall")


# ---- sessions -----------------------------------------------------------------------------


def _close_handle(holder: List[int]) -> None:
    handle, holder[0] = holder[0], 0
    if handle:
        capi.function("Close")(handle, 0)


class Session:
    """A session on a target with an FPGA image, opened at construction.

    ``Session(bitfile, resource, signature=None)`` opens the target named by
    resource with the image of bitfile (a path); signature, when given, must match
    the bitfile's. attribute passes the target's open attribute bits. Use it as a
    context manager, or call :meth:`close`; a session that is dropped unclosed is
    closed when it is collected.

    Registers, FIFOs and interrupts that the bitfile names are in
    :attr:`registers`, :attr:`fifos` and :attr:`interrupts`; :meth:`register` and
    :meth:`fifo` reach them by offset and number.
    """

    def __init__(
        self,
        bitfile: PathLike,
        resource: str,
        signature: Optional[str] = None,
        *,
        attribute: int = 0,
    ) -> None:
        handle = c_uint32(0)
        path = os.fspath(bitfile)
        code = capi.function("Open")(
            os.fsencode(path), signature.encode() if signature is not None else None,
            resource.encode(), _u32("an attribute", attribute), byref(handle),
        )
        if code < 0:
            raise errors.error(code, "KavrelDll_Open", _bitfile_problem(path, code))
        self._adopt(handle.value, resource, path)
        errors.check(code, "KavrelDll_Open", stacklevel=3)

    @classmethod
    def _from_handle(cls, handle: int, resource: str, bitfile: Optional[str]) -> "Session":
        session = cls.__new__(cls)
        session._adopt(handle, resource, bitfile)
        return session

    def _adopt(self, handle: int, resource: str, bitfile: Optional[str]) -> None:
        self._holder = [handle]
        self._finalizer = weakref.finalize(self, _close_handle, self._holder)
        self.resource = resource
        self.bitfile = bitfile
        self._mappings: Optional[Tuple[_Named, _Named, _Named]] = None
        self._lock = threading.Lock()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"handle {self.handle:#010x}"
        return f"<Session {self.resource} {state}>"

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    @property
    def handle(self) -> int:
        """The session handle (0 once closed)."""
        return self._holder[0]

    @property
    def closed(self) -> bool:
        return self._holder[0] == 0

    def _handle_for(self, by_resource: bool) -> int:
        return self._holder[0] | (RESOURCE_FLAG if by_resource else 0)

    def close(self, attribute: int = 0) -> None:
        """Closes the session; the handle is dead afterwards even when this raises.
        Closing a closed session does nothing."""
        self._finalizer.detach()
        handle, self._holder[0] = self._holder[0], 0
        if handle:
            _call("Close", handle, _u32("an attribute", attribute))

    # -- the image --

    def run(self, attribute: int = 0) -> None:
        """Runs the image; warns :class:`kavrel.RunWarning` when it was running already."""
        _call("Run", self.handle, _u32("an attribute", attribute))

    def abort(self) -> None:
        _call("Abort", self.handle)

    def reset(self) -> None:
        _call("Reset", self.handle)

    def download(self) -> None:
        """Downloads the image again. A target that loses the session on the way
        makes this raise its error and leaves the handle dead: the session is
        :attr:`closed` (closing it does nothing) and later calls raise
        :class:`kavrel.InvalidSession`."""
        handle = self.handle
        try:
            _call("Download", handle)
        except errors.KavrelError:
            # The library gives a lost session up. Forget its handle, so that the
            # close at the end of a with block does not raise InvalidSession over
            # the download's own error, and nothing closes the number again later.
            state = c_uint32(0)
            if handle and capi.function("GetFpgaViState")(handle, byref(state)) == _INVALID_SESSION:
                self._finalizer.detach()
                self._holder[0] = 0
            raise

    @property
    def state(self) -> int:
        """The image's state as the target numbers it (for the simulated target,
        :class:`kavrel.sim.ImageState`)."""
        state = c_uint32(0)
        _call("GetFpgaViState", self.handle, byref(state))
        return state.value

    # -- the bitfile --

    @property
    def bitfile_contents(self) -> str:
        """The bitfile's text, as the target holds it."""
        contents = c_char_p()
        _call("GetBitfileContents", self.handle, byref(contents))
        return (contents.value or b"").decode("utf-8", errors="replace")

    def _named(self) -> Tuple["_Named", "_Named", "_Named"]:
        with self._lock:
            if self._mappings is None:
                d = _Description(self.bitfile_contents)
                self._mappings = (
                    _Named("register", d.registers, self._register_of, d.problem),
                    _Named("FIFO", d.fifos, self._fifo_of, d.problem),
                    _Named("interrupt", d.interrupts, lambda i: i, d.problem),
                )
            return self._mappings

    def _register_of(self, r: Dict[str, Any]) -> Register:
        length = r.get("length")
        return Register(
            self, int(r["offset"]), r["type"], int(length) if length is not None else None,
            name=r["name"], indicator=r.get("kind") == "indicator",
        )

    def _fifo_of(self, f: Dict[str, Any]) -> Fifo:
        return Fifo(self, int(f["number"]), f["type"], element_size=f.get("elementSize"), name=f["name"])

    @property
    def registers(self) -> Mapping[str, Register]:
        """The registers the bitfile names, by name (read from the target's copy of
        the bitfile the first time)."""
        return self._named()[0]

    @property
    def fifos(self) -> Mapping[str, Fifo]:
        """The FIFOs the bitfile names, by name."""
        return self._named()[1]

    @property
    def interrupts(self) -> Mapping[str, Interrupt]:
        """The interrupts the bitfile names, by name."""
        return self._named()[2]

    def register(
        self, argument: int, type: TypeLike, length: Optional[int] = None, *, by_resource: bool = False
    ) -> Register:
        """The register at an offset (bit 31 passes as the register flag), or with
        by_resource at a resource index of this session. length makes it an array."""
        return Register(self, argument, type, length, by_resource=by_resource)

    def fifo(
        self,
        number: int,
        type: TypeLike,
        *,
        element_size: Optional[int] = None,
        by_resource: bool = False,
    ) -> Fifo:
        """The FIFO of a number, or with by_resource of a resource index of this session."""
        return Fifo(self, number, type, element_size=element_size, by_resource=by_resource)

    # -- interrupts --

    def reserve_irq_context(self) -> IrqContext:
        """Reserves an interrupt context for waits; a context manager."""
        return IrqContext(self)

    def acknowledge_irqs(self, mask: int) -> None:
        """Clears the interrupts in mask."""
        _call("AcknowledgeIrqs", self.handle, _u32("a mask", mask))

    # -- resources --

    def add_resources(self, resources: Iterable[Tuple[Any, ...]]) -> None:
        """Attaches named resources: (name, value) or (name, value, register_flag),
        value being a register offset or FIFO number. Afterwards registers and FIFOs
        made with ``by_resource=True`` take the names' resource indexes."""
        items = [tuple(r) for r in resources]
        count = len(items)
        names = (c_char_p * count)(*[str(r[0]).encode() for r in items])
        values = (c_uint32 * count)(*[_u32("a resource value", r[1]) for r in items])
        flags = (c_int32 * count)(*[1 if len(r) > 2 and r[2] else 0 for r in items])
        _call("AddResources", self.handle, names, values, flags, _u32("a resource count", count))

    def resource_indexes(self) -> List[int]:
        """The resource indexes of this session, ascending."""
        size = 16
        while True:
            indexes = (c_int32 * size)()
            count = c_uint32(0)
            code = capi.function("GetSessionIndexes")(self.handle, indexes, size, byref(count))
            if code == _BUFFER_TOO_SMALL and count.value > size:
                size = count.value
                continue
            errors.check(code, "KavrelDll_GetSessionIndexes", stacklevel=3)
            return list(indexes[: count.value])

    def open_resource(self, resource: int, name_index: int) -> "Session":
        """Opens a further session on this target whose one resource, name_index,
        stands for this session's translation of the resource argument."""
        handle = c_uint32(0)
        code = capi.function("OpenResource")(self.handle, _u32("a resource", resource), int(name_index), byref(handle))
        if code < 0:
            raise errors.error(code, "KavrelDll_OpenResource")
        child = Session._from_handle(handle.value, self.resource, self.bitfile)
        errors.check(code, "KavrelDll_OpenResource", stacklevel=3)
        return child


def _bitfile_problem(path: str, code: int) -> Optional[str]:
    """What the simulated target says is wrong with a bitfile that failed an open
    with code, when checking the file alone gives the same code."""
    from . import sim

    return sim.bitfile_problem(path, code)

"""Sessions on FPGA targets: registers, FIFOs, interrupts and the image.

Timeouts are in seconds, as everywhere in Python: ``None`` waits for ever and 0
polls. They reach the target rounded up to whole milliseconds.
"""

from __future__ import annotations

import ctypes
import functools
import operator
import os
import threading
import weakref
from ctypes import POINTER, byref, c_char_p, c_int32, c_uint32, c_void_p
from typing import Any, Callable, Dict, Iterable, List, Mapping, NamedTuple, Optional, Tuple, TypeVar

from . import arguments, awaiting, capi, elements, errors
from .clock import on_virtual_clock
from .description import Description, Interrupt, Named
from .elements import COMPOSITE, ElementType, TypeLike, element_type
from .enums import ImageState
from .open_failure import open_problem
from .waiting import Wait

RESOURCE_FLAG = 0x4000
"""The handle bit that makes register and FIFO arguments resource indexes."""

_U32 = 0xFFFFFFFF

PathLike = arguments.PathLike
T = TypeVar("T")

# What a read gives depends on the register's length, the FIFO's type and on numpy
# being there, none of which a type checker can know: these name it for the reader
# and stay Any for the checker.
Value = Any
"""A register's value: a bool, int or float, or for an array a numpy array of the
element's dtype (a list without numpy)."""

Elements = Any
"""FIFO elements: a numpy array of the element's dtype (a list without numpy), or for
Composite a (count, element_size) uint8 array (bytes without numpy)."""

View = Any
"""A region's elements in place: a numpy array (a memoryview without numpy)."""


def _u32(what: str, value: Any) -> int:
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} is an integer, not {type(value).__name__} {value!r}") from None
    if not 0 <= number <= _U32:
        raise ValueError(f"{what} must lie in 0..0xFFFFFFFF, not {number}")
    return number


def _call(name: str, *args: Any, quiet: Iterable[int] = (), detail: Optional[str] = None) -> int:
    code = capi.function(name)(*args)
    if code < 0:
        raise errors.error(code, capi.PREFIX + name, detail)
    return errors.check(code, capi.PREFIX + name, quiet, stacklevel=4)


# ---- resources of the process ---------------------------------------------------


def resource_index(name: str) -> int:
    """The process-wide index of a resource name, with one more holder."""
    index = c_int32(-1)
    _call("GetResourceIndex", arguments.text("a resource name", name), byref(index))
    return index.value


def release_resource_index(name: str) -> None:
    """Gives one holder of a resource name back; releasing an unknown name is harmless."""
    _call("ReleaseResourceIndex", arguments.text("a resource name", name))


def resource_name(index: int) -> str:
    """The name of a resource index that has a holder."""
    name = c_char_p()
    _call("GetResourceName", capi.integer("GetResourceName", 0, index, "a resource index"), byref(name))
    assert name.value is not None
    return name.value.decode()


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
        self.length = None if length is None else capi.integer("ReadArrayU8", 3, length, "a register length")
        self.name = name
        self.indicator = indicator
        self.by_resource = by_resource

    def __repr__(self) -> str:
        what = self.name or f"at {self.argument:#x}"
        shape = f"[{self.length}]" if self.length is not None else ""
        return f"<Register {what} {self.type.name}{shape}>"

    def read(self) -> Value:
        """The value: a bool, int or float, or for an array a numpy array (a list
        without numpy)."""
        if self.length is None:
            name = f"Read{self.type.name}"
            value = self.type.ctype()
            _call(name, self.session._live(name, self.by_resource), self.argument, byref(value))
            return self.type.from_c(value.value)
        name = f"ReadArray{self.type.name}"
        pointer, owner = self.type.array_out(self.length)
        _call(name, self.session._live(name, self.by_resource), self.argument, pointer, self.length)
        return self.type.result(owner)

    def write(self, value: Any) -> None:
        """Writes a scalar, or for an array any sequence or numpy array of its length.

        Integer values must fit the element type; anything else raises TypeError or
        OverflowError before the target is called.
        """
        if self.length is None:
            name = f"Write{self.type.name}"
            c_value = self.type.to_c(value)
            _call(name, self.session._live(name, self.by_resource), self.argument, c_value)
            return
        name = f"WriteArray{self.type.name}"
        pointer, count, _owner = self.type.array_in(value)
        _call(name, self.session._live(name, self.by_resource), self.argument, pointer, count)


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
        self.data: View = data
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
        count = self._unreleased if count is None else capi.integer("ReleaseFifoElements", 2, count, "a count")
        if count > self._unreleased:
            raise ValueError(f"the region holds {self._unreleased} unreleased elements, not {count}")
        self.fifo.release(count)
        self._unreleased -= count


_FIFO_TIMEOUT = next(r.value for r in errors.STATUSES.values() if r.name == "kStatusFifoTimeout")


def _fifo_timed_out(code: int) -> bool:
    return code == _FIFO_TIMEOUT


def _elements(count: int) -> str:
    return f"{count} element{'' if count == 1 else 's'}"


class Fifo:
    """A FIFO of the image, of one element type or of Composite records.

    Made by name (``session.fifos["Samples"]``) or by number
    (``session.fifo(1, "I32")``, ``session.fifo(2, "Composite", element_size=16)``).

    Transfers and acquires wait in short slices, so that Ctrl-C ends a long wait
    (see :class:`kavrel.Interrupted`).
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
            if element_size is None:
                raise ValueError("a Composite FIFO needs its element_size in bytes")
            size = capi.integer("ReadFifoComposite", -4, element_size, "an element size")
            if size <= 0:
                raise ValueError(f"an element size is at least 1 byte, not {size}")
            self.type: Optional[ElementType] = None
            self.element_size = size
        else:
            self.type = element_type(type)
            self.element_size = self.type.size

    def __repr__(self) -> str:
        what = self.name or f"number {self.number}"
        kind = self.type.name if self.type else f"Composite[{self.element_size}]"
        return f"<Fifo {what} {kind}>"

    def _handle(self, function: str) -> int:
        return self.session._live(function, self.by_resource)

    def _suffix(self) -> str:
        return self.type.name if self.type else COMPOSITE

    # -- configuration and control --

    def configure(self, depth: int) -> int:
        """Asks for a depth in elements; returns the depth the target chose."""
        depth = capi.integer("ConfigureFifo2", 2, depth, "a FIFO depth")
        actual = capi.output("ConfigureFifo2", 3)
        _call("ConfigureFifo2", self._handle("ConfigureFifo2"), self.number, depth, byref(actual))
        return int(actual.value)

    def start(self) -> None:
        _call("StartFifo", self._handle("StartFifo"), self.number)

    def stop(self) -> None:
        """Stops the FIFO; the target may discard its elements."""
        _call("StopFifo", self._handle("StopFifo"), self.number)

    def commit(self) -> None:
        """Applies the properties set since the last commit."""
        _call("CommitFifoConfiguration", self._handle("CommitFifoConfiguration"), self.number)

    def get_property(self, property: int, type: str = "U64") -> int:
        """A FIFO property read as the given property type (I32, U32, I64, U64, Ptr)."""
        p = elements.fifo_property_type(type)
        name = f"GetFifoProperty{p.suffix}"
        value = p.ctype()
        _call(name, self._handle(name), self.number, _u32("a property", property), byref(value))
        return int(value.value or 0)

    def set_property(self, property: int, value: int, type: str = "U64") -> None:
        p = elements.fifo_property_type(type)
        name = f"SetFifoProperty{p.suffix}"
        checked = capi.integer(name, 3, value, f"a {p.suffix} property value")
        _call(name, self._handle(name), self.number, _u32("a property", property), checked)

    # -- copies --

    def read(self, count: int, timeout: Optional[float] = None) -> Elements:
        """Reads count elements, waiting up to timeout seconds for all of them.

        Returns a numpy array (a list without numpy); Composite records come as a
        (count, element_size) uint8 array (bytes without numpy). A timeout raises
        :class:`kavrel.FifoTimeout` and reads nothing.
        """
        return self._read(count, timeout, timeout)

    def _read(self, count: int, timeout: Any, shown: Any) -> Elements:
        name = f"ReadFifo{self._suffix()}"
        count = capi.integer(name, -3, count, "a count")
        if self.type is None:
            pointer, owner = elements.composite_out(count, self.element_size)
            return self._copy("Read", pointer, count, timeout, lambda _: elements.composite_result(owner), shown)
        t = self.type
        pointer, owner = t.array_out(count)
        return self._copy("Read", pointer, count, timeout, lambda _: t.result(owner), shown)

    def read_into(self, out: Any, timeout: Optional[float] = None) -> int:
        """Fills out (a numpy array of the element type, a ctypes array without numpy,
        any writable buffer for Composite) and returns the elements still there to read."""
        if self.type is None:
            if memoryview(out).readonly:
                raise ValueError("read_into needs a writable buffer")
            pointer, count, _owner = elements.composite_in(out, self.element_size)
            return self._copy("Read", pointer, count, timeout, int, timeout)
        t = self.type
        if elements.np is not None and isinstance(out, elements.np.ndarray):
            if out.dtype != t.dtype or not out.flags.c_contiguous or not out.flags.writeable:
                raise ValueError(f"read_into needs a writable C-contiguous {t.dtype} array")
            return self._copy("Read", out.ctypes.data_as(POINTER(t.ctype)), out.size, timeout, int, timeout)
        if isinstance(out, ctypes.Array) and out._type_ is t.ctype:
            return self._copy("Read", out, len(out), timeout, int, timeout)
        raise TypeError(f"read_into needs a numpy array or a ctypes array of {t.name}")

    def write(self, data: Any, timeout: Optional[float] = None) -> int:
        """Writes all of data, waiting up to timeout seconds for room for all of it.

        data is a numpy array (passed without a copy when it has the element type
        and is contiguous), any sequence, or for Composite any buffer of whole
        records. Returns the room still free. A timeout raises
        :class:`kavrel.FifoTimeout` and writes nothing.
        """
        return self._write(data, timeout, timeout)

    def _write(self, data: Any, timeout: Any, shown: Any) -> int:
        if self.type is None:
            pointer, count, _owner = elements.composite_in(data, self.element_size)
        else:
            pointer, count, _owner = self.type.array_in(data)
        return self._copy("Write", pointer, count, timeout, int, shown)

    def _copy(
        self, direction: str, pointer: Any, count: int, timeout: Any, result: Callable[[int], T], shown: Any
    ) -> T:
        """One read or write of count elements at pointer, waited for in slices;
        result turns the elements remaining into what the call returns. shown is
        the timeout a failure names (the awaitable forms call with 0)."""
        name = f"{direction}Fifo{self._suffix()}"
        function = capi.function(name)
        count = capi.integer(name, -3, count, "a count")
        remaining = capi.output(name, -1)
        sized = () if self.type else (self.element_size,)
        with Wait(timeout, self.session._virtual_clock) as wait:
            handle = self._handle(name)
            code = wait.run(
                lambda ms: int(function(handle, self.number, pointer, *sized, count, ms, byref(remaining))),
                _fifo_timed_out,
            )
            verb = "reading" if direction == "Read" else "writing"
            self._check(code, name, f"{verb} {_elements(count)} with timeout={shown!r}")
            return wait.finish(result(int(remaining.value)))

    def _check(self, code: int, name: str, what: str) -> None:
        if code < 0:
            raise errors.error(code, capi.PREFIX + name, f"{self!r}: {what}")
        errors.check(code, capi.PREFIX + name, stacklevel=5)

    # -- regions --

    def acquire_read(self, count: int, timeout: Optional[float] = None) -> Region:
        """Acquires up to count elements to read in place; see :class:`Region`."""
        return self._acquire("Read", count, timeout, timeout)

    def acquire_write(self, count: int, timeout: Optional[float] = None) -> Region:
        """Acquires room for up to count elements to write in place; see :class:`Region`."""
        return self._acquire("Write", count, timeout, timeout)

    # -- awaitable forms, for asyncio (see kavrel.awaiting) --

    async def read_async(self, count: int, timeout: Optional[float] = None) -> Elements:
        """:meth:`read` as a coroutine that does not block the event loop; a
        cancelled read has read nothing."""

        def attempt(wait: Any, last: bool) -> Optional[Elements]:
            return self._now(last, functools.partial(self._read, count, wait, timeout))

        return await awaiting.poll(attempt, timeout, self.session._virtual_clock)

    async def write_async(self, data: Any, timeout: Optional[float] = None) -> int:
        """:meth:`write` as a coroutine that does not block the event loop; a
        cancelled write has written nothing."""
        return await awaiting.poll(
            lambda wait, last: self._now(last, lambda: self._write(data, wait, timeout)),
            timeout,
            self.session._virtual_clock,
        )

    async def acquire_read_async(self, count: int, timeout: Optional[float] = None) -> Region:
        """:meth:`acquire_read` as a coroutine; a cancelled acquire holds nothing."""
        return await awaiting.poll(
            lambda wait, last: self._now(last, lambda: self._acquire("Read", count, wait, timeout)),
            timeout,
            self.session._virtual_clock,
        )

    async def acquire_write_async(self, count: int, timeout: Optional[float] = None) -> Region:
        """:meth:`acquire_write` as a coroutine; a cancelled acquire holds nothing."""
        return await awaiting.poll(
            lambda wait, last: self._now(last, lambda: self._acquire("Write", count, wait, timeout)),
            timeout,
            self.session._virtual_clock,
        )

    @staticmethod
    def _now(last: bool, call: Callable[[], T]) -> Optional[T]:
        """call() with its timeout of 0; None when it timed out, unless it is the last."""
        try:
            return call()
        except errors.KavrelError as error:
            if last or error.code != _FIFO_TIMEOUT:
                raise
            return None

    def _acquire(self, direction: str, count: int, timeout: Any, shown: Any) -> Region:
        name = f"AcquireFifo{direction}Elements{self._suffix()}"
        function = capi.function(name)
        count = capi.integer(name, -4, count, "a count")
        acquired = capi.output(name, -2)
        remaining = capi.output(name, -1)
        if self.type is None:
            start: Any = c_void_p()
            sized: Tuple[int, ...] = (self.element_size,)
        else:
            start = capi.pointer_to_pointer(self.type.ctype)
            sized = ()
        with Wait(timeout, self.session._virtual_clock) as wait:
            handle = self._handle(name)
            code = wait.run(
                lambda ms: int(
                    function(handle, self.number, byref(start), *sized, count, ms, byref(acquired), byref(remaining))
                ),
                _fifo_timed_out,
            )
            self._check(code, name, f"acquiring {_elements(count)} with timeout={shown!r}")
            writable = direction == "Write"
            if self.type is None:
                address = start.value or 0
                data = elements.composite_view(address, acquired.value, self.element_size, writable)
            else:
                address = capi.address_of(start)
                data = self.type.view(address, acquired.value, writable)
            return wait.finish(Region(self, data, int(acquired.value), int(remaining.value), address))

    def release(self, count: int) -> None:
        """Gives back the count oldest acquired elements."""
        count = capi.integer("ReleaseFifoElements", 2, count, "a count")
        _call("ReleaseFifoElements", self._handle("ReleaseFifoElements"), self.number, count)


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
        _call("ReserveIrqContext", session._live("ReserveIrqContext"), byref(self._context))
        self._reserved = True

    def __enter__(self) -> "IrqContext":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.unreserve()

    def wait(self, mask: int, timeout: Optional[float] = None) -> IrqWait:
        """Waits until one of the interrupts in mask is asserted or timeout seconds
        pass. Returns the asserted ones among mask, and whether the wait timed out
        (no warning is issued for that: the result tells it). The wait goes in short
        slices, so that Ctrl-C ends it (see :class:`kavrel.Interrupted`)."""
        mask = _u32("a mask", mask)
        asserted = capi.output("WaitOnIrqs", 4)
        timed_out = capi.output("WaitOnIrqs", 5)
        function = capi.function("WaitOnIrqs")
        with Wait(timeout, self.session._virtual_clock) as wait:
            handle = self.session._live("WaitOnIrqs")
            code = wait.run(
                lambda ms: int(function(handle, self._context, mask, ms, byref(asserted), byref(timed_out))),
                lambda code: code >= 0 and bool(timed_out.value),
            )
            if code < 0:
                raise errors.error(code, "KavrelDll_WaitOnIrqs", f"mask {mask:#x} with timeout={timeout!r}")
            errors.check(code, "KavrelDll_WaitOnIrqs", (_IRQ_TIMEOUT,), stacklevel=3)
            return wait.finish(IrqWait(int(asserted.value), bool(timed_out.value)))

    async def wait_async(self, mask: int, timeout: Optional[float] = None) -> IrqWait:
        """:meth:`wait` as a coroutine that does not block the event loop."""

        def attempt(wait: Any, last: bool) -> Optional[IrqWait]:
            seen = self.wait(mask, wait)
            return seen if last or not seen.timed_out else None

        return await awaiting.poll(attempt, timeout, self.session._virtual_clock)

    def acknowledge(self, mask: int) -> None:
        """Clears the interrupts in mask."""
        self.session.acknowledge_irqs(mask)

    def unreserve(self) -> None:
        if self._reserved:
            self._reserved = False
            _call("UnreserveIrqContext", self.session._live("UnreserveIrqContext"), self._context)


_IRQ_TIMEOUT = next(r.value for r in errors.STATUSES.values() if r.name == "kStatusIrqTimeout")
_INVALID_SESSION = next(r.value for r in errors.STATUSES.values() if r.name == "kStatusInvalidSession")
_BUFFER_TOO_SMALL = next(r.value for r in errors.STATUSES.values() if r.name == "kStatusBufferTooSmall")


# ---- sessions -----------------------------------------------------------------------------


def _interrupt_of(interrupt: Interrupt) -> Interrupt:
    return interrupt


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
        path = arguments.path("a bitfile", bitfile)
        name = arguments.text("a resource", resource)
        signed = arguments.optional_text("a signature", signature)
        attribute = _u32("an attribute", attribute)
        handle = capi.output("Open", 4)
        code = capi.function("Open")(path, signed, name, attribute, byref(handle))
        shown = os.fsdecode(path)
        if code < 0:
            detail = open_problem(shown, resource, code) or f"bitfile {shown!r}, resource {resource!r}"
            raise errors.error(code, "KavrelDll_Open", detail)
        self._adopt(int(handle.value), resource, shown)
        errors.check(code, "KavrelDll_Open", stacklevel=3)

    @classmethod
    def _from_handle(cls, handle: int, resource: str, bitfile: Optional[str]) -> "Session":
        session = cls.__new__(cls)
        session._adopt(handle, resource, bitfile)
        return session

    def _adopt(self, handle: int, resource: str, bitfile: Optional[str]) -> None:
        self._holder = [handle]
        self._finalizer = weakref.finalize(self, _close_handle, self._holder)
        self._ended = "this Session was closed"
        self.resource = resource
        self.bitfile = bitfile
        self._virtual_clock = on_virtual_clock(resource)
        self._mappings: Optional[Tuple[Named[Register], Named[Fifo], Named[Interrupt]]] = None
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

    def _live(self, function: str, by_resource: bool = False) -> int:
        """The handle for a call of function; InvalidSession, saying why, once the
        session has ended."""
        handle = self._holder[0]
        if not handle:
            raise errors.error(_INVALID_SESSION, capi.PREFIX + function, self._ended)
        return handle | (RESOURCE_FLAG if by_resource else 0)

    def close(self, attribute: int = 0) -> None:
        """Closes the session; the handle is dead afterwards even when the target's
        close fails. Closing a closed session does nothing; an attribute that is no
        32-bit value raises before anything is closed."""
        attribute = _u32("an attribute", attribute)
        self._finalizer.detach()
        handle, self._holder[0] = self._holder[0], 0
        if handle:
            _call("Close", handle, attribute)

    # -- the image --

    def run(self, attribute: int = 0) -> None:
        """Runs the image; warns :class:`kavrel.RunWarning` when it was running already."""
        attribute = _u32("an attribute", attribute)
        _call("Run", self._live("Run"), attribute)

    def abort(self) -> None:
        _call("Abort", self._live("Abort"))

    def reset(self) -> None:
        _call("Reset", self._live("Reset"))

    def download(self) -> None:
        """Downloads the image again. A target that loses the session on the way
        makes this raise its error and leaves the handle dead: the session is
        :attr:`closed` (closing it does nothing) and later calls raise
        :class:`kavrel.InvalidSession`."""
        handle = self._live("Download")
        try:
            _call("Download", handle)
        except errors.KavrelError:
            # The library gives a lost session up. Forget its handle, so that the
            # close at the end of a with block does not raise InvalidSession over
            # the download's own error, and nothing closes the number again later.
            state = c_uint32(0)
            if capi.function("GetFpgaViState")(handle, byref(state)) == _INVALID_SESSION:
                self._finalizer.detach()
                self._holder[0] = 0
                self._ended = "this Session was lost by a download"
            raise

    @property
    def state(self) -> int:
        """The image's state: a member of :class:`kavrel.ImageState` (an IntEnum), or
        the target's number when the simulated target's states do not name it."""
        state = capi.output("GetFpgaViState", 1)
        _call("GetFpgaViState", self._live("GetFpgaViState"), byref(state))
        try:
            named: int = ImageState(state.value)
            return named
        except ValueError:
            return int(state.value)

    # -- the bitfile --

    @property
    def bitfile_contents(self) -> str:
        """The bitfile's text, as the target holds it."""
        contents = c_char_p()
        _call("GetBitfileContents", self._live("GetBitfileContents"), byref(contents))
        return (contents.value or b"").decode("utf-8", errors="replace")

    def _named(self) -> Tuple[Named[Register], Named[Fifo], Named[Interrupt]]:
        with self._lock:
            if self._mappings is None:
                d = Description(self.bitfile_contents, self.bitfile or "bitfile")
                self._mappings = (
                    Named("register", d.registers, self._register_of, d.problem),
                    Named("FIFO", d.fifos, self._fifo_of, d.problem),
                    Named("interrupt", d.interrupts, _interrupt_of, d.problem),
                )
            return self._mappings

    def _register_of(self, r: Dict[str, Any]) -> Register:
        # The target holds a register of length 1 as a scalar.
        length = int(r["length"])
        return Register(
            self, int(r["offset"]), r["type"], length if length != 1 else None,
            name=r["name"], indicator=r["kind"] == "indicator",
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
        mask = _u32("a mask", mask)
        _call("AcknowledgeIrqs", self._live("AcknowledgeIrqs"), mask)

    # -- resources --

    def add_resources(self, resources: Iterable[Tuple[Any, ...]]) -> None:
        """Attaches named resources: (name, value) or (name, value, register_flag),
        value being a register offset or FIFO number. Afterwards registers and FIFOs
        made with ``by_resource=True`` take the names' resource indexes."""
        items = [tuple(r) for r in resources]
        for item in items:
            if len(item) not in (2, 3):
                raise ValueError(f"a resource is (name, value) or (name, value, register_flag), not {item!r}")
        count = capi.integer("AddResources", 4, len(items), "the number of resources")
        names = (c_char_p * count)(*[arguments.text("a resource name", r[0]) for r in items])
        values = (c_uint32 * count)(*[_u32("a resource value", r[1]) for r in items])
        flags = (c_int32 * count)(*[1 if len(r) > 2 and r[2] else 0 for r in items])
        _call("AddResources", self._live("AddResources"), names, values, flags, count)

    def resource_indexes(self) -> List[int]:
        """The resource indexes of this session, ascending."""
        size = 16
        while True:
            indexes = (c_int32 * size)()
            count = capi.output("GetSessionIndexes", 3)
            code = capi.function("GetSessionIndexes")(self._live("GetSessionIndexes"), indexes, size, byref(count))
            if code == _BUFFER_TOO_SMALL and count.value > size:
                size = int(count.value)
                continue
            errors.check(code, "KavrelDll_GetSessionIndexes", stacklevel=3)
            return list(indexes[: count.value])

    def open_resource(self, resource: int, name_index: int) -> "Session":
        """Opens a further session on this target whose one resource, name_index,
        stands for this session's translation of the resource argument."""
        resource = _u32("a resource", resource)
        name_index = capi.integer("OpenResource", 2, name_index, "a resource index")
        handle = capi.output("OpenResource", 3)
        code = capi.function("OpenResource")(self._live("OpenResource"), resource, name_index, byref(handle))
        if code < 0:
            raise errors.error(code, "KavrelDll_OpenResource")
        child = Session._from_handle(int(handle.value), self.resource, self.bitfile)
        errors.check(code, "KavrelDll_OpenResource", stacklevel=3)
        return child

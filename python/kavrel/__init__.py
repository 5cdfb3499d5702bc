"""Kavrel for Python: FPGA targets through libKavrel.so.

::

    import kavrel

    with kavrel.Session("examples/bitfiles/demo.json", "sim0") as s:
        s.registers["Gain"].write(3)
        print(s.registers["Ticks"].read())
        s.fifos["HostToTarget"].write(numpy.arange(100, dtype=numpy.int32), timeout=1)
        samples = s.fifos["TargetToHost"].read(100, timeout=1)

Errors raise :class:`KavrelError` subclasses named after their status code
(:class:`FifoTimeout`, :class:`InvalidSession`, ...); warnings are issued as
:class:`KavrelWarning` subclasses through :mod:`warnings`. See docs/python.md.
"""

from typing import Any

from ._library import LIBRARY as _LIBRARY
from .suggestion import suggestion as _suggestion
from ._loader import LIBRARY_VARIABLE, LibraryNotFound
from .errors import *  # noqa: F401,F403  - one class per status code
from .errors import CLASSES as _CLASSES
from .errors import STATUSES, KavrelError, KavrelWarning, SimError, status_meaning, status_name
from .session import (
    RESOURCE_FLAG,
    Fifo,
    IrqContext,
    IrqWait,
    Region,
    Register,
    Session,
    release_resource_index,
    resource_index,
    resource_name,
)
from .elements import COMPOSITE, ELEMENT_TYPES, ElementType, have_numpy, use_numpy
from .description import Interrupt
from .enums import FifoProperty, ImageState
from .waiting import Interrupted
from . import capi, replay, sim  # noqa: E402

__version__ = "0.1.0"

library_path = _LIBRARY.path
"""The file of the libKavrel.so that is loaded."""

__all__ = [
    "COMPOSITE",
    "ELEMENT_TYPES",
    "LIBRARY_VARIABLE",
    "RESOURCE_FLAG",
    "STATUSES",
    "ElementType",
    "Fifo",
    "FifoProperty",
    "ImageState",
    "Interrupt",
    "Interrupted",
    "IrqContext",
    "IrqWait",
    "KavrelError",
    "KavrelWarning",
    "LibraryNotFound",
    "Region",
    "Register",
    "Session",
    "SimError",
    "capi",
    "have_numpy",
    "library_path",
    "release_resource_index",
    "resource_index",
    "resource_name",
    "sim",
    "status_meaning",
    "status_name",
    "use_numpy",
]
__all__ += sorted(_CLASSES)


def __getattr__(name: str) -> Any:
    # The status classes are made from the tables at import, so a type checker sees
    # them through this function; at run time it is reached only by names that do
    # not exist, and names the closest ones.
    known = list(globals()) + list(_CLASSES)
    raise AttributeError(f"module 'kavrel' has no attribute {name!r}{_suggestion(name, known)}")

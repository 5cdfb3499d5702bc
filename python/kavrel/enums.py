"""The simulated target's numbered names, made from the tables built with the
library: the image states that ``Session.state`` reports and the FIFO properties of
``Fifo.get_property``."""

from __future__ import annotations

import enum
from typing import Any, Dict

from ._library import LIBRARY


def constants(name: str) -> Dict[str, int]:
    return dict(getattr(LIBRARY.tables, name, ()))


def _upper(camel: str) -> str:
    out = ""
    for i, c in enumerate(camel):
        if c.isupper() and i and not camel[i - 1].isupper():
            out += "_"
        out += c.upper()
    return out


def _enum(name: str, rows: Dict[str, int], prefix: str) -> Any:
    # Any: the members come from the tables at import, so no type checker knows them.
    return enum.IntEnum(name, {_upper(n[len(prefix) :]): v for n, v in rows.items()}, module=__name__)


ImageState = _enum("ImageState", constants("SIM_IMAGE_STATES"), "kSimImage")
"""The image states (``Session.state``); an IntEnum, so it compares with the
target's numbers."""

FifoProperty = _enum("FifoProperty", constants("SIM_FIFO_PROPERTIES"), "kSimFifoProperty")
"""The FIFO properties of the simulated target (``Fifo.get_property``)."""

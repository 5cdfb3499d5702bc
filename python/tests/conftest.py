"""Fixtures: a bitfile with a register and a loopback FIFO pair of every element
type, written from the package's element-type table, and sessions on it, each on a
target of its own."""

from __future__ import annotations

import itertools
import json
from pathlib import Path
from typing import Any, Dict, Iterator

import pytest

import kavrel

pytest_plugins = ["kavrel_pytest"]

SIGNATURE = "B0A7D00DCAFE"
DEPTH = 64  # a power of two: the simulated target keeps it as it is
FRAME = 12  # bytes per Composite element
DONE_IRQ = 3
SPARE_IRQ = 7
REPOSITORY = Path(__file__).resolve().parents[2]


def control_offset(t: kavrel.ElementType) -> int:
    return 0x100 + 0x10 * t.number


def indicator_offset(t: kavrel.ElementType) -> int:
    return 0x200 + 0x10 * t.number


def array_offset(t: kavrel.ElementType) -> int:
    return 0x400 + 0x40 * t.number


def in_fifo(t: kavrel.ElementType) -> int:
    return 2 * t.number


def out_fifo(t: kavrel.ElementType) -> int:
    return 2 * t.number + 1


COMPOSITE_IN = 100
COMPOSITE_OUT = 101
SINK = 102  # a host-to-target FIFO that nothing drains


def sample(t: kavrel.ElementType) -> Any:
    """A value of t that is wrong in any narrower or otherwise signed type."""
    if t.kind == "bool":
        return True
    if t.kind == "float":
        return 0.375
    return t.maximum - 3 if t.kind == "unsigned" else t.minimum + 3


def bench_bitfile() -> Dict[str, Any]:
    registers = []
    fifos = []
    model = []
    for t in kavrel.ELEMENT_TYPES.values():
        registers += [
            {"name": f"Control{t.name}", "offset": control_offset(t), "type": t.name, "kind": "control"},
            {
                "name": f"Indicator{t.name}",
                "offset": indicator_offset(t),
                "type": t.name,
                "kind": "indicator",
                "initial": sample(t),
            },
            {"name": f"Array{t.name}", "offset": array_offset(t), "type": t.name, "kind": "control", "length": 3},
        ]
        fifos += [
            {"name": f"In{t.name}", "number": in_fifo(t), "direction": "hostToTarget", "type": t.name, "depth": DEPTH},
            {"name": f"Out{t.name}", "number": out_fifo(t), "direction": "targetToHost", "type": t.name, "depth": DEPTH},
        ]
        model.append({"kind": "loopback", "from": f"In{t.name}", "to": f"Out{t.name}"})
    registers += [
        {"name": "Count", "offset": 0x10, "type": "U32", "kind": "indicator"},
        {"name": "Fire", "offset": 0x14, "type": "Bool", "kind": "control"},
    ]
    fifos += [
        {"name": "FramesIn", "number": COMPOSITE_IN, "direction": "hostToTarget", "type": "Composite",
         "elementSize": FRAME, "depth": DEPTH},
        {"name": "FramesOut", "number": COMPOSITE_OUT, "direction": "targetToHost", "type": "Composite",
         "elementSize": FRAME, "depth": DEPTH},
        {"name": "Sink", "number": SINK, "direction": "hostToTarget", "type": "U16", "depth": 16},
    ]
    model += [
        {"kind": "loopback", "from": "FramesIn", "to": "FramesOut"},
        {"kind": "counter", "indicator": "Count", "step": 1},
        {"kind": "irqOnWrite", "control": "Fire", "irq": "Done"},
    ]
    return {
        "format": "kavrel-sim-bitfile",
        "formatVersion": 1,
        "image": "python-bench",
        "signature": SIGNATURE,
        "registers": registers,
        "fifos": fifos,
        "interrupts": [{"name": "Done", "number": DONE_IRQ}, {"name": "Spare", "number": SPARE_IRQ}],
        "model": model,
    }


@pytest.fixture(scope="session")
def bitfile(tmp_path_factory: pytest.TempPathFactory) -> Path:
    path = tmp_path_factory.mktemp("bitfiles") / "bench.json"
    path.write_text(json.dumps(bench_bitfile(), indent=1))
    return path


_targets = itertools.count()


@pytest.fixture
def resource() -> str:
    """A resource name no other test uses, so that every test has a fresh target."""
    return f"py{next(_targets)}"


@pytest.fixture
def session(bitfile: Path, resource: str) -> Iterator[kavrel.Session]:
    with kavrel.Session(bitfile, resource) as s:
        yield s


@pytest.fixture(params=["numpy", "lists"])
def arrays(request: pytest.FixtureRequest) -> Iterator[str]:
    """Runs a test once with numpy arrays and once with lists."""
    if request.param == "numpy":
        pytest.importorskip("numpy")
    kavrel.use_numpy(request.param == "numpy")
    try:
        yield request.param
    finally:
        kavrel.use_numpy(True)


def as_list(values: Any) -> list:
    return [v.item() if hasattr(v, "item") else v for v in values]

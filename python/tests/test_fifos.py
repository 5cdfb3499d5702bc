"""FIFOs through the simulated target's loopbacks: copies, regions, timeouts, errors."""

from __future__ import annotations

import threading

import pytest

import kavrel
from conftest import COMPOSITE_IN, COMPOSITE_OUT, DEPTH, FRAME, SINK, as_list, in_fifo, out_fifo
from kavrel.arguments import timeout_ms

TYPES = list(kavrel.ELEMENT_TYPES.values())
IDS = [t.name for t in TYPES]


def stream(t, count):
    """count distinct values of t (Bool alternates), as a list."""
    if t.kind == "bool":
        return [i % 3 == 0 for i in range(count)]
    if t.kind == "float":
        return [i * 0.25 - 7 for i in range(count)]
    span = min(t.maximum - t.minimum, 1 << 20)
    return [t.minimum + (i * 7919) % span for i in range(count)]


@pytest.mark.parametrize("t", TYPES, ids=IDS)
def test_every_type_loops_back_in_order_across_the_ring_end(session, arrays, t):
    into = session.fifos[f"In{t.name}"]
    back = session.fifos[f"Out{t.name}"]
    values = stream(t, 5 * DEPTH // 2)
    # Blocks that do not divide the depth, so that copies wrap inside the ring.
    block = DEPTH // 2 + 3
    received = []
    for start in range(0, len(values), block):
        chunk = values[start : start + block]
        if arrays == "numpy":
            import numpy as np

            chunk = np.array(chunk, dtype=t.dtype)
        into.write(chunk, timeout=5)
        data = back.read(len(chunk), timeout=5)
        if arrays == "numpy":
            assert data.dtype == t.dtype
        else:
            assert isinstance(data, list)
        received += as_list(data)
    assert received == values


def test_numpy_round_trip_with_a_reader_thread(session):
    np = pytest.importorskip("numpy")
    total = 40 * DEPTH
    sent = np.arange(total, dtype=np.int32) * 3 - 1000
    received = []

    def reader():
        out = session.fifos["OutI32"]
        for _ in range(total // 16):
            received.append(out.read(16, timeout=10))

    thread = threading.Thread(target=reader)
    thread.start()
    into = session.fifos["InI32"]
    for start in range(0, total, 40):
        into.write(sent[start : start + 40], timeout=10)
    thread.join(30)
    assert not thread.is_alive()
    assert np.array_equal(np.concatenate(received), sent)


def test_read_into_fills_the_callers_array_and_tells_what_is_left(session):
    np = pytest.importorskip("numpy")
    session.fifos["InU16"].write(np.arange(10, dtype=np.uint16), timeout=1)
    out = np.empty(4, dtype=np.uint16)
    assert session.fifos["OutU16"].read_into(out, timeout=1) == 6
    assert out.tolist() == [0, 1, 2, 3]
    with pytest.raises(ValueError):
        session.fifos["OutU16"].read_into(np.empty(4, dtype=np.int32), timeout=1)


def test_composite_records_round_trip_as_numpy_records(session):
    np = pytest.importorskip("numpy")
    record = np.dtype([("id", "<u4"), ("value", "<f8")])
    assert record.itemsize == FRAME
    frames = np.zeros(5, dtype=record)
    frames["id"] = np.arange(5) + 10
    frames["value"] = np.linspace(-1, 1, 5)
    remaining = session.fifos["FramesIn"].write(frames, timeout=1)
    assert remaining == DEPTH - 5 or remaining == DEPTH  # the loopback may already have moved them
    raw = session.fifos["FramesOut"].read(5, timeout=1)
    assert raw.shape == (5, FRAME) and raw.dtype == np.uint8
    assert np.array_equal(raw.reshape(-1).view(record), frames)


def test_composite_without_numpy_takes_and_gives_bytes(session, arrays):
    frames = bytes(range(3 * FRAME))
    fifo_in = session.fifo(COMPOSITE_IN, kavrel.COMPOSITE, element_size=FRAME)
    fifo_out = session.fifo(COMPOSITE_OUT, kavrel.COMPOSITE, element_size=FRAME)
    fifo_in.write(frames, timeout=1)
    data = fifo_out.read(3, timeout=1)
    assert (bytes(data.reshape(-1)) if arrays == "numpy" else data) == frames
    with pytest.raises(ValueError, match="whole number"):
        fifo_in.write(bytes(FRAME + 1), timeout=1)


def test_composite_regions_hold_whole_records(session, arrays):
    with session.fifos["FramesIn"].acquire_write(2, timeout=1) as region:
        assert len(region) == 2
        for i in range(2):
            for j in range(FRAME):
                region.data[i, j] = i * FRAME + j
    with session.fifos["FramesOut"].acquire_read(2, timeout=1) as region:
        assert len(region) == 2 and bytes(region.data) == bytes(range(2 * FRAME))


def test_read_that_times_out_raises_fifo_timeout_and_moves_nothing(session):
    out = session.fifos["OutI32"]
    with pytest.raises(kavrel.FifoTimeout) as caught:
        out.read(1, timeout=0.02)
    assert isinstance(caught.value, TimeoutError)
    assert caught.value.code == -50400 and caught.value.name == "kStatusFifoTimeout"
    assert caught.value.function == "KavrelDll_ReadFifoI32"
    session.fifos["InI32"].write([1, 2, 3], timeout=1)
    # Waits for all three: a read of four times out and leaves them there.
    with pytest.raises(kavrel.FifoTimeout):
        out.read(4, timeout=0)
    assert as_list(out.read(3, timeout=1)) == [1, 2, 3]


def test_write_that_times_out_writes_nothing(session):
    sink = session.fifo(SINK, "U16")
    assert sink.write(list(range(10)), timeout=0) == 6
    with pytest.raises(kavrel.FifoTimeout):
        sink.write(list(range(7)), timeout=0.02)
    assert sink.write(list(range(6)), timeout=0) == 0


def test_write_region_fills_the_ring_in_place(session, arrays):
    into = session.fifos["InI64"]
    with into.acquire_write(8, timeout=1) as region:
        assert len(region) == 8 and region.remaining == DEPTH - 8
        for i in range(8):
            region.data[i] = 1000 + i
        ring = into.get_property(kavrel.sim.FifoProperty.RING_ADDRESS, "Ptr")
        assert ring <= region.address < ring + DEPTH * 8
    assert as_list(session.fifos["OutI64"].read(8, timeout=1)) == [1000 + i for i in range(8)]


def test_read_region_is_a_read_only_view_and_stops_at_the_ring_end(session):
    np = pytest.importorskip("numpy")
    into, out = session.fifos["InU32"], session.fifos["OutU32"]
    into.write(np.arange(DEPTH - 8, dtype=np.uint32), timeout=1)
    assert out.read(DEPTH - 8, timeout=1).size == DEPTH - 8
    into.write(np.arange(16, dtype=np.uint32) + 500, timeout=1)
    with out.acquire_read(16, timeout=1) as region:
        # Only the eight elements up to the ring's end come in this region.
        assert len(region) == 8 and region.data.tolist() == list(range(500, 508))
        with pytest.raises(ValueError):
            region.data[0] = 1
        # A copy while a region is held is refused.
        with pytest.raises(kavrel.SimFifoRegionHeld):
            out.read(1, timeout=0)
    with out.acquire_read(8, timeout=1) as region:
        assert region.data.tolist() == list(range(508, 516))
        region.release(3)
        with pytest.raises(ValueError):
            region.release(6)


def test_acquire_that_times_out_raises_and_holds_nothing(session):
    out = session.fifos["OutDbl"]
    with pytest.raises(kavrel.FifoTimeout):
        out.acquire_read(1, timeout=0.01)
    session.fifos["InDbl"].write([0.5], timeout=1)
    assert as_list(out.read(1, timeout=1)) == [0.5]


def test_configure_reports_the_depth_the_target_chose(session):
    fifo = session.fifos["InU8"]
    assert fifo.configure(1000) == 1024
    assert fifo.get_property(kavrel.sim.FifoProperty.DEPTH, "U32") == 1024
    fifo.set_property(kavrel.sim.FifoProperty.DEPTH, 20, "U64")
    fifo.commit()
    assert fifo.get_property(kavrel.sim.FifoProperty.DEPTH) == 32
    fifo.start()
    assert fifo.get_property(kavrel.sim.FifoProperty.STARTED, "I32") == 1
    with pytest.raises(kavrel.SimFifoRunning):
        fifo.configure(64)
    fifo.stop()
    assert fifo.configure(64) == 64


def test_stop_discards_what_the_fifo_holds(session):
    sink = session.fifo(SINK, "U16")
    sink.write([1, 2, 3], timeout=0)
    assert sink.get_property(kavrel.sim.FifoProperty.ELEMENTS_QUEUED) == 3
    sink.stop()
    assert sink.get_property(kavrel.sim.FifoProperty.ELEMENTS_QUEUED) == 0


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda s: s.fifo(in_fifo(kavrel.ELEMENT_TYPES["I32"]), "I32").read(1, timeout=0), kavrel.SimFifoWrongDirection),
        (lambda s: s.fifo(out_fifo(kavrel.ELEMENT_TYPES["I32"]), "I32").write([1], timeout=0), kavrel.SimFifoWrongDirection),
        (lambda s: s.fifo(out_fifo(kavrel.ELEMENT_TYPES["I32"]), "U32").read(1, timeout=0), kavrel.SimFifoTypeMismatch),
        (lambda s: s.fifo(999, "I32").read(1, timeout=0), kavrel.SimUnknownFifo),
        (lambda s: s.fifos["OutI32"].read(DEPTH + 1, timeout=0), kavrel.SimFifoCountTooLarge),
        (lambda s: s.fifo(COMPOSITE_OUT, kavrel.COMPOSITE, element_size=8).read(1, timeout=0),
         kavrel.SimFifoElementSizeMismatch),
        (lambda s: s.fifos["OutI32"].release(1), kavrel.SimFifoReleaseTooMany),
        (lambda s: s.fifos["OutI32"].get_property(99), kavrel.SimUnknownFifoProperty),
        # A Ptr value reaches the target, which holds the depth as a U64.
        (lambda s: s.fifos["InU8"].set_property(kavrel.sim.FifoProperty.DEPTH, 64, "Ptr"),
         kavrel.SimFifoPropertyTypeMismatch),
    ],
    ids=["read-h2t", "write-t2h", "type", "number", "count", "element-size", "release", "property", "ptr-value"],
)
def test_fifo_misuse_raises_the_targets_code(session, call, error):
    with pytest.raises(error) as caught:
        call(session)
    assert caught.value.code == error.CODE


def test_values_that_do_not_fit_the_fifo_are_refused_and_nothing_is_written(session, arrays):
    with pytest.raises(OverflowError):
        session.fifos["InI16"].write([1, 2, 40000], timeout=0)
    with pytest.raises(kavrel.FifoTimeout):
        session.fifos["OutI16"].read(1, timeout=0)


@pytest.mark.parametrize(
    "seconds, milliseconds",
    [(None, 0xFFFFFFFF), (0, 0), (0.0001, 1), (0.25, 250), (1e12, 0xFFFFFFFE)],
)
def test_timeouts_in_seconds_become_whole_milliseconds_never_a_poll(seconds, milliseconds):
    assert timeout_ms(seconds) == milliseconds


def test_negative_timeout_is_refused():
    with pytest.raises(ValueError):
        timeout_ms(-1)

"""Call traces through kavrel.sim: what a short session leaves in the file (a
recording the tool replays), faults in it, where a trace ends, and files that
cannot take one."""

from __future__ import annotations

import os
import shutil

import pytest

import kavrel
from kavrel import replay
from conftest import control_offset, in_fifo, out_fifo

I32 = kavrel.ELEMENT_TYPES["I32"]


def test_a_trace_of_a_short_session_holds_its_calls_in_order(bitfile, resource, tmp_path):
    with kavrel.sim.trace(tmp_path / "run.jsonl") as t:
        assert t.running
        with kavrel.Session(bitfile, resource) as s:
            gain = s.register(control_offset(I32), "I32")
            gain.write(-17)
            assert gain.read() == -17
            s.fifo(in_fifo(I32), "I32").write([4, 5, 6], timeout=1)
            assert list(s.fifo(out_fifo(I32), "I32").read(3, timeout=1)) == [4, 5, 6]
    assert not t.running

    # A recording: the session object's first line, then its calls.
    recording = t.recording()
    (first,) = [c for c in recording.calls if c.op == "@session"]
    assert (first.resource, first.origin) == (resource, "enumerator")
    calls = t.calls()
    ops = [c.op for c in calls]
    # Opening asks the target a few things of the library's own before the open.
    assert ops[ops.index("open") :] == ["open", "writeI32", "readI32", "writeFifoI32", "readFifoI32", "close"]
    assert [c.seq for c in recording.calls] == list(range(1, len(recording.calls) + 1))
    assert {c.session for c in calls} == {first.session}
    by_op = {c.op: c for c in calls}
    assert by_op["open"].args["bitfile"] == str(bitfile)
    assert (by_op["writeI32"].args["offset"], by_op["writeI32"].args["value"]) == (control_offset(I32), -17)
    assert by_op["readI32"].result == -17
    write, read = by_op["writeFifoI32"], by_op["readFifoI32"]
    assert (write.args["fifo"], write.args["data"], write.out["timedOut"]) == (in_fifo(I32), {"hex": "040000000500000006000000"}, False)
    assert (read.args["fifo"], read.out["data"], read.out["remaining"]) == (out_fifo(I32), {"hex": "040000000500000006000000"}, 0)
    assert all(c.status in (0, None) and c.fault is None and c.vns is None for c in calls)


def test_a_trace_replays_against_a_fresh_target(bitfile, tmp_path):
    path = tmp_path / "run.jsonl"
    with kavrel.sim.trace(path), kavrel.Session(bitfile, "trace-replay0") as s:
        s.register(control_offset(I32), "I32").write(5)
        s.fifo(in_fifo(I32), "I32").write([1, 2], timeout=1)
        assert list(s.fifo(out_fifo(I32), "I32").read(2, timeout=1)) == [1, 2]
    # The build's tool, or an installed one on PATH.
    tool = os.environ.get("KAVREL_CLI") or shutil.which("kavrel")
    assert tool is not None, "no kavrel tool to replay with"
    result = replay.against(str(path), "trace-replay1", tool=tool)
    assert not result.diverged and "no divergence" in result.sentence, result


def test_injected_faults_show_in_the_trace(session, tmp_path):
    gain = session.registers["ControlU16"]
    fifo = session.fifos["OutU16"]
    with kavrel.sim.faults(), kavrel.sim.trace(tmp_path / "faults.jsonl") as t:
        kavrel.sim.inject_fault("writeU16", kavrel.SimInternalError)
        kavrel.sim.inject_timeout("readFifoU16")
        with pytest.raises(kavrel.SimInternalError):
            gain.write(3)
        gain.write(4)
        with pytest.raises(kavrel.FifoTimeout):
            fifo.read(1, timeout=60)
    calls = t.calls()
    assert [(c.op, c.status, c.fault) for c in calls] == [
        ("writeU16", kavrel.SimInternalError.CODE, "fail"),
        ("writeU16", 0, None),
        ("readFifoU16", 0, "timeout"),
    ]
    assert calls[2].out["timedOut"]


def test_a_trace_ends_with_its_block_and_a_new_one_replaces_it(session, tmp_path):
    gain = session.registers["ControlU8"]
    first = kavrel.sim.start_trace(tmp_path / "first.jsonl")
    gain.write(1)
    second = kavrel.sim.start_trace(tmp_path / "second.jsonl")
    assert not first.running and second.running
    gain.write(2)
    first.stop()  # no longer the running trace: stops nothing
    gain.write(3)
    kavrel.sim.stop_trace()
    assert not second.running
    gain.write(4)
    kavrel.sim.stop_trace()  # with no trace running, does nothing
    second.stop()
    assert [c.args["value"] for c in first.calls()] == [1]
    assert [c.args["value"] for c in second.calls()] == [2, 3]


@pytest.mark.parametrize("where", ["missing-folder", "a-folder"])
def test_a_file_that_cannot_take_a_trace_is_refused_with_the_reason(tmp_path, where):
    path = tmp_path / "missing" / "t.jsonl" if where == "missing-folder" else tmp_path
    with pytest.raises(kavrel.SimTraceFileUnwritable) as caught:
        kavrel.sim.trace(path)
    e = caught.value
    assert e.function == "kavrelsim_startTrace" and str(path) in e.detail
    kavrel.sim.stop_trace()  # nothing started


def test_a_trace_that_cannot_write_raises_when_it_stops_and_changes_no_result(session, capfd):
    gain = session.registers["ControlU64"]
    with pytest.raises(kavrel.SimTraceWriteFailed) as caught:
        with kavrel.sim.trace("/dev/full"):
            gain.write(12)
            assert gain.read() == 12
    assert caught.value.function == "kavrelsim_stopTrace" and "/dev/full" in caught.value.detail
    assert "/dev/full" in capfd.readouterr().err
    kavrel.sim.stop_trace()  # the failure was reported once

"""Faults injected through kavrel.sim: the exception each code raises, how many
calls a fault hits, what it is aimed at, timeouts and lost sessions."""

from __future__ import annotations

import pytest

import kavrel
from conftest import DONE_IRQ, SPARE_IRQ
from kavrel.sim import FOREVER

UNKNOWN_CODE = -54321  # a code of no table, as a real driver's own code would be


@pytest.fixture(autouse=True)
def no_faults_left_over():
    """Faults are process-wide: none outlives the test that injected it."""
    kavrel.sim.clear_faults()
    yield
    kavrel.sim.clear_faults()


@pytest.mark.parametrize(
    "code, error",
    [
        (kavrel.InvalidSession, kavrel.InvalidSession),  # a library code, by its class
        (kavrel.SimInternalError.CODE, kavrel.SimInternalError),  # a sim code, by value
        (UNKNOWN_CODE, kavrel.KavrelError),
    ],
    ids=["library-class", "sim-value", "unknown"],
)
def test_an_injected_code_raises_its_own_class_and_the_next_call_works(session, code, error):
    assert UNKNOWN_CODE not in kavrel.STATUSES
    gain = session.registers["ControlU32"]
    gain.write(41)
    kavrel.sim.inject_fault("readU32", code)
    with pytest.raises(kavrel.KavrelError) as caught:
        gain.read()
    e = caught.value
    assert type(e) is error
    assert e.code == (code if isinstance(code, int) else code.CODE)
    assert e.function == "KavrelDll_ReadU32"
    assert (e.name is None) == (error is kavrel.KavrelError)
    assert kavrel.sim.faults_fired() == 1
    assert gain.read() == 41


@pytest.mark.parametrize("times", [1, 3, FOREVER], ids=["once", "three-times", "forever"])
def test_a_fault_hits_as_many_calls_as_it_was_armed_for_until_cleared(session, times):
    gain = session.registers["ControlI16"]
    kavrel.sim.inject_fault("writeI16", kavrel.SimInternalError, times=times)
    calls = 6
    failed = []
    for value in range(calls):
        try:
            gain.write(value)
            failed.append(False)
        except kavrel.SimInternalError:
            failed.append(True)
    hits = min(times, calls)
    assert failed == [True] * hits + [False] * (calls - hits)
    assert kavrel.sim.faults_fired() == hits
    # A failed write changes nothing: the last value is the last write that worked.
    assert gain.read() == (calls - 1 if hits < calls else 0)

    kavrel.sim.clear_faults()
    assert kavrel.sim.faults_fired() == 0
    gain.write(-7)
    assert gain.read() == -7


def test_a_fault_aimed_at_a_register_or_fifo_leaves_the_others_alone(session):
    u32, i32 = session.registers["ControlU32"], session.registers["ControlI32"]
    kavrel.sim.inject_fault("read*", kavrel.SimInternalError, resource=u32, times=FOREVER)
    assert i32.read() == 0
    with pytest.raises(kavrel.SimInternalError):
        u32.read()
    # By offset it is the same register.
    with pytest.raises(kavrel.SimInternalError):
        session.register(u32.argument, "U32").read()

    out_i32, out_u8 = session.fifos["OutI32"], session.fifos["OutU8"]
    session.fifos["InI32"].write([1, 2], timeout=1)
    session.fifos["InU8"].write([3, 4], timeout=1)
    kavrel.sim.inject_fault("readFifo*", kavrel.SimInternalError, resource=out_i32)
    assert list(out_u8.read(2, timeout=1)) == [3, 4]
    with pytest.raises(kavrel.SimInternalError):
        out_i32.read(2, timeout=1)
    assert list(out_i32.read(2, timeout=1)) == [1, 2]  # the failed read took nothing


def test_the_faults_block_clears_every_fault_when_it_ends_also_by_an_error(session):
    gain = session.registers["ControlU8"]
    with pytest.raises(kavrel.SimInternalError):
        with kavrel.sim.faults() as f:
            f.inject_fault("write*", kavrel.SimInternalError, times=FOREVER)
            f.inject_timeout("readFifo*", times=FOREVER)
            gain.write(1)
    assert f.fired == 0
    gain.write(2)
    assert gain.read() == 2
    session.fifos["InU16"].write([5], timeout=1)
    assert list(session.fifos["OutU16"].read(1, timeout=1)) == [5]


@pytest.mark.parametrize(
    "inject, error",
    [
        (lambda: kavrel.sim.inject_fault("raedU32", kavrel.InternalError), kavrel.SimUnknownOperation),
        (lambda: kavrel.sim.inject_fault("readU32", 61003), kavrel.SimInvalidArgument),
        (lambda: kavrel.sim.inject_fault("readU32", kavrel.InternalError, times=0), kavrel.SimInvalidArgument),
        (lambda: kavrel.sim.inject_fault("open", kavrel.InternalError, resource=4), kavrel.SimInvalidArgument),
        (lambda: kavrel.sim.inject_timeout("readU32"), kavrel.SimUnknownOperation),
        (lambda: kavrel.sim.inject_session_lost(0), kavrel.SimInvalidArgument),
        # Values that the C parameters cannot hold are refused, not wrapped: -1
        # times would otherwise arm a fault for ever.
        (lambda: kavrel.sim.inject_fault("readU32", kavrel.InternalError, times=-1), ValueError),
        (lambda: kavrel.sim.inject_fault("readU32", kavrel.InternalError, times=FOREVER + 1), ValueError),
        (lambda: kavrel.sim.inject_fault("readU32", -(2**31) - 1), ValueError),
        (lambda: kavrel.sim.inject_fault("readU32", kavrel.InternalError, resource=2**31), ValueError),
        (lambda: kavrel.sim.inject_fault("readU32", kavrel.KavrelError), TypeError),
    ],
    ids=[
        "unknown-operation", "warning-code", "zero-times", "resource-for-open", "timeout-of-a-register",
        "session-lost-code-0", "negative-times", "times-too-big", "code-too-small", "resource-too-big",
        "no-one-code",
    ],
)
def test_a_fault_that_cannot_be_armed_raises_and_arms_nothing(session, inject, error):
    with pytest.raises(error) as caught:
        inject()
    if issubclass(error, kavrel.KavrelError):
        assert type(caught.value) is error
    gain = session.registers["ControlU32"]
    gain.write(9)
    assert gain.read() == 9
    session.download()
    assert not session.closed
    assert kavrel.sim.faults_fired() == 0


def test_a_fault_names_the_operation_it_could_not_arm():
    with pytest.raises(kavrel.SimUnknownOperation) as caught:
        kavrel.sim.inject_fault("raedU32", kavrel.InternalError)
    assert caught.value.function == "kavrelsim_injectFault" and "raedU32" in str(caught.value)


def test_a_fault_on_a_register_reached_by_resource_index_is_refused(session):
    with pytest.raises(ValueError):
        kavrel.sim.inject_fault("readU32", kavrel.InternalError, resource=session.register(3, "U32", by_resource=True))


# ---- timeouts ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, operation", [("read", "readFifoI64"), ("acquire_read", "acquireFifoRead*")], ids=["read", "acquire"]
)
def test_an_injected_fifo_timeout_raises_fifo_timeout_and_loses_no_element(session, call, operation):
    session.fifos["InI64"].write([10, 20, 30], timeout=1)
    out = session.fifos["OutI64"]
    kavrel.sim.inject_timeout(operation, resource=out)
    with pytest.raises(kavrel.FifoTimeout) as caught:
        getattr(out, call)(3, timeout=60)
    assert isinstance(caught.value, TimeoutError)
    assert caught.value.code == kavrel.FifoTimeout.CODE
    assert kavrel.sim.faults_fired() == 1
    assert list(out.read(3, timeout=1)) == [10, 20, 30]


def test_an_injected_write_timeout_writes_nothing(session):
    fifo_in, fifo_out = session.fifos["InU32"], session.fifos["OutU32"]
    kavrel.sim.inject_timeout("writeFifoU32", resource=fifo_in, times=2)
    for _ in range(2):
        with pytest.raises(kavrel.FifoTimeout):
            fifo_in.write([1, 2], timeout=60)
    fifo_in.write([3], timeout=1)
    assert list(fifo_out.read(1, timeout=1)) == [3]
    with pytest.raises(kavrel.FifoTimeout):
        fifo_out.read(1, timeout=0)


def test_an_injected_interrupt_timeout_is_reported_in_the_wait_result(session):
    done = 1 << DONE_IRQ
    with session.reserve_irq_context() as irq:
        session.registers["Fire"].write(True)
        kavrel.sim.inject_timeout("waitOnIrqs")
        assert irq.wait(done | 1 << SPARE_IRQ, timeout=60).timed_out
        assert irq.wait(done, timeout=1) == (done, False)


# ---- lost sessions -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "code, error",
    [(None, kavrel.SimSessionLost), (kavrel.InternalError, kavrel.InternalError)],
    ids=["default-code", "own-code"],
)
def test_a_download_that_loses_the_session_leaves_it_dead(bitfile, resource, code, error):
    handles = kavrel.sim.open_handle_count()
    with kavrel.Session(bitfile, resource) as other:
        with pytest.raises(error) as caught:
            # The with block's own close must not turn the loss into InvalidSession.
            with kavrel.Session(bitfile, resource) as s:
                gain = s.registers["ControlU32"]
                kavrel.sim.inject_session_lost(code)
                s.download()
        assert type(caught.value) is error and caught.value.function == "KavrelDll_Download"
        assert s.closed
        with pytest.raises(kavrel.InvalidSession):
            gain.read()
        with pytest.raises(kavrel.InvalidSession):
            s.state
        # Only the one download was armed, and the other session on the target goes on.
        other.download()
        other.registers["ControlU32"].write(5)
        assert other.registers["ControlU32"].read() == 5
    assert kavrel.sim.open_handle_count() == handles

"""Interrupts: reserving a context, waiting, acknowledging."""

from __future__ import annotations

import threading
import warnings

import pytest

import kavrel
from conftest import DONE_IRQ, SPARE_IRQ

DONE = 1 << DONE_IRQ
SPARE = 1 << SPARE_IRQ


def test_wait_that_times_out_says_so_without_a_warning(session):
    with session.reserve_irq_context() as irq:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            result = irq.wait(DONE | SPARE, timeout=0.02)
    assert result == (0, True)
    assert result.timed_out and result.asserted == 0


def test_raised_interrupt_stays_asserted_until_acknowledged(session):
    assert session.interrupts["Done"].mask == DONE
    with session.reserve_irq_context() as irq:
        session.registers["Fire"].write(True)
        assert irq.wait(DONE | SPARE, timeout=1) == (DONE, False)
        assert irq.wait(DONE, timeout=0) == (DONE, False)
        # Only the asked-for interrupts are reported.
        assert irq.wait(SPARE, timeout=0) == (0, True)
        irq.acknowledge(DONE)
        assert irq.wait(DONE, timeout=0) == (0, True)


def test_interrupt_wakes_a_thread_blocked_in_a_wait(session):
    results = []
    started = threading.Event()

    def waiter():
        with session.reserve_irq_context() as irq:
            started.set()
            results.append(irq.wait(DONE, timeout=20))

    thread = threading.Thread(target=waiter)
    thread.start()
    assert started.wait(5)
    # The waiting thread is inside the library: this thread still runs.
    session.registers["Fire"].write(True)
    thread.join(20)
    assert not thread.is_alive()
    assert results == [(DONE, False)]


@pytest.mark.parametrize(
    "mask, error",
    [(1 << 12, kavrel.SimUnknownIrq), (0, kavrel.SimInvalidArgument)],
    ids=["undeclared", "empty"],
)
def test_wait_on_interrupts_the_image_lacks_raises(session, mask, error):
    with session.reserve_irq_context() as irq:
        with pytest.raises(error):
            irq.wait(mask, timeout=0)


def test_wait_after_the_context_is_given_back_raises(session):
    irq = session.reserve_irq_context()
    irq.unreserve()
    irq.unreserve()  # a second time does nothing
    with pytest.raises(kavrel.SimIrqContextNotReserved) as caught:
        irq.wait(DONE, timeout=0)
    assert caught.value.function == "KavrelDll_WaitOnIrqs"

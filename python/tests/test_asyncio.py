"""The awaitable forms of FIFO transfers, acquires and interrupt waits: many tasks
on one event loop, none of them blocking it, and cancellation that loses and
repeats no element."""

from __future__ import annotations

import asyncio
from typing import List

import pytest

import kavrel
from conftest import DEPTH, DONE_IRQ

DONE = 1 << DONE_IRQ


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, timeout=60))


def test_many_tasks_share_the_loop_and_every_element_arrives_once(session):
    total, block, readers = 1000, 16, 4
    into, out = session.fifos["InI32"], session.fifos["OutI32"]
    blocks: List[List[int]] = []

    async def feed() -> None:
        start = 0
        while start < total:
            size = min(1 + start % 7, total - start)
            await into.write_async(list(range(start, start + size)), timeout=10)
            start += size

    async def read() -> None:
        while True:
            blocks.append([int(v) for v in await out.read_async(block, timeout=None)])

    async def main() -> None:
        tasks = [asyncio.create_task(read()) for _ in range(readers)]
        # The readers wait on an empty FIFO with no timeout, and the loop goes on
        # turning: a read that blocked the loop would never let this task run again.
        for _ in range(20):
            await asyncio.sleep(0.001)
        assert not any(t.done() for t in tasks)
        feeder = asyncio.create_task(feed())
        while not feeder.done() or len(blocks) < total // block:
            await asyncio.sleep(0.001)
        await feeder
        # The readers now wait on a block that cannot fill; cancelled, they take
        # none of its elements.
        for t in tasks:
            t.cancel()
        results = await asyncio.gather(*tasks, return_exceptions=True)
        assert all(isinstance(r, asyncio.CancelledError) for r in results)

    run(main())
    left = [int(v) for v in out.read(total % block, timeout=1)]
    received = sorted(v for b in blocks for v in b) + left
    assert sorted(received) == list(range(total))
    assert all(b == list(range(b[0], b[0] + block)) for b in blocks), "a block is not in FIFO order"


def test_a_cancelled_wait_ends_promptly_and_moves_nothing(session):
    out, sink = session.fifos["OutI32"], session.fifos["Sink"]
    sink.write(list(range(16)), timeout=0)  # full: a further write waits

    async def cancelled(coroutine) -> float:
        loop = asyncio.get_running_loop()
        task = asyncio.create_task(coroutine)
        await asyncio.sleep(0.05)
        assert not task.done()
        started = loop.time()
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        return loop.time() - started

    async def main() -> None:
        for coroutine in (out.read_async(1), out.acquire_read_async(1), sink.write_async([99])):
            # Ended at the task's next sleep on the loop, which is short.
            assert await cancelled(coroutine) < 5

    run(main())
    session.fifos["InI32"].write([7], timeout=1)
    assert list(out.read(1, timeout=1)) == [7]  # not taken by the cancelled read or acquire
    assert out.get_property(kavrel.FifoProperty.ELEMENTS_QUEUED) == 0
    assert sink.get_property(kavrel.FifoProperty.ELEMENTS_QUEUED) == 16  # 99 was not written


def test_awaited_acquires_and_interrupt_waits_give_what_the_blocking_forms_give(session):
    into, out = session.fifos["InI32"], session.fifos["OutI32"]

    async def main() -> None:
        with await into.acquire_write_async(4, timeout=1) as region:
            region.data[:] = [1, 2, 3, 4]
        with await out.acquire_read_async(4, timeout=1) as region:
            assert [int(v) for v in region.data] == [1, 2, 3, 4]
        with session.reserve_irq_context() as irq:
            assert await irq.wait_async(DONE, timeout=0.02) == (0, True)
            waiter = asyncio.create_task(irq.wait_async(DONE, timeout=None))
            await asyncio.sleep(0.02)
            session.registers["Fire"].write(True)
            assert await waiter == (DONE, False)

    run(main())


def test_an_awaited_timeout_names_the_timeout_given(session):
    async def main() -> None:
        with pytest.raises(kavrel.FifoTimeout, match="timeout=0.05"):
            await session.fifos["OutI32"].read_async(1, timeout=0.05)
        room = await session.fifos["InI32"].write_async([1] * DEPTH, timeout=0)
        assert room == 0

    run(main())


def test_an_awaited_wait_on_a_virtual_clock_is_one_call_to_its_virtual_deadline(virtual_clock, bitfile):
    # Calls of a timeout of 0 would never let virtual time move on.
    with kavrel.Session(bitfile, virtual_clock.target) as s:

        async def main() -> None:
            with pytest.raises(kavrel.FifoTimeout, match="timeout=3600"):
                await s.fifos["OutI32"].read_async(1, timeout=3600)
            with s.reserve_irq_context() as irq:
                assert await irq.wait_async(DONE, timeout=1) == (0, True)

        run(main())
    assert virtual_clock.now == 3601

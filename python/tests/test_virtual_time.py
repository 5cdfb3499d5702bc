"""Virtual clocks through kavrel.sim: an hour's timeout at once, a periodic model
exactly, the clock moved and read, and the fixture and context manager."""

from __future__ import annotations

import json
import threading

import pytest

import kavrel

TICK = 1 << 2


@pytest.fixture(scope="module")
def ticking(tmp_path_factory: pytest.TempPathFactory):
    """A bitfile whose interrupt Tick comes every 10 ms once Start is written."""
    path = tmp_path_factory.mktemp("ticking") / "ticking.json"
    path.write_text(
        json.dumps(
            {
                "format": "kavrel-sim-bitfile",
                "formatVersion": 1,
                "image": "ticking",
                "signature": "71C4",
                "registers": [{"name": "Start", "offset": 0, "type": "U32", "kind": "control"}],
                "fifos": [{"name": "Out", "number": 1, "direction": "targetToHost", "type": "U32"}],
                "interrupts": [{"name": "Tick", "number": 2}],
                "model": [
                    {"kind": "irqOnWrite", "control": "Start", "irq": "Tick", "delayUs": 10000, "periodUs": 10000}
                ],
            }
        )
    )
    return path


def test_an_hour_long_wait_times_out_at_once_at_exactly_an_hour(virtual_clock, ticking):
    with kavrel.Session(ticking, virtual_clock.target) as s:
        with s.reserve_irq_context() as irq:
            assert irq.wait(TICK, timeout=3600) == (0, True)
        assert virtual_clock.now_ns == 3600 * 10**9
        with pytest.raises(kavrel.FifoTimeout):
            s.fifos["Out"].read(1, timeout=0.25)
        assert virtual_clock.now == 3600.25


def test_a_periodic_interrupt_comes_at_its_exact_times(virtual_clock, ticking):
    times = []
    with kavrel.Session(ticking, virtual_clock.target) as s, s.reserve_irq_context() as irq:
        s.registers["Start"].write(1)
        while virtual_clock.now < 0.095:
            asserted, timed_out = irq.wait(TICK, timeout=0.095 - virtual_clock.now)
            if not timed_out:
                times.append(virtual_clock.now_ns)
                irq.acknowledge(asserted)
    assert times == [i * 10_000_000 for i in range(1, 10)]


def test_the_clock_is_moved_and_other_waits_end_on_the_way(virtual_clock, ticking):
    with kavrel.Session(ticking, virtual_clock.target) as s:
        joined = threading.Event()
        outcome = {}

        def wait_for_data():
            virtual_clock.join()
            joined.set()
            try:
                s.fifos["Out"].read(1, timeout=0.010)
            except kavrel.FifoTimeout:
                outcome["ended"] = virtual_clock.now_ns
            virtual_clock.leave()

        worker = threading.Thread(target=wait_for_data)
        worker.start()
        joined.wait()
        assert virtual_clock.advance(0.004) == 0.004
        assert virtual_clock.run_until(0.025) == 0.025
        worker.join()
        assert outcome == {"ended": 10_000_000}
        assert virtual_clock.run_until_idle()
        s.registers["Start"].write(1)
        assert not virtual_clock.run_until_idle(limit=0.1)
        assert virtual_clock.now_ns == 125_000_000


def test_the_clock_is_chosen_before_the_first_open(ticking):
    name = kavrel.sim.fresh_target_name("wallclock")
    with kavrel.Session(ticking, name):
        clock = kavrel.sim.clock(name)
        assert not clock.is_virtual
        with pytest.raises(kavrel.SimClockNotVirtual):
            clock.advance(1)
        with pytest.raises(kavrel.SimClockFixed):
            with kavrel.sim.virtual_clock(name):
                pass
    with pytest.raises(ValueError):
        kavrel.sim.clock(name).advance(-1)
    # No model of this image clocks a design.
    with kavrel.Session(ticking, name), pytest.raises(kavrel.NotSupported):
        kavrel.sim.clock(name).cycles

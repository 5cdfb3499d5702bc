"""RTL designs through the Python package: the scale-and-accumulate example's flow,
reset returning the design to its reset state, a design's failures as their own
exceptions, and its waveform trace paused and resumed. Runs where the build made the RTL models (Verilator installed)."""

from __future__ import annotations

import itertools
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import kavrel

BUILD = Path(os.environ.get("KAVREL_LIBRARY", "/nonexistent")).resolve().parent.parent
EXAMPLE = BUILD / "examples" / "scale-acc-rtl"
BROKEN = BUILD / "tests" / "rtl" / "models" / "broken"

pytestmark = pytest.mark.skipif(
    not (EXAMPLE / "scale-acc-rtl.so").exists(), reason="the build has no RTL models"
)


@pytest.fixture
def trusted(monkeypatch):
    monkeypatch.setenv("KAVREL_TRUSTED_PLUGIN_DIRS", f"{EXAMPLE}:{BROKEN}")


@pytest.fixture
def rtl(trusted):
    with kavrel.Session(EXAMPLE / "scale_acc_rtl.json", "rtl0") as session:
        yield session


def test_samples_are_scaled_and_accumulated_and_the_count_interrupts(rtl):
    gain, total = -3, 5000
    samples = [(i * 37) % 1001 - 500 for i in range(total)]
    expected = list(itertools.accumulate(s * gain for s in samples))
    rtl.registers["Gain"].write(gain)
    rtl.registers["Threshold"].write(total)
    sums = []
    with rtl.reserve_irq_context() as irq:
        for start in range(0, total, 1000):
            rtl.fifos["Input"].write(samples[start : start + 1000], timeout=5)
            sums += list(rtl.fifos["Output"].read(1000, timeout=5))
        assert irq.wait(rtl.interrupts["CountReached"].mask, timeout=5) == (1, False)
    assert sums == expected
    assert rtl.registers["Count"].read() == total
    assert rtl.registers["Sum"].read() == expected[-1]
    # The design's own clock: at least a cycle per sample went by.
    assert rtl.registers["Cycles"].read() >= total


def test_reset_returns_the_design_to_its_reset_state(rtl):
    rtl.registers["Gain"].write(7)
    rtl.fifos["Input"].write([1, 2, 3], timeout=5)
    assert list(rtl.fifos["Output"].read(3, timeout=5)) == [7, 21, 42]
    rtl.reset()
    assert rtl.registers["Gain"].read() == 1
    assert rtl.registers["Count"].read() == 0
    assert rtl.registers["Sum"].read() == 0


@pytest.mark.parametrize(
    "register, error, words",
    [
        ("Early", kavrel.SimRtlProtocolViolation, ["port s_axil", "RVALID"]),
        ("Silent", kavrel.SimRtlNoResponse, ["Silent", "within 100 cycles"]),
        ("Same", kavrel.SimRtlProtocolViolation, ["address handshake", "config.responseWithAddress"]),
    ],
)
def test_a_design_that_breaks_the_bus_raises_its_own_error_with_the_adapters_sentence(
    trusted, register, error, words
):
    with kavrel.Session(BROKEN / "broken_out.json", "rtl0") as session:
        assert session.registers["Good"].read() == 0x600D
        with pytest.raises(error) as caught:
            session.registers[register].read()
        text = kavrel.sim.last_error_text()
        for word in words:
            assert word in text
            assert word in str(caught.value)
        assert caught.value.detail == text


def _trace_time_steps(trace: Path) -> list:
    vcd = subprocess.run(["fst2vcd", str(trace)], check=True, capture_output=True, text=True).stdout
    return [int(line[1:]) for line in vcd.splitlines() if line.startswith("#")]


@pytest.mark.skipif(shutil.which("fst2vcd") is None, reason="fst2vcd (gtkwave) missing")
def test_a_paused_waveform_leaves_out_the_cycles_of_the_pause(tmp_path, monkeypatch):
    # A copy of the model of its own, whose first instance writes the file named.
    for name in ("scale-acc-rtl.so", "scale_acc_rtl.json"):
        shutil.copy(EXAMPLE / name, tmp_path / name)
    monkeypatch.setenv("KAVREL_TRUSTED_PLUGIN_DIRS", str(tmp_path))
    trace = tmp_path / "paused.fst"
    monkeypatch.setenv("KAVREL_RTL_TRACE", str(trace))
    target = kavrel.sim.fresh_target_name("rtlwaves")

    def stream(session):
        session.fifos["Input"].write([7] * 100, timeout=5)
        assert len(session.fifos["Output"].read(100, timeout=5)) == 100

    with kavrel.Session(tmp_path / "scale_acc_rtl.json", target) as session:
        stream(session)
        with kavrel.sim.waveforms_paused(session):
            paused_after = session.registers["Cycles"].read()
            stream(session)
            resumed_before = session.registers["Cycles"].read()
        stream(session)
        kavrel.sim.set_waveforms(target, False)
        kavrel.sim.set_waveforms(target, True)
    assert paused_after + 100 < resumed_before
    steps = _trace_time_steps(trace)
    gaps = [i for i in range(1, len(steps)) if steps[i] != steps[i - 1] + 1]
    # One gap, at least the half cycles the design counted in the pause, with a
    # stretch of the run on either side.
    assert len(gaps) == 1
    gap = gaps[0]
    assert steps[gap] - steps[gap - 1] - 1 >= 2 * (resumed_before - paused_after)
    assert gap > 200 and len(steps) - gap > 200


def test_the_waveform_switch_refuses_what_names_no_image_or_no_bool(rtl):
    with pytest.raises(TypeError):
        kavrel.sim.set_waveforms(rtl, 1)
    with pytest.raises(kavrel.SimNoImage):
        kavrel.sim.set_waveforms(kavrel.sim.fresh_target_name("rtlnone"), False)
    with pytest.raises(kavrel.SimUnknownResource):
        kavrel.sim.set_waveforms("9 rtl", True)

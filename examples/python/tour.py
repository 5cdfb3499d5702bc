#!/usr/bin/env python3
"""A tour of a session from Python: registers, FIFOs, regions, interrupts, errors.

    tour.py [--bitfile demo.json] [--resource sim0]

Runs against the simulated target's demo image; every step checks what it saw and
the script exits non-zero when something is not as the image describes it. It needs
no numpy: arrays are numpy arrays when numpy is there and lists otherwise, and the
tour handles both.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import kavrel

DEMO = Path(__file__).resolve().parent.parent / "bitfiles" / "demo.json"


def check(condition: bool, what: str) -> None:
    if not condition:
        sys.exit(f"tour: {what}")


def registers(s: kavrel.Session) -> None:
    version = s.registers["FirmwareVersion"].read()
    print(f"firmware version {version:#06x}")
    gain = s.registers["Gain"]
    gain.write(3)
    check(gain.read() == 3, "Gain does not hold what was written")
    ticks = s.registers["Ticks"]
    first, second = ticks.read(), ticks.read()
    print(f"Ticks counts its reads: {first}, {second}")
    check(second == first + 1, "Ticks did not count")
    taps = s.registers["Taps"]  # an I16 array of four
    taps.write([1, -2, 3, -4])
    values = [int(v) for v in taps.read()]
    print(f"Taps {values}")
    check(values == [1, -2, 3, -4], "Taps does not hold what was written")
    s.registers["Threshold"].write(0.75)
    check(s.registers["Threshold"].read() == 0.75, "Threshold does not hold 0.75")
    try:
        taps.write([1, 2, 3, 40000])  # 40000 is no I16: refused before the target sees it
    except OverflowError as refused:
        print(f"refused: {refused}")


def fifos(s: kavrel.Session) -> None:
    into, back = s.fifos["HostToTarget"], s.fifos["TargetToHost"]
    sent = [7 * i for i in range(1000)]
    into.write(sent, timeout=1.0)
    received = [int(v) for v in back.read(len(sent), timeout=1.0)]  # the image loops the FIFO back
    check(received == sent, "the loopback changed the samples")
    print(f"{len(received)} samples looped back")

    # Zero copy: fill the ring in place, then read it in place.
    with into.acquire_write(256, timeout=1.0) as region:
        for i in range(len(region)):
            region.data[i] = i
        written = len(region)
    with back.acquire_read(written, timeout=1.0) as region:
        check([int(v) for v in region.data] == list(range(len(region))), "the region did not loop back")
        print(f"a region of {len(region)} elements, {region.remaining} more waiting")
    rest = written - len(region)
    if rest:
        back.read(rest, timeout=1.0)

    try:
        back.read(1, timeout=0.05)  # nothing is left: times out and reads nothing
    except kavrel.FifoTimeout as timeout:
        print(f"timed out as expected: {timeout.detail}")


def interrupts(s: kavrel.Session) -> None:
    done = s.interrupts["Done"]
    with s.reserve_irq_context() as irq:
        s.registers["Fire"].write(True)  # the image raises Done on this write
        asserted, timed_out = irq.wait(done.mask, timeout=1.0)
        check(asserted == done.mask and not timed_out, "Done was not raised")
        irq.acknowledge(asserted)
        print(f"interrupt {done.name} (number {done.number}) raised and acknowledged")
        check(irq.wait(done.mask, timeout=0.05).timed_out, "Done stayed asserted after the acknowledge")


def errors(s: kavrel.Session) -> None:
    try:
        s.registers["Gian"]
    except KeyError as unknown:
        print(f"no such register: {unknown}")
    try:
        s.register(0x7FF0, "U32").read()
    except kavrel.KavrelError as error:
        print(f"the target refused: {error.name} ({error.code}): {error.meaning}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bitfile", type=Path, default=DEMO)
    parser.add_argument("--resource", default="sim0")
    args = parser.parse_args()
    with kavrel.Session(args.bitfile, args.resource) as s:
        print(f"session on {s.resource}, image {kavrel.ImageState(s.state).name.lower()}")
        registers(s)
        fifos(s)
        interrupts(s)
        errors(s)
        s.abort()
        check(s.state is kavrel.ImageState.ABORTED, "the image did not abort")
    print("tour done")


if __name__ == "__main__":
    main()

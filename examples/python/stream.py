#!/usr/bin/env python3
"""A streaming job with numpy: a signal goes to the target in blocks while a reader
thread takes the target's output, and the job reports what came back.

    stream.py [--bitfile demo.json] [--resource sim0] [--samples N] [--block N]

The demo image loops HostToTarget back to TargetToHost, so the output must be the
input, in order. The reader waits with no timeout; Ctrl-C ends the job cleanly
(the package's waits let it in) and the summary says how far it got.
"""

from __future__ import annotations

import argparse
import sys
import threading
from pathlib import Path
from typing import List

import numpy as np
from numpy.typing import NDArray

import kavrel

DEMO = Path(__file__).resolve().parent.parent / "bitfiles" / "demo.json"


def signal(samples: int) -> NDArray[np.int32]:
    """A sine with a little deterministic noise, as 32-bit samples."""
    t = np.arange(samples)
    noise = np.random.default_rng(7).integers(-50, 50, samples)
    wave: NDArray[np.float64] = np.sin(2 * np.pi * t / 500) * 20000 + noise
    return wave.astype(np.int32)


class Reader(threading.Thread):
    """Reads expected samples from the FIFO in blocks, waiting as long as it takes."""

    def __init__(self, fifo: kavrel.Fifo, expected: int, block: int) -> None:
        super().__init__(name="reader")
        self.fifo = fifo
        self.expected = expected
        self.block = block
        self.blocks: List[NDArray[np.int32]] = []
        self.error: BaseException | None = None

    def run(self) -> None:
        try:
            got = 0
            while got < self.expected:
                data = self.fifo.read(min(self.block, self.expected - got), timeout=None)
                assert isinstance(data, np.ndarray)
                self.blocks.append(data)
                got += len(data)
        except kavrel.KavrelError as error:  # a closed session ends the reader
            self.error = error


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bitfile", type=Path, default=DEMO)
    parser.add_argument("--resource", default="sim0")
    parser.add_argument("--samples", type=int, default=200_000)
    parser.add_argument("--block", type=int, default=4096)
    args = parser.parse_args()

    source = signal(args.samples)
    with kavrel.Session(args.bitfile, args.resource) as s:
        reader = Reader(s.fifos["TargetToHost"], len(source), args.block)
        reader.start()
        print(f"streaming {len(source)} samples in blocks of {args.block}", flush=True)
        sent = 0
        try:
            into = s.fifos["HostToTarget"]
            for start in range(0, len(source), args.block):
                into.write(source[start : start + args.block], timeout=None)
                sent = min(start + args.block, len(source))
            reader.join()
        except KeyboardInterrupt:
            print(f"interrupted after {sent} samples sent", file=sys.stderr)
            s.fifos["TargetToHost"].stop()  # nothing more will come: let the reader go
            s.close()
            reader.join()
            return 130
    if reader.error is not None:
        print(f"reader failed: {reader.error}", file=sys.stderr)
        return 1
    received = np.concatenate(reader.blocks)
    if not np.array_equal(received, source):
        print("the loopback changed the stream", file=sys.stderr)
        return 1
    peak = int(np.abs(received).max())
    mean = float(received.astype(np.float64).mean())
    print(f"{len(received)} samples in {len(reader.blocks)} blocks came back in order")
    print(f"peak {peak}, mean {mean:.2f}, rms {float(np.sqrt(np.mean(received.astype(np.float64) ** 2))):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

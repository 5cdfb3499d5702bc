"""The program that test_ctrl_c.py interrupts with SIGINT.

    ctrl_c_child.py BITFILE RESOURCE MODE

It prints "ready" once its main thread is inside a wait of the package (or, for
the policy modes, at once), then one JSON line with what it saw.
"""

from __future__ import annotations

import json
import os
import signal
import sys
import threading
import time

import kavrel
from kavrel import waiting


def main_thread_waits() -> bool:
    """True while the main thread is inside a sliced wait of the package."""
    frame = sys._current_frames().get(threading.main_thread().ident or 0)
    while frame is not None:
        if frame.f_code.co_name == "run" and frame.f_code.co_filename == waiting.__file__:
            return True
        frame = frame.f_back
    return False


def announce_when_waiting() -> None:
    def watch() -> None:
        while not main_thread_waits():
            time.sleep(0.005)
        print("ready", flush=True)

    threading.Thread(target=watch, daemon=True).start()


def report(**seen: object) -> None:
    print(json.dumps(seen), flush=True)


def blocked(session: kavrel.Session, kind: str) -> None:
    """Waits for ever on something that never comes."""
    sink = session.fifos["Sink"]
    if kind == "write":
        # Filled before the watcher starts: the fill's own short wait must not be
        # taken for the wait that blocks, or SIGINT lands outside it.
        sink.write(list(range(16)), timeout=0)
    announce_when_waiting()
    try:
        if kind == "read":
            session.fifos["OutI32"].read(1, timeout=None)
        elif kind == "acquire":
            session.fifos["OutI32"].acquire_read(1, timeout=None)
        elif kind == "write":
            sink.write([1], timeout=None)
        elif kind == "wait":
            with session.reserve_irq_context() as irq:
                irq.wait(session.interrupts["Done"].mask, timeout=24 * 3600)
    except kavrel.Interrupted as e:
        report(interrupted=True, completed=e.completed)
        return
    report(interrupted=False)


def stream(session: kavrel.Session) -> None:
    """A feeder thread writes 0 .. TOTAL-1 in uneven pieces while the main thread
    reads blocks with no timeout. TOTAL is no multiple of the block, so the main
    thread ends up blocked on a block that cannot fill, and Ctrl-C comes there: the
    elements it was waiting on must still be in the FIFO, each once."""
    total, block = 1000, 16
    into, out = session.fifos["InI32"], session.fifos["OutI32"]
    received: list = []

    def feed() -> None:
        start = 0
        while start < total:
            size = min(1 + start % 7, total - start)
            into.write(list(range(start, start + size)), timeout=10)
            start += size

    def watch() -> None:
        while len(received) < total - total % block or not main_thread_waits():
            time.sleep(0.005)
        print("ready", flush=True)

    threading.Thread(target=feed, daemon=True).start()
    threading.Thread(target=watch, daemon=True).start()
    try:
        while True:
            received.extend(int(v) for v in out.read(block, timeout=None))
    except kavrel.Interrupted as e:
        completed = e.completed
    left = [int(v) for v in out.read(total % block, timeout=10)]
    report(completed=completed, received=len(received), left=len(left), in_order=received + left == list(range(total)))


def policy(kind: str) -> None:
    """The Wait itself, with a stand-in for the C call that raises SIGINT during it."""
    timeout_code = -1
    calls = []

    def call(ms: int) -> int:
        calls.append(ms)
        os.kill(os.getpid(), signal.SIGINT)
        if kind == "completed":
            return 0
        time.sleep(waiting.SLICE)  # a slice that timed out the full way
        return timeout_code

    print("ready", flush=True)
    try:
        with waiting.Wait(None) as wait:
            code = wait.run(call, lambda code: code == timeout_code)
            wait.finish(f"result of {code}")
    except kavrel.Interrupted as e:
        report(completed=e.completed, result=e.result, calls=len(calls),
               handler_restored=signal.getsignal(signal.SIGINT) is signal.default_int_handler)
        return
    report(completed=None, calls=len(calls))


def main() -> None:
    # A shell without job control starts background programs with SIGINT ignored,
    # and Python then keeps it ignored: take Python's own handler either way.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    bitfile, resource, mode = sys.argv[1:]
    if mode.startswith("policy-"):
        policy(mode[len("policy-"):])
        return
    with kavrel.Session(bitfile, resource) as session:
        if mode == "uncaught":
            # Ctrl-C in a read that nobody catches ends the program as SIGINT does.
            announce_when_waiting()
            session.fifos["OutI32"].read(1, timeout=None)
            report(read=True)
        elif mode == "stream":
            stream(session)
        else:
            blocked(session, mode)


if __name__ == "__main__":
    main()

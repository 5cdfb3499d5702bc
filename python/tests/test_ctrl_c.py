"""Ctrl-C reaches a program blocked in a FIFO transfer or an interrupt wait, and
loses or doubles no element: each case runs ctrl_c_child.py and sends it SIGINT."""

from __future__ import annotations

import json
import signal
import subprocess
import sys
from pathlib import Path

import pytest

CHILD = Path(__file__).with_name("ctrl_c_child.py")
# Long enough for a loaded machine; a child that is still running then has missed
# the signal, and the test fails instead of hanging.
BOUND = 30


def interrupt(bitfile: Path, resource: str, mode: str, send: bool = True, status: int = 0) -> dict:
    child = subprocess.Popen(
        [sys.executable, str(CHILD), str(bitfile), resource, mode],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    assert child.stdout is not None and child.stderr is not None
    try:
        ready = child.stdout.readline().strip()
        if ready == "ready" and send:
            child.send_signal(signal.SIGINT)
        child.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        pytest.fail(f"{mode}: still blocked {BOUND} s after SIGINT")
    # Read through the same buffered stream as the first line: it may hold the rest.
    out, err = child.stdout.read(), child.stderr.read()
    assert ready == "ready" and child.returncode == status, err
    return json.loads(out.strip().splitlines()[-1]) if status == 0 else {"stderr": err}


@pytest.mark.parametrize("kind", ["read", "acquire", "write", "wait"])
def test_ctrl_c_ends_a_wait_that_has_no_timeout_and_moved_nothing(bitfile, resource, kind):
    assert interrupt(bitfile, resource, kind) == {"interrupted": True, "completed": False}


def test_an_uncaught_interrupt_ends_the_program_as_sigint_does(bitfile, resource):
    # As an uncaught KeyboardInterrupt does: killed by SIGINT (status 130 in a
    # shell), after the usual traceback.
    seen = interrupt(bitfile, resource, "uncaught", status=-signal.SIGINT)
    assert "Interrupted: nothing was moved" in seen["stderr"]


def test_ctrl_c_leaves_the_elements_of_a_block_that_could_not_fill(bitfile, resource):
    seen = interrupt(bitfile, resource, "stream")
    assert seen == {"completed": False, "received": 992, "left": 8, "in_order": True}


@pytest.mark.parametrize(
    "kind, completed, result",
    [("completed", True, "result of 0"), ("timed-out", False, None)],
)
def test_ctrl_c_is_taken_where_nothing_is_lost(bitfile, resource, kind, completed, result):
    # A call that did its work hands its result over in the interrupt; one that timed
    # out ends the wait before the next call. Either way the handler is restored.
    seen = interrupt(bitfile, resource, f"policy-{kind}", send=False)  # the child signals itself
    assert seen == {"completed": completed, "result": result, "calls": 1, "handler_restored": True}

"""The package drives a target in kavrel-server by its remote name alone."""

from __future__ import annotations

import os
import signal
import subprocess
import time
from pathlib import Path
from typing import Iterator

import pytest

import kavrel

SERVER = os.environ.get("KAVREL_SERVER", "")


@pytest.fixture
def server(bitfile: Path, tmp_path: Path) -> Iterator[str]:
    """A server on a Unix socket in the test's folder; its bitfiles are the fixture's."""
    if not SERVER:
        pytest.skip("KAVREL_SERVER names no kavrel-server")
    socket = tmp_path / "server.sock"
    ready = tmp_path / "ready"
    # In a thread-sanitizer build the server's calls run on threads of gRPC's
    # uninstrumented core, whose reports say nothing of our code (the C++ server
    # tests start it the same way).
    environment = dict(os.environ, TSAN_OPTIONS="report_bugs=0")
    process = subprocess.Popen(
        [SERVER, "--listen", f"unix:{socket}", "--bitfile-dir", str(bitfile.parent), "--ready-file", str(ready)],
        stderr=subprocess.PIPE,
        env=environment,
    )
    deadline = time.monotonic() + 20
    while not ready.exists():
        assert process.poll() is None and time.monotonic() < deadline, "the server did not start"
        time.sleep(0.01)
    yield f"kavrel+unix://{socket}"
    process.send_signal(signal.SIGTERM)
    assert process.wait(timeout=15) == 0


def test_a_remote_session_reads_writes_and_streams(server: str, bitfile: Path) -> None:
    with kavrel.Session(bitfile, f"{server}/py%2Dremote") as s:
        s.registers["ControlU32"].write(0xC0FFEE)
        assert s.registers["ControlU32"].read() == 0xC0FFEE
        assert s.fifos["InI32"].write([1, -2, 3], timeout=5) >= 0
        assert list(s.fifos["OutI32"].read(3, timeout=5)) == [1, -2, 3]
        with pytest.raises(kavrel.FifoTimeout):
            s.fifos["OutI32"].read(1, timeout=0)


def test_a_refused_target_raises_the_servers_code(server: str, bitfile: Path) -> None:
    with pytest.raises(kavrel.KavrelError) as failed:
        kavrel.Session(bitfile.parent / "missing.json", f"{server}/sim0")
    assert failed.value.name == "kSimStatusBitfileNotFound"

"""kavrel.replay: a program's sessions recorded in a child process, read back,
compared with another run, and replayed against a fresh target by the tool."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import kavrel
from kavrel import replay

# A child that records one session: a gain written and read back, four samples
# through a loopback FIFO pair.
CHILD = """
import sys
import kavrel
with kavrel.Session(sys.argv[1], sys.argv[2]) as s:
    s.registers["ControlU32"].write(int(sys.argv[3]))
    print(s.registers["ControlU32"].read())
    s.fifos["InU32"].write([1, 2, 3, 4])
    print(list(s.fifos["OutU32"].read(4)))
"""


def record(tmp_path: Path, bitfile: Path, name: str, gain: int, **options: object) -> Path:
    path = tmp_path / f"{name}.rec"
    env = dict(os.environ, **replay.recording_environment(str(path), **options))  # type: ignore[arg-type]
    run = subprocess.run([sys.executable, "-c", CHILD, str(bitfile), name, str(gain)],
                         env=env, capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n")[0] == str(gain)
    return path


def test_a_recording_reads_back_with_every_call_and_its_values(tmp_path, bitfile):
    rec = replay.read(str(record(tmp_path, bitfile, "rp0", 41)))
    assert rec.data == "full"
    ops = [c.op for c in rec.calls]
    assert ops[0] == "@session"
    write = next(c for c in rec.calls if c.op == "writeU32")
    assert write.args["value"] == 41 and write.status == 0
    read = next(c for c in rec.calls if c.op == "readU32")
    assert read.result == 41
    fifo_read = next(c for c in rec.calls if c.op == "readFifoU32")
    # Four little-endian U32 elements, as they came back.
    assert fifo_read.out["data"] == {"hex": "01000000020000000300000004000000"}
    assert "close" in ops


def test_two_runs_compare_equal_until_the_first_call_that_differs(tmp_path, bitfile):
    first = replay.read(str(record(tmp_path, bitfile, "rp1", 7)))
    again = replay.read(str(record(tmp_path, bitfile, "rp2", 7)))
    other = replay.read(str(record(tmp_path, bitfile, "rp3", 8)))
    assert replay.first_divergence(first, again) is None
    divergence = replay.first_divergence(first, other)
    assert divergence is not None
    assert divergence.recorded.op == "writeU32"
    assert '"value": 7' not in str(divergence) and "value=7" in str(divergence)


def test_digest_mode_keeps_data_that_came_back_as_its_sha256(tmp_path, bitfile):
    rec = replay.read(str(record(tmp_path, bitfile, "rp4", 5, data="digest", digest_above=8)))
    assert rec.data == "digest" and rec.digest_above == 8
    fifo_read = next(c for c in rec.calls if c.op == "readFifoU32")
    assert set(fifo_read.out["data"]) == {"sha256", "bytes"}
    fifo_write = next(c for c in rec.calls if c.op == "writeFifoU32")
    assert fifo_write.args["data"] == {"hex": "01000000020000000300000004000000"}


def test_the_tool_replays_a_recording_against_a_fresh_target(tmp_path, bitfile):
    path = record(tmp_path, bitfile, "rp5", 3)
    # The build's tool, or an installed one on PATH.
    tool = os.environ.get("KAVREL_CLI") or shutil.which("kavrel")
    assert tool is not None, "no kavrel tool to replay with"
    result = replay.against(str(path), "rp6", tool=tool)
    assert not result.diverged, result.sentence
    assert result.sentence.startswith("no divergence")
    changed = json.loads(bitfile.read_text())
    for register in changed["registers"]:
        if register["name"] == "ControlU32":
            register["offset"] += 4  # the recorded offset is now another register's
    other = tmp_path / "changed.json"
    other.write_text(json.dumps(changed))
    result = replay.against(str(path), "rp7", bitfile=str(other), tool=tool)
    # The package reads the bitfile's text first: that is where the runs part.
    assert result.diverged, result.sentence
    assert "getBitfileContents(): recorded result" in result.sentence, result.sentence


def test_a_recording_served_back_answers_the_program_with_no_target(tmp_path, bitfile):
    path = record(tmp_path, bitfile, "rp8", 12)
    config = tmp_path / "no-targets.json"
    config.write_text('{"targets": []}')
    env = dict(os.environ, KAVREL_TARGETS_CONFIG=str(config))
    env.pop("KAVREL_RECORD", None)
    program = [sys.executable, "-c", CHILD, str(bitfile), "rp8", "12"]
    alone = subprocess.run(program, env=env, capture_output=True, text=True, check=False)
    assert alone.returncode != 0  # no target is declared
    tool = os.environ.get("KAVREL_CLI") or shutil.which("kavrel")
    served = replay.serve(str(path), program, tool=tool, env=env, capture_output=True)
    assert served.returncode == 0, served.stderr
    assert served.stdout == "12\n[1, 2, 3, 4]\n"


@pytest.mark.parametrize("text, said", [
    ('{"format": "other"}\n', "not a kavrel recording"),
    ('{"format": "kavrel-recording", "version": 3}\n', "format version 3"),
    ('{"format": "kavrel-recording", "version": 1}\n{"op": "readU32"}\n', "lacks"),
    ("", "empty"),
], ids=["other-format", "newer-version", "bad-line", "empty"])
def test_what_is_not_a_recording_is_refused_with_the_reason(tmp_path, text, said):
    path = tmp_path / "bad.rec"
    path.write_text(text)
    with pytest.raises(replay.RecordingError, match=said):
        replay.read(str(path))


def test_recording_environment_refuses_an_unknown_mode():
    with pytest.raises(ValueError):
        replay.recording_environment("x.rec", data="some")
    assert kavrel.replay is replay

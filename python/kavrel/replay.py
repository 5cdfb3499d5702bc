"""Recordings of sessions and their replay (docs/record-replay.md).

A recording is made by the session services of a process whose environment asks
for one (``recording_environment``), or by ``kavrel record``. This module reads
recordings, compares two of them call by call, and runs ``kavrel replay`` to make
a recording's calls again on a target or to serve it back to a program.
"""

from __future__ import annotations

import json
import shutil
import subprocess
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence

FORMAT = "kavrel-recording"
VERSION = 2
"""The version this module writes of the format's header: 2 added the virtual times
``vns`` and ``vend``; version 1 is read too."""
OLDEST_VERSION = 1


@dataclass(frozen=True)
class Call:
    """One line of a recording: a call, or an object's first line (op "@session")."""

    seq: int
    thread: int
    session: int
    op: str
    args: Dict[str, Any] = field(default_factory=dict)
    status: Optional[int] = None
    result: Any = None
    out: Dict[str, Any] = field(default_factory=dict)
    ns: Optional[int] = None
    """Nanoseconds from the recording's start to the call's start (``end``: its end)."""
    end: Optional[int] = None
    vns: Optional[int] = None
    """The target's virtual time at the call's start (``vend``: at its end), on a
    target whose clock is virtual; None elsewhere."""
    vend: Optional[int] = None
    fault: Optional[str] = None
    """In a trace of the simulated target: the injected fault that hit the call."""
    resource: Optional[str] = None
    """"@session" lines: the target, where the object came from, the handle."""
    origin: Optional[str] = None
    handle: Optional[int] = None

    def describe(self) -> str:
        """``readU32(offset=8, flag=false)``, as the tool names a call."""
        shown = ", ".join(f"{k}={json.dumps(v)}" for k, v in self.args.items())
        return f"{self.op}({shown})"


@dataclass(frozen=True)
class Recording:
    data: str
    """"full", or "digest" when data that came back may be kept as its SHA-256."""
    digest_above: int
    calls: List[Call]
    """In the order the calls began."""


class RecordingError(ValueError):
    """The file is not a recording this version of the format can read."""


def read(path: str) -> Recording:
    """Reads a recording; raises RecordingError naming the line at fault."""
    calls: List[Call] = []
    header: Optional[Dict[str, Any]] = None
    with open(path, encoding="utf-8") as lines:
        for number, text in enumerate(lines, 1):
            if not text.strip():
                continue
            try:
                line = json.loads(text)
            except json.JSONDecodeError as e:
                raise RecordingError(f"{path}:{number}: not JSON: {e}") from None
            if not isinstance(line, dict):
                raise RecordingError(f"{path}:{number}: not a JSON object")
            if header is None:
                if line.get("format") != FORMAT:
                    raise RecordingError(f"{path}:{number}: not a kavrel recording")
                version = line.get("version")
                if not isinstance(version, int) or not OLDEST_VERSION <= version <= VERSION:
                    raise RecordingError(
                        f"{path}:{number}: format version {version}, "
                        f"this module reads versions {OLDEST_VERSION} to {VERSION}")
                header = line
                continue
            try:
                calls.append(Call(seq=int(line["seq"]), thread=int(line.get("thread", 0)),
                                  session=int(line["session"]), op=str(line["op"]),
                                  args=dict(line.get("args", {})), status=line.get("status"),
                                  result=line.get("result"), out=dict(line.get("out", {})),
                                  ns=line.get("ns"), end=line.get("end"), vns=line.get("vns"),
                                  vend=line.get("vend"), fault=line.get("fault"),
                                  resource=line.get("resource"), origin=line.get("origin"),
                                  handle=line.get("handle")))
            except (KeyError, TypeError, ValueError) as e:
                raise RecordingError(f"{path}:{number}: a call line lacks {e}") from None
    if header is None:
        raise RecordingError(f"{path}: empty, not a kavrel recording")
    calls.sort(key=lambda c: c.seq)
    return Recording(data=str(header.get("data", "full")),
                     digest_above=int(header.get("digestAbove", 64)), calls=calls)


@dataclass(frozen=True)
class Divergence:
    recorded: Call
    actual: Optional[Call]
    """None when the other recording ends before it."""
    what: str

    def __str__(self) -> str:
        return f"call {self.recorded.seq} {self.recorded.describe()}: {self.what}"


def first_divergence(recorded: Recording, actual: Recording) -> Optional[Divergence]:
    """The first call, in the order of the recorded run, whose operation, arguments,
    status, result or outputs the actual run did not repeat; None when it repeated
    them all. Sessions are matched by their order, threads' interleaving and times
    are not compared."""
    mine = [c for c in recorded.calls if c.op != "@session"]
    theirs = [c for c in actual.calls if c.op != "@session"]
    for i, call in enumerate(mine):
        if i >= len(theirs):
            return Divergence(call, None, "the other run ends before it")
        other = theirs[i]
        for what, a, b in (("operation", call.describe(), other.describe()),
                           ("status", call.status, other.status),
                           ("result", call.result, other.result),
                           ("outputs", call.out, other.out)):
            if a != b:
                return Divergence(call, other, f"recorded {what} {a}, the other run's {b}")
    return None


def recording_environment(path: str, data: str = "full",
                          digest_above: int = 64) -> Dict[str, str]:
    """The environment entries that make a process record its sessions to path:
    for a subprocess, or os.environ before this process opens its first session."""
    if data not in ("full", "digest"):
        raise ValueError(f"data is 'full' or 'digest', not {data!r}")
    return {"KAVREL_RECORD": path, "KAVREL_RECORD_DATA": data,
            "KAVREL_RECORD_DIGEST_ABOVE": str(digest_above)}


@dataclass(frozen=True)
class ReplayResult:
    diverged: bool
    sentence: str
    """"no divergence: N calls made again", or the divergence the tool named."""


def _tool(tool: Optional[str]) -> str:
    found = tool or shutil.which("kavrel")
    if found is None:
        raise FileNotFoundError("the kavrel tool is not on PATH; pass tool=")
    return found


def against(path: str, target: str, bitfile: Optional[str] = None,
            tool: Optional[str] = None) -> ReplayResult:
    """Makes the recording's calls again on target with ``kavrel replay``."""
    args = [_tool(tool), "replay", path, "--against", target]
    if bitfile is not None:
        args += ["--bitfile", bitfile]
    run = subprocess.run(args, capture_output=True, text=True, check=False)
    if run.returncode not in (0, 1) or not run.stdout.strip():
        raise RecordingError(run.stderr.strip() or f"kavrel replay exited with {run.returncode}")
    return ReplayResult(diverged=run.returncode == 1, sentence=run.stdout.strip())


def serve(path: str, program: Sequence[str], tool: Optional[str] = None,
          **options: Any) -> "subprocess.CompletedProcess[str]":
    """Runs program with every session it opens served back from the recording
    (``kavrel replay FILE -- PROGRAM``); options go to subprocess.run."""
    return subprocess.run([_tool(tool), "replay", path, "--", *program], text=True,
                          check=False, **options)

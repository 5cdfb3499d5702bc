#!/usr/bin/env python3
"""Runs the examples of Markdown pages that are marked as runnable.

A fenced block is runnable when the word `runnable` follows its language:

    ```sh runnable            run with bash (set -euo pipefail); it must exit with 0
    ```python runnable        run with python3 and PYTHONPATH=python; it must exit
                              with 0
    ```c runnable file=x.c    not run: written to x.c for the page's later blocks
    ```text runnable output   every line of it must be a line of what the last
                              block that ran printed; a line `...` stands for
                              lines left out
    ```sh runnable clone      (with any of the above) the page's blocks run at the
                              root of a clone

Every other block is left alone. The blocks of one page run in order, in one
fresh folder of their own, as a user would type them after installing Kavrel as
docs/install.md shows: the installed bin/ on PATH, its pkg-config files on
PKG_CONFIG_PATH, HOME a fresh folder of the page's own, and nothing of Kavrel's
own environment (LD_LIBRARY_PATH, KAVREL_*, ...). When a block of the page has
the word `clone`, the folder is laid out as the root of a clone after
`scripts/build`: it holds copies of what the pages use of the repository
(CLONE_COPIES), and `build` is the build tree under test (which the blocks only
read).

    run_docs.py --prefix PREFIX --source SOURCE --build BUILD --work DIR PAGE...
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

FENCE = re.compile(r"^(?P<fence>`{3,})(?P<info>.*)$")
SAFE_FILE = re.compile(r"^[A-Za-z0-9_.-]+$")
SHELL_LANGUAGES = ("sh", "bash")
RUN_LANGUAGES = SHELL_LANGUAGES + ("python",)
ELISION = "..."
BLOCK_TIMEOUT_SECONDS = 120
# What of the repository the pages' blocks use, copied into each page's folder so
# that no block can change the source tree.
CLONE_COPIES = ("CMakeLists.txt", "examples", "python", "bench/report.py")


@dataclass
class Block:
    page: str
    line: int  # of the opening fence, 1-based
    language: str
    words: List[str]
    text: str
    options: Dict[str, str] = field(default_factory=dict)

    @property
    def where(self) -> str:
        return f"{self.page}:{self.line}"


class PageError(Exception):
    pass


def runnable_blocks(page: str, text: str) -> List[Block]:
    """The runnable blocks of a page, in order. A marked block that is neither a
    shell block nor has a file= is an error, as is an unclosed fence."""
    blocks: List[Block] = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        fence = opening.group("fence")
        info = opening.group("info").split()
        start = i
        body: List[str] = []
        i += 1
        while i < len(lines) and lines[i].rstrip() != fence:
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise PageError(f"{page}:{start + 1}: the block is never closed")
        i += 1
        if "runnable" not in info[1:]:
            continue
        block = Block(page, start + 1, info[0], info[1:], "\n".join(body) + "\n")
        for word in block.words:
            if "=" in word:
                key, value = word.split("=", 1)
                block.options[key] = value
        name = block.options.get("file")
        if name is not None and not SAFE_FILE.match(name):
            raise PageError(f"{block.where}: file={name} must be a plain file name")
        if "output" in block.words:
            # Further output blocks may follow, with text between them.
            ran = [b for b in blocks if "output" not in b.words]
            if not ran or ran[-1].language not in RUN_LANGUAGES or "file" in ran[-1].options:
                raise PageError(f"{block.where}: an output block must follow a block that runs")
        elif name is None and block.language not in RUN_LANGUAGES:
            raise PageError(
                f"{block.where}: a runnable {block.language or 'plain'} block needs file=NAME"
            )
        blocks.append(block)
    return blocks


# Variables of a user's own shell that would change what a page's blocks do.
HOST_VARIABLES = ("LD_LIBRARY_PATH", "LD_PRELOAD", "PYTHONPATH", "XDG_CONFIG_HOME", "XDG_STATE_HOME")


def user_environment(prefix: Path) -> Dict[str, str]:
    env = {k: v for k, v in os.environ.items() if k not in HOST_VARIABLES and not k.startswith("KAVREL_")}
    # `python3` in a block is the interpreter that runs this script (Debian's, with
    # the packages the pages use), whatever else the caller's PATH has first.
    # `$PYTHON`, as the pages tell a reader to set it, is the same interpreter.
    interpreter = os.path.dirname(sys.executable)
    env["PATH"] = os.pathsep.join([str(prefix / "bin"), interpreter, env.get("PATH", "/usr/bin:/bin")])
    env["PYTHON"] = sys.executable
    env["PKG_CONFIG_PATH"] = str(prefix / "lib" / "pkgconfig")
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


@dataclass
class Clone:
    """What a page's folder is laid out from: the repository and its build tree."""

    source: Path
    build: Path

    def lay_out(self, folder: Path) -> None:
        for entry in CLONE_COPIES:
            origin = self.source / entry
            target = folder / entry
            target.parent.mkdir(parents=True, exist_ok=True)
            if origin.is_dir():
                shutil.copytree(origin, target, ignore=shutil.ignore_patterns("__pycache__"))
            else:
                shutil.copy2(origin, target)
        (folder / "build").symlink_to(self.build.resolve(), target_is_directory=True)


def missing_lines(expected: str, printed: List[str]) -> List[str]:
    return [l for l in expected.splitlines() if l.strip() and l.strip() != ELISION and l not in printed]


def command(block: Block) -> List[str]:
    if block.language == "python":
        return [sys.executable, "-c", block.text]
    return ["bash", "-c", "set -euo pipefail\n" + block.text]


def run_page(page: Path, work: Path, env: Dict[str, str], clone: Optional[Clone] = None) -> Optional[str]:
    """Runs a page's blocks; returns None, or what went wrong."""
    blocks = runnable_blocks(str(page), page.read_text(encoding="utf-8"))
    if not blocks:
        return None
    folder = work / page.stem
    folder.mkdir(parents=True, exist_ok=False)
    if clone is not None and any("clone" in b.words for b in blocks):
        clone.lay_out(folder)
    home = work / ".home" / page.stem
    home.mkdir(parents=True)
    block_env = dict(env, HOME=str(home.resolve()))
    printed: List[str] = []
    for block in blocks:
        if "output" in block.words:
            missing = missing_lines(block.text, printed)
            if missing:
                return f"{block.where}: the block before did not print {missing[0]!r}"
            continue
        name = block.options.get("file")
        if name is not None:
            (folder / name).write_text(block.text, encoding="utf-8")
            print(f"{block.where}: wrote {name}", flush=True)
            continue
        print(f"{block.where}: running", flush=True)
        try:
            done = subprocess.run(
                command(block),
                cwd=folder,
                env=dict(block_env, PYTHONPATH="python") if block.language == "python" else block_env,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT,
                text=True,
                timeout=BLOCK_TIMEOUT_SECONDS,
            )
        except subprocess.TimeoutExpired:
            return f"{block.where}: still running after {BLOCK_TIMEOUT_SECONDS} s"
        printed = done.stdout.splitlines()
        sys.stdout.write("".join("    " + l + "\n" for l in printed))
        sys.stdout.flush()
        if done.returncode != 0:
            return f"{block.where}: the block exited with {done.returncode}"
    return None


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", type=Path, required=True, help="an installed Kavrel tree")
    parser.add_argument("--source", type=Path, required=True, help="the repository")
    parser.add_argument("--build", type=Path, required=True, help="the build tree that was installed")
    parser.add_argument("--work", type=Path, required=True, help="an empty folder for the pages")
    parser.add_argument("pages", type=Path, nargs="+")
    args = parser.parse_args(argv)
    env = user_environment(args.prefix.resolve())
    clone = Clone(args.source, args.build)
    failures = []
    for page in args.pages:
        try:
            failure = run_page(page, args.work, env, clone)
        except PageError as error:
            failure = str(error)
        if failure:
            failures.append(failure)
    for failure in failures:
        print(f"FAIL {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

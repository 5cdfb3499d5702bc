#!/usr/bin/env python3
"""Prints instructions per call from the profiles kavrel-bench-instructions dumps.

    bench/instructions.py DIR

DIR holds callgrind's dumps, one per loop, each named "<call>/<calls>" in its
trigger line. A call's count is the difference between its loops of 2n and of n
calls, divided by n, so that starting and stopping the count is not part of it.
"""

import glob
import os
import re
import sys

# Which calls get a ratio and a target; the rest are printed as they are.
DESIGN_FLOOR = "design_floor"
TARGETS = {"ReadU32": 2.0}
ROWS = [
    ("floor", "floor: the session object's readU32 called directly"),
    ("design_floor", "design floor: the same between two atomic operations"),
    ("ReadU32", "KavrelDll_ReadU32"),
    ("WriteU32", "KavrelDll_WriteU32"),
    ("shared_mutex", "shared_mutex alternative"),
    ("ReadFifoU64_1KiB", "KavrelDll_ReadFifoU64 of 1 KiB, simulated target"),
    ("GetResourceIndex", "KavrelDll_GetResourceIndex, 1,000 names held"),
]
# Open, ReadU32 and Close in one iteration of the benchmark over open sessions,
# with this many sessions held on the simulated target; printed apart, against
# the fewest held, since the design floor says nothing of them.
SESSION_COUNTS = [100, 60000]


def load(directory):
    """{call: {calls: instructions}}, the last dump of each loop length."""
    counts = {}
    for path in glob.glob(os.path.join(directory, "callgrind.out*")):
        trigger, total = None, None
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"desc: Trigger: Client Request: (\S+)/(\d+)$", line.strip())
                if m:
                    trigger = (m.group(1), int(m.group(2)))
                elif line.startswith("totals:"):
                    total = int(line.split()[1])
        if trigger is not None and total is not None:
            name, calls = trigger
            # Dumps are numbered in order; a later one of the same length wins, so
            # that the first loop (which warms the caches) never counts.
            number = int(path.rsplit(".", 1)[-1]) if path[-1].isdigit() else 0
            previous = counts.setdefault(name, {}).get(calls)
            if previous is None or previous[0] < number:
                counts[name][calls] = (number, total)
    per_call = {}
    for name, loops in counts.items():
        lengths = sorted(loops)
        if len(lengths) >= 2:
            n, twice = lengths[0], lengths[-1]
            per_call[name] = (loops[twice][1] - loops[n][1]) / (twice - n)
    return per_call


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    per_call = load(argv[1])
    if not per_call:
        raise SystemExit(f"no profiles of the instruction driver in {argv[1]}")
    design = per_call.get(DESIGN_FLOOR)
    header = ("call", "instructions", "/ design floor", "target", "result")
    rows = []
    for key, label in ROWS:
        if key not in per_call:
            continue
        value = per_call[key]
        ratio = f"{value / design:.2f}" if design else ""
        target, result = "", ""
        if key in TARGETS and design:
            target = f"<= {TARGETS[key]:g}"
            result = "met" if value / design <= TARGETS[key] else "MISSED"
        rows.append((label, f"{value:.1f}", ratio, target, result))
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    print("instructions per call, counted by callgrind (loop included, as in the benchmarks)")
    print("  ".join(c.ljust(w) for c, w in zip(header, widths)).rstrip())
    print("-" * (sum(widths) + 2 * (len(widths) - 1)))
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    print_sessions(per_call)


def print_sessions(per_call):
    """The open-sessions iteration's count at each number of sessions held."""
    counts = [(n, per_call[f"sessions_{n}"]) for n in SESSION_COUNTS if f"sessions_{n}" in per_call]
    if not counts:
        return
    print()
    print("Open + ReadU32 + Close on the simulated target, by sessions held open")
    base = counts[0][1]
    for n, value in counts:
        print(f"  {n:>6,} sessions open: {value:9.1f} instructions, {value / base:.2f} x at {counts[0][0]:,}")


if __name__ == "__main__":
    main(sys.argv)

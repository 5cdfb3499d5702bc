#!/usr/bin/env python3
"""Prints the table of kavrel-bench's target ratios from its JSON output.

    bench/report.py RESULTS.json [--smoke] [--end-load LOAD]

Every ratio is formed from figures of the one run in the file: the median over
the repetitions where there were several, else the single run.
"""

import json
import re
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
SKIP = {"family_index", "per_family_instance_index", "repetitions", "repetition_index",
        "threads", "iterations", "real_time", "cpu_time", "items_per_second",
        "bytes_per_second"}


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    medians, singles, repetitions = {}, {}, 1
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            raise SystemExit(f"{b['name']}: {b.get('error_message', 'failed')}")
        key = re.sub(r"/(real_time|manual_time|iterations:\d+)", "", b["run_name"])
        repetitions = max(repetitions, int(b.get("repetitions", 1)))
        scale = UNIT_NS[b["time_unit"]]
        figure = {"real": b["real_time"] * scale, "cpu": b["cpu_time"] * scale}
        # User counters (the paired benchmarks' times per call, in ns) come along.
        for name, value in b.items():
            if name not in SKIP and isinstance(value, (int, float)):
                figure.setdefault(name, float(value))
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = figure
        else:
            singles.setdefault(key, []).append(figure)
    figures = {k: v[0] for k, v in singles.items()}
    figures.update(medians)
    return data.get("context", {}), figures, repetitions


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def ns(v):
    if v >= 1e6:
        return f"{v / 1e6:.2f} ms"
    if v >= 1e3:
        return f"{v / 1e3:.2f} us"
    return f"{v:.2f} ns" if v < 100 else f"{v:.0f} ns"


def rate(v):
    """Calls per second from nanoseconds per call."""
    per_s = 1e9 / v
    return f"{per_s / 1e6:.1f} M/s" if per_s >= 1e6 else f"{per_s / 1e3:.1f} k/s"


def gbps(nbytes, v):
    return f"{nbytes / v:.1f} GB/s"


class Table:
    def __init__(self, verdicts):
        self.rows = []
        self.verdicts = verdicts

    def add(self, what, ratio, target=None, met=None, figures="", note=""):
        if target is None:
            result = ""
        elif met is None or not self.verdicts:
            result = "n/a"
        else:
            result = "met" if met else "MISSED"
        if note:
            figures = f"{figures} [{note}]"
        self.rows.append((what, f"{ratio:.2f}", target or "", result, figures))

    def section(self, title):
        self.rows.append((title,))

    def print(self):
        full = [r for r in self.rows if len(r) > 1]
        header = ("quantity", "ratio", "target", "result", "figures (median)")
        widths = [max(len(r[i]) for r in full + [header]) for i in range(4)]
        line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r[:4], widths)) + "  " + r[4]
        print(line(header))
        print("-" * (sum(widths) + 2 * 4 + len(header[4])))
        for r in self.rows:
            print(r[0] if len(r) == 1 else line(r))


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    smoke = "--smoke" in argv[2:]
    context, f, repetitions = load(argv[1])
    get = lambda key: f[key]["real"]
    cores = int(context.get("kavrel_cores", context.get("num_cpus", 1)))
    threads = sorted({1, 2, 4, 8, cores})
    start_load = (context.get("load_avg") or [None])[0]
    end_load = None
    if "--end-load" in argv:
        end_load = float(argv[argv.index("--end-load") + 1])
    loads = [x for x in (start_load, end_load) if x is not None]
    # Other work on the machine takes cores from the threads: wall-clock scaling
    # then shows the machine's load more than the library's.
    busy = bool(loads) and max(loads) > cores / 2

    print(f"Kavrel benchmark, {context.get('date', '')}")
    if start_load is not None and end_load is not None:
        load_text = f", load average {start_load:.1f} / {end_load:.1f} (start / end of run)"
    elif loads:
        load_text = f", load average {loads[0]:.1f}"
    else:
        load_text = ""
    print(f"machine: {context.get('host_name', '?')}, {cpu_model()}, {cores} cores{load_text}")
    kind = f"median of {repetitions} repetitions" if repetitions > 1 else "a single repetition"
    print(f"figures: {kind}, all from this one run; thread figures are aggregate calls per"
          " second by wall-clock time")
    if smoke:
        print("SMOKE RUN: minimal time per benchmark; the figures are not measurements")
    print()

    t = Table(verdicts=not smoke)
    t.section("registers, one thread, in-memory session object (variants in turns)")
    p = f["ReadU32/paired"]
    kavrel, design, floor = p["ReadU32"], p["design_floor"], p["floor"]
    t.add("KavrelDll_ReadU32 / design floor", kavrel / design, "<= 1.25", kavrel / design <= 1.25,
          f"ReadU32 {ns(kavrel)}, design floor {ns(design)}, floor {ns(floor)}")
    alternative = p["shared_mutex"]
    t.add("shared_mutex alternative / KavrelDll_ReadU32", alternative / kavrel, ">= 1.5",
          alternative / kavrel >= 1.5, f"alternative {ns(alternative)}, ReadU32 {ns(kavrel)}")
    called = p["design_floor_called"]
    t.add("design floor behind a call / design floor", called / design, None, None,
          f"{ns(called)} vs {ns(design)}", "what any export adds")
    write = p["WriteU32"]
    t.add("KavrelDll_WriteU32 / design floor", write / design, None, None,
          f"WriteU32 {ns(write)}")
    sp = f["ReadU32/simulated_paired"]
    sim_k, sim_d = sp["ReadU32"], sp["direct"]
    t.add("simulated target: ReadU32 through libKavrel.so / direct", sim_k / sim_d, None, None,
          f"{ns(sim_k)} vs {ns(sim_d)}")

    def agg(kind, placement, n):
        return get(f"threads/{placement}/{kind}/threads:{n}")

    def cpu(kind, placement, n):
        return f[f"threads/{placement}/{kind}/threads:{n}"]["cpu"]

    few_cores = cores < 8
    t.section("threads, each on its own session (aggregate n threads / 1 thread)")
    one, one_cpu = agg("kavrel", "own_session", 1), cpu("kavrel", "own_session", 1)
    for n in threads[1:]:
        now, now_cpu = agg("kavrel", "own_session", n), cpu("kavrel", "own_session", n)
        target = ">= 7" if n == 8 else None
        met = one / now >= 7 if n == 8 and not few_cores else None
        note = ""
        if n == 8 and few_cores:
            note = f"{cores} cores: not measurable here"
        elif n == 8 and busy:
            note = "machine busy: wall-clock scaling understates; see CPU-time scaling"
        t.add(f"own sessions, {n} threads / 1 thread", one / now, target, met,
              f"{rate(now)} vs {rate(one)}; CPU per call {ns(now_cpu)} vs {ns(one_cpu)}"
              f" (CPU-time scaling {n * one_cpu / now_cpu:.2f}); alternative "
              f"{rate(agg('shared_mutex', 'own_session', n))}", note)

    t.section("threads, all on one session")
    single = agg("kavrel", "one_session", 1)
    t.add("one session, 1 thread / ReadU32 in turns", kavrel / single, None, None,
          f"{rate(single)} vs {rate(kavrel)}", "the same call in two benchmarks")
    for n in threads[1:]:
        now = agg("kavrel", "one_session", n)
        alt = agg("shared_mutex", "one_session", n)
        floor_n = agg("design_floor", "one_session", n)
        oversubscribed = n > cores
        note = f"{cores} cores" if oversubscribed else ""
        t.add(f"one session, {n} threads / single thread", single / now, ">= 1",
              single / now >= 1, f"{rate(now)} vs {rate(single)}; design floor {rate(floor_n)}",
              note)
        t.add(f"one session, {n} threads / alternative", alt / now, ">= 1", alt / now >= 1,
              f"{rate(now)} vs alternative {rate(alt)}", note)

    t.section("FIFO, simulated target, U64 elements")
    mib = 1024 * 1024
    for size, label in ((mib, "1 MiB"), (1024, "1 KiB"), (64 * 1024, "64 KiB")):
        c = f[f"fifo/copy/{size}"]
        r, m = c["read_ns"], c["memcpy_ns"]
        target = ">= 0.8" if size == mib else None
        t.add(f"{label}: KavrelDll_ReadFifoU64 / memcpy throughput", m / r, target,
              m / r >= 0.8 if size == mib else None,
              f"read {gbps(size, r)} ({ns(r)}), memcpy {gbps(size, m)} ({ns(m)})")
    small = get("fifo/acquire_release/1024")
    for size, label in ((64 * 1024, "64 KiB"), (mib, "1 MiB")):
        v = get(f"fifo/acquire_release/{size}")
        t.add(f"acquire+release {label} / 1 KiB", v / small, "<= 1.5", v / small <= 1.5,
              f"{ns(v)} vs {ns(small)}", "size-independent")

    t.section("sessions and resource names")
    sim_oc, mem_oc = get("open_close/simulated"), get("open_close/in_memory")
    t.add("Open+Close: simulated target / in-memory services", sim_oc / mem_oc, None, None,
          f"simulated {ns(sim_oc)}, in-memory {ns(mem_oc)}")
    few, many = get("resource_index/working_set/held:1000"), get(
        "resource_index/working_set/held:500000")
    t.add("GetResourceIndex, 500,000 / 1,000 names held", many / few, "<= 3", many / few <= 3,
          f"{ns(many)} vs {ns(few)}", "1,000 names looked up")
    one_few, one_many = get("resource_index/one_name/held:1000"), get(
        "resource_index/one_name/held:500000")
    t.add("  the same, one name looked up", one_many / one_few, None, None,
          f"{ns(one_many)} vs {ns(one_few)}")
    every = get("resource_index/every_name/held:500000")
    t.add("  the same, every held name looked up", every / few, None, None,
          f"{ns(every)} vs {ns(few)}")
    t.print()


if __name__ == "__main__":
    main(sys.argv)

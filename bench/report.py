#!/usr/bin/env python3
"""Prints the table of kavrel-bench's target ratios from its JSON output.

    bench/report.py RESULTS.json [MORE.json ...] [--smoke] [--end-load LOAD]

Every ratio is formed from figures of the one run in the files (bench/run
writes the benchmarks that run without interleaving to a second file): the
median over the repetitions where there were several, else the single run. A
row whose figures the files lack (a filtered run) is left out.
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
        # A section none of whose rows the run has is left out.
        self.rows = [r for i, r in enumerate(self.rows)
                     if len(r) > 1 or (i + 1 < len(self.rows) and len(self.rows[i + 1]) > 1)]
        full = [r for r in self.rows if len(r) > 1]
        if not full:
            print("no figures of the report's rows in this run")
            return
        header = ("quantity", "ratio", "target", "result", "figures (median)")
        widths = [max(len(r[i]) for r in full + [header]) for i in range(4)]
        line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r[:4], widths)) + "  " + r[4]
        print(line(header))
        print("-" * (sum(widths) + 2 * 4 + len(header[4])))
        for r in self.rows:
            print(r[0] if len(r) == 1 else line(r))


class Figures:
    """The run's figures by benchmark name; a row whose figures the run lacks (a
    filtered run) is left out instead of failing."""

    def __init__(self, figures):
        self.f = figures

    def has(self, *keys):
        return all(k in self.f for k in keys)

    def real(self, key):
        return self.f[key]["real"]

    def cpu(self, key):
        return self.f[key]["cpu"]

    def counter(self, key, name):
        return self.f[key][name]

    def counters(self, key, *names):
        return key in self.f and all(n in self.f[key] for n in names)


def register_rows(t, f):
    t.section("registers, one thread, in-memory session object (variants in turns)")
    if f.counters("ReadU32/paired", "ReadU32", "design_floor", "floor"):
        p = f.f["ReadU32/paired"]
        kavrel, design, floor = p["ReadU32"], p["design_floor"], p["floor"]
        t.add("KavrelDll_ReadU32 / design floor", kavrel / design, None, None,
              f"ReadU32 {ns(kavrel)}, design floor {ns(design)}, floor {ns(floor)}",
              "target in instructions: bench/run --instructions")
        if "shared_mutex" in p:
            alternative = p["shared_mutex"]
            t.add("shared_mutex alternative / KavrelDll_ReadU32", alternative / kavrel, None,
                  None, f"alternative {ns(alternative)}, ReadU32 {ns(kavrel)}")
        if "design_floor_called" in p:
            called = p["design_floor_called"]
            t.add("design floor behind a call / design floor", called / design, None, None,
                  f"{ns(called)} vs {ns(design)}", "what any export adds")
        if "WriteU32" in p:
            write = p["WriteU32"]
            t.add("KavrelDll_WriteU32 / design floor", write / design, None, None,
                  f"WriteU32 {ns(write)}")
    if f.counters("ReadU32/simulated_paired", "ReadU32", "direct", "in_memory_ReadU32"):
        sp = f.f["ReadU32/simulated_paired"]
        sim_k, sim_d, mem_k = sp["ReadU32"], sp["direct"], sp["in_memory_ReadU32"]
        t.add("KavrelDll_ReadU32: simulated / in-memory session", sim_k / mem_k, "<= 2",
              sim_k / mem_k <= 2, f"simulated {ns(sim_k)}, in-memory {ns(mem_k)}")
        t.add("  simulated: through libKavrel.so / direct", sim_k / sim_d, None, None,
              f"{ns(sim_k)} vs {ns(sim_d)}")


def thread_rows(t, f, cores, busy):
    threads = sorted({1, 2, 4, 8, cores})
    few_cores = cores < 8

    def key(kind, placement, n):
        return f"threads/{placement}/{kind}/threads:{n}"

    t.section("threads, each on its own session (aggregate n threads / 1 thread)")
    if f.has(key("kavrel", "own_session", 1)):
        one = f.real(key("kavrel", "own_session", 1))
        one_cpu = f.cpu(key("kavrel", "own_session", 1))
        for n in threads[1:]:
            if not f.has(key("kavrel", "own_session", n), key("shared_mutex", "own_session", n)):
                continue
            now, now_cpu = f.real(key("kavrel", "own_session", n)), f.cpu(
                key("kavrel", "own_session", n))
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
                  f"{rate(f.real(key('shared_mutex', 'own_session', n)))}", note)

    t.section("threads, all on one session (aggregate calls per second)")
    for n in threads:
        keys = [key(k, "one_session", n) for k in ("kavrel", "design_floor", "shared_mutex")]
        if not f.has(*keys):
            continue
        now, floor_n, alt = (f.real(k) for k in keys)
        note = f"{cores} cores" if n > cores else ""
        target = ">= 0.9" if n > 1 else None
        label = f"one session, {n} thread" + ("s" if n > 1 else "")
        t.add(f"{label}: ReadU32 / design floor", floor_n / now, target,
              floor_n / now >= 0.9 if n > 1 else None,
              f"{rate(now)} vs design floor {rate(floor_n)}", note)
        t.add(f"{label}: ReadU32 / alternative", alt / now,
              ">= 1" if n > 1 else None, alt / now >= 1 if n > 1 else None,
              f"{rate(now)} vs alternative {rate(alt)}", note)


def fifo_rows(t, f):
    t.section("FIFO, simulated target, U64 elements")
    mib = 1024 * 1024
    targets = {mib: 0.8, 1024: 0.35, 64 * 1024: 0.95}
    for size, label in ((mib, "1 MiB"), (1024, "1 KiB"), (64 * 1024, "64 KiB")):
        if not f.counters(f"fifo/copy/{size}", "read_ns", "memcpy_ns"):
            continue
        c = f.f[f"fifo/copy/{size}"]
        r, m = c["read_ns"], c["memcpy_ns"]
        goal = targets[size]
        t.add(f"{label}: KavrelDll_ReadFifoU64 / memcpy throughput", m / r, f">= {goal:g}",
              m / r >= goal, f"read {gbps(size, r)} ({ns(r)}), memcpy {gbps(size, m)} ({ns(m)})")
    if f.has("fifo/acquire_release/1024"):
        small = f.real("fifo/acquire_release/1024")
        for size, label in ((64 * 1024, "64 KiB"), (mib, "1 MiB")):
            if not f.has(f"fifo/acquire_release/{size}"):
                continue
            v = f.real(f"fifo/acquire_release/{size}")
            t.add(f"acquire+release {label} / 1 KiB", v / small, "<= 1.5", v / small <= 1.5,
                  f"{ns(v)} vs {ns(small)}", "size-independent")


def session_rows(t, f):
    t.section("open sessions on one simulated target (open one, read one, close the oldest)")
    base = "sessions/simulated/100"
    counts = sorted(int(k.rsplit("/", 1)[1]) for k in f.f if k.startswith("sessions/simulated/"))
    if f.counters(base, "open_ns", "read_ns", "close_ns"):
        b = f.f[base]
        for n in counts:
            if n == 100 or not f.counters(f"sessions/simulated/{n}", "open_ns"):
                continue
            c = f.f[f"sessions/simulated/{n}"]
            gated = n >= 10000
            for call in ("open", "close", "read"):
                v, v0 = c[f"{call}_ns"], b[f"{call}_ns"]
                label = {"open": "Open", "close": "Close", "read": "ReadU32"}[call]
                t.add(f"{label}, {n:,} / 100 sessions open", v / v0, "<= 1.5" if gated else None,
                      v / v0 <= 1.5 if gated else None, f"{ns(v)} vs {ns(v0)}")
    if f.counters(base, "open_ns") and f.counters("sessions/in_memory/100", "open_ns"):
        sim, mem = f.counter(base, "open_ns"), f.counter("sessions/in_memory/100", "open_ns")
        t.add("Open joining a loaded image / in-memory Open", sim / mem, "<= 5", sim / mem <= 5,
              f"simulated {ns(sim)}, in-memory {ns(mem)}", "100 sessions open")
    if f.has("open_close/simulated", "open_close/in_memory"):
        sim_oc, mem_oc = f.real("open_close/simulated"), f.real("open_close/in_memory")
        t.add("Open+Close: simulated target / in-memory services", sim_oc / mem_oc, None, None,
              f"simulated {ns(sim_oc)}, in-memory {ns(mem_oc)}")


def name_rows(t, f):
    t.section("resource names")
    few_key, many_key = ("resource_index/working_set/held:1000",
                         "resource_index/working_set/held:500000")
    if not f.has(few_key):
        return
    few = f.real(few_key)
    if f.has(many_key):
        many = f.real(many_key)
        t.add("GetResourceIndex, 500,000 / 1,000 names held", many / few, "<= 1.5",
              many / few <= 1.5, f"{ns(many)} vs {ns(few)}", "1,000 names looked up")
    every_key = "resource_index/every_name/held:500000"
    if f.has(every_key):
        every = f.real(every_key)
        t.add("  the same, every held name looked up", every / few, "<= 1.5", every / few <= 1.5,
              f"{ns(every)} vs {ns(few)}")
    one_few, one_many = "resource_index/one_name/held:1000", "resource_index/one_name/held:500000"
    if f.has(one_few, one_many):
        t.add("  the same, one name looked up", f.real(one_many) / f.real(one_few), None, None,
              f"{ns(f.real(one_many))} vs {ns(f.real(one_few))}")
    for key, label in ((few_key, "1,000"), (many_key, "500,000")):
        if f.counters(key, "heap_bytes_per_name"):
            t.add(f"  heap bytes per name, {label} names held",
                  f.counter(key, "heap_bytes_per_name"), None, None, "", "no target")


def recording_rows(t, f):
    t.section("recording (a register read on an in-memory session object)")
    base = "recording/read/unrecorded"
    if not f.has(base):
        return
    bare = f.real(base)
    t.add("an unrecorded session: its own object, no recording in between", 1.0, None, None,
          ns(bare))
    off = "recording/read/trace-off"
    if f.has(off):
        v = f.real(off)
        t.add("  through a recording session whose trace is off / unrecorded", v / bare, None, None,
              f"{ns(v)} vs {ns(bare)}", "each simulated session object while no trace runs")
    for mode in ("full", "digest"):
        key = f"recording/read/recorded-{mode}"
        if f.has(key):
            v = f.real(key)
            t.add(f"  recorded ({mode} data) / unrecorded", v / bare, None, None,
                  f"{ns(v)} vs {ns(bare)}", "one line written and flushed per call")


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    smoke = "--smoke" in argv[2:]
    context, figures, repetitions = load(argv[1])
    for extra in argv[2:]:
        if extra.endswith(".json"):
            more_context, more, more_repetitions = load(extra)
            figures.update(more)
            repetitions = max(repetitions, more_repetitions)
    f = Figures(figures)
    cores = int(context.get("kavrel_cores", context.get("num_cpus", 1)))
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
    register_rows(t, f)
    thread_rows(t, f, cores, busy)
    fifo_rows(t, f)
    session_rows(t, f)
    name_rows(t, f)
    recording_rows(t, f)
    t.print()


if __name__ == "__main__":
    main(sys.argv)

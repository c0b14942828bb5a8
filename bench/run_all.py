"""Runs the benchmarks, prints one table of every comparison and writes it,
with the figures, to a results folder (how a module takes part: common.py).

    run_all.py                        every module at full size; writes bench/results/
    run_all.py leiden exact_search    those modules only
    run_all.py --quick                smaller sizes: a smoke run

A run that is not full (a subset, or quick) writes to build/bench-results/,
so the committed results stay those of one whole run; --out DIR overrides.
"""
import argparse
import datetime
import importlib
import os
import platform
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

from common import ALL_THREADS, HERE, ROOT, Bench

# The table's order; modules not listed follow in alphabetical order.
ORDER = ["edge_files", "graph_components", "leiden", "kernel_calls", "exact_search", "exact_speed", "alignments",
         "protspam", "structures", "hnsw", "hnsw_files"]


def discover():
    names = sorted(p.stem for p in HERE.glob("*.py") if p.stem not in ("common", "run_all"))
    return [n for n in ORDER if n in names] + [n for n in names if n not in ORDER]


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            model = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    cores = os.cpu_count()
    usable = f", {ALL_THREADS} usable" if ALL_THREADS != cores else ""
    return f"{model} ({platform.machine()}), {cores} logical cores{usable}"


def load_average():
    return " / ".join(f"{x:.2f}" for x in os.getloadavg())


def commit():
    out = subprocess.run(["git", "-C", str(ROOT), "describe", "--always", "--dirty"], capture_output=True, text=True)
    return out.stdout.strip() or "unknown"


HEADINGS = ["comparison", "peer", "1 thread", f"{ALL_THREADS} threads", "target", "met"]


def table_lines(benches):
    return [[row.title, row.peer, *row.cells()] for bench in benches for row in bench.rows]


def print_table(lines):
    widths = [max(len(str(c)) for c in column) for column in zip(HEADINGS, *lines)]
    for cells in [HEADINGS, *lines]:
        print("  ".join(str(c).ljust(w) if i < 2 else str(c).rjust(w) for i, (c, w) in enumerate(zip(cells, widths))))


def markdown(started, load_start, revision, minutes, benches, failures, quick):
    lines = [
        "# Benchmark results",
        "",
        f"Measured {started:%Y-%m-%d %H:%M} on {machine()}; load average (1 / 5 / 15 min) {load_start} at the start "
        f"and {load_average()} at the end; commit {revision}; {minutes:.0f} minutes"
        + ("; quick run (small sizes, not for comparison)" if quick else "") + ".",
        "",
        "Each ratio is kovra's time over the peer's on the same data in the same run, every library in a process "
        "of its own (lower is better), unless the target says `>=`. \"n/a\": threads do not apply (neither side "
        "is parallel).",
        "",
        "| " + " | ".join(HEADINGS) + " |",
        "|" + "---|" * len(HEADINGS),
    ]
    lines += ["| " + " | ".join(cells) + " |" for cells in table_lines(benches)]
    figures = [(name, title) for bench in benches for name, title in bench.figures]
    if figures:
        lines += ["", "## Figures", ""] + [f"![{title}]({name})" for name, title in figures]
    lines += ["", "## Details", ""]
    for bench in benches:
        if bench.notes:
            lines += [f"### {bench.title}", ""] + [f"- {note}" for note in bench.notes] + [""]
    if failures:
        lines += ["## Failed", ""] + [f"- {name}: {reason}" for name, reason in failures]
    return "\n".join(lines).rstrip() + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("modules", nargs="*", help="benchmark modules to run (default: all)")
    parser.add_argument("--quick", action="store_true", help="small sizes, for a smoke run")
    parser.add_argument("--out", type=Path, help="results folder")
    args = parser.parse_args(argv)
    available = discover()
    unknown = [m for m in args.modules if m not in available]
    if unknown:
        parser.error(f"no benchmark module {', '.join(unknown)} (there are: {', '.join(available)})")
    names = args.modules or available
    full = not args.quick and names == available
    out = args.out or (HERE / "results" if full else ROOT / "build" / "bench-results")

    started, load_start, clock = datetime.datetime.now(), load_average(), time.monotonic()
    revision = commit()  # before the run writes its figures into the tree
    print(f"kovra benchmarks, {started:%Y-%m-%d %H:%M}, {machine()}, load average {load_start}", flush=True)
    benches, failures = [], []
    for name in names:
        try:
            module = importlib.import_module(name)
        except Exception as error:
            traceback.print_exc()
            failures.append((name, f"does not import: {error}"))
            continue
        if not hasattr(module, "run"):
            print(f"\n== {name}: skipped (no run(bench))")
            continue
        bench = Bench(name, args.quick, out, getattr(module, "TITLE", name))
        print(f"\n== {bench.title}", flush=True)
        with tempfile.TemporaryDirectory(prefix=f"kovra-bench-{name}-") as scratch:
            bench.scratch = scratch
            try:
                module.run(bench)
            except Exception as error:  # one module's failure leaves the others' figures standing
                traceback.print_exc()
                failures.append((name, str(error).splitlines()[0] if str(error) else type(error).__name__))
        benches.append(bench)

    minutes = (time.monotonic() - clock) / 60
    print(f"\nSummary, {started:%Y-%m-%d}, {machine()}, load average {load_start} at the start, "
          f"{load_average()} at the end")
    print_table(table_lines(benches))
    for name, reason in failures:
        print(f"FAILED {name}: {reason}")
    out.mkdir(parents=True, exist_ok=True)
    (out / "summary.md").write_text(markdown(started, load_start, revision, minutes, benches, failures, args.quick))
    print(f"written: {out / 'summary.md'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""The harness every benchmark shares: each library timed in a process of its
own, one table of ratios, figures.

How a module takes part. `run_all.py` runs every bench/*.py that defines
`run(bench)` (or those named on its command line), in a fresh `Bench` each:

    TITLE = "Leiden vs igraph"                 # heading of the module's section

    def run(bench):
        n = bench.pick(100_000, quick=2_000)   # the quick run's smaller size
        ours = {t: bench.measure(kovra_side, n, threads=t) for t in bench.widths}
        peer = bench.measure(igraph_side, n)
        bench.row(f"Leiden {n:,} nodes", "igraph",
                  {t: ours[t]["seconds"] / peer["seconds"] for t in ours}, "<= 1.5")
        bench.note(f"igraph {peer['seconds']:.2f} s")
        bench.figure("leiden_time", "Leiden", "nodes", "seconds",
                     {"kovra": [(n, ours[1]["seconds"])], "igraph": [(n, peer["seconds"])]})

    def kovra_side(n, threads):                # runs in a process of its own
        from kovra.core import find_communities  # libraries imported here only
        ...
        return {"seconds": best_time(lambda: ...).seconds}

- `bench.measure(fn, *args, threads=None)` calls the module-level function
  `fn(*args)` in a fresh interpreter and returns what it returned (anything
  JSON carries, so dict keys come back as strings; a dict also gets
  "process_cpu", the CPU seconds of the whole process). With `threads`, the
  call is `fn(*args, threads=threads)` and the BLAS/OpenMP pools of the
  process are that wide from the start.
- Import kovra and the peers inside the worker functions only, never at the
  top of the module (NumPy, which every side loads anyway, may be): the
  runner imports every module, and one library's import can slow another.
  Workers share data through a seeded generator or files under
  `bench.scratch` (a folder kept for the module's run). Inside a worker,
  `best_time`, `memory_growth` and `store_from_arrays` below do the timing,
  the peak memory and the EdgeStore from NumPy arrays.
- `bench.row(title, peer, ratio, target)`: one line of the table. `ratio` is
  a number where threads do not apply, or `{threads: ratio}` over
  `bench.widths` (1 and every core) where they do; `target` is "<= x" or
  ">= x", or `{threads: target}` when it differs by width. Ratios are ours
  over the peer's times (lower is better) unless the target says ">=".
- `bench.figure(name, title, xlabel, ylabel, series, logx=True, logy=True)`
  draws `series` ({label: [(x, y), ...]}) into results/name.png; labels
  "library, variant" share a colour per library and a line style per variant
  (recall against queries per second: logx=False).
- `bench.note(text)` prints a line of detail (absolute times, edge counts)
  that also goes into the summary under the module's heading.
- `bench.cpp(target, filter, env=None)` builds and runs one Google Benchmark
  binary of bench/cpp and returns its runs.
- `bench.quick` is true in the smoke run (`run_all.py --quick`).
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
CPP_BUILD = ROOT / "build" / "bench"
ALL_THREADS = len(os.sched_getaffinity(0))
WIDTHS = sorted({1, ALL_THREADS})


# -- inside a worker ---------------------------------------------------------------------


@dataclass
class Timing:
    seconds: float  # best wall time
    cpu: float  # process CPU time of that call
    result: object  # what the last call returned


def best_time(fn, repeat=3, budget=10.0, warmup=False):
    """Best of up to `repeat` calls, fewer once `budget` seconds are spent
    (one call at least); `warmup` makes an untimed call first (thread start,
    page faults, lazy imports)."""
    if warmup:
        fn()
    best, best_cpu, spent, result = float("inf"), 0.0, 0.0, None
    for _ in range(repeat):
        start, cpu = time.perf_counter(), time.process_time()
        result = fn()
        wall = time.perf_counter() - start
        if wall < best:
            best, best_cpu = wall, time.process_time() - cpu
        spent += wall
        if spent > budget:
            break
    return Timing(best, best_cpu, result)


def span(seconds):
    """A duration for a note: 12.3 us, 4.56 ms, 7.89 s."""
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds * 1e9:.3g} ns"


def _status_bytes(key):
    with open("/proc/self/status") as f:
        return int(next(line for line in f if line.startswith(key)).split()[1]) * 1024


def memory_growth(fn):
    """(peak, after, result): how far one call of fn raised the process's
    resident memory at its peak and where it left it."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # restarts VmHWM, so the peak is the call's own
    base = _status_bytes("VmRSS:")
    result = fn()
    return _status_bytes("VmHWM:") - base, _status_bytes("VmRSS:") - base, result


def store_from_arrays(n_nodes, src, dst, weight, scratch=None):
    """An EdgeStore of many edges, through an .edgestr file written with NumPy
    (a list of tuples is far slower)."""
    import numpy as np

    from kovra.core import EdgeStore

    records = np.empty(len(src), dtype=[("src", "<u4"), ("dst", "<u4"), ("weight", "<f4")])
    records["src"], records["dst"], records["weight"] = src, dst, weight
    header = np.array([0, 0, 3], dtype="<u2").tobytes() + np.array([n_nodes, len(src)], dtype="<u8").tobytes()
    with tempfile.NamedTemporaryFile(suffix=".edgestr", dir=scratch) as f:
        f.write(header)
        f.write(records.tobytes())
        f.flush()
        return EdgeStore.load(f.name)


def _worker_main():
    """Entry of a worker process: module, function, arguments (JSON), result path."""
    import importlib

    module, function, args, kwargs, out = sys.argv[1], sys.argv[2], *map(json.loads, sys.argv[3:5]), sys.argv[5]
    result = getattr(importlib.import_module(module), function)(*args, **kwargs)
    with open(out, "w") as f:
        json.dump(result, f)


# -- in the runner -----------------------------------------------------------------------


class BenchFailure(RuntimeError):
    pass


def _child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def _run_child(args, env=None):
    """Standard output of a child process and the CPU seconds it used."""
    before = _child_cpu()
    out = subprocess.run(args, capture_output=True, text=True, env=env, cwd=HERE)
    if out.returncode != 0:
        tail = "\n".join(out.stderr.strip().splitlines()[-15:])
        raise BenchFailure(f"{' '.join(map(str, args[:3]))} failed ({out.returncode}):\n{tail}")
    return out.stdout, _child_cpu() - before


def _comparison(target):
    op, value = target.split()
    return (lambda r: r <= float(value)) if op == "<=" else (lambda r: r >= float(value))


@dataclass
class Row:
    title: str
    peer: str
    ratios: dict  # threads (or None where threads do not apply) -> ratio
    targets: dict  # threads -> "<= x" / ">= x"; missing: no target

    def cells(self):
        """Ratio at one thread, at every core, target, met."""

        def ratio(width):
            if None in self.ratios:
                return f"{self.ratios[None]:.2f}" if width == 1 else "n/a"
            return f"{self.ratios[width]:.2f}" if width in self.ratios else "-"

        targets = list(dict.fromkeys(self.targets.values()))
        target = " / ".join(targets) if targets else "-"
        checks = {w: _comparison(t)(self.ratios[w]) for w, t in self.targets.items() if w in self.ratios}
        if not checks:
            met = "-"
        elif all(checks.values()):
            met = "yes"
        elif not any(checks.values()):
            met = "no"
        else:
            met = "at " + " and ".join(f"{w} thr" for w, ok in checks.items() if ok) + " only"
        return [ratio(1), ratio(ALL_THREADS), target, met]


@dataclass
class Bench:
    """What a benchmark module's run(bench) works with (see the top of this file)."""

    module: str
    quick: bool
    out: Path  # where figures go
    title: str = ""
    scratch: str = ""
    rows: list = field(default_factory=list)
    notes: list = field(default_factory=list)
    figures: list = field(default_factory=list)  # (file name, title)
    widths = WIDTHS
    all_threads = ALL_THREADS

    def pick(self, full, quick):
        return quick if self.quick else full

    def measure(self, fn, *args, threads=None):
        env = dict(os.environ)
        kwargs = {}
        if threads is not None:
            kwargs["threads"] = threads
            for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
                env[var] = str(threads)
        with tempfile.NamedTemporaryFile(suffix=".json", dir=self.scratch) as result:
            _, cpu = _run_child([sys.executable, "-c", "import common; common._worker_main()", fn.__module__,
                                 fn.__name__, json.dumps(args), json.dumps(kwargs), result.name], env)
            value = json.load(open(result.name))
        if isinstance(value, dict):
            value["process_cpu"] = cpu
        return value

    def cpp(self, target, filter, env=None):
        """The runs of one bench/cpp binary whose names match `filter`, with
        "process_cpu" beside them."""
        if not (CPP_BUILD / "build.ninja").exists():
            subprocess.run(["cmake", "-S", ROOT, "-B", CPP_BUILD, "-G", "Ninja", "-DKOVRA_BUILD_BENCHMARKS=ON",
                            "-DKOVRA_BUILD_PYTHON=OFF"], check=True, capture_output=True)
        subprocess.run(["cmake", "--build", CPP_BUILD, "--target", target], check=True, capture_output=True)
        out, cpu = _run_child([CPP_BUILD / "bench" / target, f"--benchmark_filter={filter}",
                               "--benchmark_format=json"], dict(os.environ, **(env or {})))
        return {"benchmarks": json.loads(out)["benchmarks"], "process_cpu": cpu}

    def row(self, title, peer, ratio, target=None):
        ratios = ratio if isinstance(ratio, dict) else {None: ratio}
        if isinstance(target, dict):
            targets = target
        elif target is None:
            targets = {}
        else:
            targets = {w: target for w in ratios}
        row = Row(title, peer, ratios, targets)
        self.rows.append(row)
        one, every, target_text, met = row.cells()
        print(f"  {title} vs {peer}: ratio {one} at 1 thr, {every} at {ALL_THREADS} thr"
              f" (target {target_text}, met: {met})", flush=True)

    def note(self, text):
        self.notes.append(text)
        print(f"    {text}", flush=True)

    def figure(self, name, title, xlabel, ylabel, series, logx=True, logy=True):
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        fig, ax = plt.subplots(figsize=(6.4, 4.4), dpi=110)
        colours, dashes = {}, {}
        for label, points in series.items():
            # "library, variant": a colour per library, a line style per variant.
            library, _, variant = label.partition(", ")
            colour = colours.setdefault(library, f"C{len(colours)}")
            style = dashes.setdefault(variant, ["-", "--", ":", "-."][len(dashes) % 4])
            points = sorted(points)
            ax.plot([p[0] for p in points], [p[1] for p in points], style, color=colour, marker="o", label=label)
        ax.set(title=title, xlabel=xlabel, ylabel=ylabel)
        if logx:
            ax.set_xscale("log")
        if logy:
            ax.set_yscale("log")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend()
        fig.tight_layout()
        self.out.mkdir(parents=True, exist_ok=True)
        fig.savefig(self.out / f"{name}.png")
        plt.close(fig)
        self.figures.append((f"{name}.png", title))
        print(f"    figure: {self.out / (name + '.png')}", flush=True)

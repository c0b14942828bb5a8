"""exact_edges with KernelVariant.Structure over the 200 shipped chains of 50
to 500 residues, and the memory of a dataset of structures. Each run is a
process of its own; there is no peer (the kernel's own throughput, scaling
and memory are measured).

- Speed: pairs per second in fast and normal mode on every core over all 200
  chains (19,900 pairs), and the speed-up from one thread to every core on a
  seeded sample of the chains (every pair of the sample). The machine may be
  shared: each run also reports the CPU time its threads used, the thread
  time spent waiting for a processor and the preemptions, so that contention
  (CPU time per pair unchanged, wall time up) shows apart from a loss of
  scaling (CPU time per pair up). Every run of the speed-up, at one thread
  as at more, is repeated and the fastest kept, since other work only ever
  slows a run down: both sides of the ratio are a best of the same number
  of runs.
- Memory: the native heap a loaded structure takes, and the growth of the
  process's peak resident memory during a search whose 10,000 references are
  the 200 structures 50 times over (shared, one record per structure),
  against the size one copy per item would have."""
import ctypes
import os
import random
import resource
import time

from common import ROOT, memory_growth

TITLE = "exact_edges Structure over 200 real chains of 50-500 residues"
STRUCTURES = ROOT / "data" / "structures"
# Shipped chains outside 50 to 500 residues.
OUTSIDE = {"2beg", "2n0n", "2xhe_A", "7ddo_A"}
SPEEDUP_TARGET = 0.8  # times the cores
REPEAT = 3


def chain_paths():
    paths = sorted(str(p) for p in STRUCTURES.glob("*.pdb") if p.stem not in OUTSIDE)
    assert len(paths) == 200, len(paths)
    return paths


def residues(path):
    """Residues the reader keeps: alpha-carbon ATOM lines of the first chain."""
    seen = set()
    with open(path) as f:
        for line in f:
            if line.startswith("ATOM  ") and line[12:16] == " CA ":
                seen.add(line[22:27])
            elif line.startswith(("TER", "END")) and seen:
                break
    return len(seen)


def thread_waits():
    """Seconds each thread of the process has spent ready to run but waiting
    for a processor (the pool's threads outlive the call)."""
    out = {}
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/schedstat") as f:
                out[task] = int(f.read().split()[1]) / 1e9
        except OSError:
            pass
    return out


def speed_side(sample, mode, threads):
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.utils import PdbStructure

    paths = chain_paths()
    if sample:
        paths = random.Random(0).sample(paths, sample)
    data = [PdbStructure(p) for p in paths]
    load = os.getloadavg()[0]
    waits, usage, start = thread_waits(), resource.getrusage(resource.RUSAGE_SELF), time.perf_counter()
    store = exact_edges(KernelVariant.Structure, data, 0.5, threads, False, fast=mode == "fast")
    seconds, after = time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF)
    waited = sum(w - waits.get(task, 0.0) for task, w in thread_waits().items())
    n = len(data)
    return {"pairs": n * (n - 1) // 2, "seconds": seconds, "waited": waited, "load": load, "edges": len(store),
            "cpu": (after.ru_utime + after.ru_stime) - (usage.ru_utime + usage.ru_stime),
            "preempted": after.ru_nivcsw - usage.ru_nivcsw}


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def heap_bytes():
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def memory_side(repeats):
    from kovra.core import exact_nearest_neighbors
    from kovra.kernels import KernelVariant
    from kovra.utils import PdbStructure

    paths = chain_paths()
    lengths = [residues(p) for p in paths]
    before = heap_bytes()
    data = [PdbStructure(p) for p in paths]
    heap = heap_bytes() - before
    references = data * repeats
    query = data[lengths.index(min(lengths))]  # the shortest chain keeps the search short
    start = time.perf_counter()
    peak, _, _ = memory_growth(lambda: exact_nearest_neighbors(KernelVariant.Structure, [query], references, 1, 0,
                                                               False))
    # A record: three doubles, a sequence and a secondary-structure letter per
    # residue, two NULs.
    return {"structures": len(data), "residues": sum(lengths), "heap": heap,
            "record_bytes": sum(24 * r + 2 * (r + 1) for r in lengths), "references": len(references),
            "peak_growth": peak, "seconds": time.perf_counter() - start, "heap_after": heap_bytes() - before}


def describe(label, r, threads):
    # Of the thread time not spent computing, how much was spent ready but
    # kept off a processor by other work on the machine.
    idle = max(threads * r["seconds"] - r["cpu"], 0.0)
    return (f"{label}: {r['pairs'] / r['seconds']:,.1f} pairs/s, {r['seconds']:.1f} s wall, {r['cpu']:.1f} s CPU "
            f"({r['cpu'] / r['seconds']:.1f} cores busy), {idle:.1f} thread-s not computing of which "
            f"{r['waited']:.1f} waiting for a processor, {r['preempted']:,} preemptions, load before "
            f"{r['load']:.1f}, {r['edges']:,} edges")


def run(bench):
    every = bench.all_threads
    full = bench.pick(0, quick=24)
    for mode in ("fast", "normal"):
        r = bench.measure(speed_side, full, mode, threads=every)
        bench.note(describe(f"{'all 200' if not full else full} chains, {mode}, {every} thr", r, every))

    sample = bench.pick(64, quick=16)
    repeat = bench.pick(REPEAT, quick=1)

    def fastest(mode, threads):
        runs = [bench.measure(speed_side, sample, mode, threads=threads) for _ in range(repeat)]
        return min(runs, key=lambda r: r["seconds"])

    for mode in ("fast", "normal"):
        one = fastest(mode, 1)
        bench.note(describe(f"sample of {sample} chains, {mode}, 1 thr, best of {repeat}", one, 1))
        speedup = {}
        for threads in [t for t in (2, 4) if t < every] + [every]:
            r = fastest(mode, threads)
            speedup[threads] = one["seconds"] / r["seconds"]
            bench.note(describe(f"sample of {sample} chains, {mode}, {threads} thr, best of {repeat}", r, threads)
                       + f"; speed-up {speedup[threads]:.2f}, CPU time {r['cpu'] / one['cpu']:.2f} x one thread's")
        bench.row(f"exact_edges Structure, {sample} chains, {mode}: speed-up from 1 thread (higher is better)",
                  "1 thread", {every: speedup[every]}, {every: f">= {SPEEDUP_TARGET * every:g}"})

    m = bench.measure(memory_side, bench.pick(50, quick=5))
    copies = m["record_bytes"] / m["structures"] * m["references"]
    bench.note(f"{m['structures']} structures, {m['residues']:,} residues: native heap {m['heap'] / 1e6:.2f} MB, "
               f"{m['heap'] / m['structures']:,.0f} bytes per structure ({m['heap'] / m['residues']:.1f} per "
               f"residue; the record's arrays alone {m['record_bytes'] / m['residues']:.1f})")
    bench.note(f"a search over {m['references']:,} references (each structure {m['references'] // m['structures']} "
               f"times): peak resident growth {m['peak_growth'] / 1e6:.2f} MB against {copies / 1e6:.1f} MB for a "
               f"copy per item; native heap after it {m['heap_after'] / 1e6:.2f} MB ({m['seconds']:.1f} s)")
    bench.row(f"Structure search over {m['references']:,} shared items: peak memory growth over a copy per item",
              "copies", m["peak_growth"] / copies, "<= 0.1")

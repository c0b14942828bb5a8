"""exact_edges with KernelVariant.Structure over the 200 shipped chains of 50
to 500 residues, and the memory of a dataset of structures. Each run is a
process of its own.

- Speed: pairs per second in fast and normal mode on every core over all 200
  chains (19,900 pairs), and the speed-up from one thread to every core on a
  seeded sample of the chains (every pair of the sample at 1, 2, 4 and every
  core). The machine may be shared: each run also reports the CPU time its
  threads used and the load average before it, so that contention (CPU time
  per pair unchanged, wall time up) shows apart from a loss of scaling (CPU
  time per pair up); the multi-thread runs are repeated and the fastest kept.
- Memory: the native heap a loaded structure takes, and the growth of the
  process's peak resident memory during a search whose 10,000 references are
  the 200 structures 50 times over (shared, one record per structure),
  against the size one copy per item would have.

No peer: this benchmark measures the structure kernel's own throughput and
scaling."""
import json
import os
import pathlib
import subprocess
import sys

from common import ROWS, header

ROOT = pathlib.Path(__file__).resolve().parents[1]
STRUCTURES = ROOT / "data" / "structures"
# Shipped chains outside 50 to 500 residues.
OUTSIDE = {"2beg", "2n0n", "2xhe_A", "7ddo_A"}
SAMPLE = int(os.environ.get("BENCH_STRUCTURE_SAMPLE", 64))
SPEEDUP_TARGET = 0.8  # times the cores
REPEAT = 3

PRELUDE = """
import ctypes, json, os, random, resource, sys, time
from kovra.core import exact_edges, exact_nearest_neighbors
from kovra.kernels import KernelVariant
from kovra.kernels.structures import USAlignKernel
from kovra.utils import PdbStructure

paths = json.loads(sys.argv[1])

def cpu_seconds():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime

def preemptions():
    return resource.getrusage(resource.RUSAGE_SELF).ru_nivcsw

# Seconds each of the process's threads has spent ready to run but waiting
# for a processor (the pool's workers outlive the call).
def waits():
    out = {}
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/schedstat") as f:
                out[task] = int(f.read().split()[1]) / 1e9
        except OSError:
            pass
    return out
"""

SPEED = PRELUDE + """
sample, threads, fast = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "fast"
if sample:
    paths = random.Random(0).sample(paths, sample)
data = [PdbStructure(p) for p in paths]
load = os.getloadavg()[0]
waited, preempted, cpu, start = waits(), preemptions(), cpu_seconds(), time.perf_counter()
store = exact_edges(KernelVariant.Structure, data, 0.5, threads, False, fast=fast)
seconds, cpu = time.perf_counter() - start, cpu_seconds() - cpu
waited = sum(w - waited.get(task, 0.0) for task, w in waits().items())
preempted = preemptions() - preempted
n = len(data)
print(json.dumps({"chains": n, "pairs": n * (n - 1) // 2, "seconds": seconds, "cpu_seconds": cpu,
                  "waited_seconds": waited, "preempted": preempted, "edges": len(store), "load": load}))
"""

MEMORY = PRELUDE + """
class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]

libc = ctypes.CDLL(None)
libc.mallinfo2.restype = MallInfo2

def heap_bytes():
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd

def peak_resident():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024

def residues(path):
    seen = set()
    with open(path) as f:
        for line in f:
            if line.startswith("ATOM  ") and line[12:16] == " CA ":
                seen.add(line[22:27])
            elif line.startswith(("TER", "END")) and seen:
                break
    return len(seen)

before = heap_bytes()
data = [PdbStructure(p) for p in paths]
heap = heap_bytes() - before
n_residues = sum(residues(p) for p in paths)
# A record: three doubles, a sequence and a secondary-structure letter per
# residue, two NULs.
record_bytes = sum(24 * r + 2 * (r + 1) for r in map(residues, paths))

references = data * 50
query = data[min(range(len(paths)), key=lambda i: residues(paths[i]))]  # the shortest chain keeps the search short
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # restart the peak at the current resident size
resident_before = peak_resident()
start = time.perf_counter()
exact_nearest_neighbors(KernelVariant.Structure, [query], references, 1, 0, False)
seconds = time.perf_counter() - start
peak_growth = peak_resident() - resident_before
print(json.dumps({"structures": len(data), "residues": n_residues, "heap_bytes": heap, "record_bytes": record_bytes,
                  "references": len(references), "peak_growth": peak_growth, "seconds": seconds,
                  "heap_after_search": heap_bytes() - before}))
"""


def chains():
    paths = sorted(str(p) for p in STRUCTURES.glob("*.pdb") if p.stem not in OUTSIDE)
    assert len(paths) == 200, len(paths)
    return paths


def run(script, *args):
    out = subprocess.run([sys.executable, "-c", script, json.dumps(chains()), *map(str, args)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def speed_line(label, r, threads):
    pairs_per_second = r["pairs"] / r["seconds"]
    # Of the time the pool's threads were not computing, how much they were
    # ready but kept off a processor by other work on the machine.
    idle = max(threads * r["seconds"] - r["cpu_seconds"], 0.0)
    print(f"  {label:<24} {pairs_per_second:8.1f} pairs/s  {r['seconds']:6.1f} s wall  "
          f"{r['cpu_seconds']:6.1f} s CPU ({r['cpu_seconds'] / r['seconds']:3.1f} cores busy)  "
          f"not computing {idle:6.1f} thread-s, {r['waited_seconds']:6.1f} of them waiting for a processor, "
          f"{r['preempted']:,} preemptions  load before {r['load']:4.1f}  {r['edges']:,} edges", flush=True)
    return pairs_per_second


def main():
    cores = os.cpu_count()
    header("exact_edges Structure over 200 real chains of 50-500 residues")
    for mode in ("fast", "normal"):
        speed_line(f"200 chains, {mode}, {cores} thr", run(SPEED, 0, 0, mode), cores)

    for mode in ("fast", "normal"):
        print(f"  sample of {SAMPLE} chains, {mode}:")
        one = run(SPEED, SAMPLE, 1, mode)
        speed_line("1 thr", one, 1)
        for threads in [t for t in (2, 4) if t < cores] + [cores]:
            # Other work on a shared machine only ever slows a run down:
            # the fastest of a few is the closest to the code's own speed.
            r = min((run(SPEED, SAMPLE, threads, mode) for _ in range(REPEAT)), key=lambda r: r["seconds"])
            speed_line(f"{threads} thr, best of {REPEAT}", r, threads)
            speedup = one["seconds"] / r["seconds"]
            cpu_per_pair = r["cpu_seconds"] / one["cpu_seconds"]
            print(f"    speed-up {speedup:4.2f} on {threads} threads ({speedup / threads:4.2f} per thread); "
                  f"CPU time {cpu_per_pair:4.2f} x the one-thread run's", flush=True)
        target = SPEEDUP_TARGET * cores
        ROWS.append((f"exact_edges Structure {SAMPLE} chains, {mode}, speed-up 1 to {cores} thr (higher)", "1 thread",
                     speedup, f">= {target:g}"))

    header("memory of a dataset of structures")
    m = run(MEMORY)
    per_structure = m["heap_bytes"] / m["structures"]
    copies = m["record_bytes"] / m["structures"] * m["references"]
    print(f"  {m['structures']} structures, {m['residues']:,} residues: native heap {m['heap_bytes'] / 1e6:.2f} MB, "
          f"{per_structure:,.0f} bytes per structure ({m['heap_bytes'] / m['residues']:.1f} per residue; the "
          f"record's arrays alone {m['record_bytes'] / m['residues']:.1f})")
    print(f"  a search over {m['references']:,} references (each structure 50 times): peak resident growth "
          f"{m['peak_growth'] / 1e6:.2f} MB against {copies / 1e6:.1f} MB for a copy per item; native heap after it "
          f"{m['heap_after_search'] / 1e6:.2f} MB ({m['seconds']:.1f} s)", flush=True)
    ROWS.append((f"Structure search over {m['references']:,} shared items, peak growth over a copy each", "copies",
                 m["peak_growth"] / copies, "<= 0.1"))


if __name__ == "__main__":
    main()

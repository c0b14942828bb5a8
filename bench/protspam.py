"""exact_edges with the ProtSpam kernel against exact_edges with the local
aligner, the kernel it stands in for, on the shipped real proteins with the
same threads, one thread and every core. Each run is a process of its own.

ProtSpam runs over all 5,000 sequences. The aligner is about two orders of
magnitude slower per pair, so it runs over a random sample of the sequences
(every pair of the sample); ProtSpam runs over the same sample too, and the
ratio compares the two on exactly the same pairs."""
import json
import os
import pathlib
import subprocess
import sys

from common import ROWS, header

ROOT = pathlib.Path(__file__).resolve().parents[1]
PROTEINS = ROOT / "data" / "proteins" / "staphylococcus_enterococcus.fasta"
SAMPLE = int(os.environ.get("BENCH_ALIGNER_SAMPLE", 400))
THREADS = [1, 0]  # 0: every core
TARGET = 20.0

RUN = """
import json, random, sys, time
from kovra.core import exact_edges
from kovra.kernels import KernelVariant
from kovra.utils import SWPatternSet, SWSequence, read_fasta

kind, path, sample, threads = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
texts = [seq for _, seq in read_fasta(path)]
if sample:
    texts = random.Random(0).sample(texts, sample)
result = {"sequences": len(texts)}
if kind == "ProtSpam":
    patterns = SWPatternSet(5, 6, 20)  # the default shape: 5 patterns of weight 6, 20 don't-cares
    start = time.perf_counter()
    data = [SWSequence(t, patterns) for t in texts]
    result["build_seconds"] = time.perf_counter() - start
    args, threshold = (patterns,), 0.5
else:
    data, args, threshold = texts, (), 0.5
# ProtSpam repeats until two seconds are spent and keeps its best run (the
# sample takes a few hundredths of a second); the aligner runs once.
seconds, spent, runs = float("inf"), 0.0, 0
while runs == 0 or (kind == "ProtSpam" and spent < 2.0):
    start = time.perf_counter()
    store = exact_edges(getattr(KernelVariant, kind), data, threshold, threads, False, *args)
    elapsed = time.perf_counter() - start
    seconds, spent, runs = min(seconds, elapsed), spent + elapsed, runs + 1
n = len(data)
result.update(pairs_per_second=n * (n - 1) / 2 / seconds, seconds=seconds, edges=len(store))
print(json.dumps(result))
"""


def run(kind, sample, threads):
    out = subprocess.run([sys.executable, "-c", RUN, kind, str(PROTEINS), str(sample), str(threads)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    header("exact_edges ProtSpam vs AlignmentLocal on real proteins")
    for threads in THREADS:
        label = "1 thr" if threads == 1 else f"{os.cpu_count()} thr"
        full = run("ProtSpam", 0, threads)
        ours = run("ProtSpam", SAMPLE, threads)
        peer = run("AlignmentLocal", SAMPLE, threads)
        ratio = ours["pairs_per_second"] / peer["pairs_per_second"]
        print(f"  ProtSpam, all {full['sequences']:,} sequences, {label}: {full['pairs_per_second']:12,.0f} pairs/s "
              f"({full['seconds']:.1f} s, {full['edges']:,} edges; SWSequence build {full['build_seconds']:.2f} s)")
        print(f"  sample of {SAMPLE} sequences, {label}: ProtSpam {ours['pairs_per_second']:12,.0f} pairs/s   "
              f"AlignmentLocal {peer['pairs_per_second']:10,.0f} pairs/s   ratio {ratio:6.1f} (target >= {TARGET:g})",
              flush=True)
        ROWS.append((f"exact_edges ProtSpam, {SAMPLE} proteins, {label}, pairs/s (higher)", "AlignLocal", ratio,
                     f">= {TARGET:g}"))


if __name__ == "__main__":
    main()

"""exact_edges with the ProtSpam kernel against exact_edges with the local
aligner, the kernel it stands in for, on the shipped real proteins with the
same threads, one thread and every core. Each run is a process of its own.

ProtSpam runs over all 5,000 sequences. The aligner is about two orders of
magnitude slower per pair, so it runs over a random sample of the sequences
(every pair of the sample); ProtSpam runs over the same sample too, and the
ratio compares the two on exactly the same pairs. Each process draws its
own pattern set, so the edge counts differ a little from run to run."""
import random
import time

from common import ROOT, best_time

TITLE = "exact_edges ProtSpam vs AlignmentLocal on real proteins"
PROTEINS = ROOT / "data" / "proteins" / "staphylococcus_enterococcus.fasta"
TARGET = 20


def kovra_side(kind, sample, threads):
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.utils import SWPatternSet, SWSequence, read_fasta

    texts = [seq for _, seq in read_fasta(str(PROTEINS))]
    if sample:
        texts = random.Random(0).sample(texts, sample)
    result = {"sequences": len(texts)}
    if kind == "ProtSpam":
        patterns = SWPatternSet(5, 6, 20)  # the default shape: 5 patterns of weight 6, 20 don't-cares
        start = time.perf_counter()
        data = [SWSequence(t, patterns) for t in texts]
        result["build_seconds"] = time.perf_counter() - start
        args = (patterns,)
    else:
        data, args = texts, ()
    # ProtSpam repeats until two seconds are spent and keeps its best run (the
    # sample takes a few hundredths of a second); the aligner runs once.
    timing = best_time(lambda: exact_edges(getattr(KernelVariant, kind), data, 0.5, threads, False, *args),
                       repeat=1000 if kind == "ProtSpam" else 1, budget=2.0)
    n = len(data)
    result.update(pairs_per_second=n * (n - 1) / 2 / timing.seconds, seconds=timing.seconds,
                  edges=len(timing.result))
    return result


def run(bench):
    sample = bench.pick(400, quick=60)
    ratios = {}
    for threads in bench.widths:
        full = bench.measure(kovra_side, "ProtSpam", bench.pick(0, quick=500), threads)
        ours = bench.measure(kovra_side, "ProtSpam", sample, threads)
        peer = bench.measure(kovra_side, "AlignmentLocal", sample, threads)
        ratios[threads] = ours["pairs_per_second"] / peer["pairs_per_second"]
        bench.note(f"ProtSpam, {full['sequences']:,} sequences, {threads} thr: {full['pairs_per_second']:,.0f} pairs/s "
                   f"({full['seconds']:.1f} s, {full['edges']:,} edges; SWSequence build {full['build_seconds']:.2f} s)")
        bench.note(f"sample of {sample} sequences, {threads} thr: ProtSpam {ours['pairs_per_second']:,.0f} pairs/s, "
                   f"AlignmentLocal {peer['pairs_per_second']:,.0f} pairs/s")
    bench.row(f"exact_edges ProtSpam, {sample} proteins, pairs/s (higher is better)", "AlignmentLocal", ratios,
              f">= {TARGET}")

"""exact_edges over the alignment kernels against the floor they stand on: a
bare C++ loop (bench/cpp/alignment_loop_bench.cpp) calling the same parasail
routine on the same pairs of the shipped proteins with the same threads. Each
side runs in a process of its own; one thread on the first 300 sequences of
100 to 500 residues, every core on the first 1,000. The machine may be
shared, so the two sides alternate and each keeps its best of a few runs; the
CPU seconds each side spent, which other load disturbs less than the wall
clock, are noted beside."""
import time

from common import ROOT

TITLE = "exact_edges over alignment kernels vs a bare parasail loop"
PROTEINS = ROOT / "data" / "proteins" / "staphylococcus_enterococcus.fasta"
THRESHOLD = 0.5
# (sequences, threads) as the bare loop registers them; 0 threads is every core.
RUNS = [(300, 1), (1000, 0)]
KINDS = [("AlignmentGlobal", "global_nw_stats_scan_sat", "nw_stats_scan_sat"),
         ("AlignmentLocal", "local_sw_stats_striped_sat", "sw_stats_striped_sat")]


def kovra_side(variant, n, threads):
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.utils import read_fasta

    seqs = [s for _, s in read_fasta(str(PROTEINS)) if 100 <= len(s) <= 500][:n]
    start = time.perf_counter()
    store = exact_edges(getattr(KernelVariant, variant), seqs, THRESHOLD, threads, False)
    return {"pairs_per_second": n * (n - 1) / 2 / (time.perf_counter() - start), "edges": len(store)}


def run(bench):
    repeat = bench.pick(3, quick=1)
    for variant, loop_name, routine in KINDS:
        ratios, rates = {}, {}
        for n, threads in RUNS:
            best_ours, best_loop, cpu_ours, cpu_loop = 0.0, 0.0, float("inf"), float("inf")
            for _ in range(repeat):
                loop = bench.cpp("alignment_loop_bench", f"^bare_loop/{loop_name}/{n}/{threads}/")
                (timing,) = loop["benchmarks"]
                best_loop, cpu_loop = max(best_loop, timing["pairs_per_second"]), min(cpu_loop, loop["process_cpu"])
                ours = bench.measure(kovra_side, variant, n, threads)
                best_ours, cpu_ours = max(best_ours, ours["pairs_per_second"]), min(cpu_ours, ours["process_cpu"])
                if ours["edges"] != int(timing["edges"]):
                    bench.note(f"warning: kovra kept {ours['edges']} edges, the bare loop {int(timing['edges'])}")
            used = int(timing["threads"])
            ratios[used], rates[used] = best_ours / best_loop, (best_ours, best_loop)
            bench.note(f"{variant} {n:,} proteins, {used} thr: kovra {best_ours:,.0f} pairs/s, bare {routine} "
                       f"{best_loop:,.0f} pairs/s; CPU seconds kovra {cpu_ours:.1f} (with start-up), bare loop "
                       f"{cpu_loop:.1f}")
        (one, many) = sorted(rates)
        bench.row(f"exact_edges {variant}, pairs/s (higher is better), {RUNS[0][0]:,} proteins at 1 thr, "
                  f"{RUNS[1][0]:,} at all", "parasail", ratios, ">= 0.9")
        bench.note(f"{variant} scaling 1 -> {many} threads: kovra x{rates[many][0] / rates[one][0]:.2f}, "
                   f"bare loop x{rates[many][1] / rates[one][1]:.2f}")

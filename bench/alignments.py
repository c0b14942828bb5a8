"""exact_edges over the alignment kernels against the floor they stand on: a
bare C++ loop (bench/cpp/alignment_loop_bench.cpp) calling the same parasail
routine on the same pairs of the shipped proteins with the same threads. Each
side runs in a process of its own; one thread on the first 300 sequences of
100 to 500 residues, every core on the first 1,000. The machine may be
shared, so the two sides alternate and each keeps its best of REPEAT runs;
the CPU seconds each side spent, which other load disturbs less than the
wall clock, are printed beside."""
import json
import os
import pathlib
import resource
import subprocess
import sys

from common import ROWS, header

ROOT = pathlib.Path(__file__).resolve().parents[1]
PROTEINS = ROOT / "data" / "proteins" / "staphylococcus_enterococcus.fasta"
BUILD = ROOT / "build" / "bench"
THRESHOLD = 0.5
REPEAT = int(os.environ.get("BENCH_ALIGN_REPEAT", 3))
# (sequences, threads) as the bare loop registers them; 0 threads is every core.
RUNS = [(300, 1), (1000, 0)]
KINDS = [("AlignmentGlobal", "global_nw_stats_scan_sat", "nw_stats_scan_sat"),
         ("AlignmentLocal", "local_sw_stats_striped_sat", "sw_stats_striped_sat")]

OURS = """
import json, sys, time
from kovra.core import exact_edges
from kovra.kernels import KernelVariant
variant, path, n, threads = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
seqs, current = [], []
for line in open(path):
    if line.startswith(">"):
        seqs.append("".join(current)); current = []
    else:
        current.append(line.strip())
seqs.append("".join(current))
seqs = [s for s in seqs if 100 <= len(s) <= 500][:n]
start = time.perf_counter()
store = exact_edges(getattr(KernelVariant, variant), seqs, %r, threads, False)
seconds = time.perf_counter() - start
print(json.dumps({"pairs_per_second": n * (n - 1) / 2 / seconds, "edges": len(store)}))
""" % THRESHOLD


def build_loop():
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DKOVRA_BUILD_BENCHMARKS=ON",
                    "-DKOVRA_BUILD_PYTHON=OFF", "-DCMAKE_BUILD_TYPE=Release"], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(BUILD), "--target", "alignment_loop_bench"], check=True,
                   capture_output=True)
    return BUILD / "bench" / "alignment_loop_bench"


def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_child(args):
    """The child's standard output and the CPU seconds it used."""
    before = child_cpu_seconds()
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return out, child_cpu_seconds() - before


def loop_rate(binary, name, n, threads):
    out, cpu = run_child([str(binary), f"--benchmark_filter=^bare_loop/{name}/{n}/{threads}/",
                          "--benchmark_format=json"])
    (run,) = json.loads(out)["benchmarks"]
    return run["pairs_per_second"], int(run["edges"]), int(run["threads"]), cpu


def our_rate(variant, n, threads):
    out, cpu = run_child([sys.executable, "-c", OURS, variant, str(PROTEINS), str(n), str(threads)])
    result = json.loads(out)
    return result["pairs_per_second"], result["edges"], cpu


def main():
    header("exact_edges over alignment kernels vs a bare parasail loop")
    binary = build_loop()
    for variant, loop_name, routine in KINDS:
        ours, loop = {}, {}
        for n, threads in RUNS:
            best_ours, best_loop = 0.0, 0.0
            cpu_ours, cpu_loop = float("inf"), float("inf")
            for _ in range(REPEAT):
                rate, loop_edges, used, cpu = loop_rate(binary, loop_name, n, threads)
                best_loop, cpu_loop = max(best_loop, rate), min(cpu_loop, cpu)
                rate, edges, cpu = our_rate(variant, n, threads)
                best_ours, cpu_ours = max(best_ours, rate), min(cpu_ours, cpu)
                if edges != loop_edges:
                    print(f"  warning: kovra kept {edges} edges, the bare loop {loop_edges}")
            ours[(n, threads)], loop[(n, threads)] = best_ours, best_loop
            ratio = best_ours / best_loop
            title = f"exact_edges {variant} {n:,} proteins, {used} thr, pairs/s (higher)"
            ROWS.append((title, "parasail", ratio, ">= 0.9"))
            print(f"{title:<62} kovra {best_ours:9,.0f}/s   bare {routine} {best_loop:9,.0f}/s   "
                  f"ratio {ratio:5.2f} (target >= 0.9)", flush=True)
            print(f"  CPU seconds: kovra {cpu_ours:.1f}, bare loop {cpu_loop:.1f} (loop / kovra "
                  f"{cpu_loop / cpu_ours:.2f})", flush=True)
        (n1, t1), (nall, tall) = RUNS
        print(f"  scaling 1 -> {used} threads: kovra x{ours[(nall, tall)] / ours[(n1, t1)]:.2f}, "
              f"bare loop x{loop[(nall, tall)] / loop[(n1, t1)]:.2f}", flush=True)


if __name__ == "__main__":
    main()

"""exact_edges over the alignment kernels against the floor they stand on: a
bare C++ loop (bench/cpp/alignment_loop_bench.cpp) calling the same parasail
routine on the same pairs of the shipped proteins with the same threads. Each
side runs in a process of its own; one thread on the first 300 sequences of
100 to 500 residues, every core on the first 1,000."""
import json
import pathlib
import subprocess
import sys

from common import ROWS, header

ROOT = pathlib.Path(__file__).resolve().parents[1]
PROTEINS = ROOT / "data" / "proteins" / "staphylococcus_enterococcus.fasta"
BUILD = ROOT / "build" / "bench"
THRESHOLD = 0.5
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


def loop_rates(binary, name):
    out = subprocess.run([str(binary), f"--benchmark_filter=bare_loop/{name}/", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    rates = {}
    for run in json.loads(out)["benchmarks"]:
        n, threads = (int(x) for x in run["name"].split("/")[2:4])
        rates[(n, threads)] = (run["pairs_per_second"], int(run["edges"]), int(run["threads"]))
    return rates


def our_rate(variant, n, threads):
    out = subprocess.run([sys.executable, "-c", OURS, variant, str(PROTEINS), str(n), str(threads)], check=True,
                         capture_output=True, text=True).stdout
    result = json.loads(out)
    return result["pairs_per_second"], result["edges"]


def main():
    header("exact_edges over alignment kernels vs a bare parasail loop")
    binary = build_loop()
    for variant, loop_name, routine in KINDS:
        loop = loop_rates(binary, loop_name)
        ours = {}
        for n, threads in RUNS:
            ours[(n, threads)], edges = our_rate(variant, n, threads)
            loop_rate, loop_edges, used = loop[(n, threads)]
            ratio = ours[(n, threads)] / loop_rate
            if edges != loop_edges:
                print(f"  warning: kovra kept {edges} edges, the bare loop {loop_edges}")
            title = f"exact_edges {variant} {n:,} proteins, {used} thr, pairs/s (higher)"
            ROWS.append((title, "parasail", ratio, ">= 0.9"))
            print(f"{title:<62} kovra {ours[(n, threads)]:9,.0f}/s   bare {routine} {loop_rate:9,.0f}/s   "
                  f"ratio {ratio:5.2f} (target >= 0.9)", flush=True)
        (n1, t1), (nall, tall) = RUNS
        cores = loop[(nall, tall)][2]
        print(f"  scaling 1 -> {cores} threads: kovra x{ours[(nall, tall)] / ours[(n1, t1)]:.2f}, "
              f"bare loop x{loop[(nall, tall)][0] / loop[(n1, t1)][0]:.2f}", flush=True)


if __name__ == "__main__":
    main()

"""Exact search against the peers a user would otherwise pick: RDKit's
BulkTanimotoSimilarity, scikit-learn's brute-force neighbour graphs and
faiss's flat L2 index, on the same data with the same thread count."""
import os
import resource
import subprocess
import sys
import time

import numpy as np

from common import ROWS, best_of, header, report
from kovra.core import exact_edges, exact_nearest_neighbors
from kovra.kernels import KernelVariant
from kovra.utils import BitFingerprint

THREADS = os.cpu_count()
N_FINGERPRINTS = int(os.environ.get("BENCH_FINGERPRINTS", 20_000))
N_VECTORS = int(os.environ.get("BENCH_VECTORS", 20_000))
N_QUERIES = int(os.environ.get("BENCH_QUERIES", 2_000))
N_REFERENCES = int(os.environ.get("BENCH_REFERENCES", 100_000))


def morgan_like(n, n_bits=2048, density=0.025, seed=9):
    rng = np.random.default_rng(seed)
    return rng.random((n, n_bits)) < density


def tanimoto_vs_rdkit():
    from rdkit import DataStructs

    bools = morgan_like(N_FINGERPRINTS)
    ours_fps = [BitFingerprint.from_np(row) for row in bools]
    rdkit_fps = []
    for row in bools:
        fp = DataStructs.ExplicitBitVect(len(row))
        fp.SetBitsFromList(np.flatnonzero(row).tolist())
        rdkit_fps.append(fp)
    pairs = N_FINGERPRINTS * (N_FINGERPRINTS - 1) / 2
    # One worker against RDKit's one core: the rate per core, undisturbed by
    # how many cores the machine really lends.
    ours_t, _ = best_of(lambda: exact_edges(KernelVariant.TanimotoBit, ours_fps, 0.3, 1, False), repeat=1)
    # RDKit row by row on one core; a sample of rows gives its rate.
    sample = range(0, N_FINGERPRINTS, max(1, N_FINGERPRINTS // 400))
    start = time.perf_counter()
    sampled_pairs = 0
    for i in sample:
        DataStructs.BulkTanimotoSimilarity(rdkit_fps[i], rdkit_fps[i + 1:])
        sampled_pairs += N_FINGERPRINTS - i - 1
    rdkit_rate = sampled_pairs / (time.perf_counter() - start)
    ours_rate_per_core = pairs / ours_t
    ratio = ours_rate_per_core / rdkit_rate
    ROWS.append((f"exact_edges TanimotoBit {N_FINGERPRINTS:,} fps, pairs/s/core (higher)", "rdkit", ratio, ">= 3"))
    print(f"{'exact_edges TanimotoBit pairs/s per core':<48} kovra {ours_rate_per_core / 1e6:8.1f} M/s   "
          f"rdkit BulkTanimotoSimilarity {rdkit_rate / 1e6:8.1f} M/s   ratio {ratio:5.2f} (target >= 3)", flush=True)


def l2_edges():
    import faiss
    from sklearn.neighbors import NearestNeighbors

    data = np.random.default_rng(4).random((N_VECTORS, 128), dtype=np.float32)
    radius = 3.9  # a few neighbours per point
    ours_t, store = best_of(lambda: exact_edges(KernelVariant.L2, data, radius, THREADS, False), repeat=1)
    model = NearestNeighbors(radius=radius, algorithm="brute", n_jobs=THREADS).fit(data)
    sk_t, graph = best_of(lambda: model.radius_neighbors_graph(data, mode="distance"), repeat=1)
    faiss.omp_set_num_threads(THREADS)
    index = faiss.IndexFlatL2(128)
    index.add(data)
    fa_t, _ = best_of(lambda: index.range_search(data, radius * radius), repeat=1)
    print(f"  ({len(store):,} edges; scikit-learn found {(graph.nnz - N_VECTORS) // 2:,} pairs)")
    report(f"exact_edges L2 {N_VECTORS:,}x128", ours_t, sk_t, "sklearn", 1.0)
    report(f"exact_edges L2 {N_VECTORS:,}x128", ours_t, fa_t, "faiss", 3.0)


def l2_knn():
    import faiss
    from sklearn.neighbors import NearestNeighbors

    rng = np.random.default_rng(5)
    references = rng.random((N_REFERENCES, 128), dtype=np.float32)
    queries = rng.random((N_QUERIES, 128), dtype=np.float32)
    ours_t, _ = best_of(lambda: exact_nearest_neighbors(KernelVariant.L2, queries, references, 10, THREADS, False),
                        repeat=1)
    model = NearestNeighbors(n_neighbors=10, algorithm="brute", n_jobs=THREADS).fit(references)
    sk_t, _ = best_of(lambda: model.kneighbors(queries), repeat=1)
    faiss.omp_set_num_threads(THREADS)
    index = faiss.IndexFlatL2(128)
    index.add(references)
    fa_t, _ = best_of(lambda: index.search(queries, 10), repeat=1)
    report(f"exact_nearest_neighbors L2 {N_QUERIES:,}x{N_REFERENCES:,} k=10", ours_t, sk_t, "sklearn", 1.0)
    report(f"exact_nearest_neighbors L2 {N_QUERIES:,}x{N_REFERENCES:,} k=10", ours_t, fa_t, "faiss", 3.0)


def progress_cost():
    data = np.random.default_rng(6).random((8_000, 64), dtype=np.float32)
    quiet, _ = best_of(lambda: exact_edges(KernelVariant.L2, data, 2.5, THREADS, False))
    loud, _ = best_of(lambda: exact_edges(KernelVariant.L2, data, 2.5, THREADS, True))
    print(f"{'progress=True overhead':<48} {100 * (loud / quiet - 1):+.1f}% (target < 2%; drawn only on a terminal)")


def peak_memory():
    # VmHWM is reset through clear_refs, so the peak measured is the call's own.
    code = (
        "import numpy as np\n"
        "from kovra.core import exact_edges\nfrom kovra.kernels import KernelVariant\n"
        "def status(key):\n"
        "    return int(next(l for l in open('/proc/self/status') if l.startswith(key)).split()[1])\n"
        "n = int(__import__('sys').argv[1])\n"
        "data = np.random.default_rng(1).random((n, 16), dtype=np.float32)\n"
        "exact_edges(KernelVariant.L2, data[:10], 0.75, 0, False)\n"
        "open('/proc/self/clear_refs', 'w').write('5')\n"
        "base = status('VmRSS:')\n"
        "s = exact_edges(KernelVariant.L2, data, 0.75, 0, False)\n"
        "print(status('VmHWM:') - base, len(s))\n"
    )
    for n in (5_000, 20_000, 40_000):
        out = subprocess.run([sys.executable, "-c", code, str(n)], capture_output=True, text=True, check=True)
        grown, edges = map(int, out.stdout.split())
        print(f"  peak memory of exact_edges on {n:,} items giving {edges:,} edges: {grown / 1024:.1f} MiB"
              f" (n^2 floats would be {n * n * 4 / 2**20:,.0f} MiB)")


def main():
    header(f"exact search, {THREADS} threads")
    tanimoto_vs_rdkit()
    l2_edges()
    l2_knn()
    progress_cost()
    peak_memory()


if __name__ == "__main__":
    main()

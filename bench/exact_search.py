"""Exact search against the peers a user would otherwise pick: RDKit's
BulkTanimotoSimilarity, scikit-learn's brute-force neighbour graphs and
faiss's flat L2 index, on the same data, at one thread and at all.

Every measurement runs in a fresh process that imports only the library it
times (importing faiss alone slows scikit-learn's brute-force search many
times over), builds the same seeded data and prints its best time."""
import json
import os
import subprocess
import sys
import time

from common import ROWS, best_of, header

THREADS = len(os.sched_getaffinity(0))
N_FINGERPRINTS = int(os.environ.get("BENCH_FINGERPRINTS", 20_000))
N_VECTORS = int(os.environ.get("BENCH_VECTORS", 20_000))
N_QUERIES = int(os.environ.get("BENCH_QUERIES", 2_000))
N_REFERENCES = int(os.environ.get("BENCH_REFERENCES", 100_000))
RADIUS = 3.9  # a few neighbours per point among N_VECTORS uniform 128-d vectors
K = 10


# -- one measurement, in a process of its own -------------------------------------------


def morgan_like(n, n_bits=2048, density=0.025, seed=9):
    import numpy as np

    return np.random.default_rng(seed).random((n, n_bits)) < density


def vectors(n, seed):
    import numpy as np

    return np.random.default_rng(seed).random((n, 128), dtype=np.float32)


def timed(fn):
    """Best of two runs, or the one run when it takes more than ten seconds."""
    first, result = best_of(fn, repeat=1)
    if first > 10:
        return first, result
    second, result = best_of(fn, repeat=1)
    return min(first, second), result


def measure_kovra(case, threads):
    from kovra.core import exact_edges, exact_nearest_neighbors
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    if case == "tanimoto":
        fps = [BitFingerprint.from_np(row) for row in morgan_like(N_FINGERPRINTS)]
        seconds, _ = timed(lambda: exact_edges(KernelVariant.TanimotoBit, fps, 0.3, threads, False))
        return {"rate": N_FINGERPRINTS * (N_FINGERPRINTS - 1) / 2 / seconds / threads}
    if case == "edges":
        data = vectors(N_VECTORS, 4)
        seconds, store = timed(lambda: exact_edges(KernelVariant.L2, data, RADIUS, threads, False))
        return {"seconds": seconds, "pairs": len(store)}
    queries, references = vectors(N_QUERIES, 5), vectors(N_REFERENCES, 6)
    seconds, _ = timed(lambda: exact_nearest_neighbors(KernelVariant.L2, queries, references, K, threads, False))
    return {"seconds": seconds}


def measure_sklearn(case, threads):
    from sklearn.neighbors import NearestNeighbors
    from threadpoolctl import threadpool_limits

    with threadpool_limits(threads):
        if case == "edges":
            data = vectors(N_VECTORS, 4)
            model = NearestNeighbors(radius=RADIUS, algorithm="brute", n_jobs=threads).fit(data)
            seconds, graph = timed(lambda: model.radius_neighbors_graph(data, mode="distance"))
            return {"seconds": seconds, "pairs": (graph.nnz - N_VECTORS) // 2}
        queries, references = vectors(N_QUERIES, 5), vectors(N_REFERENCES, 6)
        model = NearestNeighbors(n_neighbors=K, algorithm="brute", n_jobs=threads).fit(references)
        seconds, _ = timed(lambda: model.kneighbors(queries))
        return {"seconds": seconds}


def measure_faiss(case, threads):
    import faiss

    faiss.omp_set_num_threads(threads)
    index = faiss.IndexFlatL2(128)
    if case == "edges":
        data = vectors(N_VECTORS, 4)
        index.add(data)
        seconds, (lims, _, _) = timed(lambda: index.range_search(data, RADIUS * RADIUS))
        return {"seconds": seconds, "pairs": (int(lims[-1]) - N_VECTORS) // 2}
    queries, references = vectors(N_QUERIES, 5), vectors(N_REFERENCES, 6)
    index.add(references)
    seconds, _ = timed(lambda: index.search(queries, K))
    return {"seconds": seconds}


def measure_rdkit(case, threads):
    # BulkTanimotoSimilarity has no threads: its rate on one core, from a
    # sample of rows, is the rate per core at any thread count.
    import numpy as np
    from rdkit import DataStructs

    fps = []
    for row in morgan_like(N_FINGERPRINTS):
        fp = DataStructs.ExplicitBitVect(len(row))
        fp.SetBitsFromList(np.flatnonzero(row).tolist())
        fps.append(fp)
    start = time.perf_counter()
    pairs = 0
    for i in range(0, N_FINGERPRINTS, max(1, N_FINGERPRINTS // 400)):
        DataStructs.BulkTanimotoSimilarity(fps[i], fps[i + 1:])
        pairs += N_FINGERPRINTS - i - 1
    return {"rate": pairs / (time.perf_counter() - start)}


MEASURE = {"kovra": measure_kovra, "sklearn": measure_sklearn, "faiss": measure_faiss, "rdkit": measure_rdkit}


def measure(library, case, threads):
    """Runs one measurement in a fresh process and returns what it printed."""
    env = dict(os.environ)
    if threads == 1:
        # BLAS and OpenMP pools of one thread from the start, not only capped.
        env.update(OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1", MKL_NUM_THREADS="1")
    out = subprocess.run([sys.executable, __file__, "--measure", library, case, str(threads)], env=env,
                         capture_output=True, text=True, check=True, cwd=os.path.dirname(os.path.abspath(__file__)))
    return json.loads(out.stdout.strip().splitlines()[-1])


# -- the comparisons ---------------------------------------------------------------------

WIDTHS = sorted({1, THREADS})


def compare_times(title, case, peer, target):
    ratios = []
    cells = []
    for threads in WIDTHS:
        ours = measure("kovra", case, threads)
        theirs = measure(peer, case, threads)
        ratio = ours["seconds"] / theirs["seconds"]
        ratios.append(ratio)
        pairs = f", {ours['pairs']:,}/{theirs['pairs']:,} pairs" if "pairs" in ours else ""
        cells.append(f"{threads} thr: kovra {ours['seconds'] * 1e3:8.1f} ms  {peer} {theirs['seconds'] * 1e3:8.1f} ms"
                     f"  ratio {ratio:5.2f}{pairs}")
    ROWS.append((title, peer, tuple(ratios), target))
    print(f"{title + ' vs ' + peer:<58} " + "   |   ".join(cells) + f"   (target <= {target})", flush=True)


def compare_tanimoto():
    title = f"exact_edges TanimotoBit {N_FINGERPRINTS:,} fps, pairs/s/core (higher)"
    peer = measure("rdkit", "tanimoto", 1)["rate"]
    ratios = []
    cells = []
    for threads in WIDTHS:
        ours = measure("kovra", "tanimoto", threads)["rate"]
        ratios.append(ours / peer)
        cells.append(f"{threads} thr: kovra {ours / 1e6:7.1f} M/s/core  rdkit {peer / 1e6:6.1f} M/s  ratio {ours / peer:5.2f}")
    ROWS.append((title, "rdkit", tuple(ratios), ">= 3"))
    print(f"{'exact_edges TanimotoBit vs rdkit, per core':<58} " + "   |   ".join(cells) + "   (target >= 3)",
          flush=True)


def progress_cost():
    import numpy as np

    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant

    data = np.random.default_rng(6).random((8_000, 64), dtype=np.float32)
    quiet, _ = best_of(lambda: exact_edges(KernelVariant.L2, data, 2.5, THREADS, False))
    loud, _ = best_of(lambda: exact_edges(KernelVariant.L2, data, 2.5, THREADS, True))
    print(f"{'progress=True overhead':<58} {100 * (loud / quiet - 1):+.1f}% (target < 2%; drawn only on a terminal)")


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
    header(f"exact search at 1 and {THREADS} threads, each library in a process of its own")
    compare_tanimoto()
    compare_times(f"exact_edges L2 {N_VECTORS:,}x128", "edges", "sklearn", 1.0)
    compare_times(f"exact_edges L2 {N_VECTORS:,}x128", "edges", "faiss", 3.0)
    compare_times(f"exact_nearest_neighbors L2 {N_QUERIES:,}x{N_REFERENCES:,} k={K}", "knn", "sklearn", 1.0)
    compare_times(f"exact_nearest_neighbors L2 {N_QUERIES:,}x{N_REFERENCES:,} k={K}", "knn", "faiss", 3.0)
    progress_cost()
    peak_memory()


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--measure":
        library, case, threads = sys.argv[2], sys.argv[3], int(sys.argv[4])
        print(json.dumps(MEASURE[library](case, threads)))
    else:
        main()

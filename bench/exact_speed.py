"""Exact search near the machine's limit, every figure a ratio measured in one
run:

- bit Tanimoto pairs per second on one core against a minimal hand-written
  AVX-512 popcount kernel (bench/cpp/tanimoto_reference_bench, built by
  `make bench`), and how the rate scales over all cores;
- exact k nearest neighbours (L2, Cosine) against faiss's flat indexes and
  scikit-learn's brute force, at one thread and at all;
- peak and resident memory of exact_edges against the edges it returns;
- BitFingerprint from an RDKit bit vector against the same from NumPy.

Every library runs in a process of its own (one library's import can slow
another); this script starts them and prints the ratios.
"""
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

from common import ROWS, header

HERE = Path(__file__).resolve().parent
CORES = os.cpu_count()
N_QUERIES = int(os.environ.get("BENCH_QUERIES", 2_000))
N_REFERENCES = int(os.environ.get("BENCH_REFERENCES", 100_000))
N_FINGERPRINTS = int(os.environ.get("BENCH_FINGERPRINTS", 50_000))
CPP_BENCH = Path(os.environ.get("KOVRA_CPP_BENCH_DIR", HERE.parent / "build" / "bench" / "bench"))


def best_time(fn, repeat=3, with_cpu=False):
    """Best wall time of `repeat` calls; with_cpu adds the process CPU time
    of that call."""
    fn()  # warm-up: thread start, page faults, lazy imports
    best, best_cpu = float("inf"), 0.0
    for _ in range(repeat):
        start, cpu = time.perf_counter(), time.process_time()
        fn()
        wall = time.perf_counter() - start
        if wall < best:
            best, best_cpu = wall, time.process_time() - cpu
    return (best, best_cpu) if with_cpu else best


# -- workers: each runs in a fresh process and prints one JSON line ----------


def knn_data():
    rng = np.random.default_rng(5)
    return rng.random((N_REFERENCES, 128), dtype=np.float32), rng.random((N_QUERIES, 128), dtype=np.float32)


def worker_knn(library, metric, threads):
    references, queries = knn_data()
    if library == "kovra":
        from kovra.core import exact_nearest_neighbors
        from kovra.kernels import KernelVariant

        variant = KernelVariant.L2 if metric == "L2" else KernelVariant.Cosine
        return best_time(lambda: exact_nearest_neighbors(variant, queries, references, 10, threads, False))
    if library == "faiss":
        import faiss

        faiss.omp_set_num_threads(threads)
        if metric == "L2":
            index = faiss.IndexFlatL2(128)
            index.add(references)
            return best_time(lambda: index.search(queries, 10))
        # Cosine as inner product of unit vectors; the queries are normalised
        # inside the timing, as kovra takes their norms inside the call.
        units = references.copy()
        faiss.normalize_L2(units)
        index = faiss.IndexFlatIP(128)
        index.add(units)

        def search():
            q = queries.copy()
            faiss.normalize_L2(q)
            return index.search(q, 10)

        return best_time(search)
    from sklearn.neighbors import NearestNeighbors

    model = NearestNeighbors(n_neighbors=10, algorithm="brute", metric="euclidean" if metric == "L2" else "cosine",
                             n_jobs=threads).fit(references)
    return best_time(lambda: model.kneighbors(queries))


def morgan_like(n, n_bits=2048, on=51, seed=22):
    """Fingerprints with about as many bits set as a Morgan fingerprint."""
    rng = np.random.default_rng(seed)
    bits = np.zeros((n, n_bits), dtype=np.uint8)
    rows = np.repeat(np.arange(n), on)
    bits[rows, rng.integers(0, n_bits, n * on)] = 1
    return bits


def worker_tanimoto(threads):
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    fps = [BitFingerprint.from_np(row) for row in morgan_like(N_FINGERPRINTS)]
    return best_time(lambda: exact_edges(KernelVariant.TanimotoBit, fps, 0.95, threads, False), repeat=2,
                     with_cpu=True)


def status_bytes(key):
    with open("/proc/self/status") as f:
        return int(next(line for line in f if line.startswith(key)).split()[1]) * 1024


def worker_memory(kind):
    """Peak and resident growth of one exact_edges call in a fresh process."""
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    if kind == "L2":
        data = np.random.default_rng(1).random((60_000, 16), dtype=np.float32)
        variant, threshold, inputs = KernelVariant.L2, 0.9, data.nbytes
    else:
        bits = morgan_like(20_000)
        data = [BitFingerprint.from_np(row) for row in bits]
        variant, threshold, inputs = KernelVariant.TanimotoBit, 0.97, len(data) * 256
    exact_edges(variant, data[:10], threshold, 0, False)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # restarts VmHWM, so the peak is the call's own
    base = status_bytes("VmRSS:")
    store = exact_edges(variant, data, threshold, 0, False)
    return {"peak": status_bytes("VmHWM:") - base, "after": status_bytes("VmRSS:") - base,
            "edges": len(store) * 12, "inputs": inputs}


def run_worker(*args, threads=None):
    env = dict(os.environ)
    if threads is not None:
        for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
            env[var] = str(threads)
    out = subprocess.run([sys.executable, __file__, "--worker", *map(str, args)], capture_output=True, text=True,
                         env=env, cwd=HERE)
    if out.returncode != 0:
        raise RuntimeError(f"worker {args} failed:\n{out.stderr}")
    return json.loads(out.stdout.strip().splitlines()[-1])


# -- comparisons -----------------------------------------------------------------


def tanimoto_against_reference():
    binary = CPP_BENCH / "tanimoto_reference_bench"
    if not binary.exists():
        print(f"  (skipped: {binary} not built; `make bench` builds it)")
        return
    out = subprocess.run([str(binary), "--benchmark_format=json"], capture_output=True, text=True, check=True)
    rates = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            rates[b["run_name"].split("/iterations")[0]] = b["pairs/s"]
    ours, ref = rates["BM_TanimotoBit_exact_edges/95"], rates["BM_TanimotoBit_reference"]
    ratio = ref / ours
    ROWS.append(("TanimotoBit pairs/s per core, minimal AVX-512 kernel over ours", "reference", ratio, 1.25))
    print(f"{'TanimotoBit one core, 50,000 x 2048 bits':<48} kovra {ours / 1e6:7.1f} M pairs/s   "
          f"reference kernel {ref / 1e6:7.1f} M pairs/s   ratio {ratio:5.2f} (target <= 1.25)", flush=True)
    print(f"  kovra keeping 8.8 million edges (threshold 0.95) as above; keeping none (0.6) "
          f"{rates['BM_TanimotoBit_exact_edges/60'] / 1e6:.1f} M pairs/s", flush=True)


def tanimoto_scaling():
    one, one_cpu = run_worker("tanimoto", 1)
    every, every_cpu = run_worker("tanimoto", CORES)
    scaling = one / every / CORES
    ROWS.append((f"TanimotoBit exact_edges scaling over {CORES} cores (higher)", "linear", scaling, ">= 0.85"))
    pairs = N_FINGERPRINTS * (N_FINGERPRINTS - 1) / 2
    # On a shared machine the wall clock shows the cores other work left
    # free; the CPU time shows whether the work itself grew with the threads.
    print(f"{'TanimotoBit exact_edges, 1 and all threads':<48} {pairs / one / 1e6:7.1f} and {pairs / every / 1e6:7.1f}"
          f" M pairs/s   scaling {scaling:4.2f} x cores (target >= 0.85); CPU time {one_cpu:.2f} s and "
          f"{every_cpu:.2f} s, {every_cpu / every:.1f} of {CORES} cores obtained", flush=True)


def knn_against_peers():
    title = f"exact_nearest_neighbors {N_QUERIES:,}x{N_REFERENCES:,}x128 k=10"
    for metric in ("L2", "Cosine"):
        for threads, target in ((1, 3.0), (CORES, 1.0)):
            ours = run_worker("knn", "kovra", metric, threads, threads=threads)
            for peer, peer_target in (("faiss", target), ("sklearn", None)):
                theirs = run_worker("knn", peer, metric, threads, threads=threads)
                ratio = ours / theirs
                ROWS.append((f"{title} {metric}, {threads} thr", peer, ratio, peer_target))
                line = (f"{metric + ' k-NN, ' + str(threads) + ' thread(s)':<48} kovra {ours * 1e3:8.1f} ms   "
                        f"{peer} {theirs * 1e3:8.1f} ms   ratio {ratio:5.2f}")
                print(line + (f" (target <= {peer_target})" if peer_target else ""), flush=True)


def edge_memory():
    for kind in ("L2", "TanimotoBit"):
        m = run_worker("memory", kind)
        peak = m["peak"] / (m["edges"] + m["inputs"])
        after = m["after"] / m["edges"]
        ROWS.append((f"exact_edges {kind} peak memory over edges + inputs", "edges", peak, 1.3))
        ROWS.append((f"exact_edges {kind} resident after the call over edges", "edges", after, 1.2))
        mib = 2**20
        print(f"{'exact_edges ' + kind + ' memory':<48} edges {m['edges'] / mib:6.1f} MiB, inputs "
              f"{m['inputs'] / mib:5.1f} MiB: peak {m['peak'] / mib:6.1f} MiB ({peak:4.2f}x, target <= 1.3), "
              f"after {m['after'] / mib:6.1f} MiB ({after:4.2f}x edges, target <= 1.2)", flush=True)


def rdkit_conversion():
    from rdkit import DataStructs

    from kovra.utils import BitFingerprint

    bits = morgan_like(5_000)
    arrays = list(bits)
    vects = []
    for row in bits:
        fp = DataStructs.ExplicitBitVect(len(row))
        fp.SetBitsFromList(np.flatnonzero(row).tolist())
        vects.append(fp)

    def per_item(convert, items):
        return best_time(lambda: [convert(x) for x in items]) / len(items)

    ours = per_item(BitFingerprint, vects)
    numpy = per_item(BitFingerprint.from_np, arrays)
    on_bits = per_item(lambda fp: fp.GetOnBits(), vects)
    on_bits_read = per_item(lambda fp: list(fp.GetOnBits()), vects)
    ratio = ours / numpy
    ROWS.append(("BitFingerprint(ExplicitBitVect) over BitFingerprint.from_np", "numpy", ratio, 2.0))
    print(f"{'BitFingerprint from RDKit and from NumPy':<48} {ours * 1e6:6.2f} us and {numpy * 1e6:6.2f} us per "
          f"fingerprint   ratio {ratio:5.2f} (target <= 2)", flush=True)
    # What the RDKit side costs by itself: the call, and the call with every
    # position read back in Python.
    print(f"  GetOnBits alone {on_bits * 1e6:.2f} us, list(GetOnBits()) {on_bits_read * 1e6:.2f} us "
          f"(returns {type(vects[0].GetOnBits()).__name__})", flush=True)

    # A bit vector whose GetOnBits builds a tuple of ints each call, as RDKit's
    # did before its vector type: the in-place reading of tuples.
    class TupleBits:
        def __init__(self, fp):
            self.n, self.on = fp.GetNumBits(), list(fp.GetOnBits())

        def GetNumBits(self):
            return self.n

        def GetOnBits(self):
            return tuple(self.on)

    tuple_bits = [TupleBits(fp) for fp in vects]
    tuples = per_item(BitFingerprint, tuple_bits)
    print(f"{'BitFingerprint from a tuple-returning bit vector':<48} {tuples * 1e6:6.2f} us per fingerprint   "
          f"ratio to NumPy {tuples / numpy:5.2f}", flush=True)


def main():
    header("exact search near the machine's limit")
    tanimoto_against_reference()
    tanimoto_scaling()
    knn_against_peers()
    edge_memory()
    rdkit_conversion()


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--worker":
        kind, args = sys.argv[2], sys.argv[3:]
        if kind == "knn":
            result = worker_knn(args[0], args[1], int(args[2]))
        elif kind == "tanimoto":
            result = worker_tanimoto(int(args[0]))
        else:
            result = worker_memory(args[0])
        print(json.dumps(result))
    else:
        main()

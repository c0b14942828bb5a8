"""Exact search near the machine's limit:

- bit Tanimoto pairs per second on one core against a minimal hand-written
  AVX-512 popcount kernel (bench/cpp/tanimoto_reference_bench), and how the
  rate scales over all cores;
- exact k nearest neighbours (L2, Cosine) against faiss's flat indexes and
  scikit-learn's brute force, at one thread and at all;
- peak and resident memory of exact_edges against the edges it returns;
- BitFingerprint from an RDKit bit vector against the same from NumPy.

Every library runs in a process of its own."""
import numpy as np

from common import best_time, memory_growth, span

TITLE = "Exact search near the machine's limit"
K = 10


def knn_data(n_references, n_queries):
    rng = np.random.default_rng(5)
    return rng.random((n_references, 128), dtype=np.float32), rng.random((n_queries, 128), dtype=np.float32)


def kovra_knn(metric, n_references, n_queries, threads):
    from kovra.core import exact_nearest_neighbors
    from kovra.kernels import KernelVariant

    references, queries = knn_data(n_references, n_queries)
    variant = KernelVariant.L2 if metric == "L2" else KernelVariant.Cosine
    return best_time(lambda: exact_nearest_neighbors(variant, queries, references, K, threads, False),
                     warmup=True).seconds


def faiss_knn(metric, n_references, n_queries, threads):
    import faiss

    faiss.omp_set_num_threads(threads)
    references, queries = knn_data(n_references, n_queries)
    if metric == "L2":
        index = faiss.IndexFlatL2(128)
        index.add(references)
        return best_time(lambda: index.search(queries, K), warmup=True).seconds
    # Cosine as inner product of unit vectors; the queries are normalised
    # inside the timing, as kovra takes their norms inside the call.
    faiss.normalize_L2(references)
    index = faiss.IndexFlatIP(128)
    index.add(references)

    def search():
        q = queries.copy()
        faiss.normalize_L2(q)
        return index.search(q, K)

    return best_time(search, warmup=True).seconds


def sklearn_knn(metric, n_references, n_queries, threads):
    from sklearn.neighbors import NearestNeighbors

    references, queries = knn_data(n_references, n_queries)
    model = NearestNeighbors(n_neighbors=K, algorithm="brute", metric="euclidean" if metric == "L2" else "cosine",
                             n_jobs=threads).fit(references)
    return best_time(lambda: model.kneighbors(queries), warmup=True).seconds


KNN = {"kovra": kovra_knn, "faiss": faiss_knn, "sklearn": sklearn_knn}


def morgan_like(n, n_bits=2048, on=51, seed=22):
    """Fingerprints with about as many bits set as a Morgan fingerprint."""
    rng = np.random.default_rng(seed)
    bits = np.zeros((n, n_bits), dtype=np.uint8)
    bits[np.repeat(np.arange(n), on), rng.integers(0, n_bits, n * on)] = 1
    return bits


def kovra_tanimoto(n, threads):
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    fps = [BitFingerprint.from_np(row) for row in morgan_like(n)]
    timing = best_time(lambda: exact_edges(KernelVariant.TanimotoBit, fps, 0.95, threads, False), repeat=2,
                       warmup=True)
    return {"seconds": timing.seconds, "cpu": timing.cpu}


# The memory rows' settings: L2 over 128-d float32 vectors uniform in [0, 1),
# at a radius that keeps about 2 million edges among 60,000 of them (about
# 1 in 900 pairs); TanimotoBit over Morgan-like fingerprints of 2048 bits.
MEMORY_DIM = 128
MEMORY_RADIUS = 3.865
MEMORY_TANIMOTO = 0.97


def kovra_memory(kind, n):
    """Peak and resident growth of one exact_edges call in a fresh process."""
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    if kind == "L2":
        data = np.random.default_rng(1).random((n, MEMORY_DIM), dtype=np.float32)
        variant, threshold, inputs = KernelVariant.L2, MEMORY_RADIUS, data.nbytes
    else:
        data = [BitFingerprint.from_np(row) for row in morgan_like(n)]
        variant, threshold, inputs = KernelVariant.TanimotoBit, MEMORY_TANIMOTO, len(data) * 256
    exact_edges(variant, data[:10], threshold, 0, False)
    peak, after, store = memory_growth(lambda: exact_edges(variant, data, threshold, 0, False))
    return {"peak": peak, "after": after, "edges": len(store) * 12, "inputs": inputs}


def rdkit_conversion(n):
    """Per fingerprint: BitFingerprint from an ExplicitBitVect, from NumPy, and
    RDKit's own GetOnBits; both conversions need RDKit in the one process."""
    from rdkit import DataStructs

    from kovra.utils import BitFingerprint

    bits = morgan_like(n)
    vects = []
    for row in bits:
        fp = DataStructs.ExplicitBitVect(len(row))
        fp.SetBitsFromList(np.flatnonzero(row).tolist())
        vects.append(fp)

    def per_item(convert, items):
        return best_time(lambda: [convert(x) for x in items], warmup=True).seconds / len(items)

    # A bit vector whose GetOnBits builds a tuple of ints each call, as RDKit's
    # did before its vector type: the in-place reading of tuples.
    class TupleBits:
        def __init__(self, fp):
            self.n, self.on = fp.GetNumBits(), list(fp.GetOnBits())

        def GetNumBits(self):
            return self.n

        def GetOnBits(self):
            return tuple(self.on)

    return {"rdkit": per_item(BitFingerprint, vects), "numpy": per_item(BitFingerprint.from_np, list(bits)),
            "on_bits": per_item(lambda fp: list(fp.GetOnBits()), vects),
            "tuples": per_item(BitFingerprint, [TupleBits(fp) for fp in vects])}


def tanimoto_against_reference(bench):
    runs = bench.cpp("tanimoto_reference_bench", ".*")["benchmarks"]
    rates = {b["run_name"].split("/iterations")[0]: b["pairs/s"] for b in runs if b.get("aggregate_name") == "median"}
    ours, reference = rates["BM_TanimotoBit_exact_edges/95"], rates["BM_TanimotoBit_reference"]
    bench.row("TanimotoBit pairs/s on one core, 50,000 x 2048 bits: minimal AVX-512 kernel over ours", "reference",
              {1: reference / ours}, "<= 1.25")
    bench.note(f"TanimotoBit one core: kovra {ours / 1e6:.1f} M pairs/s keeping 8.8 million edges (threshold 0.95), "
               f"{rates['BM_TanimotoBit_exact_edges/60'] / 1e6:.1f} M keeping none (0.6); reference kernel "
               f"{reference / 1e6:.1f} M")


def tanimoto_scaling(bench):
    n = bench.pick(50_000, quick=5_000)
    one, every = (bench.measure(kovra_tanimoto, n, threads=t) for t in (1, bench.all_threads))
    scaling = one["seconds"] / every["seconds"] / bench.all_threads
    bench.row(f"TanimotoBit exact_edges {n:,} fps, speed-up over {bench.all_threads} cores per core (higher is better)",
              "linear", {bench.all_threads: scaling}, ">= 0.85")
    # On a shared machine the wall clock shows the cores other work left
    # free; the CPU time shows whether the work itself grew with the threads.
    pairs = n * (n - 1) / 2
    bench.note(f"TanimotoBit exact_edges {n:,} fps: {pairs / one['seconds'] / 1e6:.1f} M pairs/s at 1 thread, "
               f"{pairs / every['seconds'] / 1e6:.1f} M at {bench.all_threads}; CPU time {one['cpu']:.2f} s and "
               f"{every['cpu']:.2f} s, {every['cpu'] / every['seconds']:.1f} of {bench.all_threads} cores obtained")


def knn_against_peers(bench):
    n_references, n_queries = bench.pick((100_000, 2_000), quick=(10_000, 200))
    targets = {"faiss": {1: "<= 3.0", bench.all_threads: "<= 1.0"}, "sklearn": "<= 1.0"}
    for metric in ("L2", "Cosine"):
        times = {(lib, t): bench.measure(KNN[lib], metric, n_references, n_queries, threads=t)
                 for t in bench.widths for lib in KNN}
        for peer in ("faiss", "sklearn"):
            bench.row(f"exact_nearest_neighbors {metric} {n_queries:,}x{n_references:,}x128 k={K}", peer,
                      {t: times["kovra", t] / times[peer, t] for t in bench.widths},
                      targets[peer] if peer == "faiss" or metric == "L2" else None)
        bench.note(f"{metric} k-NN: " + "; ".join(
            f"{t} thr: " + ", ".join(f"{lib} {span(times[lib, t])}" for lib in KNN) for t in bench.widths))


def edge_memory(bench):
    mib = 2**20
    for kind, n in (("L2", bench.pick(60_000, quick=6_000)), ("TanimotoBit", bench.pick(20_000, quick=2_000))):
        m = bench.measure(kovra_memory, kind, n)
        peak, after = m["peak"] / (m["edges"] + m["inputs"]), m["after"] / m["edges"]
        settings = (f"{n:,}x{MEMORY_DIM} float32, radius {MEMORY_RADIUS}" if kind == "L2"
                    else f"{n:,} fps of 2048 bits, threshold {MEMORY_TANIMOTO}")
        settings += f", {m['edges'] // 12:,} edges"
        bench.row(f"exact_edges {kind} {settings}: peak memory over edges + inputs", "edges",
                  {bench.all_threads: peak}, "<= 1.3")
        bench.row(f"exact_edges {kind} {settings}: resident after the call over edges", "edges",
                  {bench.all_threads: after}, "<= 1.2")
        bench.note(f"exact_edges {kind} memory: edges {m['edges'] / mib:.1f} MiB, inputs {m['inputs'] / mib:.1f} MiB, "
                   f"peak {m['peak'] / mib:.1f} MiB, after {m['after'] / mib:.1f} MiB")


def conversion(bench):
    r = bench.measure(rdkit_conversion, bench.pick(5_000, quick=500))
    bench.row("BitFingerprint(ExplicitBitVect) over BitFingerprint.from_np, per fingerprint", "numpy",
              r["rdkit"] / r["numpy"], "<= 2.0")
    bench.note(f"BitFingerprint from RDKit {span(r['rdkit'])}, from NumPy {span(r['numpy'])} per fingerprint; "
               f"RDKit's list(GetOnBits()) alone {span(r['on_bits'])}; from a bit vector whose GetOnBits returns "
               f"a tuple {span(r['tuples'])}")


def run(bench):
    tanimoto_against_reference(bench)
    tanimoto_scaling(bench)
    knn_against_peers(bench)
    edge_memory(bench)
    conversion(bench)

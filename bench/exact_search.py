"""All-pairs exact search against the peers a user would otherwise pick:
RDKit's BulkTanimotoSimilarity for bit fingerprints, and scikit-learn's
brute-force radius graph and faiss's flat L2 range search for vectors, on the
same seeded data, at one thread and at all; time against size for the
vectors. Every measurement runs in a process of its own (importing faiss
alone slows scikit-learn's brute-force search many times over)."""
import numpy as np

from common import best_time, span

TITLE = "Exact edges vs RDKit, scikit-learn and faiss"
RADIUS = 3.9  # a few neighbours per point among 20,000 uniform 128-d vectors
PEERS = ["sklearn", "faiss"]


def morgan_like(n, n_bits=2048, density=0.025, seed=9):
    return np.random.default_rng(seed).random((n, n_bits)) < density


def vectors(n):
    return np.random.default_rng(4).random((n, 128), dtype=np.float32)


def kovra_tanimoto(n, threads):
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    fps = [BitFingerprint.from_np(row) for row in morgan_like(n)]
    timing = best_time(lambda: exact_edges(KernelVariant.TanimotoBit, fps, 0.3, threads, False), repeat=2)
    return {"rate": n * (n - 1) / 2 / timing.seconds / threads}


def rdkit_tanimoto(n):
    """BulkTanimotoSimilarity has no threads: its rate on one core, from a
    sample of rows, is its rate per core at any thread count."""
    import time

    from rdkit import DataStructs

    fps = []
    for row in morgan_like(n):
        fp = DataStructs.ExplicitBitVect(len(row))
        fp.SetBitsFromList(np.flatnonzero(row).tolist())
        fps.append(fp)
    start, pairs = time.perf_counter(), 0
    for i in range(0, n, max(1, n // 400)):
        DataStructs.BulkTanimotoSimilarity(fps[i], fps[i + 1:])
        pairs += n - i - 1
    return {"rate": pairs / (time.perf_counter() - start)}


def kovra_edges(n, threads):
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant

    data = vectors(n)
    timing = best_time(lambda: exact_edges(KernelVariant.L2, data, RADIUS, threads, False), repeat=2)
    return {"seconds": timing.seconds, "pairs": len(timing.result)}


def sklearn_edges(n, threads):
    from sklearn.neighbors import NearestNeighbors

    data = vectors(n)
    model = NearestNeighbors(radius=RADIUS, algorithm="brute", n_jobs=threads).fit(data)
    timing = best_time(lambda: model.radius_neighbors_graph(data, mode="distance"), repeat=2)
    return {"seconds": timing.seconds, "pairs": (timing.result.nnz - n) // 2}


def faiss_edges(n, threads):
    import faiss

    faiss.omp_set_num_threads(threads)
    data = vectors(n)
    index = faiss.IndexFlatL2(128)
    index.add(data)
    timing = best_time(lambda: index.range_search(data, RADIUS * RADIUS), repeat=2)
    return {"seconds": timing.seconds, "pairs": (int(timing.result[0][-1]) - n) // 2}


EDGES = {"kovra": kovra_edges, "sklearn": sklearn_edges, "faiss": faiss_edges}


def progress_cost(threads):
    """exact_edges with the count bar on over off. The bar is counted but not
    drawn: a worker's output is not a terminal."""
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant

    data = np.random.default_rng(6).random((8_000, 64), dtype=np.float32)
    quiet = best_time(lambda: exact_edges(KernelVariant.L2, data, 2.5, threads, False), warmup=True).seconds
    loud = best_time(lambda: exact_edges(KernelVariant.L2, data, 2.5, threads, True)).seconds
    return {"ratio": loud / quiet}


def tanimoto(bench):
    n = bench.pick(20_000, quick=2_000)
    peer = bench.measure(rdkit_tanimoto, n)["rate"]
    ours = {t: bench.measure(kovra_tanimoto, n, threads=t)["rate"] for t in bench.widths}
    bench.row(f"exact_edges TanimotoBit {n:,} fps, pairs/s per core (higher is better)", "rdkit",
              {t: rate / peer for t, rate in ours.items()}, ">= 3")
    bench.note("TanimotoBit pairs/s per core: " + ", ".join(f"kovra at {t} thr {r / 1e6:.1f} M" for t, r in ours.items())
               + f", rdkit {peer / 1e6:.1f} M")


def edges(bench):
    sizes = bench.pick([5_000, 10_000, 20_000, 40_000], quick=[1_000, 2_000])
    in_table = bench.pick(20_000, quick=2_000)
    times = {}  # (library, threads) -> [(n, seconds)]
    for n in sizes:
        results = {(lib, t): bench.measure(EDGES[lib], n, threads=t) for lib in ["kovra", *PEERS] for t in bench.widths}
        for (lib, t), r in results.items():
            times.setdefault((lib, t), []).append((n, r["seconds"]))
        # The peers expand |x - y|^2 into norms and a dot product and round
        # otherwise, so a pair right at the radius may fall on either side.
        bench.note(f"L2 {n:,}x128: " + "; ".join(
            f"{t} thr: " + ", ".join(f"{lib} {span(results[lib, t]['seconds'])}" for lib in EDGES)
            for t in bench.widths) + "; pairs within the radius " + ", ".join(
            f"{lib} {results[lib, 1]['pairs']:,}" for lib in EDGES))
        if n == in_table:
            for peer, target in zip(PEERS, ["<= 1.0", "<= 3.0"]):
                bench.row(f"exact_edges L2 {n:,}x128", peer,
                          {t: results["kovra", t]["seconds"] / results[peer, t]["seconds"] for t in bench.widths},
                          target)
    best = min(PEERS, key=lambda lib: sum(s for t in bench.widths for _, s in times[lib, t]))
    bench.figure("exact_edges_time", f"exact_edges L2, 128-d, radius {RADIUS}: kovra and {best}",
                 "vectors", "seconds",
                 {f"{lib}, {t} thr": times[lib, t] for lib in ("kovra", best) for t in bench.widths})


def run(bench):
    tanimoto(bench)
    edges(bench)
    cost = bench.measure(progress_cost, threads=bench.all_threads)["ratio"]
    bench.row("exact_edges progress=True (counted, not drawn) over progress=False", "no bar",
              {bench.all_threads: cost}, "<= 1.02")

"""HNSW index build and search against hnswlib and faiss (L2, a Gaussian
mixture of 100,000 x 128 float32 points) and against usearch (Tanimoto on
Morgan fingerprints of the shipped NCI molecules), at one thread and at all,
with the same M, ef_construction and thread count.

Each library builds its index in a process of its own (time, and resident
memory per node left by the build), then answers the same queries for a sweep
of ef (queries per second and recall@10 against exact_nearest_neighbors).
The rows compare build times, the time per query at recall 0.95 (each
library's curve interpolated there) and memory per node; every row names the
settings it ran. kovra builds with the distance cache and the proximity edges
off and keep_pruned_connections=False (the pruning the peers run) for the
comparison; its default pruning gets a build row of its own, and the cost of
its defaults (cache and edges on) is noted beside. Figures: recall against
queries per second."""
import math

import numpy as np

from common import ALL_THREADS, best_time, memory_growth, span

TITLE = "HNSW index vs hnswlib, faiss and usearch"
DIM = 128
K = 10
M = 16
EF_CONSTRUCTION = 100
EF_SWEEP = [10, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384]
TARGET_RECALL = 0.95


def gaussian_mixture(n, seed, centres=100):
    rng = np.random.default_rng(seed)
    c = np.random.default_rng(1234).normal(scale=3.0, size=(centres, DIM)).astype(np.float32)
    return (c[rng.integers(0, centres, n)] + rng.normal(size=(n, DIM))).astype(np.float32)


def morgan_bits(path):
    """Morgan fingerprints (radius 2, 2,048 bits) of the shipped molecules as
    bools, saved to path."""
    from rdkit import Chem, RDLogger
    from rdkit.Chem import rdFingerprintGenerator

    from common import ROOT

    RDLogger.DisableLog("rdApp.*")
    generator = rdFingerprintGenerator.GetMorganGenerator(radius=2, fpSize=2048)
    rows = []
    with open(ROOT / "data" / "nci_first_5k.smi") as f:
        for line in f:
            mol = Chem.MolFromSmiles(line.split()[0])
            if mol is not None:
                rows.append(generator.GetFingerprintAsNumPy(mol).astype(bool))
    np.save(path, np.array(rows))
    return len(rows)


# -- sides: each runs in a process of its own --------------------------------------


def exact(kind, data_path, query_path):
    """The exact k nearest of every query: [(index, distance), ...] per query."""
    from kovra.core import exact_nearest_neighbors
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    data, queries = np.load(data_path), np.load(query_path)
    if kind == "l2":
        return exact_nearest_neighbors(KernelVariant.L2, queries, data, K, progress=False)
    fps = [BitFingerprint.from_np(row) for row in data]
    return exact_nearest_neighbors(KernelVariant.TanimotoBit, [BitFingerprint.from_np(r) for r in queries], fps, K,
                                   progress=False)


def sweep(search, queries, ids=lambda answers: np.asarray(answers).tolist()):
    """Queries per second and the answers for every ef of the sweep. Only
    the library's own call is timed; ids(answers) turns what it returned
    into lists of ids afterwards."""
    out = []
    for ef in EF_SWEEP:
        timing = best_time(lambda: search(queries, ef))
        out.append({"ef": ef, "qps": len(queries) / timing.seconds, "found": ids(timing.result)})
    return out


def built(make, n):
    """Build time, resident bytes per node the build left, and the index."""
    import time

    def build():
        start = time.perf_counter()
        index = make()
        return index, time.perf_counter() - start

    _, after, (index, seconds) = memory_growth(build)
    return {"build": seconds, "bytes_per_node": after / n}, index


def kovra_side(kind, data_path, query_path, defaults, keep_pruned=False, sweep_queries=True, *, threads):
    from kovra.core import HNSWState
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    data, queries = np.load(data_path), np.load(query_path)
    settings = {"keep_pruned_connections": keep_pruned}
    if not defaults:
        settings |= {"cache_capacity": 0, "keep_all_edges": False}
    if kind == "l2":
        variant = KernelVariant.L2
    else:
        variant = KernelVariant.TanimotoBit
        data = [BitFingerprint.from_np(row) for row in data]
        queries = [BitFingerprint.from_np(row) for row in queries]

    def make():
        state = HNSWState(variant, data, m=M, m_max=M, m_max0=2 * M, ef_construction=EF_CONSTRUCTION,
                          n_threads=threads, **settings)
        state.build(progress=False)
        return state

    result, state = built(make, len(data))
    if sweep_queries:
        result["sweep"] = sweep(lambda q, ef: state.search(q, k=K, ef=ef, threads=threads, progress=False), queries,
                                lambda answers: [[i for i, _ in row] for row in answers])
    return result


def hnswlib_side(kind, data_path, query_path, threads):
    import hnswlib

    data, queries = np.load(data_path), np.load(query_path)

    def make():
        index = hnswlib.Index(space="l2", dim=DIM)
        index.init_index(max_elements=len(data), M=M, ef_construction=EF_CONSTRUCTION)
        index.add_items(data, num_threads=threads)
        return index

    result, index = built(make, len(data))

    def search(q, ef):
        index.set_ef(ef)
        return index.knn_query(q, k=K, num_threads=threads)[0]

    result["sweep"] = sweep(search, queries)
    return result


def faiss_side(kind, data_path, query_path, threads):
    import faiss

    faiss.omp_set_num_threads(threads)
    data, queries = np.load(data_path), np.load(query_path)

    def make():
        index = faiss.IndexHNSWFlat(DIM, M)
        index.hnsw.efConstruction = EF_CONSTRUCTION
        index.add(data)
        return index

    result, index = built(make, len(data))

    def search(q, ef):
        index.hnsw.efSearch = ef
        return index.search(q, K)[1]

    result["sweep"] = sweep(search, queries)
    return result


def usearch_side(kind, data_path, query_path, threads):
    from usearch.index import Index

    bits, queries = np.load(data_path), np.load(query_path)
    packed, packed_queries = np.packbits(bits, axis=1), np.packbits(queries, axis=1)

    def make():
        index = Index(ndim=bits.shape[1], metric="tanimoto", dtype="b1", connectivity=M,
                      expansion_add=EF_CONSTRUCTION)
        index.add(np.arange(len(bits)), packed, threads=threads)
        return index

    result, index = built(make, len(bits))

    def search(q, ef):
        index.expansion_search = ef
        return index.search(q, K, threads=threads).keys

    result["sweep"] = sweep(search, packed_queries)
    return result


# -- the comparison ---------------------------------------------------------------------


def recall(found, truth, true_distance):
    """Share of the k answers among the exact k nearest; with true_distance
    given, an answer counts when it lies within the k-th exact distance, so
    equally distant items (frequent with Tanimoto) all count."""
    hits = 0
    for q, row in enumerate(found):
        row = [i for i in row if i >= 0][:K]
        if true_distance is None:
            hits += len(set(row) & {i for i, _ in truth[q]})
        else:
            hits += sum(1 for i in row if true_distance(q, i) <= truth[q][-1][1])
    return hits / (K * len(found))


def per_query_at(curve, target):
    """Seconds per query at the target recall, interpolated (log QPS, linear
    recall) between the sweep points around it; None when never reached."""
    points = sorted((p["recall"], p["qps"]) for p in curve)
    for (r0, q0), (r1, q1) in zip(points, points[1:]):
        if r0 <= target <= r1 and r1 > r0:
            t = (target - r0) / (r1 - r0)
            return 1 / math.exp(math.log(q0) + t * (math.log(q1) - math.log(q0)))
    best = [q for r, q in points if r >= target]
    return 1 / max(best) if best else None


SIDES = {"kovra": kovra_side, "hnswlib": hnswlib_side, "faiss": faiss_side, "usearch": usearch_side}


# kovra's settings in the comparison: the pruning rule the peers run
# (keep_pruned_connections=False), no distance cache, no close pairs kept.
# Its default pruning (keep_pruned_connections=True) is built beside it for
# a build row of its own.
COMPARED = "keep_pruned_connections=False, cache_capacity=0"
DEFAULT_PRUNING = "keep_pruned_connections=True (default), cache_capacity=0"


def compare(bench, kind, peers, data_path, query_path, true_distance, title, figure, query_target):
    truth = bench.measure(exact, kind, data_path, query_path)
    results, pruned = {}, {}
    for threads in bench.widths:
        for lib in ["kovra", *peers]:
            args = (kind, data_path, query_path, False) if lib == "kovra" else (kind, data_path, query_path)
            res = bench.measure(SIDES[lib], *args, threads=threads)
            for point in res["sweep"]:
                point["recall"] = recall(point.pop("found"), truth, true_distance)
            results[(lib, threads)] = res
            bench.note(f"{lib}, {threads} thr: build {span(res['build'])}, {res['bytes_per_node']:.0f} B per node; "
                       + ", ".join(f"ef {p['ef']} {p['recall']:.3f} @ {p['qps']:.0f}/s" for p in res["sweep"]))
        res = bench.measure(kovra_side, kind, data_path, query_path, False, True, True, threads=threads)
        for point in res["sweep"]:
            point["recall"] = recall(point.pop("found"), truth, true_distance)
        pruned[threads] = res
        bench.note(f"kovra with {DEFAULT_PRUNING}, {threads} thr: build {span(res['build'])}; "
                   + ", ".join(f"ef {p['ef']} {p['recall']:.3f} @ {p['qps']:.0f}/s" for p in res["sweep"]))
        if kind == "l2":
            defaults = bench.measure(kovra_side, kind, data_path, query_path, True, True, False, threads=threads)
            bench.note(f"kovra with its defaults (cache and edges on), {threads} thr: build "
                       f"{span(defaults['build'])}, {defaults['build'] / pruned[threads]['build']:.2f}x the build "
                       f"without them")
    widths = bench.widths
    settings = f"M={M}, ef_construction={EF_CONSTRUCTION}"
    for peer in peers:
        bench.row(f"{title} build ({settings}; kovra {COMPARED})", peer,
                  {t: results[("kovra", t)]["build"] / results[(peer, t)]["build"] for t in widths}, "<= 1.5")
        bench.row(f"{title} build ({settings}; kovra {DEFAULT_PRUNING})", peer,
                  {t: pruned[t]["build"] / results[(peer, t)]["build"] for t in widths}, "<= 1.5")
        for ours_by_width, kovra_settings in ((lambda t: results[("kovra", t)], COMPARED),
                                              (lambda t: pruned[t], DEFAULT_PRUNING)):
            ratios = {}
            for t in widths:
                ours = per_query_at(ours_by_width(t)["sweep"], TARGET_RECALL)
                theirs = per_query_at(results[(peer, t)]["sweep"], TARGET_RECALL)
                if ours and theirs:
                    ratios[t] = ours / theirs
            if ratios:
                bench.row(f"{title} query at recall@{K} {TARGET_RECALL} ({settings}; kovra {kovra_settings})", peer,
                          ratios, query_target)
        bench.row(f"{title} memory per node (kovra {COMPARED})", peer,
                  results[("kovra", 1)]["bytes_per_node"] / results[(peer, 1)]["bytes_per_node"], "<= 1.1")
    bench.figure(figure, f"{title}, recall@{K} against speed", f"recall@{K}", "queries per second",
                 {f"{lib}, {t} thr": [(p["recall"], p["qps"]) for p in res["sweep"]]
                  for (lib, t), res in results.items()}, logx=False)


def run(bench):
    n = bench.pick(100_000, quick=4_000)
    n_queries = bench.pick(1000, quick=200)
    data_path, query_path = f"{bench.scratch}/points.npy", f"{bench.scratch}/queries.npy"
    np.save(data_path, gaussian_mixture(n, 1))
    np.save(query_path, gaussian_mixture(n_queries, 2))
    # Time per query against hnswlib: at most 1.10x at one thread, 1.25x at all.
    compare(bench, "l2", ["hnswlib", "faiss"], data_path, query_path, None, f"HNSW L2 {n:,}x{DIM}", "hnsw_l2_recall",
            {1: "<= 1.10", ALL_THREADS: "<= 1.25"})

    bits_path = f"{bench.scratch}/morgan.npy"
    morgan_bits(bits_path)
    bits = np.load(bits_path)
    order = np.random.default_rng(3).permutation(len(bits))
    held_out, indexed = bits[order[:500]], bits[order[500:]]
    np.save(f"{bench.scratch}/indexed.npy", indexed)
    np.save(f"{bench.scratch}/held_out.npy", held_out)
    counts = indexed.sum(axis=1)

    def tanimoto(q, i):
        # The kernel's formula on exact counts, so equal distances compare equal.
        inter = np.count_nonzero(held_out[q] & indexed[i])
        union = counts[i] + np.count_nonzero(held_out[q]) - inter
        return float(np.float32(1) - np.float32(inter) / np.float32(union)) if union else 0.0

    compare(bench, "bits", ["usearch"], f"{bench.scratch}/indexed.npy", f"{bench.scratch}/held_out.npy", tanimoto,
            f"HNSW Tanimoto {len(indexed):,} Morgan fps", "hnsw_tanimoto_recall", "<= 1.10")

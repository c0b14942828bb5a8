"""HNSW index build and search against hnswlib and faiss (L2, a Gaussian
mixture of 100,000 x 128 float32 points) and against usearch (Tanimoto on
Morgan fingerprints of the shipped NCI molecules), at one thread and at all,
with the same M, ef_construction and thread count.

Each library runs in a process of its own: it builds its index (time and
resident memory per node), then answers the same queries for a sweep of ef
(queries per second and recall@10 against exact_nearest_neighbors). The
ratios compare build times, queries per second at recall 0.95 (interpolated on
each library's curve) and memory per node. kovra builds with the cache and the
proximity edges off for the comparison; the cost of its defaults (cache and
edges on) is printed beside. The recall-QPS curves go to
bench/results/hnsw_recall_qps.png.

BENCH_HNSW_POINTS sets the number of L2 points (default 100,000)."""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

from common import ROWS, header, report

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESULTS = os.path.join(HERE, "results")
THREADS = os.cpu_count()
N_POINTS = int(os.environ.get("BENCH_HNSW_POINTS", 100_000))
DIM = 128
N_QUERIES = 1000
K = 10
M = 16
EF_CONSTRUCTION = 100
EF_SWEEP = [10, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384]
TARGET_RECALL = 0.95


def gaussian_mixture(n, seed, centres=100):
    rng = np.random.default_rng(seed)
    c = np.random.default_rng(1234).normal(scale=3.0, size=(centres, DIM)).astype(np.float32)
    return (c[rng.integers(0, centres, n)] + rng.normal(size=(n, DIM))).astype(np.float32)


def morgan_bits():
    """Morgan fingerprints (radius 2, 2048 bits) of the shipped molecules, as bools."""
    from rdkit import Chem, RDLogger
    from rdkit.Chem import rdFingerprintGenerator

    RDLogger.DisableLog("rdApp.*")
    generator = rdFingerprintGenerator.GetMorganGenerator(radius=2, fpSize=2048)
    rows = []
    with open(os.path.join(ROOT, "data", "nci_first_5k.smi")) as f:
        for line in f:
            mol = Chem.MolFromSmiles(line.split()[0])
            if mol is not None:
                rows.append(generator.GetFingerprintAsNumPy(mol).astype(bool))
    return np.array(rows)


# -- workers: each runs in a process of its own -----------------------------------


def rss_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def timed_search(search, queries, repeat=3):
    import time

    best, found = math.inf, None
    for _ in range(repeat):
        start = time.perf_counter()
        found = search(queries)
        best = min(best, time.perf_counter() - start)
    return best, found


def worker(args):
    import time

    lib, kind, data_path, query_path, threads, defaults = args
    data, queries = np.load(data_path), np.load(query_path)
    n = len(data)
    out = {"sweep": []}

    if kind == "l2":
        if lib == "kovra":
            from kovra.core import HNSWState
            from kovra.kernels import KernelVariant

            settings = {} if defaults else {"cache_capacity": 0, "keep_all_edges": False}
            before = rss_bytes()
            index = HNSWState(KernelVariant.L2, data, m=M, m_max=M, m_max0=2 * M, ef_construction=EF_CONSTRUCTION,
                              n_threads=threads, **settings)
            start = time.perf_counter()
            index.build(progress=False)
            out["build"] = time.perf_counter() - start

            def search(q, ef):
                rows = index.search(q, k=K, ef=ef, threads=threads, progress=False)
                return [[i for i, _ in row] for row in rows]
        elif lib == "hnswlib":
            import hnswlib

            before = rss_bytes()
            index = hnswlib.Index(space="l2", dim=DIM)
            index.init_index(max_elements=n, M=M, ef_construction=EF_CONSTRUCTION)
            start = time.perf_counter()
            index.add_items(data, num_threads=threads)
            out["build"] = time.perf_counter() - start

            def search(q, ef):
                index.set_ef(ef)
                return index.knn_query(q, k=K, num_threads=threads)[0]
        else:
            import faiss

            faiss.omp_set_num_threads(threads)
            before = rss_bytes()
            index = faiss.IndexHNSWFlat(DIM, M)
            index.hnsw.efConstruction = EF_CONSTRUCTION
            start = time.perf_counter()
            index.add(data)
            out["build"] = time.perf_counter() - start

            def search(q, ef):
                index.hnsw.efSearch = ef
                return index.search(q, K)[1]
    else:
        bits = data
        if lib == "kovra":
            from kovra.core import HNSWState
            from kovra.kernels import KernelVariant
            from kovra.utils import BitFingerprint

            items = [BitFingerprint.from_np(row) for row in bits]
            query_items = [BitFingerprint.from_np(row) for row in queries]
            before = rss_bytes()
            index = HNSWState(KernelVariant.TanimotoBit, items, m=M, m_max=M, m_max0=2 * M,
                              ef_construction=EF_CONSTRUCTION, n_threads=threads, cache_capacity=0,
                              keep_all_edges=False)
            start = time.perf_counter()
            index.build(progress=False)
            out["build"] = time.perf_counter() - start
            queries = query_items

            def search(q, ef):
                rows = index.search(q, k=K, ef=ef, threads=threads, progress=False)
                return [[i for i, _ in row] for row in rows]
        else:
            from usearch.index import Index

            packed, packed_queries = np.packbits(bits, axis=1), np.packbits(queries, axis=1)
            before = rss_bytes()
            index = Index(ndim=bits.shape[1], metric="tanimoto", dtype="b1", connectivity=M,
                          expansion_add=EF_CONSTRUCTION)
            start = time.perf_counter()
            index.add(np.arange(n), packed, threads=threads)
            out["build"] = time.perf_counter() - start
            queries = packed_queries

            def search(q, ef):
                index.expansion_search = ef
                return index.search(q, K, threads=threads).keys

    out["bytes_per_node"] = (rss_bytes() - before) / n
    if not defaults:
        for ef in EF_SWEEP:
            seconds, found = timed_search(lambda q: search(q, ef), queries)
            out["sweep"].append({"ef": ef, "qps": len(queries) / seconds, "found": np.asarray(found).tolist()})
    print(json.dumps(out))


def run_worker(lib, kind, data_path, query_path, threads, defaults=False):
    args = json.dumps([lib, kind, data_path, query_path, threads, defaults])
    done = subprocess.run([sys.executable, __file__, "--worker", args], check=True, capture_output=True, text=True)
    return json.loads(done.stdout)


# -- the comparison ------------------------------------------------------------------


def recall(found, exact, true_distance):
    """Share of the k answers among the exact k nearest; with true_distance
    given, an answer counts when it lies within the k-th exact distance, so
    equally distant items (frequent with Tanimoto) all count."""
    hits = 0
    for q, row in enumerate(found):
        row = [i for i in row if i >= 0][:K]
        if true_distance is None:
            hits += len(set(row) & {i for i, _ in exact[q]})
        else:
            hits += sum(1 for i in row if true_distance(q, i) <= exact[q][-1][1])
    return hits / (K * len(found))


def qps_at(curve, target):
    """Queries per second at the target recall, interpolated (log QPS, linear
    recall) between the two sweep points around it; None when never reached."""
    points = sorted((p["recall"], p["qps"]) for p in curve)
    for (r0, q0), (r1, q1) in zip(points, points[1:]):
        if r0 <= target <= r1 and r1 > r0:
            t = (target - r0) / (r1 - r0)
            return math.exp(math.log(q0) + t * (math.log(q1) - math.log(q0)))
    best = [q for r, q in points if r >= target]
    return max(best) if best else None


def compare(kind, libs, data, queries, exact, true_distance, title):
    curves = {}
    with tempfile.TemporaryDirectory() as tmp:
        data_path, query_path = os.path.join(tmp, "data.npy"), os.path.join(tmp, "queries.npy")
        np.save(data_path, data)
        np.save(query_path, queries)
        for threads in sorted({1, THREADS}):
            results = {lib: run_worker(lib, kind, data_path, query_path, threads) for lib in libs}
            for lib, res in results.items():
                for point in res["sweep"]:
                    point["recall"] = recall(point.pop("found"), exact, true_distance)
                curves[(lib, threads)] = res["sweep"]
            ours = results["kovra"]
            for peer in libs[1:]:
                report(f"{title} build, {threads} thr", ours["build"], results[peer]["build"], peer, 1.5)
            if kind == "l2":
                defaults = run_worker("kovra", kind, data_path, query_path, threads, defaults=True)
                print(f"{'':<4}kovra with its defaults (cache and edges on): build {defaults['build'] * 1e3:.0f} ms, "
                      f"{defaults['build'] / ours['build']:.2f}x the build above")
            ours_qps = qps_at(ours["sweep"], TARGET_RECALL)
            for peer in libs[1:]:
                peer_qps = qps_at(results[peer]["sweep"], TARGET_RECALL)
                if ours_qps and peer_qps:
                    # Time per 1,000 queries, so lower is better: 1.25 is 0.8x the peer's queries per second.
                    report(f"{title} 1k queries at recall {TARGET_RECALL}, {threads} thr", 1000 / ours_qps,
                           1000 / peer_qps, peer, 1.25)
                else:
                    print(f"{'':<4}{peer} or kovra never reaches recall {TARGET_RECALL} in the sweep")
            for peer in libs[1:]:
                ratio = ours["bytes_per_node"] / results[peer]["bytes_per_node"]
                ROWS.append((f"{title} memory per node", peer, ratio, 1.5))
                print(f"{title + ' memory per node':<48} kovra {ours['bytes_per_node']:9.0f} B    "
                      f"{peer} {results[peer]['bytes_per_node']:9.0f} B    ratio {ratio:5.2f}   (target <= 1.5)")
            for lib in libs:
                line = ", ".join(f"ef {p['ef']}: {p['recall']:.3f} @ {p['qps']:.0f}/s" for p in curves[(lib, threads)])
                print(f"{'':<4}{lib} ({threads} thr) {line}")
    return curves


def plot(panels):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    os.makedirs(RESULTS, exist_ok=True)
    fig, axes = plt.subplots(1, len(panels), figsize=(7 * len(panels), 5))
    for ax, (title, curves) in zip(np.atleast_1d(axes), panels):
        for (lib, threads), curve in sorted(curves.items()):
            ax.plot([p["recall"] for p in curve], [p["qps"] for p in curve], marker="o",
                    linestyle="-" if lib == "kovra" else "--", label=f"{lib}, {threads} thr")
        ax.axvline(TARGET_RECALL, color="grey", linewidth=0.8)
        ax.set_yscale("log")
        ax.set_xlabel(f"recall@{K}")
        ax.set_ylabel("queries per second")
        ax.set_title(title)
        ax.legend()
    fig.tight_layout()
    path = os.path.join(RESULTS, "hnsw_recall_qps.png")
    fig.savefig(path, dpi=120)
    print(f"recall-QPS curves: {path}")


def main():
    from kovra.core import exact_nearest_neighbors
    from kovra.kernels import KernelVariant
    from kovra.utils import BitFingerprint

    header(f"HNSW index, M {M}, ef_construction {EF_CONSTRUCTION}")
    data, queries = gaussian_mixture(N_POINTS, 1), gaussian_mixture(N_QUERIES, 2)
    exact = exact_nearest_neighbors(KernelVariant.L2, queries, data, K, progress=False)
    l2 = compare("l2", ["kovra", "hnswlib", "faiss"], data, queries, exact, None, f"HNSW L2 {N_POINTS:,}x{DIM}")

    bits = morgan_bits()
    order = np.random.default_rng(3).permutation(len(bits))
    held_out, indexed = bits[order[:500]], bits[order[500:]]
    fps = [BitFingerprint.from_np(row) for row in indexed]
    query_fps = [BitFingerprint.from_np(row) for row in held_out]
    exact_bits = exact_nearest_neighbors(KernelVariant.TanimotoBit, query_fps, fps, K, progress=False)
    counts = indexed.sum(axis=1)

    def tanimoto(q, i):
        # The kernel's formula on exact counts, so equal distances compare equal.
        inter = np.count_nonzero(held_out[q] & indexed[i])
        union = counts[i] + np.count_nonzero(held_out[q]) - inter
        return float(np.float32(1) - np.float32(inter) / np.float32(union)) if union else 0.0

    tani = compare("bits", ["kovra", "usearch"], indexed, held_out, exact_bits, tanimoto,
                   f"HNSW Tanimoto {len(indexed):,} Morgan")
    plot([(f"L2, {N_POINTS:,} x {DIM}", l2), (f"Tanimoto, {len(indexed):,} molecules", tani)])


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--worker":
        worker(json.loads(sys.argv[2]))
    else:
        main()

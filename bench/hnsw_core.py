"""Index construction of the engine's HNSW core against hnswlib on the same
points (M 16, ef_construction 100, L2), at one thread and at all. The core's
side runs the insertion microbenchmark (bench/cpp/hnsw_insert_bench.cpp) on
a points file written here; hnswlib runs in a process of its own on the same
file."""
import numpy as np

from common import best_time, span

TITLE = "HNSW core index construction vs hnswlib"
DIM = 32


def hnswlib_build(path, threads):
    import hnswlib

    points = np.fromfile(path, dtype=np.float32).reshape(-1, DIM)

    def build():
        index = hnswlib.Index(space="l2", dim=DIM)
        index.init_index(max_elements=len(points), M=16, ef_construction=100)
        index.add_items(points, num_threads=threads)

    return best_time(build).seconds


def run(bench):
    n = bench.pick(20_000, quick=2_000)
    path = f"{bench.scratch}/points.f32"
    np.random.default_rng(5).standard_normal((n, DIM), dtype=np.float32).tofile(path)
    env = {"KOVRA_BENCH_POINTS": path, "KOVRA_BENCH_DIM": str(DIM)}
    ratios = {"no cache": {}, "default cache": {}}
    for threads in bench.widths:
        peer = bench.measure(hnswlib_build, path, threads=threads)
        for cache, label in ((0, "no cache"), (2_000_000, "default cache")):
            runs = bench.cpp("hnsw_insert_bench", f"BM_Build/{threads}/{cache}/", env)["benchmarks"]
            ours = next(b for b in runs if b.get("aggregate_name") == "median")["real_time"] / 1e3
            ratios[label][threads] = ours / peer
            bench.note(f"{threads} thr, {label}: kovra {span(ours)}, hnswlib {span(peer)}")
    bench.row(f"HNSW build L2 {n:,}x{DIM}, no cache", "hnswlib", ratios["no cache"], "<= 1.5")
    bench.row(f"HNSW build L2 {n:,}x{DIM}, default cache", "hnswlib", ratios["default cache"])

"""Index construction of the engine's HNSW core against hnswlib on the same
points (M 16, ef_construction 100, L2), at one thread and at all. The core
has no Python face yet, so its side runs the insertion microbenchmark
(bench/cpp/hnsw_insert_bench.cpp) on a points file written here; hnswlib runs
in a process of its own."""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

from common import header, report

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
THREADS = os.cpu_count()
N_POINTS = int(os.environ.get("BENCH_HNSW_POINTS", 20_000))
DIM = 32

HNSWLIB = """
import sys, time, numpy as np, hnswlib
points = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, int(sys.argv[2]))
index = hnswlib.Index(space="l2", dim=points.shape[1])
index.init_index(max_elements=len(points), M=16, ef_construction=100)
start = time.perf_counter()
index.add_items(points, num_threads=int(sys.argv[3]))
print(time.perf_counter() - start)
"""


def build_benchmark():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DKOVRA_BUILD_BENCHMARKS=ON",
                    "-DKOVRA_BUILD_PYTHON=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "hnsw_insert_bench"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(BUILD, "bench", "hnsw_insert_bench")


def ours(binary, path, threads, cache):
    env = dict(os.environ, KOVRA_BENCH_POINTS=path, KOVRA_BENCH_DIM=str(DIM))
    out = subprocess.run([binary, f"--benchmark_filter=BM_Build/{threads}/{cache}/", "--benchmark_format=json"],
                         env=env, check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"]
    return runs[0]["real_time"] / 1e3


def peer(path, threads):
    out = subprocess.run([sys.executable, "-c", HNSWLIB, path, str(DIM), str(threads)], check=True,
                         capture_output=True, text=True).stdout
    return float(out)


def main():
    header(f"HNSW index construction, {N_POINTS:,} points x {DIM}")
    binary = build_benchmark()
    points = np.random.default_rng(5).standard_normal((N_POINTS, DIM), dtype=np.float32)
    with tempfile.NamedTemporaryFile(suffix=".f32") as f:
        points.tofile(f.name)
        for threads in (1, THREADS):
            hnswlib_t = min(peer(f.name, threads) for _ in range(3))
            for cache, label in ((2000000, "default cache"), (0, "no cache")):
                report(f"HNSW build L2 {N_POINTS:,}x{DIM}, {threads} thr, {label}",
                       ours(binary, f.name, threads, cache), hnswlib_t, "hnswlib")


if __name__ == "__main__":
    main()

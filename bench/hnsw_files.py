"""Index files: HNSWState.save and HNSWState.load of 100,000 x 128 vectors
indexed with the default settings, against hnswlib's save_index and
load_index of an index over the same points (M 16, ef_construction 64). Each
library builds, saves and loads in a process of its own; the best of five
runs of each step is kept. Saving and loading run on one thread in both
libraries. kovra's load includes converting the dataset it is given (the
file holds no vectors); hnswlib's reads the vectors from its file."""
import os
import subprocess
import sys
import tempfile

import numpy as np

from common import header, report

N_POINTS = int(os.environ.get("BENCH_HNSW_FILE_POINTS", 100_000))
DIM = 128
REPEAT = 5

KOVRA = """
import os, sys, time, numpy as np
from kovra.core import HNSWState
from kovra.kernels import KernelVariant
points = np.load(sys.argv[1])
path = os.path.join(sys.argv[2], "index.hnsw")
state = HNSWState(KernelVariant.L2, points)
state.build(progress=False)
def best(fn):
    times = []
    for _ in range(int(sys.argv[3])):
        start = time.perf_counter(); fn(); times.append(time.perf_counter() - start)
    return min(times)
save = best(lambda: state.save(path))
load = best(lambda: HNSWState.load(KernelVariant.L2, path, points))
print(save, load, os.path.getsize(path))
"""

HNSWLIB = """
import os, sys, time, numpy as np, hnswlib
points = np.load(sys.argv[1])
path = os.path.join(sys.argv[2], "index.bin")
index = hnswlib.Index(space="l2", dim=points.shape[1])
index.init_index(max_elements=len(points), M=16, ef_construction=64)
index.add_items(points, num_threads=os.cpu_count())
def best(fn):
    times = []
    for _ in range(int(sys.argv[3])):
        start = time.perf_counter(); fn(); times.append(time.perf_counter() - start)
    return min(times)
def load():
    loaded = hnswlib.Index(space="l2", dim=points.shape[1])
    loaded.load_index(path, max_elements=len(points))
save = best(lambda: index.save_index(path))
print(save, best(load), os.path.getsize(path))
"""


def run(script, points_path, directory):
    out = subprocess.run([sys.executable, "-c", script, points_path, directory, str(REPEAT)], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1]), int(out[2])


def main():
    header(f"HNSW index files, {N_POINTS:,} x {DIM} L2, default settings")
    points = np.random.default_rng(5).standard_normal((N_POINTS, DIM), dtype=np.float32)
    with tempfile.TemporaryDirectory() as tmp:
        points_path = os.path.join(tmp, "points.npy")
        np.save(points_path, points)
        save, load, size = run(KOVRA, points_path, tmp)
        peer_save, peer_load, peer_size = run(HNSWLIB, points_path, tmp)
    print(f"file sizes: kovra {size / 1e6:.1f} MB (no vectors), hnswlib {peer_size / 1e6:.1f} MB")
    report(f"HNSWState.save {N_POINTS:,}x{DIM} vs save_index", save, peer_save, "hnswlib", 1.5)
    report(f"HNSWState.load {N_POINTS:,}x{DIM} vs load_index", load, peer_load, "hnswlib", 1.5)


if __name__ == "__main__":
    main()

"""Index files: HNSWState.save and HNSWState.load of 100,000 x 128 vectors
indexed with the default settings, against hnswlib's save_index and
load_index of an index over the same points (M 16, ef_construction 64).
Each library builds, saves and loads in a process of its own. Saving and
loading run on one thread in both libraries, so the ratio is one figure.
kovra's load includes converting the dataset it is given (its file holds no
vectors); hnswlib's reads the vectors from its file."""
import os

import numpy as np

from common import best_time, span

TITLE = "HNSW index files vs hnswlib"
DIM = 128


def points_file(bench, n):
    path = f"{bench.scratch}/points.npy"
    np.save(path, np.random.default_rng(5).standard_normal((n, DIM), dtype=np.float32))
    return path


def kovra_files(points_path, scratch):
    from kovra.core import HNSWState
    from kovra.kernels import KernelVariant

    points = np.load(points_path)
    path = f"{scratch}/index.hnsw"
    state = HNSWState(KernelVariant.L2, points)
    state.build(progress=False)
    save = best_time(lambda: state.save(path), repeat=5).seconds
    load = best_time(lambda: HNSWState.load(KernelVariant.L2, path, points), repeat=5).seconds
    return {"save": save, "load": load, "bytes": os.path.getsize(path)}


def hnswlib_files(points_path, scratch):
    import hnswlib

    points = np.load(points_path)
    path = f"{scratch}/index.bin"
    index = hnswlib.Index(space="l2", dim=DIM)
    index.init_index(max_elements=len(points), M=16, ef_construction=64)
    index.add_items(points, num_threads=os.cpu_count())

    def load():
        loaded = hnswlib.Index(space="l2", dim=DIM)
        loaded.load_index(path, max_elements=len(points))

    save = best_time(lambda: index.save_index(path), repeat=5).seconds
    return {"save": save, "load": best_time(load, repeat=5).seconds, "bytes": os.path.getsize(path)}


def run(bench):
    n = bench.pick(100_000, quick=5_000)
    path = points_file(bench, n)
    ours = bench.measure(kovra_files, path, bench.scratch)
    peer = bench.measure(hnswlib_files, path, bench.scratch)
    for step, name in (("save", "HNSWState.save"), ("load", "HNSWState.load")):
        bench.row(f"{name} {n:,}x{DIM} L2, defaults", "hnswlib", ours[step] / peer[step], "<= 1.5")
        bench.note(f"{step}: kovra {span(ours[step])}, hnswlib {span(peer[step])}")
    bench.note(f"file sizes: kovra {ours['bytes'] / 1e6:.1f} MB (no vectors), hnswlib {peer['bytes'] / 1e6:.1f} MB")

"""Edge-list files: .edgestr save/load against NumPy's tofile/fromfile of the
same bytes, .edgelist load against pandas.read_csv, and the peak memory of a
load. Each library runs in a process of its own on the same seeded records;
none of these operations is parallel."""
import numpy as np

from common import best_time, memory_growth, span

TITLE = "Edge-list files vs NumPy and pandas"
RECORD = np.dtype([("src", "<u4"), ("dst", "<u4"), ("weight", "<f4")])
N_NODES = 1_000_000


def make_edges(n_edges):
    rng = np.random.default_rng(7)
    records = np.empty(n_edges, dtype=RECORD)
    records["src"] = rng.integers(0, N_NODES, n_edges, dtype=np.uint32)
    records["dst"] = rng.integers(0, N_NODES, n_edges, dtype=np.uint32)
    records["weight"] = rng.random(n_edges, dtype=np.float32)
    return records


def kovra_side(scratch, n_edges):
    """Also leaves e.edgelist behind for pandas to read."""
    from common import store_from_arrays
    from kovra.core import EdgeStore

    records = make_edges(n_edges)
    store = store_from_arrays(N_NODES, records["src"], records["dst"], records["weight"], scratch)
    edgestr, edgelist = f"{scratch}/e.edgestr", f"{scratch}/e.edgelist"
    save = best_time(lambda: store.save(edgestr), repeat=5).seconds
    load = best_time(lambda: EdgeStore.load(edgestr), repeat=5).seconds
    store.save(edgelist)
    text = best_time(lambda: EdgeStore.load(edgelist), repeat=2).seconds
    return {"save": save, "load": load, "load_text": text}


def numpy_side(scratch, n_edges):
    records = make_edges(n_edges)
    raw = f"{scratch}/e.bin"
    save = best_time(lambda: records.tofile(raw), repeat=5).seconds
    load = best_time(lambda: np.fromfile(raw, dtype=RECORD), repeat=5).seconds
    return {"save": save, "load": load}


def pandas_side(scratch):
    import pandas as pd

    read = best_time(lambda: pd.read_csv(f"{scratch}/e.edgelist", sep=" ", comment="#", header=None,
                                         names=["src", "dst", "weight"],
                                         dtype={"src": np.uint32, "dst": np.uint32, "weight": np.float32}), repeat=2)
    return {"load_text": read.seconds}


def kovra_load_memory(path):
    from kovra.core import EdgeStore

    EdgeStore.load(path)  # the library's own first-call costs stay out of the peak
    peak, _, _ = memory_growth(lambda: EdgeStore.load(path))
    return {"peak": peak}


def run(bench):
    n_edges = bench.pick(10_000_000, quick=200_000)
    ours = bench.measure(kovra_side, bench.scratch, n_edges)
    numpy = bench.measure(numpy_side, bench.scratch, n_edges)
    pandas = bench.measure(pandas_side, bench.scratch)
    for key, title, peer, theirs, target in (
            ("save", ".edgestr save vs ndarray.tofile", "numpy", numpy, 1.3),
            ("load", ".edgestr load vs np.fromfile", "numpy", numpy, 1.3),
            ("load_text", ".edgelist load vs pandas.read_csv", "pandas", pandas, 1.0)):
        bench.row(f"{title}, {n_edges:,} edges", peer, ours[key] / theirs[key], f"<= {target}")
        bench.note(f"{title}: kovra {span(ours[key])}, {peer} {span(theirs[key])}")
    peak = bench.measure(kovra_load_memory, f"{bench.scratch}/e.edgestr")["peak"]
    bench.note(f"peak memory of loading {n_edges:,} edges: {peak / n_edges:.1f} bytes per edge (12 is the record size)")

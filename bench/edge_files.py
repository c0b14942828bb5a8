"""Edge-list files: .edgestr save/load against NumPy's tofile/fromfile of the
same bytes, .edgelist load against pandas.read_csv, and the peak memory of a
load."""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd

from common import best_of, header, report
from kovra.core import EdgeStore

N_EDGES = int(os.environ.get("BENCH_EDGES", 10_000_000))
RECORD = np.dtype([("src", "<u4"), ("dst", "<u4"), ("weight", "<f4")])


def make_edges(n_edges, n_nodes=1_000_000):
    rng = np.random.default_rng(7)
    records = np.empty(n_edges, dtype=RECORD)
    records["src"] = rng.integers(0, n_nodes, n_edges, dtype=np.uint32)
    records["dst"] = rng.integers(0, n_nodes, n_edges, dtype=np.uint32)
    records["weight"] = rng.random(n_edges, dtype=np.float32)
    return records, n_nodes


def peak_rss_of_load(path):
    # VmHWM is reset through clear_refs, so the peak measured is the load's own.
    code = (
        "from kovra.core import EdgeStore\n"
        "def status(key):\n"
        "    return int(next(l for l in open('/proc/self/status') if l.startswith(key)).split()[1])\n"
        "open('/proc/self/clear_refs', 'w').write('5')\n"
        "base = status('VmRSS:')\n"
        f"s = EdgeStore.load({path!r})\n"
        "print(status('VmHWM:') - base)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return int(out.stdout) * 1024


def main():
    header(f"edge-list files, {N_EDGES:,} edges")
    records, n_nodes = make_edges(N_EDGES)
    store = EdgeStore(n_nodes, list(zip(records["src"].tolist(), records["dst"].tolist(), records["weight"].tolist())))
    with tempfile.TemporaryDirectory() as tmp:
        edgestr = os.path.join(tmp, "e.edgestr")
        raw = os.path.join(tmp, "e.bin")
        edgelist = os.path.join(tmp, "e.edgelist")

        ours, _ = best_of(lambda: store.save(edgestr), repeat=5)
        peer, _ = best_of(lambda: records.tofile(raw), repeat=5)
        report(".edgestr save vs ndarray.tofile", ours, peer, "numpy", 1.3)

        ours, _ = best_of(lambda: EdgeStore.load(edgestr), repeat=5)
        peer, _ = best_of(lambda: np.fromfile(raw, dtype=RECORD), repeat=5)
        report(".edgestr load vs np.fromfile", ours, peer, "numpy", 1.3)

        store.save(edgelist)
        ours, _ = best_of(lambda: EdgeStore.load(edgelist), repeat=2)
        peer, _ = best_of(
            lambda: pd.read_csv(edgelist, sep=" ", comment="#", header=None, names=["src", "dst", "weight"],
                                dtype={"src": np.uint32, "dst": np.uint32, "weight": np.float32}),
            repeat=2,
        )
        report(".edgelist load vs pandas.read_csv", ours, peer, "pandas", 1.0)

        peak = peak_rss_of_load(edgestr)
        print(f"peak memory of loading {N_EDGES:,} edges: {peak / N_EDGES:.1f} bytes per edge (12 is the record size)")


if __name__ == "__main__":
    main()

"""Shared helpers: best-of timing and ratio printing, side by side in one run."""
import os
import time


def best_of(fn, repeat=3):
    best = float("inf")
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


# Every comparison printed in this process, for the summary table.
ROWS = []


def report(title, ours, peer, peer_name, target=None):
    ratio = ours / peer
    ROWS.append((title, peer_name, ratio, target))
    line = f"{title:<48} kovra {ours * 1e3:9.1f} ms   {peer_name} {peer * 1e3:9.1f} ms   ratio {ratio:5.2f}"
    if target is not None:
        line += f"   (target <= {target})"
    print(line, flush=True)
    return ratio


def header(name):
    print(f"== {name} ({os.cpu_count()} logical cores)")


def store_from_arrays(n_nodes, src, dst, weight):
    """An EdgeStore of many edges, made through an .edgestr file written with
    NumPy (faster than a list of tuples)."""
    import tempfile

    import numpy as np

    from kovra.core import EdgeStore

    records = np.empty(len(src), dtype=[("src", "<u4"), ("dst", "<u4"), ("weight", "<f4")])
    records["src"], records["dst"], records["weight"] = src, dst, weight
    header = np.array([0, 0, 3], dtype="<u2").tobytes() + np.array([n_nodes, len(src)], dtype="<u8").tobytes()
    with tempfile.NamedTemporaryFile(suffix=".edgestr") as f:
        f.write(header)
        f.write(records.tobytes())
        f.flush()
        return EdgeStore.load(f.name)

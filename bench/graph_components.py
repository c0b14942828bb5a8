"""CsrGraph construction plus connected components against SciPy's
csr_matrix plus scipy.sparse.csgraph.connected_components on the same edges."""
import os

import numpy as np
import scipy.sparse as sp
from scipy.sparse.csgraph import connected_components

from common import best_of, header, report
from kovra.core import CsrGraph, EdgeStore, INWeightType, find_components

N_EDGES = int(os.environ.get("BENCH_EDGES", 10_000_000))
N_NODES = int(os.environ.get("BENCH_NODES", 5_000_000))


def main():
    header(f"CSR graph + components, {N_NODES:,} nodes, {N_EDGES:,} edges")
    rng = np.random.default_rng(11)
    src = rng.integers(0, N_NODES, N_EDGES, dtype=np.uint32)
    dst = rng.integers(0, N_NODES, N_EDGES, dtype=np.uint32)
    weight = rng.random(N_EDGES, dtype=np.float32)
    store = EdgeStore(N_NODES, list(zip(src.tolist(), dst.tolist(), weight.tolist())))

    def ours():
        return find_components(CsrGraph(store, INWeightType.Similarity))

    def peer():
        matrix = sp.csr_matrix((weight, (src, dst)), shape=(N_NODES, N_NODES))
        return connected_components(matrix, directed=False)

    ours_time, labels = best_of(ours)
    peer_time, (count, _) = best_of(peer)
    assert max(labels) + 1 == count
    report("CsrGraph + find_components vs scipy", ours_time, peer_time, "scipy", 1.5)


if __name__ == "__main__":
    main()

"""CsrGraph construction plus connected components against SciPy's
csr_matrix plus scipy.sparse.csgraph.connected_components on the same seeded
edges, each in a process of its own (neither is parallel)."""
import numpy as np

from common import best_time, span

TITLE = "CSR graph + connected components vs SciPy"


def random_edges(n_nodes, n_edges):
    rng = np.random.default_rng(11)
    src = rng.integers(0, n_nodes, n_edges, dtype=np.uint32)
    dst = rng.integers(0, n_nodes, n_edges, dtype=np.uint32)
    return src, dst, rng.random(n_edges, dtype=np.float32)


def kovra_side(n_nodes, n_edges):
    from common import store_from_arrays
    from kovra.core import CsrGraph, INWeightType, find_components

    store = store_from_arrays(n_nodes, *random_edges(n_nodes, n_edges))
    timing = best_time(lambda: find_components(CsrGraph(store, INWeightType.Similarity)))
    return {"seconds": timing.seconds, "components": max(timing.result) + 1}


def scipy_side(n_nodes, n_edges):
    import scipy.sparse as sp
    from scipy.sparse.csgraph import connected_components

    src, dst, weight = random_edges(n_nodes, n_edges)
    timing = best_time(lambda: connected_components(sp.csr_matrix((weight, (src, dst)), shape=(n_nodes, n_nodes)),
                                                    directed=False))
    return {"seconds": timing.seconds, "components": int(timing.result[0])}


def run(bench):
    n_nodes, n_edges = bench.pick((5_000_000, 10_000_000), quick=(100_000, 200_000))
    ours = bench.measure(kovra_side, n_nodes, n_edges)
    peer = bench.measure(scipy_side, n_nodes, n_edges)
    if ours["components"] != peer["components"]:
        raise AssertionError(f"kovra found {ours['components']:,} components, scipy {peer['components']:,}")
    bench.row(f"CsrGraph + find_components, {n_nodes:,} nodes, {n_edges:,} edges", "scipy",
              ours["seconds"] / peer["seconds"], "<= 1.5")
    bench.note(f"kovra {span(ours['seconds'])}, scipy {span(peer['seconds'])}, {ours['components']:,} components")

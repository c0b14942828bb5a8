"""Leiden community detection against igraph's community_leiden with the same
objective, resolution, beta and iterations, on planted-partition graphs and
Zachary's karate club: time and modularity side by side."""
import os

import igraph as ig
import numpy as np

try:
    import leidenalg
except ImportError:  # recorded where it installs
    leidenalg = None

from common import ROWS, best_of, header, store_from_arrays
from kovra.core import CsrGraph, INWeightType, LeidenObjective, find_communities

SIZES = [int(s) for s in os.environ.get("BENCH_LEIDEN_NODES", "10000,100000,1000000").split(",")]


def planted_partition(n, community=100, intra=8, inter=2, seed=5):
    rng = np.random.default_rng(seed)
    nodes = np.arange(n, dtype=np.int64)
    base = (nodes // community) * community
    size = np.minimum(community, n - base)
    src_in = np.repeat(nodes, intra)
    dst_in = np.repeat(base, intra) + rng.integers(0, 1 << 30, n * intra) % np.repeat(size, intra)
    src_out = np.repeat(nodes, inter)
    dst_out = rng.integers(0, n, n * inter)
    src = np.concatenate([src_in, src_out])
    dst = np.concatenate([dst_in, dst_out])
    keep = src != dst
    return src[keep], dst[keep]


def compare(name, n, src, dst, repeat):
    weight = np.ones(len(src), dtype=np.float32)
    graph = CsrGraph(store_from_arrays(n, src, dst, weight), INWeightType.Similarity)
    peer_graph = ig.Graph(n=n, edges=np.column_stack([src, dst]).tolist())
    ours_t, ours = best_of(lambda: find_communities(graph, 1.0, 0.01, 2, LeidenObjective.Modularity), repeat)
    peer_t, peer = best_of(
        lambda: peer_graph.community_leiden(objective_function="modularity", resolution=1.0, beta=0.01, n_iterations=2),
        repeat,
    )
    q_ours = peer_graph.modularity(ours)
    q_peer = peer_graph.modularity(peer.membership)
    ROWS.append((f"Leiden time, {name}", "igraph", ours_t / peer_t, 1.5))
    ROWS.append((f"Leiden modularity (higher is better), {name}", "igraph", q_ours / q_peer, ">= 0.99"))
    print(
        f"{name:<34} kovra {ours_t * 1e3:9.1f} ms Q={q_ours:.4f}   igraph {peer_t * 1e3:9.1f} ms Q={q_peer:.4f}"
        f"   time ratio {ours_t / peer_t:5.2f} (target <= 1.5)   modularity {q_ours / q_peer:6.4f} (target >= 0.99)",
        flush=True,
    )
    if leidenalg is not None and n <= 100_000:  # it takes minutes beyond
        la_t, la = best_of(
            lambda: leidenalg.find_partition(peer_graph, leidenalg.ModularityVertexPartition, n_iterations=2), repeat
        )
        print(f"{'':<34} leidenalg {la_t * 1e3:9.1f} ms Q={peer_graph.modularity(la.membership):.4f}"
              f"   time ratio kovra/leidenalg {ours_t / la_t:5.2f}", flush=True)


def main():
    header("Leiden vs igraph community_leiden (modularity, gamma 1, beta 0.01, 2 iterations)")
    karate = ig.Graph.Famous("Zachary")
    edges = np.array(karate.get_edgelist())
    compare("karate club (34 nodes)", karate.vcount(), edges[:, 0], edges[:, 1], repeat=20)
    for n in SIZES:
        src, dst = planted_partition(n)
        compare(f"planted partition {n:,} nodes", n, src, dst, repeat=3 if n <= 100_000 else 1)


if __name__ == "__main__":
    main()

"""Leiden community detection against igraph's community_leiden and leidenalg
with the same objective, resolution, beta and iterations, on Zachary's karate
club and on planted-partition graphs of growing size: time and modularity.
Every library runs in a process of its own on the same seeded edges; none of
the three is parallel, so the ratios are at one thread."""
import numpy as np

from common import best_time, span

TITLE = "Leiden vs igraph community_leiden and leidenalg (modularity, gamma 1, beta 0.01, 2 iterations)"
LEIDENALG_LIMIT = 300_000  # it takes minutes beyond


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


def write_karate(path):
    import igraph as ig

    np.save(path, np.array(ig.Graph.Famous("Zachary").get_edgelist()))


def edges(graph):
    """(nodes, src, dst): `graph` is a node count or the path of a saved edge array."""
    if isinstance(graph, int):
        return (graph, *planted_partition(graph))
    pairs = np.load(graph)
    return int(pairs.max()) + 1, pairs[:, 0], pairs[:, 1]


def modularity(src, dst, membership):
    """Newman's modularity of an unweighted graph given as its edge list."""
    membership = np.asarray(membership)
    m = len(src)
    inside = np.bincount(membership[src][membership[src] == membership[dst]], minlength=membership.max() + 1)
    degree = np.bincount(membership[src], minlength=membership.max() + 1) + np.bincount(
        membership[dst], minlength=membership.max() + 1)
    return float(np.sum(inside / m - (degree / (2 * m)) ** 2))


def outcome(timing, src, dst):
    membership = timing.result
    return {"seconds": timing.seconds, "modularity": modularity(src, dst, membership),
            "communities": int(max(membership)) + 1}


def kovra_side(graph, repeat):
    from common import store_from_arrays
    from kovra.core import CsrGraph, INWeightType, LeidenObjective, find_communities

    n, src, dst = edges(graph)
    csr = CsrGraph(store_from_arrays(n, src, dst, np.ones(len(src), dtype=np.float32)), INWeightType.Similarity)
    timing = best_time(lambda: find_communities(csr, 1.0, 0.01, 2, LeidenObjective.Modularity), repeat)
    return outcome(timing, src, dst)


def igraph_side(graph, repeat):
    import igraph as ig

    n, src, dst = edges(graph)
    g = ig.Graph(n=n, edges=np.column_stack([src, dst]).tolist())
    timing = best_time(lambda: g.community_leiden(objective_function="modularity", resolution=1.0, beta=0.01,
                                                  n_iterations=2).membership, repeat)
    return outcome(timing, src, dst)


def leidenalg_side(graph, repeat):
    import igraph as ig
    import leidenalg

    n, src, dst = edges(graph)
    g = ig.Graph(n=n, edges=np.column_stack([src, dst]).tolist())
    timing = best_time(lambda: leidenalg.find_partition(g, leidenalg.ModularityVertexPartition,
                                                        n_iterations=2).membership, repeat)
    return outcome(timing, src, dst)


def compare(bench, name, graph, repeat, rows=True):
    ours = bench.measure(kovra_side, graph, repeat)
    peers = {"igraph": bench.measure(igraph_side, graph, repeat)}
    if not isinstance(graph, int) or graph <= LEIDENALG_LIMIT:
        peers["leidenalg"] = bench.measure(leidenalg_side, graph, repeat)
    bench.note(f"{name}: kovra {span(ours['seconds'])} Q={ours['modularity']:.4f}, " + ", ".join(
        f"{peer} {span(r['seconds'])} Q={r['modularity']:.4f}" for peer, r in peers.items()))
    if rows:
        for peer, r in peers.items():
            bench.row(f"Leiden time, {name}", peer, ours["seconds"] / r["seconds"], "<= 1.5")
        bench.row(f"Leiden modularity (higher is better), {name}", "igraph",
                  ours["modularity"] / peers["igraph"]["modularity"], ">= 0.99")
    return ours, peers


def run(bench):
    karate = f"{bench.scratch}/karate.npy"
    bench.measure(write_karate, karate)
    compare(bench, "karate club (34 nodes)", karate, repeat=20)
    sizes = bench.pick([10_000, 30_000, 100_000, 300_000, 1_000_000], quick=[1_000, 3_000])
    in_table = {sizes[0], sizes[-1]} | ({100_000} if not bench.quick else set())
    series = {}
    for n in sizes:
        ours, peers = compare(bench, f"planted partition {n:,} nodes", n, repeat=3 if n <= 100_000 else 1,
                              rows=n in in_table)
        for label, r in {"kovra": ours, **peers}.items():
            series.setdefault(label, []).append((n, r["seconds"]))
    bench.figure("leiden_time", "Leiden on planted partitions (one thread)", "nodes", "seconds", series)

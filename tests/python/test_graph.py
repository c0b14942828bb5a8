import math
import os
import random
import struct
import subprocess
import sys
from collections import deque

import pytest

from kovra.core import CsrGraph, EdgeStore, INWeightType, find_components, partition
from kovra.utils import largest_cluster


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def random_store(rng, n, k):
    return EdgeStore(n, [(rng.randrange(n), rng.randrange(n), rng.random()) for _ in range(k)])


def bfs_labels(n, edges):
    adjacency = [[] for _ in range(n)]
    for s, d, _ in edges:
        adjacency[s].append(d)
        adjacency[d].append(s)
    labels = [None] * n
    next_label = 0
    for start in range(n):
        if labels[start] is not None:
            continue
        labels[start] = next_label
        queue = deque([start])
        while queue:
            v = queue.popleft()
            for x in adjacency[v]:
                if labels[x] is None:
                    labels[x] = next_label
                    queue.append(x)
        next_label += 1
    return labels


# -- CsrGraph -------------------------------------------------------------------------

PATH = [(0, 1, 0.9), (1, 2, 0.8), (2, 3, 0.6)]


@pytest.mark.parametrize(
    "weight_type, convert",
    [
        (INWeightType.Similarity, lambda w: f32(w)),
        (INWeightType.Distance, lambda w: f32(1.0 / f32(f32(w) + 1.0))),
        (INWeightType.SimilarityComplement, lambda w: f32(1.0 - f32(w))),
        (INWeightType.Unweighted, lambda w: 1.0),
    ],
)
def test_rows_and_strengths(weight_type, convert):
    store = EdgeStore(4, PATH)
    for graph in (CsrGraph(store, weight_type), CsrGraph(edges=store, inweight_type=weight_type),
                  store.graph(weight_type), store.graph(inweight_type=weight_type)):
        w = [convert(e[2]) for e in PATH]
        assert graph.n == 4
        assert graph.neighbors(0) == [(1, w[0])]
        assert graph.neighbors(1) == [(0, w[0]), (2, w[1])]
        assert graph.neighbors(3) == [(2, w[2])]
        assert graph.strength(1) == f32(-0.0 + w[0] + w[1])
        assert graph.m == f32(f32(w[0] + w[1]) + w[2])


def test_distance_is_the_default():
    store = EdgeStore(4, PATH)
    expected = [(0, f32(1 / f32(1.9))), (2, f32(1 / f32(1.8)))]
    assert CsrGraph(store).neighbors(1) == expected
    assert store.graph().neighbors(1) == expected


def test_empty_graph_and_loops():
    empty = CsrGraph(EdgeStore(3, []))
    assert empty.n == 3 and math.copysign(1, empty.m) == -1 and empty.m == 0
    assert empty.neighbors(0) == [] and math.copysign(1, empty.strength(0)) == -1
    loop = CsrGraph(EdgeStore(2, [(1, 1, 0.5), (0, 1, 0.25), (0, 1, 0.25)]), INWeightType.Similarity)
    assert loop.neighbors(1) == [(1, 0.5), (0, 0.25), (0, 0.25)]
    assert loop.m == 1.0 and loop.strength(1) == 1.0


def test_subgraph():
    graph = CsrGraph(EdgeStore(4, PATH), INWeightType.Similarity)
    sub, mapping = graph.subgraph([2, 0, 3])
    assert isinstance(sub, CsrGraph) and sub.n == 3
    assert mapping == {0: 1, 2: 0, 3: 2} and list(mapping) == [0, 2, 3]
    assert sub.neighbors(0) == [(2, f32(0.6))] and sub.neighbors(1) == []
    assert sub.m == f32(0.6)
    sub, mapping = CsrGraph(EdgeStore(3, PATH[:2]), INWeightType.Similarity).subgraph([1, 0])
    assert (sub.n, mapping, sub.neighbors(1)) == (2, {0: 1, 1: 0}, [(0, f32(0.9))])
    sub, mapping = graph.subgraph([])
    assert (sub.n, mapping) == (0, {})
    with pytest.raises(ValueError):
        graph.subgraph([1, 1])


def test_graph_does_not_share_the_store():
    store = EdgeStore(3, [(0, 1, 1.0)])
    graph = store.graph()
    del store
    assert graph.neighbors(1) == [(0, 0.5)]


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: CsrGraph([]), TypeError, "argument 'edges': 'list' object is not an instance of 'EdgeStore'"),
        (lambda: CsrGraph(None), TypeError, "argument 'edges': 'None' is not an instance of 'EdgeStore'"),
        (lambda: CsrGraph(EdgeStore(1, []), 1), TypeError,
         "argument 'inweight_type': 'int' object is not an instance of 'INWeightType'"),
        (lambda: EdgeStore(1, []).graph(inweight_type="Distance"), TypeError,
         "argument 'inweight_type': 'str' object is not an instance of 'INWeightType'"),
        (lambda: CsrGraph(EdgeStore(1, [])).neighbors(-1), OverflowError, None),
        (lambda: CsrGraph(EdgeStore(1, [])).strength("0"), TypeError, "argument 'v': "),
        (lambda: CsrGraph(EdgeStore(1, [])).subgraph("0"), TypeError, "argument 'nodes': "),
        (lambda: CsrGraph(EdgeStore(1, [])).subgraph([0.5]), TypeError, "argument 'nodes': "),
        (lambda: find_components([]), TypeError, "argument 'graph': 'list' object is not an instance of 'CsrGraph'"),
        (lambda: largest_cluster("12"), TypeError, "argument 'clusters': "),
        (lambda: largest_cluster([-1]), OverflowError, None),
    ],
)
def test_argument_errors(call, error, text):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if text is not None:
        assert str(info.value).startswith(text)


def run_isolated(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ))


@pytest.mark.parametrize(
    "call",
    ["EdgeStore(2, [(5, 7, 1.0)]).graph()", "CsrGraph(EdgeStore(2, [(0, 2, 1.0)]))",
     "CsrGraph(EdgeStore(2, [])).neighbors(2)", "CsrGraph(EdgeStore(2, [])).subgraph([5])"],
)
def test_out_of_range_nodes_are_internal_failures(call):
    out = run_isolated(
        "from kovra.core import *\n"
        "try:\n"
        f"    {call}\n"
        "except Exception as e:\n"
        "    print('plain', type(e).__name__)\n"
        "except BaseException as e:\n"
        "    print(type(e).__name__)\n"
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "InternalFailure"


# -- components and largest cluster -----------------------------------------------------


def test_components_match_bfs():
    rng = random.Random(7)
    cases = [(5, [(2, 3, 1.0), (0, 1, 1.0)]), (4, []), (0, []), (3, [(1, 1, 1.0)])]
    cases += [(n, random_store(rng, n, rng.randrange(2 * n)).edges()) for n in (1, 10, 40, 200) for _ in range(5)]
    for n, edges in cases:
        assert find_components(EdgeStore(n, edges).graph()) == bfs_labels(n, edges)
    assert find_components(CsrGraph(EdgeStore(5, [(2, 3, 1.0), (0, 1, 1.0)]))) == [0, 0, 1, 1, 2]


@pytest.mark.parametrize(
    "labels, expected",
    [([], {(0, 0)}), ([3, 3, 1], {(3, 2)}), ([5, 7], {(5, 1), (7, 1)}), ((2**64 - 1,), {(2**64 - 1, 1)})],
)
def test_largest_cluster(labels, expected):
    assert largest_cluster(labels) in expected


# -- partition --------------------------------------------------------------------------


def test_split_is_leakage_free_on_random_graphs():
    rng = random.Random(11)
    for _ in range(30):
        n = rng.randrange(1, 80)
        store = random_store(rng, n, rng.randrange(2 * n))
        graph = store.graph()
        clusters = find_components(graph)
        for post_filtering in (False, True):
            train, test = partition(clusters, graph, test_ratio=rng.random(), seed=rng.randrange(2**64),
                                    post_filtering=post_filtering)
            assert train == sorted(train)
            assert sorted(train + test) == list(range(n))  # components never lose a point
            side = set(test)
            for s, d, _ in store.edges():
                assert (s in side) == (d in side)


def test_split_keeps_clusters_whole_and_counts_them():
    graph = CsrGraph(EdgeStore(5, []))
    for seed in range(20):
        train, test = partition([0, 0, 1, 1, 2], graph, 0.2, seed)
        drawn = {[0, 0, 1, 1, 2][i] for i in test}
        assert len(drawn) == 1
        assert sorted(train + test) == [0, 1, 2, 3, 4]
    assert partition([0, 1, 2], CsrGraph(EdgeStore(3, [])), test_ratio=0.0) == ([0, 1, 2], [])
    train, test = partition([0, 1, 2], CsrGraph(EdgeStore(3, [])), test_ratio=1.0)
    assert train == [] and sorted(test) == [0, 1, 2]


def test_post_filtering_drops_train_points_touching_test():
    graph = CsrGraph(EdgeStore(3, [(0, 1, 1.0), (1, 2, 1.0)]))
    for seed in range(50):
        train, test = partition([0, 0, 1], graph, 0.5, seed, True)
        if sorted(test) == [2]:
            assert train == [0]
            assert partition([0, 0, 1], graph, 0.5, seed, False) == ([0, 1], test)
            break
    else:
        pytest.fail("cluster 1 was never drawn alone")


def test_fixed_seed_reproduces_across_processes():
    code = (
        "import random\n"
        "from kovra.core import EdgeStore, partition\n"
        "rng = random.Random(3)\n"
        "labels = [rng.randrange(50) for _ in range(300)]\n"
        "g = EdgeStore(300, []).graph()\n"
        "train, test = partition(labels, g, 0.3, seed=1234567)\n"
        "print(train, sorted(test))\n"
    )
    first, second = run_isolated(code), run_isolated(code)
    assert first.returncode == 0, first.stderr
    assert first.stdout == second.stdout and first.stdout.strip()
    train, test = eval(first.stdout.replace("] [", "], ["))
    assert len(train) + len(test) == 300 and train and test


def test_unseeded_splits_run():
    graph = CsrGraph(EdgeStore(4, []))
    train, test = partition([0, 1, 2, 3], graph)
    assert sorted(train + test) == [0, 1, 2, 3] and len(test) == 1
    assert partition([0, 1, 2, 3], graph, seed=None, test_ratio=0.5)[1] != []


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda g: partition([], g), ValueError, "Found no clusters because the vector is empty"),
        (lambda g: partition("01", g), TypeError, "argument 'clusters': "),
        (lambda g: partition([0, 1], [0, 1]), TypeError,
         "argument 'graph': 'list' object is not an instance of 'CsrGraph'"),
        (lambda g: partition([0, 1], EdgeStore(2, [])), TypeError,
         "argument 'graph': 'EdgeStore' object is not an instance of 'CsrGraph'"),
        (lambda g: partition([0, 1], g, "0.2"), TypeError, "argument 'test_ratio': "),
        (lambda g: partition([0, 1], g, seed=-1), OverflowError, None),
        (lambda g: partition([0, 1], g, seed=1.5), TypeError, "argument 'seed': "),
        (lambda g: partition([0, 1], g, post_filtering=1), TypeError,
         "argument 'post_filtering': 'int' object is not an instance of 'bool'"),
        (lambda g: partition([0, 1], g, bad=1), TypeError, "partition() got an unexpected keyword argument 'bad'"),
        (lambda g: partition([0, 1, 2], g), ValueError, None),
        (lambda g: partition([0, 1], g, 1.5), ValueError, None),
    ],
)
def test_partition_errors(call, error, text):
    graph = CsrGraph(EdgeStore(2, []))
    with pytest.raises(error) as info:
        call(graph)
    assert type(info.value) is error
    if text is not None:
        assert str(info.value).startswith(text)


def test_function_signatures():
    assert partition.__text_signature__ == "(clusters, graph, test_ratio=0.2, seed=None, post_filtering=False)"
    assert find_components.__text_signature__ == "(graph)"
    assert largest_cluster.__text_signature__ == "(clusters)"
    assert partition.__module__ == "kovra.core" and largest_cluster.__module__ == "kovra.utils"
    assert CsrGraph.__text_signature__ == "(edges, inweight_type=...)"
    assert CsrGraph.n.__doc__ == "Number of nodes"
    assert CsrGraph.m.__doc__ == "Total weight (each edge counted once)"

import random
import subprocess
import sys
import textwrap

import pytest

from kovra.core import CsrGraph, EdgeStore, INWeightType, LeidenObjective, find_communities, find_components


def planted_cliques(n_cliques=8, size=6):
    """Cliques joined in a ring by single edges."""
    edges = []
    for c in range(n_cliques):
        base = c * size
        edges += [(base + i, base + j, 1.0) for i in range(size) for j in range(i + 1, size)]
        edges.append((base, ((c + 1) % n_cliques) * size + 1, 1.0))
    return CsrGraph(EdgeStore(n_cliques * size, edges), INWeightType.Similarity), size


def is_connected(graph, members):
    members = set(members)
    start = next(iter(members))
    seen, stack = {start}, [start]
    while stack:
        v = stack.pop()
        for u, _ in graph.neighbors(v):
            if u in members and u not in seen:
                seen.add(u)
                stack.append(u)
    return seen == members


@pytest.mark.parametrize("objective, gamma", [(LeidenObjective.Modularity, 1.0), (LeidenObjective.CPM, 0.5)])
def test_planted_cliques_are_found(objective, gamma):
    graph, size = planted_cliques()
    found = 0
    for _ in range(20):
        labels = find_communities(graph, gamma=gamma, objective=objective)
        expected = [v // size for v in range(graph.n)]
        found += len({(a, b) for a, b in zip(labels, expected)}) == len(set(expected)) == len(set(labels))
    assert found >= 18


def test_communities_are_connected_and_never_span_components():
    rng = random.Random(3)
    n = 300
    edges = [(rng.randrange(n), rng.randrange(n), rng.random()) for _ in range(500)]
    graph = CsrGraph(EdgeStore(n, edges), INWeightType.Distance)
    components = find_components(graph)
    for n_iterations in (0, 1, 2):
        labels = find_communities(graph, n_iterations=n_iterations)
        assert sorted(set(labels)) == list(range(max(labels) + 1))
        by_label = {}
        for v, label in enumerate(labels):
            by_label.setdefault(label, []).append(v)
        for members in by_label.values():
            assert len({components[v] for v in members}) == 1
            assert is_connected(graph, members)


def test_negative_weights_do_not_fail():
    edges = [(0, 1, 1.8), (1, 2, 1.5), (2, 3, 0.2), (3, 0, 1.9)]
    graph = CsrGraph(EdgeStore(4, edges), INWeightType.SimilarityComplement)
    labels = find_communities(graph, objective=LeidenObjective.CPM, n_iterations=0)
    assert len(labels) == 4


UNLIMITED_RUNS = """
import random
from kovra.core import CsrGraph, EdgeStore, INWeightType, LeidenObjective, find_communities

def check(n, edges, objective, gamma):
    graph = CsrGraph(EdgeStore(n, edges), INWeightType.Similarity)
    labels = find_communities(graph, gamma=gamma, objective=objective, n_iterations=0)
    assert len(labels) == n and sorted(set(labels)) == list(range(max(labels) + 1)), (n, edges, gamma)

# Graphs users met where nodes used to move back and forth for ever.
for _ in range(20):
    check(15, [(2, 2, 1.0), (13, 4, 2.0), (3, 4, 1.0), (3, 4, 2.0), (1, 13, 2.0), (9, 1, 1.0), (1, 5, 2.0),
               (10, 4, 0.5), (14, 12, 0.1), (5, 1, 0.1), (4, 5, 1.0), (7, 10, 0.1), (0, 6, 1.0), (6, 6, 1.0),
               (14, 5, 0.5), (8, 4, 2.0), (14, 14, 0.5), (0, 12, 0.5), (8, 6, 2.0), (14, 6, 2.0), (10, 1, 2.0),
               (10, 9, 0.1), (7, 1, 1.0)], LeidenObjective.CPM, 0.05)
    check(4, [(2, 1, 0.1), (0, 1, 0.5), (2, 3, 1.1), (2, 0, 1.0)], LeidenObjective.CPM, 0.2)

rng = random.Random(11)
weights = [0.1, 0.3, 0.5, 1.0, 1.1, 2.0, 1 / 3]
for _ in range(300):
    n = rng.randrange(2, 20)
    edges = [(rng.randrange(n), rng.randrange(n), rng.choice(weights)) for _ in range(rng.randrange(1, 3 * n))]
    edges += rng.sample(edges, min(3, len(edges)))  # repeated pairs
    edges += [(v, v, rng.choice(weights)) for v in rng.sample(range(n), min(2, n))]  # self-loops
    for objective, gammas in ((LeidenObjective.CPM, (0.05, 0.2, 1.0)), (LeidenObjective.Modularity, (0.5, 1.0, 2.0))):
        for gamma in gammas:
            check(n, edges, objective, gamma)
print("ended")
"""


def test_unlimited_runs_end_on_small_graphs_with_loops_and_repeated_edges():
    # In a process of its own, so a run that never ends fails here instead of
    # stalling the suite.
    try:
        out = subprocess.run([sys.executable, "-c", textwrap.dedent(UNLIMITED_RUNS)], capture_output=True, text=True,
                             timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("find_communities(n_iterations=0) did not end")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "ended"


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda g: find_communities([]), TypeError, "argument 'graph': 'list' object is not an instance of 'CsrGraph'"),
        (lambda g: find_communities(g, 1.0, 0.01, 2, LeidenObjective.CPM, 5), TypeError,
         "find_communities() takes from 1 to 5 positional arguments but 6 were given"),
        (lambda g: find_communities(g, objective=1), TypeError,
         "argument 'objective': 'int' object is not an instance of 'LeidenObjective'"),
        (lambda g: find_communities(g, n_iterations=-1), OverflowError, None),
    ],
)
def test_argument_errors(call, exception, message):
    graph, _ = planted_cliques(2, 3)
    with pytest.raises(exception) as caught:
        call(graph)
    if message:
        assert str(caught.value) == message


def test_docstring_opens_with_signature():
    assert find_communities.__text_signature__ == "(graph, gamma=1.0, beta=0.01, n_iterations=2, objective=...)"

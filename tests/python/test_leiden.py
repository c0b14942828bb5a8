import random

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

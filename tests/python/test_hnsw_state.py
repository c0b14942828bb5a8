import pathlib

import numpy as np
import pytest

from kovra.core import CsrGraph, EdgeStore, HNSWConfig, HNSWState, INWeightType, exact_nearest_neighbors
from kovra.kernels import KernelVariant
from kovra.kernels.alignments import GlobalAligner, LocalAligner
from kovra.kernels.molecules import TanimotoBit, TanimotoReal
from kovra.kernels.protspam import ProtSpamKernel
from kovra.kernels.structures import USAlignKernel
from kovra.kernels.vectors import L1, L2, Cosine
from kovra.utils import BitFingerprint, PdbStructure, RealFingerprint, SWPattern, SWPatternSet, SWSequence

V = KernelVariant
NOT_BUILT_SEARCH = "Index has not been built yet. Call build() before search()."
NOT_BUILT_EXTEND = "Index must be built with build() before it can be extended."
ALREADY_BUILT = "Index has already been built. Construct a new HNSWState to build again."


def clustered(n, dim, seed, centres=20):
    rng = np.random.default_rng(seed)
    c = np.random.default_rng(99).normal(scale=4.0, size=(centres, dim)).astype(np.float32)
    return (c[rng.integers(0, centres, n)] + rng.normal(size=(n, dim))).astype(np.float32)


def built(variant, data, *args, **settings):
    state = HNSWState(variant, data, *args, **settings)
    state.build(progress=False)
    return state


def f32(x):
    return np.float32(x).view(np.uint32)


def test_recall_at_ef_100_and_the_same_answers_for_any_thread_count():
    data, queries = clustered(5000, 32, 1), clustered(200, 32, 2)
    state = built(V.L2, data)
    one = state.search(queries, k=10, ef=100, threads=1, progress=False)
    assert state.search(queries, k=10, ef=100, threads=3, progress=True) == one
    exact = exact_nearest_neighbors(V.L2, queries, data, 10, progress=False)
    hits = sum(len({i for i, _ in a} & {i for i, _ in b}) for a, b in zip(one, exact))
    assert hits / (10 * len(queries)) >= 0.9
    for row in one:
        assert [d for _, d in row] == sorted(d for _, d in row)


AMINO = "ACDEFGHIKLMNPQRSTVWY"


def proteins(n, seed):
    rng = np.random.default_rng(seed)
    return ["".join(rng.choice(list(AMINO), size=rng.integers(8, 20))) for _ in range(n)]


PATTERNS = SWPatternSet.from_patterns([SWPattern.parse("1101"), SWPattern.parse("111")])
STRUCTURES = pathlib.Path(__file__).resolve().parents[2] / "data" / "structures"
CHAINS = ["1hpv_A", "1tii_D", "1a8o", "1hpv_B", "1lcd", "1tii_E", "1fki_A", "1fki_B", "1ubi_A", "1ahs_A"]


def kinds():
    rng = np.random.default_rng(4)
    vectors = list(clustered(120, 9, 3))
    vectors[5][2] = np.nan  # a NaN item takes the pair-by-pair road
    bits = [BitFingerprint.from_np(rng.random(300) < 0.2) for _ in range(120)]
    counts = [RealFingerprint.from_np(rng.integers(0, 3, 40).astype(np.float64)) for _ in range(120)]
    seqs = proteins(60, 5)
    chains = [PdbStructure(str(STRUCTURES / f"{name}.pdb")) for name in CHAINS]
    return [
        (V.L1, vectors, L1(), (), {}),
        (V.L2, vectors, L2(), (), {}),
        (V.Cosine, vectors, Cosine(), (), {}),
        (V.TanimotoBit, bits, TanimotoBit(), (), {}),
        (V.TanimotoReal, counts, TanimotoReal(), (), {}),
        (V.AlignmentGlobal, seqs, GlobalAligner(), (), {}),
        (V.AlignmentLocal, seqs, LocalAligner(min_coverage=0.1), (), {"min_coverage": 0.1}),
        (V.ProtSpam, [SWSequence(s, PATTERNS) for s in seqs], ProtSpamKernel(PATTERNS), (PATTERNS,), {}),
        (V.Structure, chains, USAlignKernel(fast=True), (), {}),
    ]


@pytest.mark.parametrize("variant, data, kernel, args, kwargs", kinds(), ids=lambda c: repr(c) if isinstance(c, V) else "")
@pytest.mark.parametrize("cache_capacity", [0, 1000])
def test_every_kernel_builds_and_answers_with_its_own_distances(variant, data, kernel, args, kwargs, cache_capacity):
    state = built(variant, data, *args, cache_capacity=cache_capacity, keep_all_edges=cache_capacity != 0,
                  proximity_threshold=0.5, m=6, m_max=6, m_max0=10, ef_construction=30, **kwargs)
    assert state.is_built
    queries = data[:7]
    for query, row in zip(queries, state.search(queries, k=5, ef=30, progress=False)):
        assert 0 < len(row) <= 5
        for index, distance in row:
            assert f32(distance) == f32(kernel(query, data[index]))
    edges = state.edges()
    assert (edges is None) == (cache_capacity == 0)
    if edges is not None:
        assert edges.node_count() == len(data)
        for src, dst, weight in edges:
            assert src < dst and weight < np.float32(0.5)
            assert f32(weight) == f32(kernel(data[src], data[dst]))


def test_state_errors_and_their_texts():
    data = clustered(50, 4, 6)
    state = HNSWState(V.L2, data)
    with pytest.raises(TypeError):
        state.search([[1.0, 2.0], "x"], progress=False)  # a bad query fails before the built check
    with pytest.raises(RuntimeError) as e:
        state.search(data[:2], progress=False)
    assert str(e.value) == NOT_BUILT_SEARCH
    with pytest.raises(RuntimeError) as e:
        state.search([], progress=False)
    assert str(e.value) == NOT_BUILT_SEARCH
    drained = iter(list(data[:3]))
    with pytest.raises(RuntimeError) as e:
        state.extend_build(drained, progress=False)
    assert str(e.value) == NOT_BUILT_EXTEND
    assert next(drained, None) is None  # the data was read before the check
    with pytest.raises(RuntimeError) as e:
        state.extend_build([], progress=False)
    assert str(e.value) == NOT_BUILT_EXTEND
    state.build(progress=True)
    with pytest.raises(RuntimeError) as e:
        state.build(progress=False)
    assert str(e.value) == ALREADY_BUILT
    assert state.is_built
    with pytest.raises(TypeError):
        state.search(x for x in data)  # no len()
    with pytest.raises(TypeError):
        state.search("abc")
    assert state.search([], progress=False) == []
    assert state.search(data[:3], k=0, progress=False) == [[], [], []]
    assert [len(r) for r in state.search(data[:3], k=10, ef=2, progress=False)] == [2, 2, 2]


class Announces:
    """An iterable whose len() claims n items but which yields only a few."""

    def __init__(self, n, items):
        self.n, self.items, self.read = n, items, 0

    def __len__(self):
        return self.n

    def __iter__(self):
        for x in self.items:
            self.read += 1
            yield x


def test_node_ids_are_32_bit_and_a_larger_dataset_is_refused_before_any_work():
    data = list(clustered(3, 4, 7))
    too_many = Announces(2**32, data)
    with pytest.raises(ValueError, match="4294967295"):
        HNSWState(V.L2, too_many)
    assert too_many.read == 0
    state = built(V.L2, data)
    near_limit = Announces(2**32 - 3, data)
    with pytest.raises(ValueError, match="4294967296"):
        state.extend_build(near_limit, progress=False)
    assert near_limit.read == 0
    assert len(state.search(data, progress=False)) == 3


def test_sequential_builds_without_shuffle_agree():
    data = clustered(400, 6, 8)
    settings = dict(n_threads=1, shuffle=False, m_l=0.0, proximity_threshold=2.5, m=5, m_max0=8)
    first, second = built(V.L2, data, **settings), built(V.L2, data, **settings)
    queries = clustered(50, 6, 9)
    assert first.search(queries, k=8, progress=False) == second.search(queries, k=8, progress=False)
    assert sorted(first.edges()) == sorted(second.edges())
    assert len(first.edges()) > 0


def test_seventy_thousand_queries_at_once_match_small_batches():
    # One thread runs them all, so its visited marks wrap around (a query
    # takes one epoch per layer and one more at its end).
    data, queries = clustered(40, 3, 10), clustered(70000, 3, 11)
    state = built(V.L2, data, m=4, m_max0=6, m_l=2.0)
    whole = state.search(queries, k=3, ef=8, threads=1, progress=False)
    parts = []
    for start in range(0, len(queries), 10000):
        parts += state.search(queries[start : start + 10000], k=3, ef=8, threads=2, progress=False)
    assert whole == parts


def test_extension_gives_new_ids_from_the_dataset_length_on():
    data = clustered(600, 8, 12)
    state = built(V.L2, data[:400], shuffle=True)
    state.extend_build((row for row in data[400:]), progress=True)
    state.extend_build([], progress=True)
    hits = state.search(data[400:], k=1, ef=50, progress=False)
    assert sum(row[0] == (400 + i, 0.0) for i, row in enumerate(hits)) >= 190
    assert all(index < 600 for row in hits for index, _ in row)


def test_an_empty_dataset_builds_and_its_first_extension_answers():
    state = HNSWState(V.L2, [])
    assert not state.is_built
    state.build(progress=True)
    assert state.is_built
    assert state.search([[0.0, 1.0]], k=3, progress=False) == [[]]
    assert state.edges().node_count() == 0
    state.extend_build([[0.0, 1.0], [3.0, 4.0]], progress=False)
    assert state.search([[0.0, 1.0]], k=3, progress=False) == [[(0, 0.0), (1, float(np.float32(np.sqrt(np.float32(18)))))]]


def test_construction_arguments():
    assert len(built(V.AlignmentGlobal, "MKT").search(["M"], k=5, progress=False)[0]) == 3  # a str is read letter by letter
    with pytest.raises(TypeError):
        HNSWState(V.L2, "abc")
    with pytest.raises(TypeError):
        HNSWState(8, [[1.0]])
    with pytest.raises(TypeError):
        HNSWState(V.L2, [[1.0]], shuffle=1)
    with pytest.raises(OverflowError):
        HNSWState(V.L2, [[1.0]], m=-1)
    with pytest.raises(TypeError):
        HNSWState(V.L2, [[1.0]], ef_construction=1.5)
    with pytest.raises(TypeError):
        HNSWState(V.L2, [[1.0]], 0.5)  # settings are keyword-only: this goes to L2()
    with pytest.raises(TypeError):
        HNSWState(V.TanimotoBit, [], radius=2)
    with pytest.raises(TypeError):
        HNSWState(V.L2, 5)
    with pytest.raises(TypeError):
        HNSWState(V.L2, [[1.0], 7])
    with pytest.raises(TypeError):
        HNSWState(V.L2)
    state = HNSWState(V.L2, (row for row in clustered(5, 2, 13)), proximity_threshold=0.1, m=3, shuffle=True)
    config = state.config
    assert isinstance(config, HNSWConfig) and config is not state.config
    assert config.proximity_threshold == float(np.float32(0.1))
    assert (config.m, config.shuffle, config.m_max) == (3, True, 16)
    assert state.edges().edges() == []
    assert HNSWState(V.L2, [], keep_all_edges=False).edges() is None


class NoLen:
    def __init__(self, items):
        self.items = items

    def __len__(self):
        raise TypeError("no length")

    def __length_hint__(self):
        return 2

    def __iter__(self):
        return iter(self.items)


def test_a_dataset_whose_len_fails_is_still_read():
    state = built(V.L2, NoLen([[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]]))
    assert state.search([[1.0, 0.0]], k=1, progress=False) == [[(0, 0.0)]]


def test_close_pairs_lie_strictly_below_the_threshold():
    data = [[0.0], [1.0], [3.0], [3.5]]
    state = built(V.L1, data, proximity_threshold=1.0, n_threads=1)  # every pair is met in order
    assert sorted(state.edges()) == [(2, 3, 0.5)]
    assert isinstance(state.edges(), EdgeStore)


def test_a_search_inside_the_data_of_an_extension_is_a_borrow_conflict():
    state = built(V.L2, [[0.0], [1.0]])

    def rows():
        yield [2.0]
        state.search([[0.0]], progress=False)

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        state.extend_build(rows(), progress=False)
    assert len(state.search([[0.0], [1.0], [2.0]], k=3, progress=False)[0]) == 2


def test_class_face():
    import inspect

    assert HNSWState.__module__ == "kovra.core"
    assert str(inspect.signature(HNSWState.build)) == "(self, /, progress=True)"
    assert str(inspect.signature(HNSWState.extend_build)) == "(self, /, data, progress=True)"
    assert str(inspect.signature(HNSWState.search)) == "(self, /, queries, k=1, ef=64, threads=0, progress=True)"
    assert str(inspect.signature(HNSWState.edges)) == "(self, /)"
    assert HNSWState.config.__doc__ == "Config used to initiate this object."
    assert HNSWState.is_built.__doc__ == "Whether ``build`` has been called on this index."
    assert HNSWState.__text_signature__.startswith("(variant, data, *args, proximity_threshold=0., ef_construction=64")
    with pytest.raises(AttributeError):
        HNSWState(V.L2, []).is_built = True


def test_a_failed_extension_keeps_the_dataset_length_with_the_graph():
    # Near-copies of one protein, so the pairs are close; one new sequence
    # was made from fewer patterns and stops the extension with the new
    # items already in the index, the first few linked.
    rng = np.random.default_rng(14)
    base = list(rng.choice(list(AMINO), size=50))

    def variant():
        s = base.copy()
        for i in rng.integers(0, 50, 3):
            s[i] = rng.choice(list(AMINO))
        return "".join(s)

    good = [SWSequence(variant(), PATTERNS) for _ in range(20)]
    stray = SWSequence(variant(), SWPatternSet.from_patterns([SWPattern.parse("11")]))
    state = built(V.ProtSpam, good[:10], PATTERNS, proximity_threshold=float("inf"), n_threads=1)
    with pytest.raises(BaseException) as caught:
        state.extend_build(good[10:16] + [stray] + good[16:], progress=False)
    assert type(caught.value).__name__ == "InternalFailure"
    edges = state.edges()
    assert max(max(a, b) for a, b, _ in edges) >= 10  # the items linked before the failure
    assert edges.node_count() == 21  # every item the index now holds, linked or not
    CsrGraph(edges, INWeightType.Distance)
    state.extend_build(good[16:], progress=False)
    assert state.edges().node_count() == 25
    CsrGraph(state.edges(), INWeightType.Distance)

"""HNSWState: layer export, the index snapshot, save and load."""
import pathlib
import textwrap

import numpy as np
import pytest

from kovra.core import EdgeStore, HNSWIndex, HNSWState
from kovra.kernels import KernelVariant
from kovra.kernels.vectors import L2

from index_file_bytes import dense, index_file, save_under_size_limit, sparse

N, DIM = 300, 6
VERSION_TEXT = ("index format mismatch: saved with kovra v0.0.2, running v0.0.3 \u2014 one of them predates the "
                "stable index format. Rebuild the index.")


def points(n=N, seed=3):
    return np.random.default_rng(seed).standard_normal((n, DIM), dtype=np.float32)


def new_state(data, **settings):
    settings = {"m": 6, "m_max": 6, "m_max0": 12, "proximity_threshold": 2.0, **settings}
    return HNSWState(KernelVariant.L2, data, **settings)


@pytest.fixture(scope="module")
def data():
    return points()


@pytest.fixture(scope="module")
def built(data):
    state = new_state(data)
    state.build(progress=False)
    return state


def canonical(edges):
    return sorted((min(s, d), max(s, d), w) for s, d, w in edges)


# -- get_layer ---------------------------------------------------------------------


def test_directed_export_lists_every_stored_link_in_storage_order(built):
    rows = built.index.layers[0]
    store = built.get_layer(0, directed=True, weights=False, progress=False)
    assert isinstance(store, EdgeStore) and store.node_count() == N
    assert [(s, d) for s, d, _ in store.edges()] == [(node, nb) for node, row in enumerate(rows) for nb in row]
    assert all(w == 1.0 for _, _, w in store.edges())


@pytest.mark.parametrize("layer", [0, 1])
def test_undirected_export_gives_each_linked_pair_once_smaller_id_first(built, layer):
    directed = built.get_layer(layer, directed=True, weights=False, progress=False).edges()
    undirected = built.get_layer(layer, weights=False, progress=False).edges()
    assert all(s < d for s, d, _ in undirected)
    assert len(undirected) == len({(s, d) for s, d, _ in undirected})
    assert {(s, d) for s, d, _ in undirected} == {(min(s, d), max(s, d)) for s, d, _ in directed}
    # Links are made both ways, so the directed export holds most pairs twice.
    assert len(directed) > len(undirected) > 0


def test_weights_are_the_pair_distances(built, data):
    kernel = L2()
    weighted = built.get_layer(0, directed=True, progress=False).edges()
    for s, d, w in weighted[:200]:
        assert w == kernel(data[min(s, d)], data[max(s, d)])
    assert built.get_layer(0, progress=True).edges() == built.get_layer(0, progress=False).edges()


def test_layer_out_of_range_and_unbuilt_states(built, data):
    count = len(built.index.layers)
    assert built.get_layer(count - 1, progress=False).node_count() == N
    with pytest.raises(IndexError) as caught:
        built.get_layer(count)
    assert str(caught.value) == f"layer index {count} out of range: index has {count} layers (0..{count - 1})"
    fresh = new_state(data[:10])
    store = fresh.get_layer(1, directed=True)
    assert store.edges() == [] and store.node_count() == 10


# -- index ----------------------------------------------------------------------------


def test_the_snapshot_shows_the_state(built):
    index = built.index
    assert index is not built.index
    assert index.dataset_size == N
    assert index.max_layers == len(index.layers) > 2
    assert all(len(layer) == N for layer in index.layers)
    node, level = index.entry_point
    assert 0 <= node < N and 0 < level < index.max_layers
    assert index.config.dict() == built.config.dict()
    assert canonical((s, d, w) for (s, d), w in index.proximity_edges) == canonical(built.edges().edges())
    assert repr(index).startswith(f"HNSWIndex(dataset_size={N}, non_empty_layers=")


def test_snapshot_of_a_fresh_state(data):
    index = new_state(data[:5]).index
    assert index.entry_point is None
    assert index.layers[0] == [[]] * 5
    assert index.proximity_edges == []
    assert "  has_been_built=false,\n" in str(index)


# -- save and load ------------------------------------------------------------------


def test_saving_the_state_and_its_snapshot_give_the_same_bytes(built, tmp_path):
    built.save(str(tmp_path / "a.hnsw"))
    built.save(str(tmp_path / "b.hnsw"))
    built.index.save(str(tmp_path / "c.hnsw"))
    a = (tmp_path / "a.hnsw").read_bytes()
    assert a[:3] == b"\x00\x00\x03"
    assert a == (tmp_path / "b.hnsw").read_bytes() == (tmp_path / "c.hnsw").read_bytes()
    HNSWIndex.load(str(tmp_path / "a.hnsw")).save(str(tmp_path / "d.hnsw"))
    assert (tmp_path / "d.hnsw").read_bytes() == a


def test_load_restores_the_state_and_its_answers(built, data, tmp_path):
    path = str(tmp_path / "s.hnsw")
    built.save(path)
    loaded = HNSWState.load(KernelVariant.L2, path, data)
    assert type(loaded) is HNSWState
    assert loaded.is_built
    assert loaded.config.dict() == built.config.dict()
    before, after = built.index, loaded.index
    assert (after.entry_point, after.max_layers, after.layers) == (before.entry_point, before.max_layers, before.layers)
    assert canonical(loaded.edges().edges()) == canonical(built.edges().edges())
    queries = points(20, seed=9)
    assert loaded.search(queries, k=5, progress=False) == built.search(queries, k=5, progress=False)
    # The loaded state goes on working: its weights are computed afresh.
    weighted = loaded.get_layer(0, directed=True, progress=False).edges()
    assert weighted == built.get_layer(0, directed=True, progress=False).edges()
    loaded.extend_build(points(5, seed=11), progress=False)
    assert loaded.index.dataset_size == N + 5


def test_the_loaded_settings_are_the_files(data, tmp_path):
    state = new_state(data[:50], m=8)
    state.build(progress=False)
    path = str(tmp_path / "m8.hnsw")
    state.save(path)
    assert HNSWState.load(KernelVariant.L2, path, data[:50]).config.m == 8
    # Keywords go to the kernel class, which takes none.
    with pytest.raises(TypeError):
        HNSWState.load(KernelVariant.L2, path, data[:50], m=8)
    # The file records no kernel: another kind over as many items loads.
    assert HNSWState.load(KernelVariant.Cosine, path, data[:50]).is_built


def test_an_unbuilt_save_loads_unbuilt_and_builds(data, tmp_path):
    path = str(tmp_path / "u.hnsw")
    new_state(data[:40]).save(path)
    loaded = HNSWState.load(KernelVariant.L2, path, data[:40])
    assert not loaded.is_built and loaded.index.entry_point is None
    loaded.build(progress=False)
    loaded.save(path)
    again = HNSWState.load(KernelVariant.L2, path, data[:40])
    assert again.is_built and again.index.layers == loaded.index.layers


def test_dataset_size_and_version_are_checked(data, tmp_path):
    path = tmp_path / "five.hnsw"
    state = new_state(data[:5])
    state.build(progress=False)
    state.save(str(path))
    with pytest.raises(RuntimeError) as caught:
        HNSWState.load(KernelVariant.L2, str(path), data[:4])
    assert str(caught.value) == ("dataset size mismatch: index was built on 5 points, got 4. Considerdeleting the "
                                 "current index to refresh it, or changing the index filepath.")
    path.write_bytes(b"\x00\x00\x02" + path.read_bytes()[3:])
    with pytest.raises(RuntimeError) as caught:
        HNSWState.load(KernelVariant.L2, str(path), data[:5])
    assert str(caught.value) == VERSION_TEXT
    # The snapshot class reads any version and writes it back.
    other = tmp_path / "other.hnsw"
    HNSWIndex.load(str(path)).save(str(other))
    assert other.read_bytes() == path.read_bytes()


@pytest.mark.parametrize("content, message", [
    (b"", 'Io { inner: Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }, additional: 1 }'),
    (index_file(2, [dense([[1], [0]]), sparse([])])[:-1],
     'Io { inner: Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }, additional: 1 }'),
    (index_file(2, [dense([[1], [2]]), sparse([])]),
     "malformed index file: layer 0: node 1 lists neighbour 2, not below the dataset size 2"),
    (index_file(2, [dense([[1], [0]]), sparse([])], entry=(0, 2)),
     "malformed index file: the entry point's level 2 is not below the layer count 2"),
    (index_file(2, [sparse([]), dense([[1], [0]])]),
     "malformed index file: layer 0 is stored sparse; it must hold one row per item"),
])
def test_damaged_files_are_refused(data, tmp_path, content, message):
    path = tmp_path / "bad.hnsw"
    path.write_bytes(content)
    with pytest.raises(RuntimeError) as caught:
        HNSWState.load(KernelVariant.L2, str(path), data[:2])
    assert str(caught.value) == message


def test_the_file_is_opened_after_the_kernel_and_the_data(tmp_path):
    drained = []

    def items():
        for row in points(3):
            drained.append(row)
            yield row

    with pytest.raises(RuntimeError, match=r"No such file or directory \(os error 2\)"):
        HNSWState.load(KernelVariant.L2, str(tmp_path / "absent.hnsw"), items())
    assert len(drained) == 3
    with pytest.raises(TypeError):
        HNSWState.load(KernelVariant.L2, str(tmp_path / "absent.hnsw"), points(3), 1)
    with pytest.raises(TypeError):
        HNSWState.load(KernelVariant.L2, pathlib.Path(tmp_path / "x.hnsw"), points(3))
    with pytest.raises(TypeError):
        HNSWState.load(8, str(tmp_path / "x.hnsw"), points(3))
    with pytest.raises(TypeError):
        new_state(points(3)).save(pathlib.Path(tmp_path / "x.hnsw"))


def test_a_failed_save_keeps_the_old_file(built, tmp_path):
    # Under a file-size limit the write fails inside a field; the target
    # keeps its old bytes and no temporary file stays behind.
    source = tmp_path / "source.hnsw"
    built.save(str(source))
    assert source.stat().st_size > 16384
    target = tmp_path / "keep.hnsw"
    target.write_bytes(b"old")
    make = textwrap.dedent(f"""
        import numpy as np
        from kovra.core import HNSWState
        from kovra.kernels import KernelVariant
        data = np.random.default_rng(3).standard_normal(({N}, {DIM}), dtype=np.float32)
        obj = HNSWState.load(KernelVariant.L2, {str(source)!r}, data)
    """)
    message = save_under_size_limit(make, target, 4096)
    assert message.startswith('Io { inner: Os { code: 27, message: "File too large" }, index: '), message
    assert target.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.hnsw", "source.hnsw"]

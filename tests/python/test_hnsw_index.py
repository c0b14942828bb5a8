import pathlib
import types

import pytest

from kovra.core import HNSWConfig, HNSWIndex

from index_file_bytes import SMALL, dense, index_file, save_under_size_limit, sparse


@pytest.fixture
def small(tmp_path):
    path = tmp_path / "small.hnsw"
    path.write_bytes(SMALL)
    return str(path)


def test_attributes_of_a_loaded_index(small):
    index = HNSWIndex.load(small)
    assert index.dataset_size == 4
    assert index.max_layers == 3
    assert index.entry_point == (1, 2)
    # Upper layers get one row per node; the later entry of node 2 wins.
    assert index.layers == [[[1], [0], [3], [2]], [[], [], [], []], [[], [], [], []]]
    assert index.proximity_edges == [((0, 1), 0.10000000149011612), ((2, 3), 0.5)]
    config = index.config
    assert isinstance(config, HNSWConfig) and config is not index.config
    assert config.dict() == HNSWConfig().dict()
    attributes = [n for n, v in vars(HNSWIndex).items() if isinstance(v, types.GetSetDescriptorType)]
    assert attributes == ["dataset_size", "layers", "entry_point", "max_layers", "proximity_edges", "config"]
    assert "per" in HNSWIndex.layers.__doc__


def test_texts(small):
    index = HNSWIndex.load(small)
    assert repr(index) == "HNSWIndex(dataset_size=4, non_empty_layers=3, n_edges=2)"
    assert str(index) == "\n".join([
        "HNSWIndex(",
        "  dataset_size=4,",
        "  has_been_built=true,",
        "  entry_point=(1, 2),",
        "  max_layers=3,",
        "  n_edges=2,",
        "  layers=[4, 2, 1],",  # stored entries: node 2 counts twice
        "  config=HNSWConfig(threshold=0, ef_c=64)",
        ")",
    ])
    bare = index_file(1, [dense([[]]), sparse([])], built=False)
    path = pathlib.Path(small).with_name("bare.hnsw")
    path.write_bytes(bare)
    bare_index = HNSWIndex.load(str(path))
    assert bare_index.entry_point is None
    assert repr(bare_index) == "HNSWIndex(dataset_size=1, non_empty_layers=0, n_edges=0)"
    assert "  entry_point=None,\n" in str(bare_index) and "  layers=[],\n" in str(bare_index)


def test_save_gives_back_the_loaded_bytes_and_version(tmp_path):
    for version in [(0, 0, 3), (0, 0, 2), (7, 300, 65535)]:
        data = index_file(2, [dense([[1], [0]]), sparse([(0, [1])])], entry=(0, 1), version=version)
        source, copy = tmp_path / "a.hnsw", tmp_path / "b.hnsw"
        source.write_bytes(data)
        HNSWIndex.load(str(source)).save(str(copy))
        assert copy.read_bytes() == data
    # Bytes after the last field are not read.
    source.write_bytes(data + b"\xff\xff")
    HNSWIndex.load(str(source)).save(str(copy))
    assert copy.read_bytes() == data


@pytest.mark.parametrize("data, message", [
    (b"", "UnexpectedEnd { additional: 1 }"),
    (SMALL[:-1], "UnexpectedEnd { additional: 1 }"),
    (SMALL[:3] + b"\xfd", "UnexpectedEnd { additional: 8 }"),
    (SMALL[:5] + b"\x02", 'UnexpectedVariant { type_name: "LayerData", allowed: Range { min: 0, max: 1 }, found: 2 }'),
    (SMALL[:-1] + b"\x02", "InvalidBooleanValue(2)"),
    (b"\xfc", "InvalidIntegerType { expected: U16, found: U32 }"),
    # A count of 2^40 rows followed by a few bytes: a truncation, not an allocation.
    (bytes([0, 0, 3, 1, 1, 0, 0xFD, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0]), "UnexpectedEnd { additional: 1 }"),
    (index_file(2, [dense([[], []]), sparse([(2, [])])]),
     "malformed index file: layer 1: node 2 is not below the dataset size 2"),
])
def test_refusals_are_runtime_errors_with_the_decoding_text(tmp_path, data, message):
    path = tmp_path / "bad.hnsw"
    path.write_bytes(data)
    with pytest.raises(RuntimeError) as caught:
        HNSWIndex.load(str(path))
    assert str(caught.value) == message


def test_either_layer_kind_may_stand_anywhere(tmp_path):
    path = tmp_path / "odd.hnsw"
    path.write_bytes(index_file(3, [sparse([(2, [0, 1])]), dense([[1], [0]])], entry=(9, 9)))
    index = HNSWIndex.load(str(path))
    assert index.layers == [[[], [], [0, 1]], [[1], [0]]]
    assert repr(index) == "HNSWIndex(dataset_size=3, non_empty_layers=2, n_edges=0)"


@pytest.mark.parametrize("dataset_size", [2**63, 2**64 - 1])
def test_rows_beyond_memory_are_a_memory_error(tmp_path, dataset_size):
    path = tmp_path / "huge.hnsw"
    path.write_bytes(index_file(dataset_size, [sparse([(5, [])])]))
    index = HNSWIndex.load(str(path))
    assert index.dataset_size == dataset_size
    with pytest.raises(MemoryError):
        index.layers


def test_paths_and_the_class(small, tmp_path):
    with pytest.raises(TypeError):
        HNSWIndex.load(pathlib.Path(small))
    index = HNSWIndex.load(small)
    with pytest.raises(TypeError):
        index.save(pathlib.Path(tmp_path / "x.hnsw"))
    with pytest.raises(RuntimeError, match=r"No such file or directory \(os error 2\)"):
        HNSWIndex.load(str(tmp_path / "absent.hnsw"))
    with pytest.raises(RuntimeError, match=r"os error 2"):
        index.save(str(tmp_path / "no" / "dir.hnsw"))
    with pytest.raises(TypeError):
        HNSWIndex()
    with pytest.raises(AttributeError):
        index.dataset_size = 3


def test_a_failed_save_keeps_the_old_file(small, tmp_path):
    # A file-size limit below the index's size makes the one write fail.
    target = tmp_path / "keep.hnsw"
    target.write_bytes(b"old")
    make = f"from kovra.core import HNSWIndex\nobj = HNSWIndex.load({small!r})\n"
    assert save_under_size_limit(make, target, 16) == "File too large (os error 27)"
    assert target.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.hnsw", "small.hnsw"]

import ctypes
import math
import os
import struct
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import kovra
from kovra.core import EdgeStore, EdgeStoreIter

UNUSABLE = "expected an int or a boolean mask (list, numpy bool array) for EdgeStore indexing"
F32_09 = struct.unpack("<f", struct.pack("<f", 0.9))[0]
F32_07 = struct.unpack("<f", struct.pack("<f", 0.7))[0]


@pytest.fixture
def pair():
    return EdgeStore(3, [(0, 1, 0.9), (1, 2, 0.7)])


def numbered(k):
    return EdgeStore(k + 1, [(i, i + 1, float(i)) for i in range(k)])


# -- construction ---------------------------------------------------------------------


def test_construction_keeps_order_and_unchecked_endpoints():
    store = EdgeStore(2, [(5, 7, 1.0), (1, 1, -0.5), (5, 7, 1.0)])
    assert store.edges() == [(5, 7, 1.0), (1, 1, -0.5), (5, 7, 1.0)]
    assert store.node_count() == 2
    assert EdgeStore(node_count=2**64 - 1, edges=()).node_count() == 2**64 - 1
    assert EdgeStore(0, [(2**32 - 1, 0, 0.0)])[0] == (2**32 - 1, 0, 0.0)


@pytest.mark.parametrize(
    "args, error, text",
    [
        ((-1, []), OverflowError, None),
        ((2**64, []), OverflowError, None),
        (("3", []), TypeError, "argument 'node_count': "),
        ((3, "abc"), TypeError, "argument 'edges': "),
        ((3, None), TypeError, "argument 'edges': 'None' is not an instance of 'Sequence'"),
        ((3, [[0, 1, 0.5]]), TypeError, "argument 'edges': 'list' object is not an instance of 'tuple'"),
        ((3, [(0, 1)]), TypeError, "argument 'edges': "),
        ((3, [(0, 1, 0.5, 2)]), TypeError, "argument 'edges': "),
        ((3, [(0, 1, "w")]), TypeError, "argument 'edges': "),
        ((3, [(0.5, 1, 1.0)]), TypeError, "argument 'edges': "),
        ((3, [(2**32, 1, 1.0)]), OverflowError, "out of range integral type conversion attempted"),
        ((3, [(-1, 1, 1.0)]), OverflowError, None),
    ],
)
def test_construction_errors(args, error, text):
    with pytest.raises(error) as info:
        EdgeStore(*args)
    assert type(info.value) is error
    if text is not None:
        assert str(info.value).startswith(text)


def test_missing_argument():
    with pytest.raises(TypeError, match=r"EdgeStore.__new__\(\) missing 1 required positional argument: 'edges'"):
        EdgeStore(3)


def test_weights_narrow_to_32_bits_and_widen_exactly(pair):
    assert pair[0] == (0, 1, F32_09)
    assert pair[0][2] == 0.8999999761581421
    assert pair.edges() == [(0, 1, F32_09), (1, 2, F32_07)]


# -- indexing -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "idx, expected",
    [
        (0, (0, 1, F32_09)),
        (1, (1, 2, F32_07)),
        (-1, (1, 2, F32_07)),
        (-2, (0, 1, F32_09)),
        (True, (1, 2, F32_07)),
        (False, (0, 1, F32_09)),
        (np.int64(1), (1, 2, F32_07)),
        (np.uint8(0), (0, 1, F32_09)),
        (np.array(1), (1, 2, F32_07)),
    ],
)
def test_position(pair, idx, expected):
    assert pair[idx] == expected


@pytest.mark.parametrize("idx", [2, -3, 2**63 - 1, -(2**63)])
def test_position_out_of_range(pair, idx):
    with pytest.raises(IndexError) as info:
        pair[idx]
    assert str(info.value) == f"index {idx} out of range for EdgeStore of length 2"


def test_sequence_protocol_reaches_the_same_lookup(pair):
    get = ctypes.pythonapi.PySequence_GetItem
    get.restype = ctypes.py_object
    get.argtypes = [ctypes.py_object, ctypes.c_ssize_t]
    assert get(pair, 0) == pair[0]
    assert get(pair, -1) == pair[-1]
    with pytest.raises(IndexError, match="index -3 out of range for EdgeStore of length 2"):
        get(pair, -3)


MASKS = [
    [True, False],
    (False, True),
    [np.True_, np.False_],
    np.array([True, True]),
    np.array([False, False]),
    np.array([True, False, True, False])[::2],     # strided
    np.array([True, False])[::-1],                  # negative stride
    np.asfortranarray(np.array([False, True])),
    np.array([[True, False]])[0],
    np.zeros(2, dtype=bool).view(np.ndarray),
]


@pytest.mark.parametrize("mask", MASKS, ids=range(len(MASKS)))
def test_mask_selects_in_order(pair, mask):
    chosen = pair[mask]
    assert isinstance(chosen, EdgeStore)
    assert chosen.node_count() == 3
    flags = [bool(m) for m in list(mask)]
    assert chosen.edges() == [e for e, keep in zip(pair.edges(), flags) if keep]
    assert len(pair) == 2  # the source store is unchanged


def test_mask_of_a_column_of_a_2d_array():
    store = numbered(3)
    table = np.array([[True, False], [False, True], [True, True]])
    assert store[table[:, 0]].edges() == [(0, 1, 0.0), (2, 3, 2.0)]
    assert store[table[:, 1]].edges() == [(1, 2, 1.0), (2, 3, 2.0)]


def test_empty_masks():
    empty = EdgeStore(4, [])
    for mask in ([], np.array([], dtype=bool)):
        chosen = empty[mask]
        assert len(chosen) == 0 and chosen.node_count() == 4


@pytest.mark.parametrize(
    "mask, k",
    [([True], 1), ([True, False, True], 3), (np.array([True]), 1), (np.ones(5, dtype=bool)[::2], 3), ([], 0)],
)
def test_mask_length_mismatch(pair, mask, k):
    with pytest.raises(ValueError) as info:
        pair[mask]
    assert str(info.value) == f"boolean mask length {k} does not match EdgeStore length 2"


@pytest.mark.parametrize(
    "idx",
    ["0", "ab", 1.0, slice(0, 1), [1, 0], [True, 1], None, {0: True}, 2**64, object(), b"\x01\x00"],
    ids=repr,
)
def test_unusable_index(pair, idx):
    with pytest.raises(ValueError) as info:
        pair[idx]
    assert str(info.value) == UNUSABLE


@pytest.mark.parametrize(
    "idx",
    [np.array([1, 0]), np.array([[True, False]]), np.array([1.0, 0.0]), np.array(["a", "b"]),
     np.array([True, None], dtype=object), np.True_],
    ids=repr,
)
def test_arrays_that_are_not_1d_bool(pair, idx):
    with pytest.raises(TypeError) as info:
        pair[idx]
    assert str(info.value) == (f"argument 'idx': '{type(idx).__name__}' object is not an instance of "
                               "'one-dimensional bool ndarray'")


def test_dtype_lookup_errors_pass_through(pair):
    class Broken:
        @property
        def dtype(self):
            raise KeyError("boom")

    class NotArray:
        dtype = "bool"

    with pytest.raises(KeyError):
        pair[Broken()]
    with pytest.raises(TypeError, match=r"argument 'idx': '\S*NotArray' object is not an instance of "
                                        r"'one-dimensional bool ndarray'"):
        pair[NotArray()]


# -- texts ----------------------------------------------------------------------------


def test_str_and_repr_texts(pair):
    assert str(pair) == "EdgeStore(n=2)"
    assert repr(pair) == "[ 0, 1, 0.9,\n  1, 2, 0.7,\n]"
    empty = EdgeStore(3, [])
    assert str(empty) == "EdgeStore(n=0)"
    assert repr(empty) == "[\n]"
    weights = EdgeStore(1, [(0, 0, 1.0), (0, 0, 0.5), (0, 0, 1e-7), (0, 0, -0.0), (0, 0, math.inf),
                            (0, 0, -math.inf), (0, 0, math.nan)])
    assert repr(weights) == "[ 0, 0, 1,\n  0, 0, 0.5,\n  0, 0, 0.0000001,\n  0, 0, -0,\n  0, 0, inf,\n  0, 0, -inf,\n  0, 0, NaN,\n]"


def test_repr_elides_beyond_ten_edges():
    ten = repr(numbered(10)).split("\n")
    assert len(ten) == 11 and "..." not in repr(numbered(10))
    lines = repr(numbered(11)).split("\n")
    assert lines == ["[ 0, 1, 0,", "  1, 2, 1,", "  2, 3, 2,", "  3, 4, 3,", "  4, 5, 4,", "   ...",
                     "  6, 7, 6,", "  7, 8, 7,", "  8, 9, 8,", "  9, 10, 9,", "  10, 11, 10,", "]"]


# -- iteration ------------------------------------------------------------------------


def test_iteration_yields_every_edge_in_order(pair):
    assert list(pair) == pair.edges()
    assert list(EdgeStore(3, [])) == []
    it = iter(pair)
    assert type(it) is EdgeStoreIter
    assert iter(it) is it
    assert next(it) == pair[0] and next(it) == pair[1]
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)


def test_iterators_are_independent(pair):
    first = iter(pair)
    assert next(first) == pair[0]
    second = iter(pair)
    assert list(second) == pair.edges()
    assert list(first) == [pair[1]]
    # Nested loops over one iterator share its position without a borrow conflict.
    store = numbered(4)
    it = iter(store)
    seen = []
    for outer in it:
        for inner in it:
            seen.append((outer[0], inner[0]))
    assert seen == [(0, 1), (0, 2), (0, 3)]


def test_iterator_class_shape():
    assert EdgeStoreIter.__doc__ is None
    with pytest.raises(TypeError):
        EdgeStoreIter()


def test_docstrings_open_with_signatures():
    assert EdgeStore.__doc__.startswith("A weighted edge list")
    assert EdgeStore.__text_signature__ == "(node_count, edges)"
    for name, sig in [("edges", "($self)"), ("node_count", "($self)"), ("save", "($self, path)"), ("load", "(path)"),
                      ("graph", "($self, inweight_type=...)")]:
        assert getattr(EdgeStore, name).__text_signature__ == sig
    assert EdgeStore.__module__ == "kovra.core"


# -- files ----------------------------------------------------------------------------

SPECIAL = EdgeStore(2**40, [(0, 1, 0.9), (1, 0, math.nan), (3, 3, -0.0), (2**32 - 1, 0, math.inf),
                            (0, 2, -math.inf), (7, 8, 1e-7), (1, 2, -3.5e38)])


def same_bits(a, b):
    pack = lambda w: struct.pack("<f", w)
    return a.node_count() == b.node_count() and [(s, d, pack(w)) for s, d, w in a.edges()] == [
        (s, d, pack(w)) for s, d, w in b.edges()
    ]


@pytest.mark.parametrize("ext", ["edgestr", "edgelist"])
@pytest.mark.parametrize("store", [SPECIAL, EdgeStore(5, [])], ids=["special", "empty"])
def test_round_trip(tmp_path, ext, store):
    path = str(tmp_path / f"g.{ext}")
    assert store.save(path) is None
    loaded = EdgeStore.load(path)
    assert type(loaded) is EdgeStore
    assert same_bits(loaded, store)
    if ext == "edgestr":
        assert os.path.getsize(path) == 22 + 12 * len(store)


def test_edgelist_text(tmp_path):
    path = str(tmp_path / "g.edgelist")
    EdgeStore(3, [(0, 1, 1.0), (1, 2, 0.5), (2, 0, 1e-7)]).save(path=path)
    with open(path) as f:
        assert f.read() == "# n = 3\n0 1 1\n1 2 0.5\n2 0 0.0000001\n"


@pytest.mark.parametrize(
    "name, content, text",
    [
        ("missing.edgestr", None, None),
        ("missing.edgelist", None, None),
        ("empty.edgelist", b"", "file is empty"),
        ("bad.edgelist", b"#n=3\n", "malformed header: #n=3"),
        ("short.edgelist", b"# n = 3\n0 1 0.5\n2\n", "line 3: missing v"),
        ("cut.edgestr", b"\x00\x00", "failed to fill whole buffer"),
        ("noext", b"", "cannot determine extension of '{path}'"),
        ("g.txt", b"", "unknown extension '.txt': expected .edgelist or .edgestr"),
    ],
)
def test_load_failures(tmp_path, name, content, text):
    path = str(tmp_path / name)
    if content is not None:
        with open(path, "wb") as f:
            f.write(content)
    with pytest.raises(OSError) as info:
        EdgeStore.load(path)
    if text is None:
        assert "No such file or directory" in str(info.value)
    else:
        assert str(info.value) == text.format(path=path)


@pytest.mark.parametrize(
    "head, text",
    [(b"#n=3\n", "malformed header: #n=3"), (b"# n = 3\n0 1 1\n2\n", "line 3: missing v")],
)
def test_text_file_errors_come_before_memory_errors(tmp_path, head, text):
    # Millions of lines after a fault, read under a memory limit below what
    # their edges would take: the fault is reported, not MemoryError.
    path = tmp_path / "bad.edgelist"
    path.write_bytes(head + b"0 1 1\n" * 2_500_000)
    script = textwrap.dedent(
        f"""
        import resource
        from kovra.core import EdgeStore
        vm = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize:")).split()[1]) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (vm + (8 << 20), resource.RLIM_INFINITY))
        try:
            EdgeStore.load({str(path)!r})
        except BaseException as e:
            print(type(e).__name__, e)
        """
    )
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "OSError " + text


def test_version_mismatch(tmp_path):
    path = str(tmp_path / "old.edgestr")
    with open(path, "wb") as f:
        f.write(struct.pack("<3HQQ", 0, 0, 0, 1, 0))
    with pytest.raises(OSError, match=r"edgestr format mismatch: saved with kovra v0\.0\.0, running v"):
        EdgeStore.load(path)


def test_save_failures(tmp_path, pair):
    with pytest.raises(OSError, match="unknown extension '.EDGESTR'"):
        pair.save(str(tmp_path / "g.EDGESTR"))
    with pytest.raises(OSError):
        pair.save(str(tmp_path / "no" / "such" / "dir.edgestr"))


def test_path_must_be_str(tmp_path, pair):
    path = tmp_path / "g.edgestr"
    with pytest.raises(TypeError, match="argument 'path': 'PosixPath' object is not an instance of 'str'"):
        pair.save(path)
    with pytest.raises(TypeError, match="argument 'path': 'bytes' object is not an instance of 'str'"):
        EdgeStore.load(b"g.edgestr")
    with pytest.raises(TypeError, match=r"EdgeStore.save\(\) takes 1 positional arguments but 2 were given"):
        pair.save("a", "b")


def test_path_with_a_nul_byte_touches_no_file(tmp_path, pair):
    victim = tmp_path / "victim"
    victim.write_bytes(b"keep me")
    for call in (lambda p: pair.save(p), lambda p: EdgeStore.load(p)):
        with pytest.raises(OSError, match="^file name contains a NUL byte$"):
            call(str(victim) + "\x00.edgestr")
    assert victim.read_bytes() == b"keep me"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["victim"]

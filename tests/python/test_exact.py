import os
import pty
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from kovra.core import EdgeStore, exact_edges, exact_nearest_neighbors
from kovra.kernels import KernelVariant, zip_kernel
from kovra.kernels.molecules import TanimotoBit, TanimotoReal
from kovra.kernels.vectors import L1, L2, Cosine
from kovra.utils import BitFingerprint, RealFingerprint, Vector


def vectors(n=60, dim=7, seed=1):
    rng = np.random.default_rng(seed)
    data = rng.normal(size=(n, dim)).astype(np.float32)
    data[3, 2] = np.nan
    data[5, 1] = np.inf
    data[7] = -0.0
    data[8] = data[9]  # an identical pair
    return list(data)


def bit_fingerprints(n=60, seed=2):
    rng = np.random.default_rng(seed)
    return [BitFingerprint.from_np(rng.random(300) < 0.1) for _ in range(n)]


def count_fingerprints(n=60, seed=3):
    rng = np.random.default_rng(seed)
    rows = rng.integers(0, 4, size=(n, 50)).astype(np.float64) * (rng.random((n, 50)) < 0.3)
    return [RealFingerprint.from_np(row) for row in rows]


CASES = [
    (KernelVariant.L1, L1(), vectors),
    (KernelVariant.L2, L2(), vectors),
    (KernelVariant.Cosine, Cosine(), vectors),
    (KernelVariant.TanimotoBit, TanimotoBit(), bit_fingerprints),
    (KernelVariant.TanimotoReal, TanimotoReal(), count_fingerprints),
]


def bits(x):
    return np.float32(x).view(np.uint32)


@pytest.mark.parametrize("variant, kernel, make", CASES, ids=lambda c: getattr(c, "__name__", repr(c)))
def test_exact_edges_matches_brute_force(variant, kernel, make):
    data = make()
    threshold = 0.9 if variant in (KernelVariant.TanimotoBit, KernelVariant.TanimotoReal, KernelVariant.Cosine) else 3.5
    expected = []
    for i in range(len(data)):
        for j in range(i + 1, len(data)):
            d = kernel(data[i], data[j])
            if np.float32(d) < np.float32(threshold):  # compared at 32 bits
                expected.append((i, j, d))
    results = [exact_edges(variant, data, threshold, n_threads, False).edges() for n_threads in (1, 2, 8, 0)]
    assert all(r == results[0] for r in results)
    got = results[0]
    assert [(i, j) for i, j, _ in got] == [(i, j) for i, j, _ in expected]
    assert [bits(w) for *_, w in got] == [bits(w) for *_, w in expected]


@pytest.mark.parametrize("variant, kernel, make", CASES, ids=lambda c: getattr(c, "__name__", repr(c)))
def test_nearest_neighbors_and_zip_match_the_kernel(variant, kernel, make):
    data = make()
    queries, references = data[:15], data[15:]
    k = 5
    rows = [exact_nearest_neighbors(variant, queries, references, k, threads, False) for threads in (1, 2, 8)]
    as_bits = [[[(i, bits(d)) for i, d in row] for row in result] for result in rows]
    assert as_bits[0] == as_bits[1] == as_bits[2]
    for q, row in zip(queries, rows[0]):
        assert len(row) == k
        for index, distance in row:
            assert bits(distance) == bits(kernel(q, references[index])) or np.isnan(distance)
        finite = [d for _, d in row if not np.isnan(d)]
        assert finite == sorted(finite)

    pairs = zip_kernel(variant, data[:20], data[20:40], 2, False)
    for a, b, d in zip(data[:20], data[20:40], pairs):
        assert bits(d) == bits(kernel(a, b))


def brute_force_edges(kernel, rows, threshold):
    """The plain loop: the kernel's own call on every pair, kept below the
    threshold at 32 bits."""
    rows = [row.to_np() if isinstance(row, Vector) else np.array(row, dtype=np.float32) for row in rows]
    return [(i, j, kernel(rows[i], rows[j])) for i in range(len(rows)) for j in range(i + 1, len(rows))
            if np.float32(kernel(rows[i], rows[j])) < np.float32(threshold)]


def assert_same_edges(got, want):
    assert [(i, j) for i, j, _ in got] == [(i, j) for i, j, _ in want]
    assert [bits(w) for *_, w in got] == [bits(w) for *_, w in want]


def awkward_matrix(n=45, dim=6, seed=7):
    data = np.random.default_rng(seed).normal(size=(n, dim)).astype(np.float32)
    data[3, 2], data[5, 1], data[7], data[8] = np.nan, -np.inf, -0.0, data[9]
    return data


VECTOR_CASES = [case[:2] for case in CASES[:3]]


def misaligned_matrix(values):
    raw = np.zeros(values.size * 4 + 1, dtype=np.uint8)
    view = raw[1:].view(np.float32).reshape(values.shape)
    view[:] = values
    assert not view.flags.aligned
    return view


@pytest.mark.parametrize("variant, kernel", VECTOR_CASES, ids=["L1", "L2", "Cosine"])
def test_exact_edges_reads_matrices_in_any_layout(variant, kernel):
    # A 2-D float32 array whose rows are contiguous is read in place; other
    # layouts and item kinds go row by row. Every one gives the plain loop's
    # edges for the same rows, bit for bit.
    data = awkward_matrix()
    threshold = 0.9 if variant == KernelVariant.Cosine else 3.5
    wider = np.full((2 * len(data), 10), 99.0, dtype=np.float32)
    wider[::2, 2:8] = data
    layouts = {
        "C order": data,
        "rows apart": wider[::2, 2:8],
        "rows backwards": data[::-1],
        "one column, rows apart": wider[::2, 3:4],
        "big-endian": data.astype(">f4"),
        "subclass": data.view(type("Sub", (np.ndarray,), {})),
        "list of rows": list(data),
        "list of lists": data.tolist(),
        "list of Vectors": [Vector(row) for row in data],
    }
    for name, rows in layouts.items():
        want = brute_force_edges(kernel, rows, threshold)
        assert len(want) > 10, name
        for n_threads in (1, 0):
            assert_same_edges(exact_edges(variant, rows, threshold, n_threads, False).edges(), want)


@pytest.mark.parametrize("rows", [np.asfortranarray(awkward_matrix()), awkward_matrix()[:, ::2],
                                  misaligned_matrix(awkward_matrix())],
                         ids=["Fortran order", "columns apart", "misaligned"])
def test_exact_edges_refuses_rows_that_are_not_contiguous(rows):
    with pytest.raises(TypeError) as caught:
        exact_edges(KernelVariant.L2, rows, 1.0, 1, False)
    assert str(caught.value) == "The given array is not contiguous or is misaligned."


@pytest.mark.parametrize("variant, kernel", VECTOR_CASES, ids=["L1", "L2", "Cosine"])
def test_exact_edges_over_vectors_of_mixed_lengths(variant, kernel):
    # The lengths part after some rows, at the first row, or only at the
    # last: the plain loop's edges all the same.
    rng = np.random.default_rng(8)
    same = [rng.normal(size=4).astype(np.float32) for _ in range(40)]
    threshold = 0.9 if variant == KernelVariant.Cosine else 3.0
    for rows in (same[:20] + [same[20][:3]] + same[21:], [np.zeros(0, np.float32)] + same,
                 same[:-1] + [np.append(same[-1], 1.0).astype(np.float32)], [row.tolist() for row in same[:17]] + [[]]):
        want = brute_force_edges(kernel, rows, threshold)
        for n_threads in (1, 0):
            assert_same_edges(exact_edges(variant, rows, threshold, n_threads, False).edges(), want)


def test_exact_edges_examples():
    store = exact_edges(KernelVariant.L2, [[0.0, 0.0], [3.0, 4.0], [0.0, 1.0]], 5.0, progress=False)
    assert store.node_count() == 3
    assert store.edges() == [(0, 2, 1.0), (1, 2, pytest.approx(4.2426, rel=1e-4))]
    empty = exact_edges(KernelVariant.L2, [], progress=False)
    assert (empty.node_count(), empty.edges()) == (0, [])
    same = [[1.0, 2.0]] * 3
    assert exact_edges(KernelVariant.L2, same, 0.0, progress=False).edges() == []
    assert exact_edges(KernelVariant.L2, same, float("nan"), progress=False).edges() == []
    assert len(exact_edges(KernelVariant.L2, same, float("inf"), progress=False).edges()) == 3
    rows = np.arange(12, dtype=np.float32).reshape(4, 3)  # a 2-D array is a dataset of rows
    assert len(exact_edges(KernelVariant.L1, rows, 100.0, progress=False).edges()) == 6


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda: exact_edges(KernelVariant.L2), TypeError, "exact_edges() missing 1 required positional argument: 'data'"),
        (lambda: exact_edges(8, [[1.0]]), TypeError, "argument 'variant': 'int' object is not an instance of 'KernelVariant'"),
        (lambda: exact_edges(KernelVariant.L2, "abc"), TypeError, "a str cannot be taken as a list"),
        (lambda: exact_edges(KernelVariant.L2, (x for x in [[1.0]])), TypeError, "object of type 'generator' has no len()"),
        (lambda: exact_edges(KernelVariant.L2, [[1.0]], n_threads=None), TypeError,
         "argument 'n_threads': 'NoneType' object cannot be interpreted as an integer"),
        (lambda: exact_edges(KernelVariant.L2, [[1.0]], n_threads=-1), OverflowError, None),
        (lambda: exact_edges(KernelVariant.L2, [[1.0]], progress=1), TypeError,
         "argument 'progress': 'int' object is not an instance of 'bool'"),
        (lambda: exact_edges(KernelVariant.L2, [[1.0]], 0.5, 0, False, 3), TypeError,
         "L2.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: exact_edges(KernelVariant.L2, [[1.0]], gap_open=3), TypeError,
         "L2.__new__() got an unexpected keyword argument 'gap_open'"),
        (lambda: exact_edges(KernelVariant.L2, [[1.0], "x"]), TypeError,
         "cannot convert to Vector: expected numpy array or list of floats"),
        (lambda: exact_nearest_neighbors(KernelVariant.L2, [], [], k=-1), OverflowError, None),
        (lambda: zip_kernel(KernelVariant.L2, [[1.0]], []), ValueError, "data1 and data2 must have the same length, got 1 and 0"),
    ],
)
def test_argument_and_dataset_errors(call, exception, message):
    with pytest.raises(exception) as caught:
        call()
    if message is not None:
        assert str(caught.value) == message


class Shrinking:
    """A sequence whose len() overstates what iteration yields."""

    def __init__(self, items, claimed):
        self.items, self.claimed = items, claimed

    def __len__(self):
        return self.claimed

    def __getitem__(self, i):
        return self.items[i]


@pytest.mark.parametrize("claimed", [5, 1, 2**32 - 1])
@pytest.mark.parametrize("rows", [[[1.0], [2.0], [3.0]], [[1.0], [2.0, 3.0], [3.0]]], ids=["same", "mixed"])
def test_dataset_whose_length_lies(claimed, rows):
    # A length far beyond the items costs no memory for the items not there.
    data = Shrinking(rows, claimed)
    expected = "iteration gave more" if claimed < 3 else "iteration gave 3"
    with pytest.raises(ValueError, match=f"changed its length while it was read: len\\(\\) gave {claimed} items, {expected}"):
        exact_edges(KernelVariant.L2, data, progress=False)


def test_pool_works_after_fork():
    data = vectors(40)
    expected = exact_edges(KernelVariant.L2, data, 3.0, 2, False).edges()
    pid = os.fork()
    if pid == 0:
        ok = exact_edges(KernelVariant.L2, data, 3.0, 2, False).edges() == expected
        os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_small_call_leaves_the_heap_alone():
    # Handing free heap pages back walks the whole heap, which in a large
    # process costs far more than a small call; only a call that grew the
    # process by much more than its result should pay for it.
    blocks = [bytearray(4000) for _ in range(25_000)]  # about 100 MB of C heap
    pins = blocks[::32]  # keep the freed pages inside the heap
    del blocks
    before = resident_bytes()
    exact_edges(KernelVariant.L2, [[float(i)] for i in range(5)], 0.5, 1, False)
    assert before - resident_bytes() < 16 * 2**20
    del pins


def run_with_stderr(script, terminal):
    code = textwrap.dedent(script)
    if not terminal:
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
        return out.returncode, out.stderr
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.executable, [sys.executable, "-c", code])
    chunks = []
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), b"".join(chunks).decode("utf-8", "replace")


OUT_OF_MEMORY_SCRIPT = """
    import resource
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    data = [[float(i)] for i in range(6000)]  # 18 million edges, 216 MB
    exact_edges(KernelVariant.L2, data[:10], float("inf"), 1, False)
    def mapped():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()
    before = mapped()
    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (before + 64 * 2**20, hard))
    try:
        exact_edges(KernelVariant.L2, data, float("inf"), 1, False)
        raise SystemExit("no MemoryError")
    except MemoryError:
        pass
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
    # Nothing the failed call mapped is left behind, and the next call works.
    assert mapped() - before < 16 * 2**20, mapped() - before
    assert len(exact_edges(KernelVariant.L2, data[:100], float("inf"), 1, False)) == 4950
"""


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_edges_beyond_the_memory_limit_raise_memory_error():
    code, text = run_with_stderr(OUT_OF_MEMORY_SCRIPT, terminal=False)
    assert code == 0, text


BAR_SCRIPT = """
    import numpy as np
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    data = np.random.default_rng(0).random((1500, 8), dtype=np.float32)
    exact_edges(KernelVariant.L2, data, 0.1, 2)
"""


def test_progress_bar_on_a_terminal():
    code, text = run_with_stderr(BAR_SCRIPT, terminal=True)
    assert code == 0, text
    assert "Computing edges" in text
    assert "1.1M/1.1M" in text  # 1500 * 1499 / 2 pairs
    assert "[00:00:0" in text


def test_no_progress_output_without_a_terminal():
    code, text = run_with_stderr(BAR_SCRIPT, terminal=False)
    assert code == 0
    assert text == ""

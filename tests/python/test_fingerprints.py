"""BitFingerprint, RealFingerprint and the Tanimoto kernels, against RDKit."""
import sys
import types

import numpy as np
import pytest

from kovra.kernels.molecules import TanimotoBit, TanimotoReal
from kovra.utils import BitFingerprint, RealFingerprint, Vector

Chem = pytest.importorskip("rdkit.Chem")
from rdkit import DataStructs  # noqa: E402
from rdkit.Chem import rdFingerprintGenerator  # noqa: E402

F32 = np.float32
BUFFER_ERROR = "The given array is not contiguous or is misaligned."
SPARSE_BIT_ERROR = (
    "SparseBitVect (from GetSparseFingerprint) is not supported. Use GetFingerprint, which returns an ExplicitBitVect."
)


def sparse_length_error(n):
    return (
        f"Fingerprint length {n} looks like a ULongSparseIntVect from GetSparseCountFingerprint, which uses the "
        "full 64-bit hash space and cannot be stored as a dense vector. Use GetCountFingerprint so the length "
        "equals fpSize."
    )


SMILES = [
    "CCO", "c1ccccc1O", "CC(=O)Oc1ccccc1C(=O)O", "CN1C=NC2=C1C(=O)N(C(=O)N2C)C", "C", "O=C=O",
    "CC(C)Cc1ccc(cc1)C(C)C(=O)O", "c1ccc2ccccc2c1", "N#N", "CCN(CC)CC",
]


@pytest.fixture(scope="module")
def molecules():
    return [Chem.MolFromSmiles(s) for s in SMILES]


@pytest.fixture(scope="module")
def generator():
    return rdFingerprintGenerator.GetMorganGenerator(radius=2, fpSize=2048)


def raises(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert type(caught.value) is error
    assert str(caught.value) == message


# -- RDKit round trips and the Tanimoto kernels on real molecules ------------------------


def test_bit_fingerprints_round_trip_and_match_rdkit_tanimoto(molecules, generator):
    rdkit_fps = [generator.GetFingerprint(m) for m in molecules]
    ours = [BitFingerprint(fp) for fp in rdkit_fps]
    for fp, b in zip(rdkit_fps, ours):
        assert len(b) == 2048 and b.count() == fp.GetNumOnBits()
        assert b.to_rdkit() == fp
        assert [i for i, bit in enumerate(b.to_list()) if bit] == list(fp.GetOnBits())
        assert np.array_equal(np.flatnonzero(b.to_np()), list(fp.GetOnBits()))
    kernel = TanimotoBit()
    for i, (fa, a) in enumerate(zip(rdkit_fps, ours)):
        for fb, b in zip(rdkit_fps, ours):
            sim = DataStructs.TanimotoSimilarity(fa, fb)
            inter, union = (fa & fb).GetNumOnBits(), (fa | fb).GetNumOnBits()
            assert kernel(a, b) == float(F32(1) - F32(inter) / F32(union))
            assert kernel.call(a, b) == pytest.approx(1 - sim, abs=1e-6)


def test_count_fingerprints_round_trip(molecules, generator):
    for m in molecules:
        fp = generator.GetCountFingerprint(m)
        r = RealFingerprint(fp)
        assert len(r) == fp.GetLength() == 2048
        assert r.to_rdkit() == fp
        nonzero = fp.GetNonzeroElements()
        assert {i: int(v) for i, v in enumerate(r.to_list()) if v} == nonzero
        assert r.norm_sq() == float(sum(F32(v) * F32(v) for v in nonzero.values()))


def test_rdkit_objects_that_cannot_be_taken(molecules, generator):
    m = molecules[2]
    raises(lambda: BitFingerprint(DataStructs.SparseBitVect(64)), TypeError, SPARSE_BIT_ERROR)
    sparse_counts = generator.GetSparseCountFingerprint(m)
    raises(lambda: RealFingerprint(sparse_counts), TypeError, sparse_length_error(sparse_counts.GetLength()))
    # The constructors take RDKit objects only.
    raises(lambda: BitFingerprint([True]), AttributeError, "'list' object has no attribute 'GetNumBits'")
    raises(lambda: RealFingerprint(np.zeros(3)), AttributeError,
           "'numpy.ndarray' object has no attribute 'GetLength'")


# -- RDKit-like objects -------------------------------------------------------------------


class FakeBits:
    def __init__(self, n, on):
        self.n, self.on = n, on

    def GetNumBits(self):
        return self.n

    def GetOnBits(self):
        return self.on


class FakeCounts:
    def __init__(self, n, elements):
        self.n, self.elements = n, elements
        self.asked = False

    def GetLength(self):
        return self.n

    def GetNonzeroElements(self):
        self.asked = True
        return self.elements


SparseBitVect = type("SparseBitVect", (FakeBits,), {})


@pytest.mark.parametrize(
    "n, on, bits",
    [
        (4, [3, 0, 3], [True, False, False, True]),
        (0, [], []),
        (70, (69, 64), [i in (64, 69) for i in range(70)]),
        (2049, np.array([2048, 0]), [i in (0, 2048) for i in range(2049)]),
        # Ints that are not exactly int, behind exact ones: read from the start again.
        (5, (4, np.int64(1), True), [False, True, False, False, True]),
    ],
)
def test_bit_fingerprint_from_rdkit_like(n, on, bits):
    b = BitFingerprint(FakeBits(n, on))
    assert b.to_list() == bits and len(b) == n and b.count() == sum(bits)


@pytest.mark.parametrize(
    "fake, error, message",
    [
        (SparseBitVect(4, []), TypeError, SPARSE_BIT_ERROR),
        (FakeBits(-1, []), OverflowError, "can't convert negative int to unsigned"),
        (FakeBits(1.5, []), TypeError, "'float' object cannot be interpreted as an integer"),
        (FakeBits(4, "12"), TypeError, "a str cannot be taken as a list"),
        (FakeBits(4, 3), TypeError, "'int' object is not an instance of 'Sequence'"),
        (FakeBits(4, [1, -2]), OverflowError, "can't convert negative int to unsigned"),
        (FakeBits(4, (1, -2)), OverflowError, "can't convert negative int to unsigned"),
        (FakeBits(4, (1, 2 ** 64)), OverflowError, "int too big to convert"),
        (FakeBits(4, (1, 2.0)), TypeError, "'float' object cannot be interpreted as an integer"),
        # Inside the last word but not below the length.
        (FakeBits(4, [5]), ValueError, "on-bit 5 is not below the fingerprint length 4"),
        (FakeBits(2 ** 40, []), ValueError,
         "fingerprint length 1099511627776 exceeds the largest supported length of 4294967295 bits"),
    ],
)
def test_bit_fingerprint_from_rdkit_like_errors(fake, error, message):
    raises(lambda: BitFingerprint(fake), error, message)


def test_on_bit_past_the_words_is_an_internal_failure(capfd):
    with pytest.raises(BaseException) as caught:
        BitFingerprint(FakeBits(4, [64]))
    assert type(caught.value).__name__ == "InternalFailure"
    assert str(caught.value) == "on-bit 64 lies past the word array of a 4-bit fingerprint"


def test_real_fingerprint_from_rdkit_like():
    r = RealFingerprint(FakeCounts(2048, {5: 3, 4000: 1}))
    values = r.to_list()
    assert len(values) == 2048 and values[5] == 3.0 and sum(values) == 3.0 and r.norm_sq() == 9.0
    assert RealFingerprint(FakeCounts(3, {0: 2 ** 40 + 1, 2: -7})).to_list() == [float(F32(2 ** 40)), 0.0, -7.0]
    # The largest dense length is accepted; one more is refused before the elements are asked for.
    assert len(RealFingerprint(FakeCounts(16777216, {}))) == 16777216
    too_long = FakeCounts(16777217, {})
    raises(lambda: RealFingerprint(too_long), TypeError, sparse_length_error(16777217))
    assert not too_long.asked


@pytest.mark.parametrize(
    "fake, error, message",
    [
        (FakeCounts(3, [(0, 1)]), TypeError, "'list' object is not an instance of 'dict'"),
        (FakeCounts(3, {"a": 1}), TypeError, "'str' object cannot be interpreted as an integer"),
        (FakeCounts(3, {-1: 1}), OverflowError, "can't convert negative int to unsigned"),
        (FakeCounts(3, {0: 1.5}), TypeError, "'float' object cannot be interpreted as an integer"),
        (FakeCounts(3, {0: 2 ** 63}), OverflowError, "int too big to convert"),
        (FakeCounts(-3, {}), OverflowError, "can't convert negative int to unsigned"),
    ],
)
def test_real_fingerprint_from_rdkit_like_errors(fake, error, message):
    raises(lambda: RealFingerprint(fake), error, message)


# -- NumPy arrays and lists -----------------------------------------------------------------


def misaligned_bytes(values):
    raw = np.zeros(len(values) + 1, dtype=np.uint8)
    view = raw[1:]
    view[:] = values
    return view


@pytest.mark.parametrize(
    "array, bits",
    [
        (np.array([0, 2, 255], np.uint8), [False, True, True]),
        (np.array([True, False, True]), [True, False, True]),
        (np.array([1, 0], np.int64), [True, False]),  # through tolist
        (np.array([0, 3], np.int8), [False, True]),
        (np.arange(6, dtype=np.int32)[::2], [False, True, True]),
        (np.zeros(0, np.uint8), []),
        (np.zeros(0, bool)[::2], []),
        (misaligned_bytes([0, 1]), [False, True]),  # single bytes are always aligned
        (np.array([[1, 0]], np.uint8).T[:, 0], [True, False]),
    ],
)
def test_bit_fingerprint_from_np(array, bits):
    b = BitFingerprint.from_np(array)
    assert b.to_list() == bits and b.count() == sum(bits)
    assert b.to_np().dtype == np.bool_ and b.to_np().tolist() == bits


class ToList:
    def __init__(self, value):
        self.value = value

    def tolist(self):
        return self.value


@pytest.mark.parametrize(
    "source, bits",
    [(ToList(b"\x00\x07"), [False, True]), (ToList(bytearray(b"\x01")), [True]), (ToList((0, 9)), [False, True])],
)
def test_bit_fingerprint_from_np_tolist_forms(source, bits):
    assert BitFingerprint.from_np(source).to_list() == bits


@pytest.mark.parametrize(
    "source, error, message",
    [
        (np.arange(6, dtype=np.uint8)[::2], TypeError, BUFFER_ERROR),
        (np.zeros(4, bool)[::2], TypeError, BUFFER_ERROR),
        (np.array([1.0, 0.0]), TypeError, "'float' object cannot be interpreted as an integer"),
        (np.array([256], np.int64), OverflowError, "out of range integral type conversion attempted"),
        (np.array([-1], np.int64), OverflowError, "out of range integral type conversion attempted"),
        (np.zeros((2, 2), np.uint8), TypeError, "'list' object cannot be interpreted as an integer"),
        (ToList("10"), TypeError, "a str cannot be taken as a list"),
        ([1, 0], AttributeError, "'list' object has no attribute 'tolist'"),
    ],
)
def test_bit_fingerprint_from_np_errors(source, error, message):
    raises(lambda: BitFingerprint.from_np(source), error, message)


def test_bit_fingerprint_from_list():
    b = BitFingerprint.from_list([True, False, True, True])
    assert (len(b), b.count(), b.to_list()) == (4, 3, [True, False, True, True])
    assert BitFingerprint.from_list((np.True_, np.bool_(False))).to_list() == [True, False]
    assert BitFingerprint.from_list(np.array([True, False])).to_list() == [True, False]
    assert len(BitFingerprint.from_list([])) == 0
    raises(lambda: BitFingerprint.from_list([1, 0]), TypeError,
           "argument 'values': 'int' object is not an instance of 'bool'")
    raises(lambda: BitFingerprint.from_list("10"), TypeError, "argument 'values': a str cannot be taken as a list")
    raises(lambda: BitFingerprint.from_list(7), TypeError,
           "argument 'values': 'int' object is not an instance of 'Sequence'")


@pytest.mark.parametrize("n", [1, 63, 64, 65, 2048, 2049, 5000])
def test_word_boundaries(n):
    bits = [i % 7 == 0 or i == n - 1 for i in range(n)]
    b = BitFingerprint.from_list(bits)
    assert b.to_list() == bits and b.count() == sum(bits)
    assert BitFingerprint(b.to_rdkit()).to_list() == bits


def test_random():
    full = BitFingerprint.random(10, 10)
    assert full.to_list() == [True] * 10 and full.count() == 10
    assert len(BitFingerprint.random(0, 0)) == 0
    for n, k in [(100, 0), (100, 37), (5000, 2500)]:
        b = BitFingerprint.random(n, k)
        assert len(b) == n and b.count() == k == sum(b.to_list())
    # Every position gets picked: the draw is not stuck on a prefix.
    seen = np.zeros(20, dtype=int)
    for _ in range(400):
        seen += BitFingerprint.random(20, 3).to_np()
    assert seen.min() > 20
    assert BitFingerprint.random(count=2, len=3).count() == 2
    raises(lambda: BitFingerprint.random(3, 4), ValueError, "count (4) must be <= len (3)")
    raises(lambda: BitFingerprint.random(-1, 0), OverflowError, "can't convert negative int to unsigned")
    raises(lambda: BitFingerprint.random(2 ** 64, 0), OverflowError, "int too big to convert")
    raises(lambda: BitFingerprint.random(3, 1.0), TypeError,
           "argument 'count': 'float' object cannot be interpreted as an integer")
    raises(lambda: BitFingerprint.random(2 ** 63, 1), ValueError,
           "fingerprint length 9223372036854775808 exceeds the largest supported length of 4294967295 bits")


@pytest.mark.parametrize(
    "source, values",
    [
        ([1.0, 0.0, 1.0], [1.0, 0.0, 1.0]),
        ((2, np.int16(3), 0.1), [2.0, 3.0, float(F32(0.1))]),
        (np.array([1, 2]), [1.0, 2.0]),
        ([], []),
    ],
)
def test_real_fingerprint_from_list(source, values):
    r = RealFingerprint.from_list(source)
    assert r.to_list() == values and len(r) == len(values)
    expected = F32(-0.0)
    for v in values:
        expected = expected + F32(v) * F32(v)
    assert F32(r.norm_sq()).tobytes() == expected.tobytes()


def test_real_fingerprint_norm_and_exports():
    assert RealFingerprint.from_list([1.0, 0.0, 1.0]).norm_sq() == 2.0
    empty = RealFingerprint.from_list([])
    assert len(empty) == 0 and empty.norm_sq() == 0.0 and np.signbit(empty.norm_sq())
    r = RealFingerprint.from_np(np.array([1.5, -2.0]))
    exported = r.to_np()
    assert exported.dtype == F32 and exported.tolist() == [1.5, -2.0]
    exported[0] = 7
    assert r.to_list() == [1.5, -2.0]
    assert RealFingerprint.from_np(np.arange(6, dtype=F32)[::2]).to_list() == [0.0, 2.0, 4.0]
    raises(lambda: RealFingerprint.from_np(np.zeros((1, 2))), TypeError, "must be real number, not list")
    raises(lambda: RealFingerprint.from_np(ToList("ab")), TypeError, "a str cannot be taken as a list")
    raises(lambda: RealFingerprint.from_np([1.0]), AttributeError, "'list' object has no attribute 'tolist'")
    raises(lambda: RealFingerprint.from_list("ab"), TypeError, "argument 'values': a str cannot be taken as a list")
    raises(lambda: RealFingerprint.from_list([None]), TypeError, "argument 'values': must be real number, not NoneType")


def test_to_rdkit_calls(monkeypatch):
    calls = []

    class Recorder:
        def __init__(self, n):
            calls.append(("new", n))

        def SetBit(self, p):
            calls.append(("SetBit", p))

        def __setitem__(self, i, c):
            calls.append(("setitem", i, c))

    fake = types.ModuleType("rdkit.DataStructs")
    fake.ExplicitBitVect = Recorder
    fake.UIntSparseIntVect = Recorder
    monkeypatch.setitem(sys.modules, "rdkit.DataStructs", fake)

    BitFingerprint.from_list([False, True, False, False, False, True]).to_rdkit()
    assert calls == [("new", 6), ("SetBit", 1), ("SetBit", 5)]
    calls.clear()
    RealFingerprint.from_list([0.0, 2.7, -1.0, 0.5, float("nan"), 1e10, -0.0]).to_rdkit()
    assert calls == [("new", 7), ("setitem", 1, 2), ("setitem", 2, 0), ("setitem", 3, 0), ("setitem", 4, 0),
                     ("setitem", 5, 4294967295)]

    def refuse(self, p):
        raise KeyError(p)

    Recorder.SetBit = refuse
    raises(lambda: BitFingerprint.from_list([True]).to_rdkit(), KeyError, "0")


def test_to_rdkit_without_rdkit(monkeypatch):
    monkeypatch.setitem(sys.modules, "rdkit.DataStructs", None)
    with pytest.raises(ImportError):
        BitFingerprint.from_list([True]).to_rdkit()
    with pytest.raises(ImportError):
        RealFingerprint.from_list([1.0]).to_rdkit()


# -- Tanimoto kernels -----------------------------------------------------------------------


def bits(text):
    return BitFingerprint.from_list([c == "1" for c in text])


@pytest.mark.parametrize(
    "a, b, expected",
    [
        (bits("1011"), bits("1110"), 0.5),
        (bits(""), bits(""), 0.0),
        (bits("000"), bits("0" * 100), 0.0),
        (bits("000"), bits("010"), 1.0),
        (BitFingerprint(FakeBits(64, [0])), BitFingerprint(FakeBits(128, [0, 100])), 0.5),
        (bits("1" * 3000), bits("1" * 64), float(F32(1) - F32(64) / F32(3000))),
    ],
)
def test_tanimoto_bit(a, b, expected):
    assert TanimotoBit()(a, b) == expected
    assert TanimotoBit().call(b=b, a=a) == expected


def reals(*values):
    return RealFingerprint.from_list(values)


def tanimoto_real_ref(a, b):
    a, b = [F32(x) for x in a], [F32(x) for x in b]
    dot, na, nb = F32(-0.0), F32(-0.0), F32(-0.0)
    for i in range(min(len(a), len(b))):
        dot = dot + a[i] * b[i]
    for x in a:
        na = na + x * x
    for x in b:
        nb = nb + x * x
    u = (na + nb) - dot
    return F32(0.0) if u == 0 else F32(1) - dot / u


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ((1, 0, 1), (0, 1, 1), float(F32(1) - F32(1) / F32(3))),
        ((0, 0), (0, 0, 0), 0.0),
        ((), (), 0.0),
        ((1, 1), (1, 1, 5), float(F32(1) - F32(2) / F32(27))),
    ],
)
def test_tanimoto_real_known(a, b, expected):
    assert TanimotoReal()(reals(*a), reals(*b)) == expected


def test_tanimoto_real_matches_reference_bit_for_bit():
    rng = np.random.default_rng(3)
    kernel = TanimotoReal()
    special = [np.nan, np.inf, -0.0, 1e20]
    with np.errstate(all="ignore"):
        for _ in range(300):
            a = rng.integers(0, 5, int(rng.integers(0, 12))).astype(float)
            b = (rng.standard_normal(int(rng.integers(0, 12))) * 3).astype(float)
            for v in (a, b):
                if len(v) and rng.random() < 0.2:
                    v[int(rng.integers(0, len(v)))] = rng.choice(special)
            got, expected = kernel(RealFingerprint.from_list(a), RealFingerprint.from_list(b)), tanimoto_real_ref(a, b)
            assert (np.isnan(got) and np.isnan(expected)) or F32(got).tobytes() == expected.tobytes(), (a, b)


def test_tanimoto_on_count_fingerprints_of_molecules(molecules, generator):
    fps = [generator.GetCountFingerprint(m) for m in molecules]
    kernel = TanimotoReal()
    for fa in fps:
        for fb in fps:
            dense_a = [fa[i] for i in range(2048)]
            dense_b = [fb[i] for i in range(2048)]
            got = kernel(RealFingerprint(fa), RealFingerprint(fb))
            assert F32(got).tobytes() == tanimoto_real_ref(dense_a, dense_b).tobytes()


def test_tanimoto_arguments(generator, molecules):
    b, r = bits("11"), reals(1.0)
    assert TanimotoBit()(b, b) == 0.0
    rd = generator.GetFingerprint(molecules[0])
    cases = [
        (lambda: TanimotoBit()(r, b), "argument 'a': 'RealFingerprint' object is not an instance of 'BitFingerprint'"),
        (lambda: TanimotoBit().call(b, rd),
         "argument 'b': 'ExplicitBitVect' object is not an instance of 'BitFingerprint'"),
        (lambda: TanimotoBit()(np.array([True]), b),
         "argument 'a': 'ndarray' object is not an instance of 'BitFingerprint'"),
        (lambda: TanimotoReal()(r, [1.0]), "argument 'b': 'list' object is not an instance of 'RealFingerprint'"),
        (lambda: TanimotoReal()(Vector([1.0]), r), "argument 'a': 'Vector' object is not an instance of 'RealFingerprint'"),
        (lambda: TanimotoReal(0), "TanimotoReal.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: TanimotoBit()(b), "TanimotoBit.__call__() missing 1 required positional argument: 'b'"),
    ]
    for call, message in cases:
        raises(call, TypeError, message)


def test_signatures():
    for cls, sig in [(BitFingerprint, "(fp)"), (RealFingerprint, "(fp)"), (TanimotoBit, "()"), (TanimotoReal, "()")]:
        assert cls.__text_signature__ == sig
    assert BitFingerprint.random.__text_signature__ == "(len, count)"
    assert BitFingerprint.count.__text_signature__ == "($self)"
    assert RealFingerprint.norm_sq.__text_signature__ == "($self)"
    assert TanimotoReal.call.__text_signature__ == "($self, a, b)"


def test_count_source_that_changes_its_dict_while_read():
    class Key:
        def __init__(self, owner):
            self.owner = owner

        def __index__(self):
            self.owner.elements.clear()  # frees the values still to be read
            return 1

    class Counts:
        def __init__(self):
            self.elements = {}
            self.elements[Key(self)] = int("7")  # only the dict holds the value

        def GetLength(self):
            return 8

        def GetNonzeroElements(self):
            return self.elements

    fp = RealFingerprint(Counts())
    assert fp.to_list() == [0.0, 7.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]

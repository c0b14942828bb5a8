"""Vector and the dense-vector kernels L1, L2 and Cosine."""
import numpy as np
import pytest

from kovra.kernels.vectors import L1, L2, Cosine
from kovra.utils import Vector

F32 = np.float32
BUFFER_ERROR = "The given array is not contiguous or is misaligned."
VECTOR_ERROR = "cannot convert to Vector: expected numpy array or list of floats"


# References: one float32 accumulator from -0.0, terms added in index order.
def l1_ref(a, b):
    s = F32(-0.0)
    for i in range(min(len(a), len(b))):
        s = s + abs(a[i] - b[i])
    return s


def l2_ref(a, b):
    s = F32(-0.0)
    for i in range(min(len(a), len(b))):
        d = a[i] - b[i]
        s = s + d * d
    return np.sqrt(s)


def cosine_ref(a, b):
    na = F32(-0.0)
    for x in a:
        na = na + x * x
    if len(b) == 0:
        return F32(1.0)
    nb = F32(-0.0)
    for x in b:
        nb = nb + x * x
    if na == 0 or nb == 0:
        return F32(1.0)
    dot = F32(-0.0)
    for i in range(min(len(a), len(b))):
        dot = dot + a[i] * b[i]
    return F32(1.0) - dot / (np.sqrt(nb) * np.sqrt(na))


KERNELS = [(L1, l1_ref), (L2, l2_ref), (Cosine, cosine_ref)]


def same_f32(result, expected):
    """The Python float is the 32-bit result widened exactly: same bits, or both NaN."""
    assert isinstance(result, float)
    narrowed = F32(result)
    assert float(narrowed) == result or np.isnan(result)
    if np.isnan(expected):
        return bool(np.isnan(narrowed))
    return narrowed.tobytes() == F32(expected).tobytes()


def random_vector(rng, n):
    special = np.array([np.nan, np.inf, -np.inf, -0.0, 0.0, 1e30, -1e-40], dtype=F32)
    v = (rng.standard_normal(n) * 10).astype(F32)
    mask = rng.random(n) < 0.1
    v[mask] = rng.choice(special, mask.sum())
    return v


@pytest.mark.parametrize("kernel, reference", KERNELS)
def test_call_matches_reference_bit_for_bit(kernel, reference):
    rng = np.random.default_rng(7)
    k = kernel()
    with np.errstate(all="ignore"):
        for _ in range(300):
            a = random_vector(rng, int(rng.integers(0, 24)))
            b = random_vector(rng, int(rng.integers(0, 24)))
            expected = reference(a, b)
            assert same_f32(k.call(a, b), expected), (a, b)
            assert same_f32(k(a, b), expected), (a, b)


@pytest.mark.parametrize(
    "kernel, a, b, expected",
    [
        (L2, [0, 0], [3, 4], 5.0),
        (L1, [1, 2, 3], [4, 0, 3], 5.0),
        (L1, [1, 2, 3], [1, 2], 0.0),
        (Cosine, [1, 0], [0, 1], 1.0),
        (Cosine, [1, 0], [2, 0], 0.0),
        (Cosine, [1, 0], [1, 0, 5], float(F32(1) - F32(1) / (np.sqrt(F32(26)) * F32(1)))),
        (Cosine, [0, 0], [1, 2], 1.0),
        (Cosine, [0, 0], [0, 0], 1.0),
        (Cosine, [1, 2], [], 1.0),
        (Cosine, [], [], 1.0),
    ],
)
def test_known_distances(kernel, a, b, expected):
    assert kernel()(np.array(a, dtype=F32), np.array(b, dtype=F32)) == expected


@pytest.mark.parametrize("kernel", [L1, L2])
@pytest.mark.parametrize("a, b", [([], []), ([], [1.0, 2.0]), ([3.0], [])])
def test_empty_overlap_is_negative_zero(kernel, a, b):
    d = kernel()(np.array(a, dtype=F32), np.array(b, dtype=F32))
    assert d == 0.0 and np.signbit(d)


def misaligned(values):
    raw = np.zeros(len(values) * 4 + 1, dtype=np.uint8)
    view = raw[1:].view(F32)
    view[:] = values
    assert not view.flags.aligned or not len(values)
    return view


def test_call_reads_arrays_in_place():
    base = np.arange(8, dtype=F32)
    assert L1()(base[2:5], base[:3]) == 6.0
    # A strided or misaligned float32 array is refused with the buffer error,
    # a first argument before a second one.
    for bad in (base[::2], misaligned([1.0, 2.0, 3.0])):
        for args in ((bad, base), (base, bad)):
            with pytest.raises(TypeError) as caught:
                L2()(*args)
            assert str(caught.value) == BUFFER_ERROR
    # Empty arrays read as empty, whatever their flags.
    assert L1()(base[:0:2], misaligned([])) == 0.0
    # A subclass of ndarray is taken.
    sub = np.array([3.0, 4.0], dtype=F32).view(type("Sub", (np.ndarray,), {}))
    assert L2()(sub, np.zeros(2, dtype=F32)) == 5.0


@pytest.mark.parametrize(
    "a, b, message",
    [
        (np.zeros(2, np.float64), np.zeros(2, F32), "argument 'a': 'ndarray' object is not an instance of 'ndarray'"),
        (np.zeros(2, F32), np.zeros((2, 1), F32), "argument 'b': 'ndarray' object is not an instance of 'ndarray'"),
        (np.zeros(2, F32), np.zeros(2, bool), "argument 'b': 'ndarray' object is not an instance of 'ndarray'"),
        (np.zeros(2, F32), np.zeros(2, ">f4"), "argument 'b': 'ndarray' object is not an instance of 'ndarray'"),
        (np.float32(1.0), np.zeros(2, F32), "argument 'a': 'float32' object is not an instance of 'ndarray'"),
        ([1.0, 2.0], [1.0], "argument 'a': 'list' object is not an instance of 'ndarray'"),
        (Vector([1.0]), Vector([1.0]), "argument 'a': 'Vector' object is not an instance of 'ndarray'"),
        (np.zeros(2, F32), None, "argument 'b': 'None' is not an instance of 'ndarray'"),
    ],
)
@pytest.mark.parametrize("kernel", [L1, L2, Cosine])
def test_call_refuses_anything_but_float32_vectors(kernel, a, b, message):
    for call in (kernel().call, kernel()):
        with pytest.raises(TypeError) as caught:
            call(a, b)
        assert str(caught.value) == message


def test_kernel_argument_parsing():
    a, b = np.array([1.0], F32), np.array([4.0], F32)
    assert L1().call(b=b, a=a) == 3.0
    assert L1()(a, b=b) == 3.0
    cases = [
        (lambda: L2(1), "L2.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: Cosine(x=1), "Cosine.__new__() got an unexpected keyword argument 'x'"),
        (lambda: L1()(a), "L1.__call__() missing 1 required positional argument: 'b'"),
        (lambda: L1().call(a, b, a), "L1.call() takes 2 positional arguments but 3 were given"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == message


def test_docstrings_open_with_signatures():
    assert Vector.__text_signature__ == "(values)"
    assert Vector.from_np.__text_signature__ == "(arr)"
    assert Vector.from_list.__text_signature__ == "(values)"
    assert Vector.to_np.__text_signature__ == "($self)"
    for kernel in (L1, L2, Cosine):
        assert kernel.__text_signature__ == "()"
        assert kernel.call.__text_signature__ == "($self, a, b)"


class DtypeRaises:
    @property
    def dtype(self):
        raise ValueError("no dtype here")


class NoToList:
    dtype = "float32"


@pytest.mark.parametrize(
    "source, expected",
    [
        ([1, 2], [1.0, 2.0]),
        ((0.1, np.float64(2.5), np.int8(-3)), [float(F32(0.1)), 2.5, -3.0]),
        ([], []),
        ([1e300, -1e300], [np.inf, -np.inf]),
        (np.array([1.5, -0.0], F32), [1.5, -0.0]),
        (np.zeros(0, F32), []),
        (np.arange(6, dtype=np.float64)[::2], [0.0, 2.0, 4.0]),
        (np.array([True, False]), [1.0, 0.0]),
        (np.array([0, 255], np.uint8), [0.0, 255.0]),
        (np.array([7, 300], np.int64), [7.0, 300.0]),
        (np.array([1.0, 2.0], ">f4"), [1.0, 2.0]),
    ],
)
def test_vector_from_object(source, expected):
    v = Vector(source)
    assert len(v) == len(expected)
    assert v.to_list() == expected
    assert [np.signbit(x) for x in v.to_list()] == [np.signbit(x) for x in expected]


@pytest.mark.parametrize(
    "source, error, message",
    [
        ("12", TypeError, VECTOR_ERROR),
        ("", TypeError, VECTOR_ERROR),
        (3, TypeError, VECTOR_ERROR),
        ([1.0, "x"], TypeError, VECTOR_ERROR),
        ([[1.0]], TypeError, VECTOR_ERROR),
        ({1.0: 2}, TypeError, VECTOR_ERROR),
        # With a dtype the array conversion answers, errors unchanged.
        (np.arange(6, dtype=F32)[::2], TypeError, BUFFER_ERROR),
        (misaligned([1.0]), TypeError, BUFFER_ERROR),
        (np.zeros((2, 2)), TypeError, "must be real number, not list"),
        (DtypeRaises(), ValueError, "no dtype here"),
        (NoToList(), AttributeError, "'NoToList' object has no attribute 'tolist'"),
    ],
)
def test_vector_conversion_errors(source, error, message):
    with pytest.raises(error) as caught:
        Vector(source)
    assert type(caught.value) is error
    assert str(caught.value) == message


def test_vector_copies():
    original = Vector([1.0, 2.0])
    copy = Vector(original)
    assert copy is not original and copy.to_list() == [1.0, 2.0]
    source = np.array([1.0, 2.0], F32)
    v = Vector(source)
    source[0] = 9.0
    exported = v.to_np()
    assert exported.dtype == F32 and exported.ndim == 1
    exported[1] = 9.0
    assert v.to_list() == [1.0, 2.0]
    assert Vector([]).to_np().shape == (0,)


class HasToList:
    def tolist(self):
        return (3, 4)


def test_from_np_and_from_list():
    assert Vector.from_np(np.array([1.0, 2.0], F32)).to_list() == [1.0, 2.0]
    assert Vector.from_np(np.array([[1, 2]])[0]).to_list() == [1.0, 2.0]
    assert Vector.from_np(HasToList()).to_list() == [3.0, 4.0]
    assert Vector.from_list(np.array([1, 2])).to_list() == [1.0, 2.0]
    cases = [
        (lambda: Vector.from_np(np.arange(4, dtype=F32)[::2]), TypeError, BUFFER_ERROR),
        (lambda: Vector.from_np(5), AttributeError, "'int' object has no attribute 'tolist'"),
        (lambda: Vector.from_np(np.array("ab")), TypeError, "a str cannot be taken as a list"),
        (lambda: Vector.from_list("ab"), TypeError, "argument 'values': a str cannot be taken as a list"),
        (lambda: Vector.from_list(5), TypeError, "argument 'values': 'int' object is not an instance of 'Sequence'"),
        (lambda: Vector.from_list([1, None]), TypeError, "argument 'values': must be real number, not NoneType"),
        (lambda: Vector.from_list(values=[[1.0]]), TypeError, "argument 'values': must be real number, not list"),
    ]
    for call, error, message in cases:
        with pytest.raises(error) as caught:
            call()
        assert str(caught.value) == message


def test_registration_order():
    import kovra

    assert kovra.kernels.vectors.__all__ == ["Cosine", "L1", "L2"]
    assert kovra.kernels.molecules.__all__ == ["TanimotoBit", "TanimotoReal"]
    assert kovra.utils.__all__[:3] == ["BitFingerprint", "RealFingerprint", "Vector"]

"""SWSequence, SWWord, their pickle bytes, and the ProtSpam kernel through every search operation."""
import math
import multiprocessing
import pickle
import random
import struct

import pytest

from kovra.core import exact_edges, exact_nearest_neighbors
from kovra.kernels import KernelVariant, zip_kernel
from kovra.kernels.protspam import ProtSpamDistance, ProtSpamKernel
from kovra.utils import SWPattern, SWPatternSet, SWSequence, SWWord

AMINO = "ACDEFGHIKLMNPQRSTVWY"


def pattern_set(*texts):
    return SWPatternSet.from_patterns([SWPattern.parse(t) for t in texts])


P101 = pattern_set("101")


def words(s, i=0):
    return [(w.key(), w.pos()) for w in s.sorted_words(i)]


def contents(s):
    return s.seq(), len(s), s.pattern_count(), [words(s, i) for i in range(s.pattern_count())]


def family(n=40, seed=7):
    """Random proteins and point-mutated copies of them, so some pairs are close."""
    rng = random.Random(seed)
    texts = []
    while len(texts) < n:
        base = [rng.choice(AMINO) for _ in range(rng.randint(40, 120))]
        texts.append("".join(base))
        for _ in range(rng.randint(0, 3)):
            copy = list(base)
            for _ in range(rng.randint(1, 12)):
                copy[rng.randrange(len(copy))] = rng.choice(AMINO)
            texts.append("".join(copy))
    return texts[:n]


SET = pattern_set("1100101", "1010011", "1000111")


def test_worked_sequence():
    s = SWSequence("ACDE", P101)
    assert (s.seq(), len(s), s.pattern_count()) == (bytes([0, 4, 3, 6]), 4, 1)
    assert SWSequence("acde", P101).seq() == s.seq()
    first, second = s.sorted_words(0)
    assert (repr(first), str(first), first.key(), first.pos()) == ("SWWord(key=3, pos=0)", "SWWord(key=3, pos=0)", 3, 0)
    assert (second.key(), second.pos()) == (134, 1)
    empty = SWSequence("", pattern_set("11", "101", "1001"))
    assert (len(empty), empty.pattern_count(), empty.seq()) == (0, 3, b"")
    assert [words(empty, i) for i in range(3)] == [[], [], []]
    assert words(SWSequence("AAAAAAAA", P101)) == [(0, i) for i in range(6)]
    assert len(SWSequence("J*" + "W" * 65533, P101)) == 65535
    assert SWSequence("ACDEFG", pattern_set("1111111")).sorted_words(0) == []  # too heavy, but no window


def test_words_compare_by_key_only():
    a, b = SWSequence("ACDE", P101).sorted_words(0)  # keys 3 and 134
    same_key = SWSequence("CAKD", P101).sorted_words(0)[0]  # key 3 (A, D) at position 1
    assert (a < b, a <= b, a == b, a != b, a > b, a >= b) == (True, True, False, True, False, False)
    assert same_key.pos() != a.pos() and a == same_key and not (a != same_key) and a <= same_key >= a
    assert (a == 3) is False and a != "SWWord(key=3, pos=0)"
    with pytest.raises(TypeError):
        a < 3
    with pytest.raises(TypeError):
        hash(a)


def test_pickle_round_trip_keeps_everything():
    seqs = [SWSequence(t, SET) for t in family(12)] + [SWSequence("", SET)]
    kernel = ProtSpamKernel(SET)
    for s in seqs:
        back = pickle.loads(pickle.dumps(s))
        assert type(back) is SWSequence
        assert contents(back) == contents(s)
        assert kernel(back, seqs[0]) == kernel(s, seqs[0]) and kernel(seqs[1], back) == kernel(seqs[1], s)
    assert SWSequence("ACDE", P101).__reduce__() == (SWSequence._from_bytes, (bytes.fromhex("04 00 04 03 06 01 02 03 00 86 01"),))


def test_pickled_list_crosses_processes():
    seqs = [SWSequence(t, SET) for t in family(30)]
    # A fresh interpreter resolves the class by its qualified name, and the
    # list comes back pickled again.
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        arrived = pool.apply(list, (seqs,))
    assert [contents(s) for s in arrived] == [contents(s) for s in seqs]


@pytest.mark.parametrize(
    "data, expected",
    [
        (b"\x00\x00", (b"", 0, 0, [])),
        (bytearray(b"\x00\x00"), (b"", 0, 0, [])),
        ([4, 0, 4, 3, 6, 1, 2, 3, 0, 0x86, 1], (bytes([0, 4, 3, 6]), 4, 1, [[(3, 0), (134, 1)]])),
        # Trailing bytes are ignored; codes, order and windows are taken as they stand.
        (bytes.fromhex("0131 02 02 fb2c01 fb2c01 05 07 00 ffff"), (b"\x31", 1, 2, [[(300, 300), (5, 7)], []])),
    ],
)
def test_from_bytes(data, expected):
    assert contents(SWSequence._from_bytes(data)) == expected


def test_kernel_accessors_and_defaults():
    patterns = pattern_set("101", "1001")
    kernel = ProtSpamKernel(patterns)
    assert kernel.distance() is ProtSpamDistance.Evolutionary
    assert kernel.significance_threshold() == 0
    copy = kernel.patterns()
    assert copy is not patterns and [str(p) for p in copy.patterns()] == ["101", "1001"]
    explicit = ProtSpamKernel(patterns=patterns, significance_threshold=-5, distance=ProtSpamDistance.MismatchRate)
    assert (explicit.distance(), explicit.significance_threshold()) == (ProtSpamDistance.MismatchRate, -5)


@pytest.mark.parametrize(
    "patterns, a, b, threshold, rate, evolutionary",
    [
        (SET, AMINO, AMINO, 0, 0.0, -0.0),
        (pattern_set("101"), "ACDEFG", "HIKLMN", 0, 1.0, math.inf),  # no key in common
        (pattern_set("100000000001"), "ACDEFGHIKLMA", "ACWWWWWWWWWA", -1000, pytest.approx(0.9), math.inf),
        (pattern_set("11", "111"), AMINO, AMINO, 0, 1.0, math.inf),  # no don't-care position
        (pattern_set("10001"), "WWWWWWW", "WWWWWWW", 34, 1.0, math.inf),  # above every attainable score
        (pattern_set(), AMINO, AMINO, 0, 1.0, math.inf),
        (pattern_set("101"), "AAAAACGC", "AAAATCWC", 0, 0.5, pytest.approx(-math.log(0.45))),
    ],
)
def test_kernel_distances(patterns, a, b, threshold, rate, evolutionary):
    sa, sb = SWSequence(a, patterns), SWSequence(b, patterns)
    got = []
    for mode in (ProtSpamDistance.MismatchRate, ProtSpamDistance.Evolutionary):
        kernel = ProtSpamKernel(patterns, threshold, mode)
        got.append(kernel.call(sa, sb))
        assert kernel(ref_sample=sa, query=sb) == got[-1]
    assert got == [rate, evolutionary]
    if evolutionary == 0.0:
        assert math.copysign(1.0, got[1]) == -1.0


def test_search_operations_match_the_kernel():
    texts = family(40)
    data = [SWSequence(t, SET) for t in texts]
    kernel = ProtSpamKernel(SET, 5, ProtSpamDistance.MismatchRate)
    extra = dict(significance_threshold=5, distance=ProtSpamDistance.MismatchRate)

    expected = [(i, j, kernel(data[i], data[j])) for i in range(len(data)) for j in range(i + 1, len(data))]
    expected = [e for e in expected if e[2] < 0.6]
    assert 0 < len(expected) < len(data) * (len(data) - 1) // 2
    for n_threads in (1, 4):
        assert exact_edges(KernelVariant.ProtSpam, data, 0.6, n_threads, False, SET, **extra).edges() == expected

    queries, references = data[:10], data[10:]
    rows = exact_nearest_neighbors(KernelVariant.ProtSpam, queries, references, 3, 4, False, SET, **extra)
    for q, row in zip(queries, rows):
        everything = sorted(kernel(q, r) for r in references)
        assert [d for _, d in row] == everything[:3]
        assert all(kernel(q, references[i]) == d for i, d in row)

    pairs = zip_kernel(KernelVariant.ProtSpam, data[:20], data[20:], 2, False, SET)
    assert pairs == [ProtSpamKernel(SET)(a, b) for a, b in zip(data[:20], data[20:])]


INTERNAL = "InternalFailure"  # derived from BaseException, not importable by name
SEARCH = lambda data: exact_edges(KernelVariant.ProtSpam, data, 0.5, 2, False, SET)  # noqa: E731
# A decoded word of key 3 (A then D) whose window runs past its 5 residues.
PAST_END = bytes.fromhex("05 00 04 03 00 03 01 01 03 03")


@pytest.mark.parametrize(
    "call, exception, message",
    [
        # SWSequence and SWWord
        (lambda: SWSequence(b"ACDE", P101), TypeError, "argument 'seq'"),
        (lambda: SWSequence("ACDE", [SWPattern.parse("101")]), TypeError, "argument 'patterns'"),
        (lambda: SWSequence("W" * 65536, P101), ValueError,
         "sequence is 65536 residues long, over the 65535-residue maximum (spaced-word positions are packed into a u16)"),
        (lambda: SWSequence("MKO", P101), ValueError, "invalid amino acid character 'O'"),
        (lambda: SWSequence("MK\n", P101), ValueError, "invalid amino acid character '\n'"),
        (lambda: SWSequence("MéK", P101), ValueError, "invalid amino acid character '\u00c3'"),
        (lambda: SWSequence("ACDEFGH", pattern_set("1111111")), INTERNAL,
         "SWPartialWord weight must be between 1 and 6 to fit a u32 key, got 7"),
        (lambda: SWSequence("ACDE", pattern_set("11", "101", "1001")).sorted_words(3), IndexError,
         "pattern_idx 3 out of range for 3 patterns"),
        (lambda: SWSequence("ACDE", P101).sorted_words(-1), OverflowError, None),
        (lambda: SWSequence("ACDE", P101).sorted_words("0"), TypeError, "argument 'pattern_idx'"),
        (lambda: SWWord(), TypeError, None),
        # pickle bytes
        (lambda: SWSequence._from_bytes(b""), ValueError, "UnexpectedEnd { additional: 1 }"),
        (lambda: SWSequence._from_bytes(b"\x05\x00\x01\x02"), ValueError, "UnexpectedEnd { additional: 2 }"),
        (lambda: SWSequence._from_bytes(b"\x00\x01\x01\xfd" + bytes(8) + b"\x00"), ValueError,
         "InvalidIntegerType { expected: U32, found: U64 }"),
        (lambda: SWSequence._from_bytes(b"\x00\x01\x01\x03\xfc" + bytes(4)), ValueError,
         "InvalidIntegerType { expected: U16, found: U32 }"),
        (lambda: SWSequence._from_bytes(b"\x00\xfd" + struct.pack("<Q", 2**62) + b"\x00"), ValueError,
         "UnexpectedEnd { additional: 1 }"),
        (lambda: SWSequence._from_bytes("0000"), TypeError, "argument 'data'"),
        (lambda: SWSequence._from_bytes(None), TypeError, "argument 'data'"),
        (lambda: SWSequence._from_bytes([0, 256]), OverflowError, None),
        # the kernel
        (lambda: ProtSpamKernel([SWPattern.parse("101")]), TypeError, "argument 'patterns'"),
        (lambda: ProtSpamKernel(P101, None), TypeError, "argument 'significance_threshold'"),
        (lambda: ProtSpamKernel(P101, 2**31), OverflowError, None),
        (lambda: ProtSpamKernel(P101, distance=1), TypeError, "argument 'distance'"),
        (lambda: ProtSpamKernel(P101).call("ACDE", SWSequence("ACDE", P101)), TypeError, "argument 'ref_sample'"),
        (lambda: ProtSpamKernel(P101)(SWSequence("ACDE", P101), None), TypeError, "argument 'query'"),
        (lambda: ProtSpamKernel(pattern_set("101", "11"))(SWSequence("ACDEF", P101), SWSequence("ACDEF", P101)),
         INTERNAL, "holds word lists for 1 patterns, the ProtSpam kernel has 2"),
        (lambda: ProtSpamKernel(P101)(SWSequence("ACDEF", P101), SWSequence._from_bytes(PAST_END)), INTERNAL,
         "at position 3 runs past the end of a 5-residue sequence"),
        # search operations, the kernel failing on a pool worker
        (lambda: SEARCH(["ACDE"]), TypeError, "'str' object is not an instance of 'SWSequence'"),
        (lambda: SEARCH([SWSequence("ACDEF", P101)] * 2), INTERNAL,
         "holds word lists for 1 patterns, the ProtSpam kernel has 3"),
    ],
)
def test_errors(call, exception, message):
    with pytest.raises(BaseException if exception == INTERNAL else exception) as caught:
        call()
    if exception == INTERNAL:
        assert type(caught.value).__name__ == INTERNAL
    if message is not None:
        assert message in str(caught.value)

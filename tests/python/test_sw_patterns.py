"""SWPattern and SWPatternSet: random draws, text forms, the optimiser's scores."""
import math
import random
import re

import pytest

from kovra.utils import SWPattern, SWPatternSet


def texts(pattern_set):
    return [str(p) for p in pattern_set.patterns()]


@pytest.mark.parametrize("weight, dont_care", [(2, 0), (2, 3), (4, 0), (6, 20), (3, 1)])
def test_random_pattern_shape(weight, dont_care):
    p = SWPattern(weight, dont_care)
    text = str(p)
    assert len(p) == len(text) == weight + dont_care
    assert (p.weight(), p.dontcare()) == (weight, dont_care)
    assert re.fullmatch("1[01]*1|1", text) and text.count("1") == weight
    assert p.match_positions() == [i for i, c in enumerate(text) if c == "1"]
    assert p.is_match(0) and p.is_match(len(p) - 1)


def test_fixed_random_patterns():
    assert [str(SWPattern(2, 0)), str(SWPattern(2, 3)), str(SWPattern(4, 0))] == ["11", "10001", "1111"]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: SWPattern(1, 5), ValueError, "pattern weight must be >= 2, got 1"),
        (lambda: SWPattern(0, 5), ValueError, "pattern weight must be >= 2, got 0"),
        (lambda: SWPattern(2, 2**64 - 1), ValueError, "pattern length 2 + 18446744073709551615 does not fit in 64 bits"),
        (lambda: SWPattern(-1, 5), OverflowError, None),
        (lambda: SWPattern(2, 2**64), OverflowError, None),
        (lambda: SWPattern("2", 5), TypeError, "argument 'weight'"),
        (lambda: SWPattern(2, None), TypeError, "argument 'dont_care'"),
        (lambda: SWPattern(2), TypeError, "SWPattern.__new__() missing 1 required positional argument: 'dont_care'"),
        (lambda: SWPattern.parse(101), TypeError, "argument 's'"),
        (lambda: SWPattern.parse("11").is_match(-1), OverflowError, None),
    ],
)
def test_pattern_argument_errors(call, error, message):
    with pytest.raises(error) as caught:
        call()
    if message is not None:
        assert message in str(caught.value)


@pytest.mark.parametrize(
    "text, positions",
    [("1", [0]), ("101", [0, 2]), ("10100101", [0, 2, 5, 7]), ("1111", [0, 1, 2, 3])],
)
def test_parse_round_trip(text, positions):
    p = SWPattern.parse(text)
    assert p.match_positions() == positions
    assert (str(p), repr(p), len(p)) == (text, f"SWPattern('{text}')", len(text))
    assert (p.weight(), p.dontcare()) == (len(positions), len(text) - len(positions))
    assert not p.is_match(len(text)) and not p.is_match(2**64 - 1)


ENDS = "pattern must start and end with a match position ('1')"


@pytest.mark.parametrize(
    "text, message",
    [
        ("", ENDS), ("0", ENDS), ("10", ENDS), ("01", ENDS), ("0110", ENDS),
        ("1 1", "invalid pattern character ' ', expected '0' or '1'"),
        ("1é1", "invalid pattern character 'é', expected '0' or '1'"),
        ("0x", "invalid pattern character 'x', expected '0' or '1'"),
    ],
)
def test_parse_errors(text, message):
    with pytest.raises(ValueError) as caught:
        SWPattern.parse(text)
    assert str(caught.value) == message


def test_match_positions_is_a_copy():
    p = SWPattern.parse("1101")
    p.match_positions().append(9)
    assert p.match_positions() == [0, 1, 3]


def test_default_set():
    s = SWPatternSet(5, 6, 20)
    assert len(s) == 5 and len(set(texts(s))) == 5
    for p in s.patterns():
        assert (len(p), p.weight()) == (26, 6) and p.is_match(0) and p.is_match(25)


def test_constructors():
    assert texts(SWPatternSet.random(1, 2, 5)) == ["1000001"]
    assert len(SWPatternSet.with_limit(3, 4, 6, 100)) == 3
    for weight in (0, 1, 6):
        assert len(SWPatternSet.random(0, weight, 2**64 - 1)) == 0


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: SWPatternSet.random(2, 2, 5), ValueError,
         "cannot draw 2 distinct patterns of weight 2 and length 7: only 1 exist"),
        (lambda: SWPatternSet(11, 4, 3), ValueError,
         "cannot draw 11 distinct patterns of weight 4 and length 7: only 10 exist"),
        (lambda: SWPatternSet.with_limit(2**50, 40, 60, 0), MemoryError, None),
        (lambda: SWPatternSet.from_patterns("101"), TypeError, "argument 'patterns'"),
        (lambda: SWPatternSet.from_patterns([SWPattern.parse("1"), 3]), TypeError,
         "argument 'patterns': 'int' object is not an instance of 'SWPattern'"),
        (lambda: SWPatternSet.random(1, 2, -1), OverflowError, None),
        (lambda: SWPatternSet.from_patterns([]).optimize("1"), TypeError, "argument 'limit'"),
    ],
)
def test_set_errors(call, error, message):
    with pytest.raises(error) as caught:
        call()
    if message is not None:
        assert message in str(caught.value)


def test_weight_below_two_in_a_set_is_an_internal_failure():
    for call in [lambda: SWPatternSet.random(1, 1, 5), lambda: SWPatternSet(1, 0, 5)]:
        with pytest.raises(BaseException) as caught:
            call()
        assert type(caught.value).__name__ == "InternalFailure"
        assert str(caught.value).startswith("pattern weight must be >= 2, got ")


@pytest.mark.parametrize(
    "patterns, score",
    [(["11"], 8.0), (["101"], 10.0), (["1101"], 20.0), (["11", "101"], 26.0), (["11", "101", "1001"], 57.0)],
)
def test_optimize_scores_of_sets_that_cannot_change(patterns, score):
    s = SWPatternSet.from_patterns([SWPattern.parse(t) for t in patterns])
    for limit in (0, 1, 300):
        assert s.optimize(limit) == score
    assert texts(s) == patterns


def test_empty_set_scores_negative_zero():
    score = SWPatternSet.from_patterns([]).optimize(10)
    assert score == 0.0 and math.copysign(1.0, score) == -1.0


def test_optimize_lowers_or_keeps_the_score():
    for _ in range(3):
        s = SWPatternSet.random(5, 6, 20)
        before = s.optimize(0)
        after = s.optimize(2000)
        assert after <= before
        assert s.optimize(0) == after
        assert len(set(texts(s))) == 5


def test_from_patterns_copies_and_keeps_duplicates():
    p = SWPattern.parse("1011")
    s = SWPatternSet.from_patterns((p, p))
    assert len(s) == 2 and texts(s) == ["1011", "1011"]
    first, second = s.patterns()
    assert first is not p and first is not second


def test_patterns_are_copies():
    s = SWPatternSet.random(3, 4, 6)
    before = texts(s)
    held = s.patterns()
    s.optimize(500)
    assert [str(p) for p in held] == before


def test_signatures():
    assert SWPattern.__text_signature__ == "(weight, dont_care)"
    assert SWPattern.parse.__text_signature__ == "(s)"
    assert SWPattern.is_match.__text_signature__ == "($self, pos)"
    assert SWPatternSet.__text_signature__ == "(n, weight, dont_care)"
    assert SWPatternSet.with_limit.__text_signature__ == "(n, weight, dont_care, limit)"
    assert SWPatternSet.optimize.__text_signature__ == "($self, limit)"
    assert SWPatternSet.from_patterns.__text_signature__ == "(patterns)"


def test_save_load_round_trip(tmp_path):
    s = SWPatternSet(5, 6, 20)
    path = str(tmp_path / "set")
    assert s.save(path) is None
    data = (tmp_path / "set").read_bytes()
    assert len(data) == 41
    back = SWPatternSet.load(path)
    assert texts(back) == texts(s)
    back.save(path)
    assert (tmp_path / "set").read_bytes() == data


@pytest.mark.parametrize(
    "data, patterns",
    [(b"\x00", []), (b"\x00\x01\x02", []), (b"\x01\x03\x02\x00\x02", ["101"]), (b"\xfb\x01\x00\x03\x02\x00\x02", ["101"]),
     (b"\x01\xfb\x2c\x01\x02\x00\xfb\x2b\x01", ["1" + "0" * 298 + "1"])],
)
def test_load_bytes(tmp_path, data, patterns):
    path = tmp_path / "set"
    path.write_bytes(data)
    assert texts(SWPatternSet.load(str(path))) == patterns


@pytest.mark.parametrize(
    "data, error, message",
    [
        (b"", OSError, "UnexpectedEnd { additional: 1 }"),
        (b"\x01\x03\x02\x00", OSError, "UnexpectedEnd { additional: 1 }"),
        (b"\xfe" + bytes(12), OSError, "InvalidIntegerType { expected: U64, found: U128 }"),
        (b"\x01\xff", OSError, "InvalidIntegerType { expected: Usize, found: Reserved }"),
        (b"\xfd\x00\x00\x00\x00\x01\x00\x00\x00\x01", OSError, "UnexpectedEnd { additional: 1 }"),
        (b"\x01\x02\x03\x00\x01\x05", ValueError,
         "pattern 0 of the pattern-set file is invalid: pattern match position 5 is not below its length 2"),
    ],
)
def test_load_refuses(tmp_path, data, error, message):
    path = tmp_path / "set"
    path.write_bytes(data)
    with pytest.raises(error) as caught:
        SWPatternSet.load(str(path))
    assert type(caught.value) is error and str(caught.value) == message


def test_file_errors(tmp_path):
    s = SWPatternSet.random(2, 3, 3)
    for call in [lambda: SWPatternSet.load(str(tmp_path / "missing")), lambda: SWPatternSet.load(str(tmp_path)),
                 lambda: s.save(str(tmp_path / "no" / "set"))]:
        with pytest.raises(OSError) as caught:
            call()
        assert "(os error " in str(caught.value)
    for call in [lambda: SWPatternSet.load(tmp_path / "x"), lambda: s.save(tmp_path / "x")]:
        with pytest.raises(TypeError, match="argument 'path'"):
            call()


def test_mutated_files_load_or_fail_cleanly(tmp_path):
    rng = random.Random(3)
    path = tmp_path / "set"
    SWPatternSet.random(3, 4, 5).save(str(path))
    seed = path.read_bytes()
    for _ in range(300):
        data = bytearray(seed)
        for _ in range(rng.randint(1, 3)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        path.write_bytes(bytes(data[: rng.randint(0, len(data))] if rng.random() < 0.3 else data))
        try:
            loaded = SWPatternSet.load(str(path))
        except (OSError, ValueError):
            continue
        for p in loaded.patterns():
            text = str(p)
            assert text[0] == text[-1] == "1" and p.weight() == text.count("1")

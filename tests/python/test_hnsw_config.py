import math
import pickle
import types

import numpy as np
import pytest

from kovra.core import HNSWConfig

DEFAULTS = {
    "m": 16,
    "m_max": 16,
    "m_max0": 32,
    "m_l": 0.36,
    "ef_init": 1,
    "ef_construction": 64,
    "extend_candidates": False,
    "keep_pruned_connections": True,
    "keep_all_edges": True,
    "cache_capacity": 2000000,
    "cache_shards": 64,
    "proximity_threshold": 0.0,
    "n_threads": 0,
    "shuffle": False,
    "use_heuristic": True,
    "strict_ef": False,
    "threshold_based_neighbourhood": False,
}


def test_defaults_in_declaration_order():
    c = HNSWConfig()
    d = c.dict()
    assert list(d) == list(DEFAULTS)
    assert d == DEFAULTS
    assert all(type(d[k]) is type(v) for k, v in DEFAULTS.items())
    assert {k: getattr(c, k) for k in DEFAULTS} == DEFAULTS
    getters = [n for n, v in vars(HNSWConfig).items() if isinstance(v, types.GetSetDescriptorType)]
    assert [n for n in getters if n in DEFAULTS] == list(DEFAULTS)
    assert all(getattr(HNSWConfig, n).__doc__ == "" for n in DEFAULTS)


def test_texts_of_the_defaults():
    c = HNSWConfig()
    assert repr(c) == "HNSWConfig(threshold=0, ef_c=64)"
    assert str(c) == "\n".join([
        "HNSWConfig(",
        "  proximity_threshold=0, ef_construction=64,",
        "  m=16, m_max=16, m_max0=32, m_l=0.36,",
        "  ef_init=1, extend_candidates=false, keep_pruned_connections=true,",
        "  keep_all_edges=true,",
        "  cache_capacity=2000000, cache_shards=64,",
        "  n_threads=0, shuffle=false, use_heuristic=true,",
        "  strict_ef=false, threshold_based_neighbourhood=false",
        ")",
    ])


def test_positional_order_starts_with_the_threshold():
    c = HNSWConfig(0.5, 10, 4, 5, 6, 0.5, 2, True, False, False, 7, 8, 9, True, False, True, True)
    assert c.dict() == {
        "m": 4, "m_max": 5, "m_max0": 6, "m_l": 0.5, "ef_init": 2, "ef_construction": 10,
        "extend_candidates": True, "keep_pruned_connections": False, "keep_all_edges": False,
        "cache_capacity": 7, "cache_shards": 8, "proximity_threshold": 0.5, "n_threads": 9,
        "shuffle": True, "use_heuristic": False, "strict_ef": True, "threshold_based_neighbourhood": True,
    }
    assert str(c).splitlines()[1:8] == [
        "  proximity_threshold=0.5, ef_construction=10,",
        "  m=4, m_max=5, m_max0=6, m_l=0.5,",
        "  ef_init=2, extend_candidates=true, keep_pruned_connections=false,",
        "  keep_all_edges=false,",
        "  cache_capacity=7, cache_shards=8,",
        "  n_threads=9, shuffle=true, use_heuristic=false,",
        "  strict_ef=true, threshold_based_neighbourhood=true",
    ]
    one = HNSWConfig(0.5)
    assert one.proximity_threshold == 0.5 and one.m == 16


@pytest.mark.parametrize(
    "threshold, stored, text",
    [
        (0.1, 0.10000000149011612, "0.1"),
        (1e40, math.inf, "inf"),
        (-1e40, -math.inf, "-inf"),
        (-0.0, -0.0, "-0"),
        (2.0, 2.0, "2"),
        (1e-7, 1.0000000116860974e-07, "0.0000001"),
    ],
)
def test_threshold_is_a_float32_shown_shortest(threshold, stored, text):
    c = HNSWConfig(proximity_threshold=threshold)
    assert c.proximity_threshold == stored and c.dict()["proximity_threshold"] == stored
    assert math.copysign(1, c.proximity_threshold) == math.copysign(1, stored)
    assert repr(c) == f"HNSWConfig(threshold={text}, ef_c=64)"
    assert str(c).splitlines()[1] == f"  proximity_threshold={text}, ef_construction=64,"


def test_nan_passes_unchecked():
    c = HNSWConfig(proximity_threshold=math.nan, m_l=math.nan)
    assert math.isnan(c.proximity_threshold) and math.isnan(c.m_l)
    assert repr(c) == "HNSWConfig(threshold=NaN, ef_c=64)"
    assert "m_l=NaN," in str(c)


@pytest.mark.parametrize(
    "kwargs, attribute, value",
    [
        ({"m": True}, "m", 1),
        ({"m": np.uint64(2**64 - 1)}, "m", 2**64 - 1),
        ({"m": 0, "ef_construction": 0}, "ef_construction", 0),
        ({"m_l": 1}, "m_l", 1.0),
        ({"m_l": -1.0}, "m_l", -1.0),
        ({"m_l": np.float32(0.25)}, "m_l", 0.25),
        ({"proximity_threshold": 3}, "proximity_threshold", 3.0),
        ({"shuffle": np.True_}, "shuffle", True),
        ({"use_heuristic": np.False_}, "use_heuristic", False),
    ],
)
def test_accepted_conversions(kwargs, attribute, value):
    got = getattr(HNSWConfig(**kwargs), attribute)
    assert got == value and type(got) is type(value)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"m": -1}, OverflowError, None),
        ({"m": 2**64}, OverflowError, None),
        ({"cache_capacity": -5}, OverflowError, None),
        ({"proximity_threshold": 10**400}, OverflowError, None),
        ({"m": 16.0}, TypeError, "argument 'm':"),
        ({"n_threads": None}, TypeError, "argument 'n_threads':"),
        ({"m_l": "0.3"}, TypeError, "argument 'm_l':"),
        ({"proximity_threshold": None}, TypeError, "argument 'proximity_threshold':"),
        ({"shuffle": 1}, TypeError, "argument 'shuffle': 'int' object is not an instance of 'bool'"),
        ({"strict_ef": None}, TypeError, "argument 'strict_ef':"),
        ({"bogus": 1}, TypeError, "bogus"),
    ],
)
def test_refused_conversions(kwargs, error, message):
    with pytest.raises(error) as raised:
        HNSWConfig(**kwargs)
    text = str(raised.value)
    if message is None:
        assert "argument" not in text
    else:
        assert message in text


def test_first_bad_parameter_in_constructor_order_wins():
    with pytest.raises(TypeError, match="argument 'ef_construction'"):
        HNSWConfig(m=1.5, ef_construction=2.5)


def test_argument_binding_errors():
    with pytest.raises(TypeError, match=r"HNSWConfig.__new__\(\) takes from 0 to 17 positional arguments"):
        HNSWConfig(*range(18))
    with pytest.raises(TypeError, match="multiple values for argument 'proximity_threshold'"):
        HNSWConfig(0.5, proximity_threshold=0.1)


def test_dict_feeds_the_constructor_back():
    c = HNSWConfig(proximity_threshold=0.1, m=7, m_l=0.123456789, shuffle=True, cache_capacity=2**64 - 1)
    again = HNSWConfig(**c.dict())
    assert again.dict() == c.dict()
    assert again.proximity_threshold == 0.10000000149011612
    assert str(again) == str(c) and repr(again) == repr(c)


def test_read_only_identity_compared_not_picklable():
    c = HNSWConfig()
    with pytest.raises(AttributeError):
        c.m = 3
    assert c != HNSWConfig() and c == c
    with pytest.raises(TypeError):
        pickle.dumps(c)
    with pytest.raises(TypeError):
        HNSWConfig.dict(5)
    d = c.dict()
    d["m"] = 99
    assert c.m == 16


def test_text_signatures():
    assert HNSWConfig.__text_signature__ == (
        "(proximity_threshold=0., ef_construction=64, m=16, m_max=16, m_max0=32, m_l=0.36, "
        "ef_init=1, extend_candidates=False, keep_pruned_connections=True, keep_all_edges=True, "
        "cache_capacity=2000000, cache_shards=64, n_threads=0, shuffle=False, use_heuristic=True, "
        "strict_ef=False, threshold_based_neighbourhood=False)"
    )
    assert HNSWConfig.dict.__doc__ == "Return the configuration as a plain Python dict."
    assert HNSWConfig.dict.__text_signature__ == "($self)"

"""The call entry, argument parsing, borrows and failure mapping, driven
through the test-only frame module."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest

t = pytest.importorskip("_frame_test")
K = t.KernelVariant
L = t.LeidenObjective


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: t.exact_edges(K.L2), "exact_edges() missing 1 required positional argument: 'data'"),
        (lambda: t.exact_edges(K.L2, [], 0.5, proximity_threshold=0.4),
         "exact_edges() got multiple values for argument 'proximity_threshold'"),
        (lambda: t.find_communities(1, 1.0, 0.01, 2, L.CPM, 5),
         "find_communities() takes from 1 to 5 positional arguments but 6 were given"),
        (lambda: t.Store().save("a", "b"), "Store.save() takes 1 positional arguments but 2 were given"),
        (lambda: t.Store(1, 2), "Store.__new__() takes from 0 to 1 positional arguments but 2 were given"),
        (lambda: t.three_required(1, 2, 3, 4), "three_required() takes 3 positional arguments but 4 were given"),
        (lambda: t.echo_u64(), "echo_u64() missing 1 required positional argument: 'value'"),
        (lambda: t.partition(1, 2, bad=1), "partition() got an unexpected keyword argument 'bad'"),
        (lambda: t.three_required(1), "three_required() missing 2 required positional arguments: 'b' and 'c'"),
        (lambda: t.three_required(), "three_required() missing 3 required positional arguments: 'a', 'b', and 'c'"),
        (lambda: t.three_required(1, a=1), "three_required() got multiple values for argument 'a'"),
        (lambda: t.keyword_only(1), "keyword_only() missing 1 required keyword argument: 'k'"),
        (lambda: t.exact_edges(7, []), "argument 'variant': 'int' object is not an instance of 'KernelVariant'"),
        (lambda: t.echo_bool(1), "argument 'value': 'int' object is not an instance of 'bool'"),
        (lambda: t.echo_str(b"x"), "argument 'value': 'bytes' object is not an instance of 'str'"),
        (lambda: t.read_store([]), "argument 'store': 'list' object is not an instance of 'Store'"),
        (lambda: t.read_store(None), "argument 'store': 'None' is not an instance of 'Store'"),
        (lambda: t.echo_floats(3), "argument 'values': 'int' object is not an instance of 'Sequence'"),
        (lambda: t.echo_floats("abc"), "argument 'values': a str cannot be taken as a list"),
        (lambda: t.echo_floats([1.0, "x"]), "argument 'values': must be real number, not str"),
        (lambda: t.echo_bytes("ab"), "argument 'value': a str cannot be taken as a list"),
        (lambda: t.echo_u64(1.5), "argument 'value': 'float' object cannot be interpreted as an integer"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_capture_passes_extras_on():
    assert t.exact_edges(K.L2, [1], 0.5, 0, True, 3, 4, gap_open=10) == (8, 0.5, 0, True, (3, 4), {"gap_open": 10})
    assert t.exact_edges(K.L1, []) == (7, 0.5, 0, True, (), None)


def test_defaults_and_keywords():
    assert t.find_communities(None) == (1.0, 0.01, 2, L.Modularity)
    assert t.find_communities(None, objective=L.CPM, beta=0.5) == (1.0, 0.5, 2, L.CPM)
    assert t.partition(1, 2) == (0.2, None, False)
    assert t.partition(1, 2, seed=5, post_filtering=True) == (0.2, 5, True)
    assert t.keyword_only(1, k=2) == 100 + 160 + 2


@pytest.mark.parametrize(
    "function, value, expected",
    [
        (t.echo_u64, 2**64 - 1, 2**64 - 1),
        (t.echo_u64, True, 1),
        (t.echo_u64, np.uint64(5), 5),
        (t.echo_u32, 2**32 - 1, 2**32 - 1),
        (t.echo_i32, -(2**31), -(2**31)),
        (t.echo_i32, 2**31 - 1, 2**31 - 1),
        (t.echo_i32, -5, -5),
        (t.echo_u8, 255, 255),
        (t.echo_i16, -(2**15), -(2**15)),
        (t.echo_f64, 3, 3.0),
        (t.echo_f32, 0.1, 0.10000000149011612),
        (t.echo_f32, 1e300, float("inf")),
        (t.echo_f32, -1e300, float("-inf")),
        (t.echo_bool, np.bool_(True), True),
        (t.echo_bool, False, False),
        (t.echo_str, "héllo", "héllo"),
        (t.echo_bytes, b"\x00\xff", b"\x00\xff"),
        (t.echo_bytes, bytearray(b"ab"), b"ab"),
        (t.echo_bytes, [1, 2, 255], b"\x01\x02\xff"),
        (t.echo_floats, (1, 2.5), [1.0, 2.5]),
        (t.echo_optional_u64, None, None),
        (t.echo_optional_u64, 4, 4),
    ],
)
def test_extraction(function, value, expected):
    assert function(value) == expected


@pytest.mark.parametrize(
    "function, value, exception, message",
    [
        (t.echo_u64, -1, OverflowError, "can't convert negative int to unsigned"),
        (t.echo_u64, 2**64, OverflowError, None),
        (t.echo_u32, 2**32, OverflowError, "out of range integral type conversion attempted"),
        (t.echo_i32, 2**31, OverflowError, "out of range integral type conversion attempted"),
        (t.echo_i32, -(2**31) - 1, OverflowError, "out of range integral type conversion attempted"),
        (t.echo_u8, 256, OverflowError, "out of range integral type conversion attempted"),
        (t.echo_u8, -1, OverflowError, "out of range integral type conversion attempted"),
        (t.echo_bytes, [256], OverflowError, "out of range integral type conversion attempted"),
        (t.echo_str, "\ud800", UnicodeEncodeError, None),
        (t.echo_i16, 2**70, OverflowError, "Python int too large to convert to C long"),
        (t.echo_i32, -(2**70), OverflowError, "int too big to convert"),
    ],
)
def test_extraction_errors_pass_unlabelled(function, value, exception, message):
    with pytest.raises(exception) as caught:
        function(value)
    assert "argument" not in str(caught.value)
    if message is not None:
        assert str(caught.value) == message


def test_type_error_relabelling_keeps_the_cause():
    class Bad:
        def __index__(self):
            try:
                raise KeyError("inner")
            except KeyError as error:
                raise TypeError("outer") from error

    with pytest.raises(TypeError) as caught:
        t.echo_u64(Bad())
    assert str(caught.value) == "argument 'value': outer"
    assert isinstance(caught.value.__cause__, KeyError)


def test_borrows():
    store = t.Store(0)
    assert store.visit(lambda: store.visit(lambda: store.count)) == 0  # shared borrows nest
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        store.visit(lambda: store.bump(lambda: None))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        store.bump(lambda: store.visit(lambda: None))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        store.bump(lambda: t.read_store(store))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        store.bump(lambda: store.count)
    # Every borrow was released, failures included.
    assert store.count == 3
    assert store.bump(lambda: "done") == "done"


def test_engine_error_families():
    families = [ValueError, IndexError, OSError, RuntimeError, TypeError, OverflowError, MemoryError]
    for kind, exception in enumerate(families):
        with pytest.raises(exception) as caught:
            t.engine_error(kind, "text of the error")
        assert type(caught.value) is exception
        assert caught.value.args == ("text of the error",)


def test_engine_text_that_is_not_utf8_is_replaced():
    with pytest.raises(ValueError) as caught:
        t.invalid_utf8_error()
    assert str(caught.value) == "bad \ufffd\ufffd text"
    assert t.invalid_utf8_text() == "bad \ufffd\ufffd text"


def test_length_above_the_signed_range_overflows():
    assert len(t.Sized(2**63 - 1)) == 2**63 - 1
    with pytest.raises(OverflowError):
        len(t.Sized(2**63))


def test_failed_class_fill_is_retried():
    with pytest.raises(RuntimeError) as caught:
        t.flaky_class()
    assert str(caught.value) == "An error occurred while initializing class Flaky"
    assert str(caught.value.__cause__) == "An error occurred while initializing `Flaky.__dict__`"
    assert str(caught.value.__cause__.__cause__) == "first attempt fails"
    assert t.flaky_class().answer == 42


def run_isolated(script):
    """Internal failures write to the process's standard error: run them apart."""
    code = "import _frame_test as t\n" + textwrap.dedent(script)
    env = {"PYTHONPATH": ":".join(sys.path)}
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)


@pytest.mark.parametrize("call", ["t.fail_here('broken check')", "t.fail_in_worker('broken check')"])
def test_internal_failure(call):
    out = run_isolated(
        f"""
        try:
            {call}
        except Exception:
            print("caught by except Exception")
        except BaseException as failure:
            print(type(failure).__name__, failure.args, type(failure).__mro__[1].__name__)
        """
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "InternalFailure ('broken check',) BaseException"
    lines = out.stderr.splitlines()
    assert lines[0] == ""
    assert lines[1].startswith("thread '") and "frame_test_module.cpp:" in lines[1]
    assert lines[2] == "broken check"
    assert len(lines) == 4  # the backtrace hint, once


def test_internal_failure_resumes_through_python_code():
    out = run_isolated(
        """
        try:
            t.call_back(lambda: t.fail_here("nested check"))
        except BaseException as failure:
            print(type(failure).__name__, failure.args)
        """
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "InternalFailure ('nested check',)"
    assert "resuming an internal failure" in out.stderr
    assert "Traceback" in out.stderr

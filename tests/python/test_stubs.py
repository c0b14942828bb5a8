"""The typing stubs shipped with the package: written from the module's own
declarations, accepted by mypy --strict on a program that uses every module,
and matching the built module member for member."""
import difflib
import os
import pathlib
import runpy
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "tests" / "typing" / "uses_every_module.py"
MYPY_CACHE = ROOT / "build" / "mypy-cache"


def run(*args, cwd=ROOT):
    environment = dict(os.environ, MYPY_CACHE_DIR=str(MYPY_CACHE))
    return subprocess.run([sys.executable, *args], capture_output=True, text=True, cwd=cwd, env=environment)


def test_checked_in_stubs_are_what_the_generator_writes(tmp_path):
    generator = os.environ.get("KOVRA_STUB_GENERATOR")
    if not generator:
        pytest.skip("KOVRA_STUB_GENERATOR names the built generator (make test sets it)")
    subprocess.run([generator, str(tmp_path)], check=True)  # a missing generator fails here, loudly
    written = sorted(p.relative_to(tmp_path) for p in tmp_path.rglob("*") if p.is_file())
    checked_in = sorted(p.relative_to(ROOT / "py" / "stubs") for p in (ROOT / "py" / "stubs").rglob("*") if p.is_file())
    assert written == checked_in, "run `make stubs` and commit py/stubs"
    for path in written:
        new, old = (tmp_path / path).read_text(), (ROOT / "py" / "stubs" / path).read_text()
        diff = "".join(difflib.unified_diff(old.splitlines(True), new.splitlines(True), str(path), "generated"))
        assert not diff, "run `make stubs` and commit py/stubs:\n" + diff


def test_installed_package_carries_stubs_and_marker():
    import kovra

    site = pathlib.Path(kovra.__file__).parent / "kovra"
    names = {p.relative_to(site).as_posix() for p in site.rglob("*") if p.is_file()}
    assert {"py.typed", "__init__.pyi", "core.pyi", "utils.pyi", "kernels/__init__.pyi",
            "kernels/vectors.pyi", "kernels/structures.pyi"} <= names


def test_example_passes_mypy_strict_and_runs():
    result = run("-m", "mypy", "--strict", str(EXAMPLE))
    assert result.returncode == 0, result.stdout + result.stderr
    runpy.run_path(str(EXAMPLE), run_name="__main__")


def test_stubtest_finds_no_mismatch_with_the_built_module(tmp_path):
    # Run elsewhere: stubtest keeps a cache in its working directory.
    result = run("-m", "mypy.stubtest", "kovra", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr

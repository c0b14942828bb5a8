import pathlib
import subprocess
import sys

import pytest

DEMO = pathlib.Path(__file__).resolve().parents[2] / "examples" / "demo.py"


@pytest.mark.parametrize("seed", [1, 2])
def test_demo_split_never_crosses_an_edge(seed):
    out = subprocess.run([sys.executable, str(DEMO), "--seed", str(seed)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    report = dict(line.split(":", 1) for line in out.stdout.splitlines())
    assert report["edges across split"].strip() == "0"
    assert report["items"].strip().startswith("4,991 molecules")

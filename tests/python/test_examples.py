"""The runnable examples on tiny inputs: a report whose splits cut no edge, a
split file with one row per item, and a bad input refused in one line."""
import csv
import pathlib
import subprocess
import sys

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples"
DATA = REPO / "data"


def smiles(tmp_path):
    lines = (DATA / "nci_first_5k.smi").read_text().splitlines()[:40]
    path = tmp_path / "few.smi"
    path.write_text("\n".join(lines + ["not-a-smiles 999", "", "CCO"]) + "\n")
    return path, 41  # the unreadable line is left out; the unnamed ethanol is named by its line number


def fasta(tmp_path):
    text = (DATA / "proteins" / "staphylococcus_enterococcus.fasta").read_text()
    records = text.split(">")[1:81]
    path = tmp_path / "few.fasta"
    path.write_text("".join(">" + r for r in records))
    return path, 80


GOOD = {"molecules": smiles, "proteins": fasta}


def run(name, *args):
    return subprocess.run([sys.executable, str(EXAMPLES / f"{name}.py"), *map(str, args)],
                          capture_output=True, text=True, cwd=REPO)


@pytest.mark.parametrize("name", sorted(GOOD))
def test_example_splits_cut_no_edge(name, tmp_path):
    source, items = GOOD[name](tmp_path)
    out = tmp_path / "split.csv"
    result = run(name, "--input", source, "--output", out, "--seed", 3, "--test-ratio", 0.3)
    assert result.returncode == 0, result.stderr
    report = dict(line.split(":", 1) for line in result.stdout.splitlines())
    across = [key for key in report if key.endswith("edges across split")]
    assert across and all(report[key].strip() == "0" for key in across)
    assert report["items"].strip().startswith(f"{items:,} ")
    with open(out, newline="") as f:
        rows = list(csv.DictReader(f))
    assert [int(row["item"]) for row in rows] == list(range(items))
    assert {row["side"] for row in rows} <= {"train", "test", "excluded"}
    assert all(row["id"] for row in rows)


BAD = {
    "missing": lambda tmp_path: tmp_path / "absent",
    "binary": lambda tmp_path: _write(tmp_path / "x.bin", b"\xff\xfe\x00\x01" * 8),
    "directory": lambda tmp_path: tmp_path,
    "empty": lambda tmp_path: _write(tmp_path / "empty", b""),
}


def _write(path, data):
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("bad", sorted(BAD))
@pytest.mark.parametrize("name", sorted(GOOD))
def test_bad_input_is_one_line_and_nonzero_exit(name, bad, tmp_path):
    result = run(name, "--input", BAD[bad](tmp_path), "--output", tmp_path / "split.csv")
    assert result.returncode == 2
    assert len(result.stderr.splitlines()) == 1 and "error:" in result.stderr, result.stderr
    assert not (tmp_path / "split.csv").exists()


@pytest.mark.parametrize("name, content", [
    ("proteins", ">p1\nACDEFGHIK\n>p2\nAC1DE\n"),  # a residue SWSequence refuses
    ("molecules", "not-a-smiles\nnor-this\n"),
])
def test_unusable_content_is_one_line(name, content, tmp_path):
    path = _write(tmp_path / "in.txt", content.encode())
    result = run(name, "--input", path, "--output", tmp_path / "split.csv")
    assert result.returncode == 2 and len(result.stderr.splitlines()) == 1, result.stderr

"""The runnable examples on tiny inputs: a report whose splits cut no edge, a
split file with one row per item, and a bad input refused in one line."""
import csv
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
DATA = REPO / "data"


def run(name, *args):
    return subprocess.run([sys.executable, str(REPO / "examples" / f"{name}.py"), *map(str, args)],
                          capture_output=True, text=True, cwd=REPO)


def write(path, data):
    path.write_bytes(data if isinstance(data, bytes) else data.encode())
    return path


def smiles(tmp_path):
    lines = (DATA / "nci_first_5k.smi").read_text().splitlines()[:40]
    # The unreadable line is left out; the unnamed ethanol is named by its line number.
    return [write(tmp_path / "few.smi", "\n".join(lines + ["not-a-smiles 999", "", "CCO"]) + "\n")], 41


def fasta(tmp_path):
    records = (DATA / "proteins" / "staphylococcus_enterococcus.fasta").read_text().split(">")[1:81]
    return [write(tmp_path / "few.fasta", "".join(">" + r for r in records))], 80


def pdb_chains(tmp_path):
    folder = tmp_path / "chains"
    folder.mkdir()
    for name in ("1hpv_A", "1hpv_B", "1tii_D", "1tii_E"):
        shutil.copy(DATA / "structures" / f"{name}.pdb", folder)
    return [folder, DATA / "structures" / "1a8o.pdb"], 5  # a folder stands for its *.pdb files


def embeddings(tmp_path):
    rng = np.random.default_rng(5)
    centres = rng.normal(size=(4, 8))
    vectors = centres[rng.integers(0, 4, size=200)] + rng.normal(scale=0.1, size=(200, 8))
    np.save(tmp_path / "few.npy", vectors)  # float64: the example converts
    return [tmp_path / "few.npy"], 200


GOOD = {"molecules": smiles, "proteins": fasta, "structures": pdb_chains, "vectors": embeddings}


def without_alpha_carbons(path):
    """A PDB file of 1a8o with its CA lines taken out."""
    text = (DATA / "structures" / "1a8o.pdb").read_text().splitlines(keepends=True)
    return write(path, "".join(line for line in text if line[12:16] != " CA "))


def chains_and_one_without_alpha_carbons(tmp_path):
    folder, items = pdb_chains(tmp_path)[0][0], 4
    without_alpha_carbons(folder / "1b_none.pdb")
    return [folder], items, "1 PDB file", str(folder / "1b_none.pdb")


def name_first(tmp_path, header=""):
    lines = (DATA / "nci_first_5k.smi").read_text().splitlines()[:40]
    lines = [f"mol-{number} {line.split()[0]}" for number, line in enumerate(lines)]  # 40 readable
    return [write(tmp_path / "named.smi", header + "\n".join(lines) + "\n")]


def tab_separated_names_with_blanks(tmp_path):
    # Split at blanks, every other line would have its SMILES one column further on.
    lines = (DATA / "nci_first_5k.smi").read_text().splitlines()[:40]
    text = "".join(f"mol{' ' if n % 2 else '-'}{n}\t{line.split()[0]}\n" for n, line in enumerate(lines))
    return [write(tmp_path / "named.smi", "name\tsmiles\n" + text)], 40, "1 line", "line 1"


def vectors_with_bad_rows(tmp_path):
    inputs, items = embeddings(tmp_path)
    vectors = np.load(inputs[0])
    vectors[3, 1], vectors[7, 0], vectors[9, 2] = np.nan, -np.inf, 1e300  # the last too large for float32
    np.save(inputs[0], vectors)
    return inputs, items - 3, "3 rows", "row 3, row 7, row 9"


def smiles_with_header(tmp_path):
    inputs, items = smiles(tmp_path)
    inputs[0].write_text("SMILES\tname\n" + inputs[0].read_text())
    return inputs, items, "2 lines", "line 1"  # the header and the line RDKit cannot read


def proteins_and_one_refused(tmp_path):
    inputs, items = fasta(tmp_path)
    with open(inputs[0], "a") as f:
        f.write(">gapped some protein\nMKV-LAAGIV\n")
    return inputs, items, "1 record", "gapped (invalid amino acid character '-')"


# Items an example cannot read are left out: (inputs, items kept, count skipped, first named).
SKIPS = {
    "structures-one file without alpha carbons": ("structures", chains_and_one_without_alpha_carbons),
    "molecules-name first": ("molecules", lambda tmp: (name_first(tmp), 40, "none", None)),
    "molecules-name first with a header": ("molecules",
                                           lambda tmp: (name_first(tmp, "name smiles\n"), 40, "1 line", "line 1")),
    "molecules-header line": ("molecules", smiles_with_header),
    "molecules-tab-separated names with blanks": ("molecules", tab_separated_names_with_blanks),
    "proteins-one record refused": ("proteins", proteins_and_one_refused),
    "vectors-rows not finite": ("vectors", vectors_with_bad_rows),
}


@pytest.mark.parametrize("case", sorted(SKIPS))
def test_unreadable_items_are_skipped_and_named(case, tmp_path):
    name, make = SKIPS[case]
    inputs, items, skipped, first = make(tmp_path)
    out = tmp_path / "split.csv"
    result = run(name, "--input", *inputs, "--output", out)
    assert result.returncode == 0, result.stderr
    report = dict(line.split(":", 1) for line in result.stdout.splitlines())
    assert report["items"].strip().startswith(f"{items:,} ")
    assert report["skipped"].strip().startswith(skipped)
    if first is not None:
        assert report["skipped"].split(": ", 1)[1].startswith(first)
    with open(out, newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == items
    if name == "molecules":  # the name is the id, not the SMILES
        assert rows[0]["id"] in ("mol-0", "1")
    if name == "vectors":  # the id is the row number in the input
        assert [row["id"] for row in rows[2:5]] == ["2", "4", "5"]


@pytest.mark.parametrize("name", sorted(GOOD))
def test_example_splits_cut_no_edge(name, tmp_path):
    inputs, items = GOOD[name](tmp_path)
    out = tmp_path / "split.csv"
    result = run(name, "--input", *inputs, "--output", out, "--seed", 3, "--test-ratio", 0.3)
    assert result.returncode == 0, result.stderr
    report = dict(line.split(":", 1) for line in result.stdout.splitlines())
    assert report["items"].strip().startswith(f"{items:,} ")
    assert int(report["edges"].split()[0].replace(",", "")) > 0  # else the check below proves nothing
    across = [key for key in report if key.endswith("edges across split")]
    assert across and all(report[key].strip() == "0" for key in across)
    with open(out, newline="") as f:
        rows = list(csv.DictReader(f))
    assert [int(row["item"]) for row in rows] == list(range(items))
    assert {row["side"] for row in rows} <= {"train", "test", "excluded"}
    assert all(row["id"] for row in rows)


BAD = [
    ("molecules", "no file", lambda tmp: tmp / "absent.smi"),
    ("molecules", "binary", lambda tmp: write(tmp / "x.smi", b"\xff\xfe\x00\x01" * 8)),
    ("molecules", "no SMILES", lambda tmp: write(tmp / "x.smi", "not-a-smiles\nnor-this\n")),
    ("proteins", "folder", lambda tmp: tmp),
    ("proteins", "no record", lambda tmp: write(tmp / "x.fasta", "ACDEFG\n")),
    ("proteins", "no record SWSequence takes", lambda tmp: write(tmp / "x.fasta", ">p1\nAC1DE\n>p2\nAC-DE\n")),
    ("structures", "no file", lambda tmp: tmp / "absent.pdb"),
    ("structures", "folder without PDB", lambda tmp: tmp),
    ("structures", "not PDB", lambda tmp: DATA / "nci_first_5k.smi"),
    ("structures", "folder without alpha carbons", lambda tmp: without_alpha_carbons(tmp / "a.pdb").parent),
    ("molecules", "header only", lambda tmp: write(tmp / "x.smi", "smiles name\n\n")),
    ("vectors", "not npy", lambda tmp: DATA / "nci_first_5k.smi"),
    ("vectors", "one dimension", lambda tmp: np.save(tmp / "x.npy", np.zeros(3)) or tmp / "x.npy"),
    ("vectors", "NaN", lambda tmp: np.save(tmp / "x.npy", np.array([[1.0, np.nan]])) or tmp / "x.npy"),
]


@pytest.mark.parametrize("name, case, make", BAD, ids=[f"{name}-{case}" for name, case, _ in BAD])
def test_bad_input_is_one_line_and_nonzero_exit(name, case, make, tmp_path):
    out = tmp_path / "split.csv"
    result = run(name, "--input", make(tmp_path), "--output", out)
    assert result.returncode == 2
    assert len(result.stderr.splitlines()) == 1 and "error:" in result.stderr, result.stderr
    assert not out.exists()


def test_crossing_check_counts_only_train_test_edges(monkeypatch):
    monkeypatch.syspath_prepend(str(REPO / "examples"))
    import workflow
    from kovra.core import EdgeStore

    edges = EdgeStore(6, [(0, 1, 0.1), (1, 2, 0.1), (2, 3, 0.1), (3, 4, 0.1), (4, 0, 0.1), (5, 5, 0.0)])
    sides = workflow.sides_of(6, train=[0, 1, 5], test=[2, 4])  # 3 excluded
    assert workflow.edges_across(workflow.edge_array(edges), sides) == 2  # (1, 2) and (4, 0)
    assert workflow.edges_across(workflow.edge_array(EdgeStore(2, [])), workflow.sides_of(2, [0], [1])) == 0

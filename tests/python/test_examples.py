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


def chains_and_files_refused(tmp_path):
    # PdbStructure gives no reason, so the report claims none.
    folder, items = pdb_chains(tmp_path)[0][0], 4
    without_alpha_carbons(folder / "1b_none.pdb")
    write(folder / "1c_smiles.pdb", (DATA / "nci_first_5k.smi").read_text()[:2000])
    return [folder], items, "2 PDB files PdbStructure could not load", str(folder / "1b_none.pdb")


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
    return inputs, items - 3, "3 rows with a NaN", "row 3, row 7, row 9"


def smiles_with_header(tmp_path):
    inputs, items = smiles(tmp_path)
    inputs[0].write_text("SMILES\tname\n" + inputs[0].read_text())
    return inputs, items, "2 lines RDKit could not read", "line 1"  # the header and the unreadable line


def proteins_and_some_refused(tmp_path):
    inputs, items = fasta(tmp_path)
    with open(inputs[0], "a") as f:
        f.write(">empty no residues\n>gapped some protein\nMKV-LAAGIV\n>\n")
    return inputs, items, "3 records left out", "empty (no residues), gapped (invalid amino acid character '-')"


# Items an example cannot read are left out: (inputs, items kept, count skipped, first named).
SKIPS = {
    "structures-files refused": ("structures", chains_and_files_refused),
    "molecules-name first": ("molecules", lambda tmp: (name_first(tmp), 40, "none", None)),
    "molecules-name first with a header": ("molecules",
                                           lambda tmp: (name_first(tmp, "name smiles\n"), 40, "1 line", "line 1")),
    "molecules-header line": ("molecules", smiles_with_header),
    "molecules-tab-separated names with blanks": ("molecules", tab_separated_names_with_blanks),
    "proteins-empty and refused records": ("proteins", proteins_and_some_refused),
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
    across = [key for key in report if key.endswith("edges across split") and not key.startswith("exact")]
    assert across and all(report[key].strip() == "0" for key in across)
    assert b"\r" not in out.read_bytes()  # line tools match ",train$"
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


def first_smiles(count):
    return [line.split()[0] for line in (DATA / "nci_first_5k.smi").read_text().splitlines()[:count]]


# Molecule files: (lines made of a SMILES s and a number n, how the report names
# the separator, the SMILES column, the id of molecule n).
TABLES = {
    # Quoted fields may hold the separator; the header is one unreadable line.
    "comma table with a header": (["mol_id,tpsa,smiles"] + ['NSC{n},"{n}.5, about",{s}'], "comma-separated", 3,
                                  "NSC{n}"),
    "comma and blank": (["id, smiles"] + ["NSC{n}, {s}"], "comma-separated", 2, "NSC{n}"),
    "quoted SMILES first": (['"{s}",,NSC{n}'], "comma-separated", 1, "NSC{n}"),  # an empty field before the id
    "tab table": (["NCI{n}\t{n}.14\t{s}"], "tab-separated", 3, "NCI{n}"),
    "tab table, quoted": (['"NCI{n}"\t"{s}"\t"a ""name"""'], "tab-separated", 2, "NCI{n}"),
    "tab table, a quote unclosed": (['NCI{n}\t{s}\t"5 mg'], "tab-separated", 2, "NCI{n}"),
    # A SMILES file's title is the rest of the line, commas and blanks in it too.
    "title with blanks and commas": (["{s} 1,2-di NSC{n}"], "blank-separated", 1, "1,2-di NSC{n}"),
    "name first, blank-separated": (["NSC{n} {s}"], "blank-separated", 2, "NSC{n}"),
}


@pytest.mark.parametrize("case", sorted(TABLES))
def test_molecule_tables_are_read_with_one_field_as_id(case, tmp_path):
    layout, separator, column, name = TABLES[case]
    header, line = (layout[0], layout[1]) if len(layout) == 2 else (None, layout[0])
    lines = [line.format(n=n, s=s) for n, s in enumerate(first_smiles(30))]
    path = write(tmp_path / "table.txt", "\n".join(([header] if header else []) + lines) + "\n")
    out = tmp_path / "split.csv"
    result = run("molecules", "--input", path, "--output", out)
    assert result.returncode == 0, result.stderr
    report = dict(line.split(":", 1) for line in result.stdout.splitlines())
    assert report["items"].strip() == f"30 molecules ({path}, {separator}, SMILES in column {column})"
    with open(out, newline="") as f:
        ids = [row["id"] for row in csv.DictReader(f)]
    assert ids == [name.format(n=n) for n in range(30)]


def test_a_table_that_cannot_be_read_names_the_separators_read(tmp_path):
    path = write(tmp_path / "t.txt", "".join(f"NSC{n};{s}\n" for n, s in enumerate(first_smiles(5))))
    result = run("molecules", "--input", path, "--output", tmp_path / "split.csv")
    assert result.returncode == 2
    assert result.stderr.strip().endswith("parted by tabs, commas or blanks"), result.stderr


def test_vectors_report_counts_the_exact_pairs_across_the_split(tmp_path):
    # Counted again here from the split file in float64, at a threshold in the
    # widest gap between the distances from 0.02 to 0.2: no pair lies near it.
    inputs, items = embeddings(tmp_path)
    x = np.load(inputs[0])
    x /= np.linalg.norm(x, axis=1, keepdims=True)
    i, j = np.triu_indices(len(x), k=1)
    distance = (1.0 - x @ x.T)[i, j]
    near = np.sort(distance[(distance > 0.02) & (distance < 0.2)])
    widest = np.argmax(np.diff(near))
    threshold = float((near[widest] + near[widest + 1]) / 2)
    assert near[widest + 1] - near[widest] > 1e-4
    out = tmp_path / "split.csv"
    result = run("vectors", "--input", *inputs, "--output", out, "--threshold", threshold)
    assert result.returncode == 0, result.stderr
    report = dict(line.split(":", 1) for line in result.stdout.splitlines())
    close = distance < threshold
    with open(out, newline="") as f:
        side = np.array([row["side"] for row in csv.DictReader(f)])
    across = ((side[i] == "train") & (side[j] == "test")) | ((side[i] == "test") & (side[j] == "train"))
    expected = f"{np.count_nonzero(close & across)} of the {np.count_nonzero(close):,} pairs with cosine"
    assert report["exact edges across split"].strip().startswith(expected)


@pytest.mark.parametrize("budget, most_edges, index_edges, unchecked", [
    (100, 10**6, 0, "an all-pairs pass over 10 rows"),  # 180 pair-dimension products
    (1e6, 10, 11, "11 pairs"),  # the index found too many
    (1e6, 10, 0, "45 pairs"),  # so did the all-pairs pass
])
def test_vectors_too_many_to_check_are_said_unchecked(monkeypatch, budget, most_edges, index_edges, unchecked):
    monkeypatch.syspath_prepend(str(REPO / "examples"))
    import argparse
    import vectors
    import workflow

    monkeypatch.setattr(vectors, "EXACT_CHECK_BUDGET", budget)
    monkeypatch.setattr(vectors, "EXACT_CHECK_EDGES", most_edges)
    x = np.ones((10, 4), dtype=np.float32)  # every pair at distance 0
    split = workflow.Split("", 1, 10, workflow.sides_of(10, range(5), range(5, 10)), 0)
    key, text = vectors.exact_check(x, np.zeros((index_edges, 2), np.int64), split, argparse.Namespace(threshold=0.5))
    assert key == "exact edges across split" and text.startswith(f"not checked: {unchecked}"), text


def split_of(clusters, largest, train, test, excluded):
    import workflow
    sides = np.array([workflow.TRAIN] * train + [workflow.TEST] * test + [workflow.EXCLUDED] * excluded)
    return workflow.Split("", clusters, largest, sides, 0)


# (clusters, largest, train, test, excluded, test ratio) -> the start of each warning, in order
WARNINGS = [
    pytest.param(1, 300, 0, 300, 0, 0.2, ["the train side is empty: all 300 items form one Leiden community"],
                 id="one community"),
    pytest.param(2, 100, 0, 200, 0, 0.6, ["the train side is empty: --test-ratio 0.6 draws all 2 communities"],
                 id="every community drawn"),
    pytest.param(40, 60, 5, 60, 235, 0.2, ["the train side holds only 5 of the 300 items (1.7%): post-filtering "
                                           "left out 235"], id="post-filtering"),
    pytest.param(5, 280, 290, 10, 0, 0.2, ["the test side holds only 10 of the 300 items (3.3%): --test-ratio "
                                           "draws communities, not items, and the largest of the 5"],
                 id="one large community"),
    pytest.param(6, 289, 5, 289, 6, 0.2, ["the train side holds only 5 of the 300 items (1.7%): --test-ratio draws"],
                 id="large community drawn, few left out"),
    pytest.param(50, 20, 250, 9, 41, 0.2, ["the test side holds only 9 of the 300 items (3.0%): --test-ratio"],
                 id="few items"),
    pytest.param(3, 1, 2, 1, 0, 0.2, ["the train side holds only 2 of the 3 items (66.7%): the input holds only 3"],
                 id="small input"),
    pytest.param(1, 5, 0, 5, 0, 0.2, ["the train side is empty: the input holds only 5 items"],
                 id="small input, one community"),
    pytest.param(50, 20, 240, 40, 20, 0.2, [], id="useful"),
    pytest.param(50, 20, 300, 0, 0, 0.0, [], id="no test side asked for"),
]


@pytest.mark.parametrize("clusters, largest, train, test, excluded, ratio, expected", WARNINGS)
def test_a_split_of_little_use_is_warned_of(monkeypatch, clusters, largest, train, test, excluded, ratio, expected):
    monkeypatch.syspath_prepend(str(REPO / "examples"))
    import argparse
    split = split_of(clusters, largest, train, test, excluded)
    rows = split.warnings(argparse.Namespace(test_ratio=ratio, seed=1))
    assert [key for key, _ in rows] == ["warning"] * len(expected)
    for (_, text), start in zip(rows, expected):
        assert text.startswith(start), text
        assert "; try " in text


def test_one_tight_cluster_warns_in_the_report(tmp_path):
    np.save(tmp_path / "tight.npy", np.random.default_rng(0).normal(size=(300, 16)) + 5)
    result = run("vectors", "--input", tmp_path / "tight.npy", "--threshold", 0.2, "--output", tmp_path / "s.csv")
    assert result.returncode == 0, result.stderr
    report = dict(line.split(":", 1) for line in result.stdout.splitlines())
    assert report["train / test"].strip().startswith("0 / 300")
    assert report["warning"].strip().startswith("the train side is empty: all 300 items form one Leiden community")

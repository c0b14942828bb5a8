"""Molecules to a leakage-free split: Morgan fingerprints of the molecules of a
SMILES file, every pair closer than a Tanimoto distance threshold
(exact_edges), Leiden communities of that graph and a train/test split that
cuts no edge of it. The split file holds this split.

The second road builds an HNSW index over the same fingerprints and keeps
every pair closer than the threshold that the build happened to compare
(HNSWState with keep_all_edges): no all-pairs pass, so it scales to data
sets exact_edges cannot cover, but it may miss pairs. The report says how
many of the exact edges it found, splits its graph the same way, and counts
the exact edges that cross that second split: the pairs an index split can
leak.

The input is a SMILES file: one molecule a line, its columns parted by tabs
(a name may then hold blanks) or, in a line without a tab, by blanks; the
SMILES first or after a name (the line number stands in when there is no
name). The SMILES column is the one RDKit reads most often in the
first 100 lines that are not blank, the first such on a tie. Lines whose
SMILES RDKit cannot read, a header line among them, are left out and named
in the report."""
import re

from rdkit import Chem, RDLogger
from rdkit.Chem import rdFingerprintGenerator

import numpy as np

import workflow
from kovra.core import HNSWState, INWeightType, exact_edges
from kovra.kernels import KernelVariant
from kovra.utils import BitFingerprint


SAMPLED_LINES = 100


def fields_of(line):
    """The (start, end) of each field of a line without the blanks around it: the
    fields are parted by tabs when the line holds one, else by runs of blanks."""
    if "\t" not in line:
        return [match.span() for match in re.finditer(r"\S+", line)]
    fields, start = [], 0
    for text in line.split("\t"):
        end = start + len(text.rstrip())
        fields.append((min(start + len(text) - len(text.lstrip()), end), end))
        start += len(text) + 1
    return fields


def molecule(text):
    """RDKit's molecule of a SMILES, or None; an empty field is none (RDKit reads
    it as a molecule without atoms)."""
    return Chem.MolFromSmiles(text) if text else None


def smiles_column(rows):
    """The column RDKit reads most often in the first lines, the first on a tie."""
    readable = {}
    for line, fields in rows[:SAMPLED_LINES]:
        for column, (start, end) in enumerate(fields):
            if molecule(line[start:end]) is not None:
                readable[column] = readable.get(column, 0) + 1
    return min(readable, key=lambda column: (-readable[column], column), default=0)


def read_molecules(path):
    """(molecules, ids, the SMILES column, Skipped). The id is the rest of the line
    without the SMILES, or the line number when nothing is left."""
    RDLogger.DisableLog("rdApp.*")
    rows = [(number, line, fields_of(line))
            for number, line in enumerate(workflow.read_text(path).splitlines(), start=1)]
    rows = [row for row in rows if row[1].strip()]  # blank lines are no items
    column = smiles_column([(line, fields) for _, line, fields in rows])
    molecules, ids = [], []
    skipped = workflow.Skipped("line", "lines", "RDKit could not read")
    for number, line, fields in rows:
        mol = None
        if column < len(fields):
            start, end = fields[column]
            mol = molecule(line[start:end])
        if mol is None:
            skipped.add(f"line {number}")
            continue
        molecules.append(mol)
        name = " ".join(part for part in (line[:start].strip(), line[end:].strip()) if part)
        ids.append(name or str(number))
    skipped.check_left(molecules, workflow.shown(path))
    return molecules, ids, column, skipped


def pair_keys(pairs, node_count):
    """One int per undirected pair, for set operations on edge lists."""
    low, high = pairs.min(axis=1), pairs.max(axis=1)
    return low * node_count + high


def main():
    args, stage = workflow.start(
        __doc__, "molecules",
        input_help="SMILES file (default data/nci_first_5k.smi)",
        default_input=workflow.DATA / "nci_first_5k.smi",
        threshold_help="Tanimoto distance below which two molecules link (default 0.6)",
        default_threshold=0.6)

    with stage("read"):
        molecules, ids, column, skipped = read_molecules(args.input)
    with stage("fingerprints"):
        generator = rdFingerprintGenerator.GetMorganGenerator(radius=2, fpSize=2048)
        fingerprints = [BitFingerprint(generator.GetFingerprint(mol)) for mol in molecules]
    with stage("exact edges"):
        edges = exact_edges(KernelVariant.TanimotoBit, fingerprints, args.threshold)
    split = workflow.leakage_free_split(edges, INWeightType.SimilarityComplement, args, stage)

    with stage("index build"):
        index = HNSWState(KernelVariant.TanimotoBit, fingerprints, proximity_threshold=args.threshold,
                          keep_all_edges=True)
        index.build()
        index_edges = index.edges()
    index_split = workflow.leakage_free_split(index_edges, INWeightType.SimilarityComplement, args, stage,
                                              road="index ")
    with stage("index check"):
        exact_pairs = workflow.edge_array(edges)
        found = np.isin(pair_keys(exact_pairs, len(fingerprints)),
                        pair_keys(workflow.edge_array(index_edges), len(fingerprints)))
        leaked = workflow.edges_across(exact_pairs, index_split.sides)

    rows = [
        ("items", f"{len(molecules):,} molecules ({workflow.shown(args.input)}, SMILES in column {column + 1})"),
        skipped.row(),
        ("edges", f"{len(edges):,} pairs with Tanimoto distance < {args.threshold} (exact_edges)"),
        *split.rows(args),
        ("index edges", f"{len(index_edges):,} pairs found while building an HNSWState; "
                        f"{np.count_nonzero(found):,} of the {len(found):,} exact edges recovered"),
        *index_split.rows(args),
        ("exact edges across index split", f"{leaked} (pairs the index missed, cut by its split)"),
        workflow.write_split(args.output, ids, split),
    ]
    return workflow.finish(rows, stage, [split, index_split])


if __name__ == "__main__":
    raise SystemExit(workflow.run(main))

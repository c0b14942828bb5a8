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

The input is a SMILES file or a molecule table: one molecule a line, its
fields parted by tabs (a line without a tab by blanks), by commas (as in a
CSV file: a header line, and quoted fields that may hold commas but not line
ends) or by blanks. The separator is the tab when a line of the first 100
that are not blank holds one; else the comma when splitting at commas lets
RDKit read at least as many SMILES there as splitting at blanks, and some;
else blanks. A SMILES field holds no blank. The SMILES column is the one
RDKit reads most often in those lines, the first such on a tie. The id of a
molecule is the first other field of its line that is not empty; in a
blank-separated file with the SMILES first, the rest of the line, which is a
SMILES file's title and may hold blanks; the line number when there is none.
Lines whose SMILES RDKit cannot read, a header line among them, are left out
and named in the report."""
import csv

from rdkit import Chem, RDLogger
from rdkit.Chem import rdFingerprintGenerator

import workflow
from kovra.core import HNSWState, INWeightType, exact_edges
from kovra.kernels import KernelVariant
from kovra.utils import BitFingerprint


SAMPLED_LINES = 100
SEPARATORS = {"tab": "tab-separated", "comma": "comma-separated", "blank": "blank-separated"}
READS = "the example reads SMILES files and tables whose fields are parted by tabs, commas or blanks"


def fields_of(line, separator):
    """The fields of a line without the blanks around them. Commas part fields
    as in a CSV file (a quoted field may hold a comma); tabs part them as they
    stand, a field in quotes losing them; a line without a tab in a
    tab-separated file is parted by blanks."""
    if separator == "blank" or (separator == "tab" and "\t" not in line):
        return line.split()
    if separator == "tab":
        fields = [field.strip() for field in line.split("\t")]
        return [field[1:-1].replace('""', '"') if len(field) > 1 and field[0] == field[-1] == '"' else field
                for field in fields]
    try:
        fields = next(csv.reader([line]))
    except csv.Error:  # a field beyond the csv module's size limit
        return []
    return [field.strip() for field in fields]


def molecule(text):
    """RDKit's molecule of a SMILES, or None. An empty field is none (RDKit reads
    it as a molecule without atoms), and so is one holding a blank (RDKit would
    take what follows for a name, so that a field of a SMILES and a name, cut
    at the wrong separator, would pass for a SMILES)."""
    return Chem.MolFromSmiles(text) if text and len(text.split()) == 1 else None


def smiles_column(rows):
    """(column, lines read there): the column RDKit reads most often in the
    first lines, the first on a tie."""
    readable = {}
    for fields in rows[:SAMPLED_LINES]:
        for column, field in enumerate(fields):
            if molecule(field) is not None:
                readable[column] = readable.get(column, 0) + 1
    column = min(readable, key=lambda column: (-readable[column], column), default=0)
    return column, readable.get(column, 0)


def separator_of(lines):
    """The separator of a file from its first lines that are not blank."""
    sample = lines[:SAMPLED_LINES]
    if any("\t" in line for line in sample):
        return "tab"
    by_comma = smiles_column([fields_of(line, "comma") for line in sample])[1]
    by_blank = smiles_column([fields_of(line, "blank") for line in sample])[1]
    return "comma" if by_comma and by_comma >= by_blank else "blank"


def read_molecules(path):
    """(molecules, ids, the SMILES column, the separator, Skipped)."""
    RDLogger.DisableLog("rdApp.*")
    lines = [(number, line) for number, line in enumerate(workflow.read_text(path).splitlines(), start=1)
             if line.strip()]  # blank lines are no items
    separator = separator_of([line for _, line in lines])
    rows = [(number, line, fields_of(line, separator)) for number, line in lines]
    column = smiles_column([fields for _, _, fields in rows])[0]
    title = separator == "blank" and column == 0  # a SMILES file's name may hold blanks
    molecules, ids = [], []
    skipped = workflow.Skipped("line", "lines", "RDKit could not read")
    for number, line, fields in rows:
        mol = molecule(fields[column]) if column < len(fields) else None
        if mol is None:
            skipped.add(f"line {number}")
            continue
        molecules.append(mol)
        if title:
            name = line.split(None, 1)[1].strip() if len(fields) > 1 else ""
        else:
            name = next((field for at, field in enumerate(fields) if at != column and field), "")
        ids.append(name or str(number))
    skipped.check_left(molecules, workflow.shown(path), READS)
    return molecules, ids, column, separator, skipped


def main():
    args, stage = workflow.start(
        __doc__, "molecules",
        input_help="SMILES file (default data/nci_first_5k.smi)",
        default_input=workflow.DATA / "nci_first_5k.smi",
        threshold_help="Tanimoto distance below which two molecules link (default 0.6)",
        default_threshold=0.6)

    with stage("read"):
        molecules, ids, column, separator, skipped = read_molecules(args.input)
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
        found = workflow.pairs_found(split.pairs, index_split.pairs, len(fingerprints))
        leaked = workflow.edges_across(split.pairs, index_split.sides)

    rows = [
        ("items", f"{len(molecules):,} molecules ({workflow.shown(args.input)}, {SEPARATORS[separator]}, "
                  f"SMILES in column {column + 1})"),
        skipped.row(),
        ("edges", f"{len(edges):,} pairs with Tanimoto distance < {args.threshold} (exact_edges)"),
        *split.rows(args),
        ("index edges", f"{len(index_edges):,} pairs found while building an HNSWState; "
                        f"{found:,} of the {len(edges):,} exact edges recovered"),
        *index_split.rows(args),
        ("exact edges across index split", f"{leaked} (pairs the index missed, cut by its split)"),
        workflow.write_split(args.output, ids, split),
    ]
    return workflow.finish(rows, stage, [split, index_split])


if __name__ == "__main__":
    raise SystemExit(workflow.run(main))

"""Molecules to a leakage-free split: Morgan fingerprints of the molecules of a
SMILES file, every pair closer than a Tanimoto distance threshold
(exact_edges), Leiden communities of that graph and a train/test split that
cuts no edge of it.

The input is a SMILES file: one molecule a line, the SMILES first and
optionally a name after a blank or tab (the line number stands in when there
is none). Lines RDKit cannot read are left out and counted."""
from rdkit import Chem, RDLogger
from rdkit.Chem import rdFingerprintGenerator

import workflow
from kovra.core import INWeightType, exact_edges
from kovra.kernels import KernelVariant
from kovra.utils import BitFingerprint


def read_molecules(path):
    """(molecules, ids, number of lines RDKit could not read)."""
    RDLogger.DisableLog("rdApp.*")
    molecules, ids, unreadable = [], [], 0
    for number, line in enumerate(workflow.read_text(path).splitlines(), start=1):
        fields = line.split(maxsplit=1)
        if not fields:
            continue
        mol = Chem.MolFromSmiles(fields[0])
        if mol is None:
            unreadable += 1
            continue
        molecules.append(mol)
        ids.append(fields[1].strip() if len(fields) > 1 else str(number))
    if not molecules:
        raise workflow.InputError(f"{workflow.shown(path)} holds no SMILES that RDKit can read")
    return molecules, ids, unreadable


def main():
    parser = workflow.command_line(
        __doc__, "molecules",
        input_help="SMILES file (default data/nci_first_5k.smi)",
        default_input=workflow.DATA / "nci_first_5k.smi",
        threshold_help="Tanimoto distance below which two molecules link (default 0.6)",
        default_threshold=0.6)
    args = workflow.parse(parser)
    stage = workflow.Stages()

    with stage("read"):
        molecules, ids, unreadable = read_molecules(args.input)
    with stage("fingerprints"):
        generator = rdFingerprintGenerator.GetMorganGenerator(radius=2, fpSize=2048)
        fingerprints = [BitFingerprint(generator.GetFingerprint(mol)) for mol in molecules]
    with stage("exact edges"):
        edges = exact_edges(KernelVariant.TanimotoBit, fingerprints, args.threshold)
    split = workflow.leakage_free_split(edges, INWeightType.SimilarityComplement, args, stage)

    rows = [
        ("items", f"{len(molecules):,} molecules ({workflow.shown(args.input)}; "
                  f"{unreadable:,} lines RDKit could not read left out)"),
        ("edges", f"{len(edges.edges()):,} pairs with Tanimoto distance < {args.threshold} (exact_edges)"),
        *workflow.split_rows(split, args),
        workflow.write_split(args.output, ids, split),
    ]
    return workflow.finish(rows, stage, [split])


if __name__ == "__main__":
    raise SystemExit(workflow.run(main))

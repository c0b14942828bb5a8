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

The input is a SMILES file: one molecule a line, the SMILES first and
optionally a name after a blank or tab (the line number stands in when there
is none). Lines RDKit cannot read are left out and counted."""
from rdkit import Chem, RDLogger
from rdkit.Chem import rdFingerprintGenerator

import numpy as np

import workflow
from kovra.core import HNSWState, INWeightType, exact_edges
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
        molecules, ids, unreadable = read_molecules(args.input)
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
        ("items", f"{len(molecules):,} molecules ({workflow.shown(args.input)}; "
                  f"{unreadable:,} lines RDKit could not read left out)"),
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

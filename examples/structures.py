"""Protein structures to a leakage-free split: the first chain of each PDB
file, every pair whose TM-score distance (one minus the TM-score of their
structure alignment) lies below a threshold (exact_edges), Leiden
communities of that graph and a train/test split that cuts no edge of it.

A TM-score above 0.5 marks two chains of the same fold, hence the default
threshold of 0.5. By default the example takes 48 of the chains shipped in
data/structures: a few families (HIV protease, kinases, nuclear receptors,
G-protein-coupled receptors, ubiquitin, ...) and some chains without a
relative among them. --input takes PDB files and folders (every *.pdb file
in a folder) instead; the id of a chain in the split file is its path. A
file that PdbStructure cannot load is left out and named in the report.
PdbStructure does not say why; the README of the examples lists what it
refuses."""
import pathlib

import workflow
from kovra.core import INWeightType, exact_edges
from kovra.kernels import KernelVariant
from kovra.utils import PdbStructure

SHIPPED = workflow.DATA / "structures"
DEFAULT_CHAINS = tuple(SHIPPED / f"{name}.pdb" for name in (
    "1hpv_A", "1hpv_B", "1hvr_A", "1qbs_A", "4e43_A",  # HIV-1 protease
    "1tii_D", "1tii_E", "1tii_F",  # enterotoxin B pentamer subunits
    "1a28_A", "receptor_ar", "receptor_esr1", "receptor_pparg", "receptor_thrb",  # nuclear receptors
    "receptor_abl1", "receptor_cdk2", "receptor_egfr", "receptor_mapk14", "receptor_lck",  # kinases
    "receptor_adrb1", "receptor_adrb2", "receptor_drd3", "receptor_adora2a",  # G-protein-coupled receptors
    "1ubi_A", "3a4r_A", "2k39_A_model2",  # ubiquitin and a relative
    "1ake_A", "4ake_A",  # adenylate kinase, closed and open
    "3hsy_A", "3o21_A", "6flr_A",  # glutamate receptor domains
    "1ete_A", "1v7m_V", "il2",  # four-helix cytokines
    "19hc_A", "19hc_B", "1fki_A", "1fki_B", "1lzh_A", "1lzh_B", "1afs_A", "1us0_A",  # pairs
    "1lcd", "1lcd_A_model2",  # two models of one NMR entry
    "1a8o", "1tii_A", "2xhe_B", "7ddo_C", "bpti_I",  # no relative among these
))


def pdb_files(paths):
    """The PDB files named, a folder standing for its *.pdb files in name order."""
    files = []
    for path in paths:
        if path.is_dir():
            found = sorted(path.glob("*.pdb"))
            if not found:
                raise workflow.InputError(f"{workflow.shown(path)} holds no *.pdb file")
            files.extend(found)
        elif path.is_file():
            files.append(path)
        else:
            raise workflow.InputError(f"cannot read {workflow.shown(path)}: no such file or folder")
    return files


def read_structures(files, inputs):
    """(structures, their paths, Skipped): the files PdbStructure refuses are left out."""
    structures, read = [], []
    skipped = workflow.Skipped("PDB file", "PDB files", "PdbStructure could not load")
    for path in files:
        try:
            structures.append(PdbStructure(str(path)))
            read.append(path)
        except RuntimeError:
            skipped.add(workflow.shown(path))
    skipped.check_left(structures, ", ".join(workflow.shown(path) for path in inputs))
    return structures, read, skipped


def main():
    args, stage = workflow.start(
        __doc__, "structures",
        input_help="PDB files or folders of them (default: 48 chains of data/structures)",
        default_input=DEFAULT_CHAINS,
        threshold_help="TM-score distance below which two chains link (default 0.5)",
        default_threshold=0.5,
        many_inputs=True)

    with stage("read"):
        structures, paths, skipped = read_structures(pdb_files(args.input), args.input)
    with stage("TM-score edges"):
        edges = exact_edges(KernelVariant.Structure, structures, args.threshold)
    split = workflow.leakage_free_split(edges, INWeightType.SimilarityComplement, args, stage)

    folders = sorted({workflow.shown(path.parent) for path in paths})
    rows = [
        ("items", f"{len(structures):,} protein chains ({', '.join(folders)})"),
        skipped.row(),
        ("edges", f"{len(edges):,} pairs with TM-score distance < {args.threshold} (exact_edges)"),
        *split.rows(args),
        workflow.write_split(args.output, [workflow.shown(path) for path in paths], split),
    ]
    return workflow.finish(rows, stage, [split])


if __name__ == "__main__":
    raise SystemExit(workflow.run(main))

"""Protein sequences to a leakage-free split: the proteins of a FASTA file as
spaced words, every pair closer than a ProtSpam distance threshold
(exact_edges), Leiden communities of that graph and a train/test split that
cuts no edge of it.

ProtSpam compares the residues at the don't-care positions of matching
spaced words, a fast stand-in for local alignment: all 12.5 million pairs of
the 5,000 shipped proteins take seconds, where aligning them all would take
minutes. The patterns are fixed below so that the edges are the same on
every run. The id of a protein in the split file is the first word of its
FASTA header. A record without residues, or whose sequence SWSequence
refuses (a character that is no amino-acid code, such as a gap), is left out
and named in the report with the reason."""
import workflow
from kovra.core import INWeightType, exact_edges
from kovra.kernels import KernelVariant
from kovra.utils import SWPattern, SWPatternSet, SWSequence, read_fasta

# Five patterns of weight 6 with 20 don't-care positions, drawn and optimised
# once by SWPatternSet(5, 6, 20).
PATTERNS = SWPatternSet.from_patterns([SWPattern.parse(text) for text in (
    "10100001000100000100000001",
    "10100000100010000000000011",
    "11000000000000100000100101",
    "10000100100000001010000001",
    "11000010000000000010010001",
)])


def read_proteins(path):
    """(ids, sequences, Skipped) of a FASTA file; a file without records is refused,
    a record without residues or whose sequence SWSequence cannot take is left out."""
    try:
        records = read_fasta(str(path))
    except OSError as error:
        raise workflow.InputError(f"cannot read {workflow.shown(path)}: {error}") from None
    if not records:
        raise workflow.InputError(f"{workflow.shown(path)} holds no FASTA record (no line starts with '>')")
    ids, sequences = [], []
    skipped = workflow.Skipped("record", "records", "left out")
    for number, (header, residues) in enumerate(records, start=1):
        record_id = header.split(maxsplit=1)[0] if header.strip() else str(number)
        if not residues:  # a protein of nothing would link to nothing and pad a side
            skipped.add(f"{record_id} (no residues)")
            continue
        try:
            sequences.append(SWSequence(residues, PATTERNS))
            ids.append(record_id)
        except ValueError as error:
            skipped.add(f"{record_id} ({error})")
    skipped.check_left(sequences, workflow.shown(path))
    return ids, sequences, skipped


def main():
    args, stage = workflow.start(
        __doc__, "proteins",
        input_help="FASTA file of protein sequences (default data/proteins/staphylococcus_enterococcus.fasta)",
        default_input=workflow.DATA / "proteins" / "staphylococcus_enterococcus.fasta",
        threshold_help="ProtSpam evolutionary distance below which two proteins link (default 1.0; "
                       "on the shipped proteins pairs near 1.0 align locally at about 30%% identity)",
        default_threshold=1.0)

    with stage("read and spaced words"):
        ids, sequences, skipped = read_proteins(args.input)
    with stage("ProtSpam edges"):
        edges = exact_edges(KernelVariant.ProtSpam, sequences, args.threshold, patterns=PATTERNS)
    split = workflow.leakage_free_split(edges, INWeightType.Distance, args, stage)

    rows = [
        ("items", f"{len(sequences):,} protein sequences ({workflow.shown(args.input)})"),
        skipped.row(),
        ("edges", f"{len(edges):,} pairs with ProtSpam distance < {args.threshold} (exact_edges)"),
        *split.rows(args),
        workflow.write_split(args.output, ids, split),
    ]
    return workflow.finish(rows, stage, [split])


if __name__ == "__main__":
    raise SystemExit(workflow.run(main))

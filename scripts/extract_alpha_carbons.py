#!/usr/bin/env python3
"""Cuts a PDB entry down to what the structure reader looks at.

Keeps the identification records (HEADER, TITLE, COMPND, SOURCE, EXPDTA),
the SEQRES records of the kept chains, every ATOM and HETATM line whose atom
name is CA, and the MODEL, ENDMDL, TER and END lines, all unchanged. With
--chain only that chain's lines (and its TER line) stay, so that any chain of
an entry can be the first chain of a file of its own. The reader keeps the
same lines from the cut file as from the whole entry.

usage: extract_alpha_carbons.py SOURCE OUT [--chain ID] [--first-model]
"""
import argparse
import sys

IDENTIFICATION = ("HEADER", "TITLE ", "COMPND", "SOURCE", "EXPDTA")


def keep(line, chain):
    record = line[:6]
    if record.startswith(IDENTIFICATION):
        return True
    if record == "SEQRES":
        return chain is None or line[11:12] == chain
    if record in ("ATOM  ", "HETATM"):
        return line[12:16].strip() == "CA" and (chain is None or line[21:22] == chain)
    if record.startswith("TER"):
        return chain is None or len(line) < 22 or line[21:22] == chain
    return record.startswith(("MODEL", "ENDMDL", "END"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--chain", help="keep only this chain identifier")
    parser.add_argument("--first-model", action="store_true", help="stop after the first ENDMDL")
    args = parser.parse_args()
    with open(args.source, encoding="ascii", newline="") as f:
        lines = f.read().splitlines()
    kept = []
    for line in lines:
        if keep(line, args.chain):
            kept.append(line)
        if args.first_model and line.startswith("ENDMDL"):
            kept.append("END")
            break
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(kept) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

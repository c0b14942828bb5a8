#!/usr/bin/env python3
"""Cuts a PDB entry down to what the structure reader looks at.

Keeps the identification records (HEADER, TITLE, COMPND, SOURCE, EXPDTA),
the SEQRES records of the kept chains, every ATOM and HETATM line whose atom
name is CA, and the MODEL, ENDMDL, TER and END lines, all unchanged. With
--chain only that chain's lines (and its TER line) stay, so that any chain of
an entry can be the first chain of a file of its own. The reader keeps the
same lines from the cut file as from the whole entry.

A source ending in .gz or .bz2 is decompressed first. An mmCIF source (.cif)
is converted: the alpha-carbon atom sites of its first model (author chain,
residue numbers and insertion codes, alternate locations, occupancy and
B-factor kept) become ATOM/HETATM lines in the fixed columns of the PDB
format, after a REMARK line naming the entry.

With --model N only the lines of model N stay (for mmCIF, the atom sites of
that model), so that each model of an ensemble can be a file of its own.

usage: extract_alpha_carbons.py SOURCE OUT [--chain ID] [--first-model | --model N]
"""
import argparse
import bz2
import gzip
import shlex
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


def read_text(path):
    opener = gzip.open if path.endswith(".gz") else bz2.open if path.endswith(".bz2") else open
    with opener(path, "rt", encoding="ascii", newline="") as f:
        return f.read()


def cif_atom_sites(text):
    """The rows of the atom_site loop as dicts of its columns."""
    lines = text.splitlines()
    for start, line in enumerate(lines):
        if line.startswith("_atom_site."):
            break
    else:
        return
    columns = []
    i = start
    while lines[i].startswith("_atom_site."):
        columns.append(lines[i].split()[0][len("_atom_site."):])
        i += 1
    while i < len(lines) and lines[i].startswith(("ATOM", "HETATM")):
        yield dict(zip(columns, shlex.split(lines[i])))
        i += 1


def cif_entry_id(text):
    for line in text.splitlines():
        if line.startswith("_entry.id"):
            return line.split()[1]
    return "?"


def model_lines(lines, number):
    """The lines of model `number`, MODEL and ENDMDL included."""
    inside = False
    for line in lines:
        if line.startswith("MODEL"):
            inside = int(line[5:].split()[0]) == number
        if inside:
            yield line
            if line.startswith("ENDMDL"):
                return


def cif_alpha_carbons(text, chain, wanted_model=None):
    """PDB-format lines of the alpha carbons of one model (the first by default)."""
    def field(site, name, fallback=""):
        value = site.get(name, fallback)
        return "" if value in ("?", ".") else value

    out = [f"REMARK   1 CONVERTED FROM MMCIF ENTRY {cif_entry_id(text)}"]
    first_model = None
    for site in cif_atom_sites(text):
        model = site.get("pdbx_PDB_model_num", "1")
        first_model = first_model or model
        if wanted_model is not None:
            if int(model) != wanted_model:
                continue
        elif model != first_model:
            break
        name = site.get("auth_atom_id", site["label_atom_id"]).strip('"')
        site_chain = site.get("auth_asym_id", site["label_asym_id"])
        if name != "CA" or (chain is not None and site_chain != chain):
            continue
        record = "HETATM" if site["group_PDB"] == "HETATM" else "ATOM  "
        residue = site.get("auth_comp_id", site["label_comp_id"])
        number = site.get("auth_seq_id", site["label_seq_id"])
        element = field(site, "type_symbol", "C")
        out.append(
            f"{record}{int(site['id']) % 100000:5d}  CA {field(site, 'label_alt_id') or ' ':1s}{residue:>3s} {site_chain:1s}"
            f"{int(number):4d}{field(site, 'pdbx_PDB_ins_code') or ' ':1s}   "
            f"{float(site['Cartn_x']):8.3f}{float(site['Cartn_y']):8.3f}{float(site['Cartn_z']):8.3f}"
            f"{float(field(site, 'occupancy', '1') or 1):6.2f}{float(field(site, 'B_iso_or_equiv', '0') or 0):6.2f}"
            f"          {element:>2s}"
        )
    out += ["TER", "END"]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--chain", help="keep only this chain identifier")
    parser.add_argument("--first-model", action="store_true", help="stop after the first ENDMDL")
    parser.add_argument("--model", type=int, help="keep only this model")
    args = parser.parse_args()
    text = read_text(args.source)
    if ".cif" in args.source:
        kept = cif_alpha_carbons(text, args.chain, args.model)
    else:
        lines = text.splitlines()
        if args.model is not None:
            header = next((i for i, line in enumerate(lines) if line.startswith("MODEL")), len(lines))
            lines = lines[:header] + list(model_lines(lines, args.model)) + ["END"]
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

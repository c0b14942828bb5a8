"""What every example shares: its command line, a clock per stage, the road
from an edge list to a train/test split checked against that edge list, the
split file and the report.

An item the example cannot read (a SMILES line, a FASTA record, a PDB file,
an array row) is left out and counted in Skipped, which the report shows
with the first few named. An input the example cannot use, or one with no
readable item left, raises InputError; run() prints it as one line on
standard error and exits with status 2 instead of a traceback. A split with
an empty side, or one holding only a few items, gets a warning in the
report that says why and what to try."""
import argparse
import csv
import math
import os
import pathlib
import sys
import time
from contextlib import contextmanager
from dataclasses import dataclass

import numpy as np

from kovra.core import CsrGraph, find_communities, partition

REPO = pathlib.Path(__file__).resolve().parent.parent
DATA = REPO / "data"
SPLITS = REPO / "examples" / "splits"

SIDE_NAMES = ("excluded", "train", "test")
EXCLUDED, TRAIN, TEST = range(3)

# A side holding fewer items than this, or under a quarter of the share of
# items its ratio asks for, makes a split of little use: the report warns.
FEW_ITEMS = 10


class InputError(Exception):
    """An input the example cannot use, said in one line."""


def start(doc, name, input_help, default_input, threshold_help, default_threshold, many_inputs=False):
    """The parsed options every example takes (with many_inputs --input takes one
    or more paths) and a fresh stage clock."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--input", type=pathlib.Path, default=default_input, help=input_help,
                        nargs="+" if many_inputs else None)
    parser.add_argument("--threshold", type=float, default=default_threshold, help=threshold_help)
    parser.add_argument("--seed", type=int, default=42,
                        help="seed of the draw of test clusters (default 42); Leiden draws its own "
                             "random numbers, so clusters and split can still differ between runs")
    parser.add_argument("--test-ratio", type=float, default=0.2,
                        help="share of the clusters drawn for the test side, 0 to 1 (default 0.2)")
    parser.add_argument("--output", type=pathlib.Path, default=SPLITS / f"{name}.csv",
                        help=f"split file to write (default examples/splits/{name}.csv)")
    args = parser.parse_args()
    if not math.isfinite(args.threshold):
        parser.error(f"--threshold must be a finite number, not {args.threshold}")
    if not 0.0 <= args.test_ratio <= 1.0:
        parser.error(f"--test-ratio must lie between 0 and 1, not {args.test_ratio}")
    if not 0 <= args.seed < 2**64:
        parser.error(f"--seed must be an integer from 0 to 2**64 - 1, not {args.seed}")
    return args, Stages()


def run(main):
    """Runs an example's main(); an InputError becomes one line and exit status 2."""
    try:
        return main()
    except InputError as error:
        print(f"{pathlib.Path(sys.argv[0]).name}: error: {error}", file=sys.stderr)
        return 2


def shown(path):
    """A path as the user would type it: relative to the working directory when it lies below it."""
    path, here = pathlib.Path(os.path.abspath(path)), pathlib.Path.cwd()
    return str(path.relative_to(here)) if path.is_relative_to(here) else str(path)


def read_text(path):
    try:
        return pathlib.Path(path).read_text(encoding="utf-8-sig")  # spreadsheets start with a BOM
    except UnicodeDecodeError:
        raise InputError(f"{shown(path)} is not a UTF-8 text file") from None
    except OSError as error:
        raise InputError(f"cannot read {shown(path)}: {error.strerror or error}") from None


class Skipped:
    """The items an example left out because it could not read them: how many,
    and the first few by name."""

    NAMED = 3

    def __init__(self, one, many, why):
        self.one, self.many, self.why = one, many, why  # "line", "lines", "RDKit could not read"
        self.count, self.names = 0, []

    def add(self, name):
        self.count += 1
        if len(self.names) < self.NAMED:
            self.names.append(name)

    def __str__(self):
        if not self.count:
            return "none"
        more = f" and {self.count - len(self.names):,} more" if self.count > len(self.names) else ""
        noun = self.one if self.count == 1 else self.many
        return f"{self.count:,} {noun} {self.why}: {', '.join(self.names)}{more}"

    def row(self):
        return ("skipped", str(self))

    def check_left(self, kept, source, hint=""):
        """InputError when no item is left, naming what was skipped (and the hint,
        what the example can read, when one is given)."""
        if not kept:
            raise InputError(f"nothing readable in {source}" + (f" ({self})" if self.count else "")
                             + (f"; {hint}" if hint else ""))


class Stages:
    """Wall-clock seconds per named stage, in the order the stages first ran."""

    def __init__(self):
        self.seconds = {}

    @contextmanager
    def __call__(self, name):
        start = time.perf_counter()
        try:
            yield
        finally:
            self.seconds[name] = self.seconds.get(name, 0.0) + time.perf_counter() - start

    def summary(self):
        parts = ", ".join(f"{name} {seconds:.2f} s" for name, seconds in self.seconds.items())
        return f"{parts}; total {sum(self.seconds.values()):.1f} s"


@dataclass
class Split:
    road: str  # "" or the name of a second road of one example, as a prefix of its report keys
    clusters: int
    largest: int  # items in the largest community
    sides: np.ndarray  # EXCLUDED, TRAIN or TEST per item
    crossing: int  # edges of the clustered graph with one end in train and the other in test
    pairs: np.ndarray | None = None  # those edges as an edge_array

    def count(self, side):
        return int(np.count_nonzero(self.sides == side))

    def rows(self, args):
        return [
            (f"{self.road}clusters", f"{self.clusters:,} Leiden communit{'y' if self.clusters == 1 else 'ies'}"),
            (f"{self.road}train / test", f"{self.count(TRAIN):,} / {self.count(TEST):,} (seed {args.seed}, "
                                         f"test ratio {args.test_ratio}; {self.count(EXCLUDED):,} train points "
                                         "next to a test cluster left out)"),
            *self.warnings(args),
            (f"{self.road}edges across split", f"{self.crossing}"),
        ]

    def warnings(self, args):
        """A report row for each side that is empty or holds only a few items,
        with why and what to try. A side asked to hold nothing is not warned of,
        nor one that holds its share of a small input."""
        items, rows = len(self.sides), []
        excluded = self.count(EXCLUDED)

        def thin(held, asked):
            return not held or held < asked / 4 or (held < FEW_ITEMS and held < asked)

        for side, share in ((TRAIN, 1.0 - args.test_ratio), (TEST, args.test_ratio)):
            held, asked = self.count(side), share * items
            if share <= 0.0 or not thin(held, asked):
                continue
            name = SIDE_NAMES[side]
            what = (f"the {name} side is empty" if not held else
                    f"the {name} side holds only {held:,} of the {items:,} items ({held / items:.1%})")
            drawn = math.ceil(args.test_ratio * self.clusters)
            if items < 2 * FEW_ITEMS:
                why = f"the input holds only {items:,} item{'' if items == 1 else 's'}"
                try_ = "more data"
            elif self.clusters == 1:
                why = f"all {items:,} items form one Leiden community, which goes whole to one side"
                try_ = "a lower --threshold, so that fewer pairs link, or more data"
            elif side == TRAIN and drawn >= self.clusters:
                why = (f"--test-ratio {args.test_ratio} draws all {self.clusters:,} communities "
                       f"({args.test_ratio} x {self.clusters:,}, rounded up)")
                try_ = "a lower --test-ratio"
            elif side == TRAIN and not thin(held + excluded, asked):
                why = (f"post-filtering left out {excluded:,} train points next to a test "
                       "cluster, as the edges join most items to the drawn communities")
                try_ = "a lower --threshold, so that fewer pairs link, or more data"
            else:
                why = (f"--test-ratio draws communities, not items, and the largest of the "
                       f"{self.clusters:,} communities holds {self.largest:,} "
                       f"item{'' if self.largest == 1 else 's'}")
                try_ = "a lower --threshold, another --seed or --test-ratio, or more data"
            rows.append((f"{self.road}warning", f"{what}: {why}; try {try_}"))
        return rows


def edge_array(edges):
    """The (src, dst) pairs of an EdgeStore as an (m, 2) int64 array."""
    listed = edges.edges()
    ends = (end for src, dst, _ in listed for end in (src, dst))
    return np.fromiter(ends, dtype=np.int64, count=2 * len(listed)).reshape(-1, 2)


def pairs_found(pairs, among, node_count):
    """How many of the undirected pairs (an edge_array) are also among the others."""
    def keys(ends):
        return ends.min(axis=1) * node_count + ends.max(axis=1)
    return int(np.count_nonzero(np.isin(keys(pairs), keys(among))))


def edges_across(pairs, sides):
    a, b = sides[pairs[:, 0]], sides[pairs[:, 1]]
    return int(np.count_nonzero(((a == TRAIN) & (b == TEST)) | ((a == TEST) & (b == TRAIN))))


def sides_of(node_count, train, test):
    sides = np.full(node_count, EXCLUDED, dtype=np.int8)
    sides[np.asarray(train, dtype=np.int64)] = TRAIN
    sides[np.asarray(test, dtype=np.int64)] = TEST
    return sides


def leakage_free_split(edges, weight_type, args, stage, road=""):
    """Leiden communities of the graph of edges, whole communities drawn for test,
    train points that touch a test community left out; then every edge is checked."""
    with stage(f"{road}Leiden"):
        graph = CsrGraph(edges, weight_type)
        labels = find_communities(graph)
    with stage(f"{road}split"):
        train, test = partition(labels, graph, test_ratio=args.test_ratio, seed=args.seed, post_filtering=True)
    with stage(f"{road}check"):
        sides = sides_of(edges.node_count(), train, test)
        pairs = edge_array(edges)
        crossing = edges_across(pairs, sides)
    sizes = np.unique(np.asarray(labels, dtype=np.int64), return_counts=True)[1]
    return Split(road=road, clusters=len(sizes), largest=int(sizes.max()), sides=sides, crossing=crossing,
                 pairs=pairs)


def write_split(path, ids, split):
    """CSV of item (the item's number among those read: its node in the graph),
    id (the input's own name for it) and side: train, test, or excluded for a
    point that touched a test cluster. Lines end with LF, so line tools
    (grep, awk) match the last field."""
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "w", newline="", encoding="utf-8") as out:
            writer = csv.writer(out, lineterminator="\n")
            writer.writerow(["item", "id", "side"])
            writer.writerows((item, item_id, SIDE_NAMES[side])
                             for item, (item_id, side) in enumerate(zip(ids, split.sides)))
    except OSError as error:
        raise InputError(f"cannot write {shown(path)}: {error.strerror or error}") from None
    return ("split file", f"{shown(path)} (CSV: item, id, side)")


def finish(rows, stage, splits):
    """Prints the report; the exit status is 1 when an edge crosses a split."""
    rows.append(("time", stage.summary()))
    width = max(len(key) for key, _ in rows) + 2
    for key, value in rows:
        print(f"{key + ':':<{width}}{value}")
    return 0 if all(split.crossing == 0 for split in splits) else 1

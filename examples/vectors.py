"""Embedding vectors to a leakage-free split through an HNSW index: the build
of an HNSWState over the rows of a float array keeps every pair it compares
whose cosine distance lies below the threshold (keep_all_edges), and those
pairs are the graph that Leiden clusters and the train/test split never cuts.
The split needs no all-pairs pass, so this road scales to millions of rows,
but it can cut the close pairs the build never compared. So the example
then finds every pair below the threshold once (exact_edges) and counts
those that cross the split. An input too large for that check to end in
about a minute (too many rows, or too many close pairs) is not checked, and
the report says so.

Without --input the example generates 20,000 embeddings of 64 dimensions
(fixed seed 0): 200 Gaussian clusters of uneven size around random centres.
--input takes a NumPy .npy file holding a two-dimensional array of numbers,
one row per item; the id of an item in the split file is its row number. A
row holding NaN or an infinity is left out and named in the report."""
import numpy as np

import workflow
from kovra.core import HNSWState, INWeightType, exact_edges
from kovra.kernels import KernelVariant

# The all-pairs check runs up to this many pair-dimension products, about a
# minute on two cores: 20,000 rows of 64 dimensions (1.3e10) take 0.6 s.
EXACT_CHECK_BUDGET = 1.2e12
# Nor does it go through more close pairs than this: each costs about half a
# microsecond and 150 bytes in Python while it is counted.
EXACT_CHECK_EDGES = 5_000_000


def generated_embeddings(items=20_000, dimensions=64, clusters=200, spread=0.3):
    rng = np.random.default_rng(0)
    centres = rng.normal(size=(clusters, dimensions))
    labels = rng.choice(clusters, size=items, p=rng.dirichlet(np.full(clusters, 2.0)))
    return (centres[labels] + rng.normal(scale=spread, size=(items, dimensions))).astype(np.float32)


def read_embeddings(path):
    """(vectors, their row numbers, Skipped): rows with a value that is not finite are left out."""
    try:
        with open(path, "rb") as file:
            if file.read(6) != b"\x93NUMPY":
                raise workflow.InputError(f"{workflow.shown(path)} is not a NumPy .npy file")
            file.seek(0)
            array = np.load(file, allow_pickle=False)
    except OSError as error:
        raise workflow.InputError(f"cannot read {workflow.shown(path)}: {error.strerror or error}") from None
    except ValueError as error:  # a damaged header, an object array
        raise workflow.InputError(f"cannot read {workflow.shown(path)} as a .npy array: {error}") from None
    if array.ndim != 2 or 0 in array.shape:
        raise workflow.InputError(f"{workflow.shown(path)} holds an array of shape {array.shape}; "
                                  "the example needs one row per item (two dimensions, none empty)")
    if not np.issubdtype(array.dtype, np.integer) and not np.issubdtype(array.dtype, np.floating):
        raise workflow.InputError(f"{workflow.shown(path)} holds {array.dtype} values, not real numbers")
    with np.errstate(over="ignore"):  # a value beyond float32 becomes inf, left out below
        vectors = np.ascontiguousarray(array, dtype=np.float32)
    finite = np.isfinite(vectors).all(axis=1)
    skipped = workflow.Skipped("row", "rows", "with a NaN, an infinity or a value too large for float32")
    for row in np.flatnonzero(~finite):
        skipped.add(f"row {row}")
    rows = np.flatnonzero(finite).tolist()
    skipped.check_left(rows, workflow.shown(path))
    return np.ascontiguousarray(vectors[finite]), rows, skipped


def exact_check(vectors, index_pairs, split, args):
    """The report row that counts the pairs below the threshold (found by one
    exact_edges pass) that cross the split, and how many of them the index
    found (index_pairs, an edge_array); "not checked" when the rows or the
    close pairs are more than the check's budget."""
    key = "exact edges across split"
    rows, dimensions = vectors.shape
    unchecked = "; the split may cut pairs the index build never compared"
    if rows * (rows - 1) / 2 * dimensions > EXACT_CHECK_BUDGET:
        return (key, f"not checked: an all-pairs pass over {rows:,} rows of {dimensions} dimensions is beyond "
                     f"this example's budget{unchecked}")
    close = len(index_pairs)
    if close <= EXACT_CHECK_EDGES:
        edges = exact_edges(KernelVariant.Cosine, vectors, args.threshold)
        close = len(edges)
    if close > EXACT_CHECK_EDGES:
        return (key, f"not checked: {close:,} pairs with cosine distance < {args.threshold} are more than this "
                     f"example counts ({EXACT_CHECK_EDGES:,}){unchecked}")
    pairs = workflow.edge_array(edges)
    found = workflow.pairs_found(pairs, index_pairs, rows)
    leaked = workflow.edges_across(pairs, split.sides)
    return (key, f"{leaked:,} of the {len(edges):,} pairs with cosine distance < {args.threshold} (exact_edges; "
                 f"the index found {found:,} of them, and the split may cut the others)")


def main():
    args, stage = workflow.start(
        __doc__, "vectors",
        input_help="NumPy .npy file, one row per item (default: 20,000 generated embeddings)",
        default_input=None,
        threshold_help="cosine distance below which two vectors link (default 0.08)",
        default_threshold=0.08)

    with stage("read" if args.input else "generate"):
        if args.input:
            vectors, rows, skipped = read_embeddings(args.input)
        else:
            vectors = generated_embeddings()
            rows, skipped = range(len(vectors)), workflow.Skipped("row", "rows", "")
    with stage("index build"):
        index = HNSWState(KernelVariant.Cosine, vectors, proximity_threshold=args.threshold, keep_all_edges=True)
        index.build()
        edges = index.edges()
    split = workflow.leakage_free_split(edges, INWeightType.SimilarityComplement, args, stage)
    with stage("exact check"):
        exact = exact_check(vectors, split.pairs, split, args)

    source = workflow.shown(args.input) if args.input else "generated, seed 0"
    rows = [
        ("items", f"{len(vectors):,} vectors of {vectors.shape[1]} dimensions ({source})"),
        skipped.row(),
        ("edges", f"{len(edges):,} pairs with cosine distance < {args.threshold} "
                  "found while building an HNSWState"),
        *split.rows(args),
        exact,
        workflow.write_split(args.output, rows, split),
    ]
    return workflow.finish(rows, stage, [split])


if __name__ == "__main__":
    raise SystemExit(workflow.run(main))

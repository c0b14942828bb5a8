import math
import pathlib
import random

import numpy as np
import pytest

from kovra.core import exact_edges, exact_nearest_neighbors
from kovra.kernels import KernelVariant, zip_kernel
from kovra.kernels.alignments import (
    CoverageMode,
    DatatypeWidth,
    GlobalAligner,
    GlobalIdentityMode,
    LocalAligner,
    LocalIdentityMode,
    ScoringMatrix,
    VectorizationStrategy,
)

PROTEINS = pathlib.Path(__file__).resolve().parents[2] / "data" / "proteins" / "staphylococcus_enterococcus.fasta"


def real_proteins(n, lo=60, hi=400):
    seqs, current = [], []
    with open(PROTEINS) as f:
        for line in f:
            if line.startswith(">"):
                if current:
                    seqs.append("".join(current))
                current = []
            else:
                current.append(line.strip())
    seqs.append("".join(current))
    return [s for s in seqs if lo <= len(s) <= hi][:n]


def random_protein(n, seed):
    rng = random.Random(seed)
    return "".join(rng.choice("ACDEFGHIKLMNPQRSTVWY") for _ in range(n))


def internal_failure(call):
    with pytest.raises(BaseException) as caught:
        call()
    assert type(caught.value).__name__ == "InternalFailure"
    return str(caught.value)


def test_local_coverage_examples():
    ref, query = "ACDEFGHIKLM", "CDEFGHI"
    assert LocalAligner()(ref, query) == 1.0  # covers 7/11 of the target
    assert LocalAligner(min_coverage=0.5, cov_mode=CoverageMode.Query)(ref, query) == 0.0
    assert LocalAligner(min_coverage=0.5, cov_mode=CoverageMode.Target)(ref, query) == 0.0
    # The target is the first argument: swapping changes what must be covered.
    target = LocalAligner(cov_mode=CoverageMode.Target)
    query_mode = LocalAligner(cov_mode=CoverageMode.Query)
    assert (target(ref, query), target(query, ref)) == (1.0, 0.0)
    assert (query_mode(ref, query), query_mode(query, ref)) == (0.0, 1.0)
    assert LocalAligner(min_coverage=1).call(ref_sample=query, query=query) == 0.0
    # No positive local alignment: length 0, which only passes the filter
    # under the length ratio or a coverage of 0, and gives 0 / 0; exact_edges
    # keeps no NaN edge.
    assert LocalAligner()("AAAA", "WWWW") == 1.0
    assert math.isnan(LocalAligner(cov_mode=CoverageMode.LengthRatio)("AAAA", "WWWW"))
    assert exact_edges(KernelVariant.AlignmentLocal, ["AAAA", "WWWW"], 2.0, 0, False, min_coverage=0.0).edges() == []


def test_identical_sequences_under_every_identity_mode():
    s = random_protein(150, 1)
    for mode in (GlobalIdentityMode.AlignmentLength, GlobalIdentityMode.MaxSeqLength,
                 GlobalIdentityMode.MinSeqLength, GlobalIdentityMode.MaxLength):
        assert GlobalAligner(identity_mode=mode)(s, s) == 0.0
    for mode in (LocalIdentityMode.AlignmentLength, LocalIdentityMode.MinSeqLength):
        assert LocalAligner(identity_mode=mode)(s, s) == 0.0


def test_distances_are_32_bit_and_lengths_count_utf8_bytes():
    # 7 of 8 columns identical: 1 - 7/8 computed in 32-bit floats.
    assert GlobalAligner()("MKTAYIAK", "MKTAYIAR") == float(np.float32(1) - np.float32(7) / np.float32(8))
    # "É" is two bytes: the lengths are 4 and 4 bytes, so the length ratio
    # passes 0.9 (as letters, 3/4 would not).
    assert LocalAligner(min_coverage=0.9, cov_mode=CoverageMode.LengthRatio)("WWWW", "WWÉ") == 0.0


def test_identity_matrix_counts_letters_outside_acgt_as_identical():
    aligner = GlobalAligner(matrix=ScoringMatrix.Identity)
    assert aligner("MKLWEQ", "HYRPSD") == 0.0
    assert aligner("ACGT", "ACGT") == 0.0
    assert aligner("AAAA", "CCCC") > 0.0


def test_every_width_and_layout_matches_the_saturation_checking_routine():
    seqs = real_proteins(16)
    pairs = [(seqs[i], seqs[j]) for i in range(len(seqs)) for j in range(i, len(seqs), 3)]
    self_pair = random_protein(300, 5)
    for make, defaults in ((GlobalAligner, GlobalAligner()), (LocalAligner, LocalAligner(min_coverage=0.2))):
        expected = [defaults(a, b) for a, b in pairs]
        for layout in (VectorizationStrategy.Striped, VectorizationStrategy.Scan, VectorizationStrategy.Diag):
            for width in (DatatypeWidth.Short, DatatypeWidth.Half, DatatypeWidth.Full, DatatypeWidth.Long,
                          DatatypeWidth.Sat):
                kwargs = {"vectorization": layout, "width": width}
                if make is LocalAligner:
                    kwargs["min_coverage"] = 0.2
                aligner = make(**kwargs)
                assert aligner(self_pair, self_pair) == 0.0, (make, layout, width)
                assert [aligner(a, b) for a, b in pairs] == expected, (make, layout, width)


@pytest.mark.parametrize(
    "make, kwargs, message",
    [
        (GlobalAligner, {"gap_open": 0}, "Gap open must be greater than zero"),
        (GlobalAligner, {"gap_open": -1, "gap_extend": 0}, "Gap open must be greater than zero"),
        (GlobalAligner, {"gap_extend": 0}, "Gap extend must be greater than zero"),
        (LocalAligner, {"gap_extend": -2, "min_coverage": 1.5}, "Gap extend must be greater than zero"),
        (LocalAligner, {"min_coverage": -0.1}, "min_coverage must be between 0 and 1"),
        (LocalAligner, {"min_coverage": 1.5}, "min_coverage must be between 0 and 1"),
        (LocalAligner, {"min_coverage": math.nan}, "min_coverage must be between 0 and 1"),
        (LocalAligner, {"min_coverage": 2, "matrix": ScoringMatrix.Blosum95}, "min_coverage must be between 0 and 1"),
        (GlobalAligner, {"matrix": ScoringMatrix.Blosum95},
         'Invalid matrix name: the alignment library has no built-in matrix named "blosum95"'),
        (LocalAligner, {"matrix": ScoringMatrix.Blosum95},
         'Invalid matrix name: the alignment library has no built-in matrix named "blosum95"'),
    ],
)
def test_construction_failures_in_order(make, kwargs, message):
    assert internal_failure(lambda: make(**kwargs)) == message


def test_construction_accepts_every_built_in_matrix_and_the_coverage_ends():
    for name in [n for n in dir(ScoringMatrix) if n[0].isupper() and n != "Blosum95"]:
        GlobalAligner(matrix=getattr(ScoringMatrix, name))
    for coverage in (0, 1, 0.0, 1.0, np.float32(0.5)):
        LocalAligner(min_coverage=coverage)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: GlobalAligner(matrix=10), TypeError, "argument 'matrix': 'int' object is not an instance of 'ScoringMatrix'"),
        (lambda: GlobalAligner(identity_mode=None), TypeError,
         "argument 'identity_mode': 'None' is not an instance of 'GlobalIdentityMode'"),
        (lambda: GlobalAligner(identity_mode=LocalIdentityMode.AlignmentLength), TypeError,
         "argument 'identity_mode': 'LocalIdentityMode' object is not an instance of 'GlobalIdentityMode'"),
        (lambda: LocalAligner(cov_mode=0), TypeError, "argument 'cov_mode': 'int' object is not an instance of 'CoverageMode'"),
        (lambda: LocalAligner(min_coverage="high"), TypeError, None),
        (lambda: GlobalAligner(gap_open=1.5), TypeError, None),
        (lambda: GlobalAligner(gap_open=2 ** 31), OverflowError, None),
        (lambda: GlobalAligner(1, 1, ScoringMatrix.Blosum62, GlobalIdentityMode.MaxLength, VectorizationStrategy.Scan,
                               DatatypeWidth.Sat, 7), TypeError,
         "GlobalAligner.__new__() takes from 0 to 6 positional arguments but 7 were given"),
        (lambda: GlobalAligner()("MKT", 3), TypeError, "argument 'query': 'int' object is not an instance of 'str'"),
        (lambda: LocalAligner().call(b"MKT", "MKT"), TypeError,
         "argument 'ref_sample': 'bytes' object is not an instance of 'str'"),
        (lambda: GlobalAligner()("MKT", "\ud800"), UnicodeEncodeError, None),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as caught:
        call()
    if message is not None:
        assert str(caught.value) == message


def test_texts_the_library_cannot_take():
    prefix = "Failed to align, there must be a configuration problem: "
    aligner = GlobalAligner()
    assert internal_failure(lambda: aligner("MKT", "")) == prefix + "the query sequence is empty"
    assert internal_failure(lambda: LocalAligner()("", "MKT")) == prefix + "the ref_sample sequence is empty"
    assert internal_failure(lambda: aligner("MK\0T", "MKT")) == prefix + "the ref_sample sequence contains a NUL character at byte 2"
    assert internal_failure(
        lambda: exact_edges(KernelVariant.AlignmentGlobal, ["MKT", "MKV", ""], progress=False)
    ) == prefix + "the query sequence is empty"


def test_a_text_of_two_gigabytes_is_refused_before_it_is_copied():
    huge = "A" * 2 ** 31
    message = "a sequence of 2147483648 bytes is too long to align: the alignment library takes at most 2147483647"
    with pytest.raises(ValueError, match=message):
        GlobalAligner()(huge, "MKT")
    with pytest.raises(ValueError, match=message):
        zip_kernel(KernelVariant.AlignmentLocal, ["MKT"], [huge], progress=False)


@pytest.mark.parametrize("variant, make", [(KernelVariant.AlignmentGlobal, GlobalAligner),
                                           (KernelVariant.AlignmentLocal, LocalAligner)])
def test_search_operations_match_the_aligner(variant, make):
    seqs = real_proteins(40)
    seqs[7] = seqs[3]  # an identical pair
    kwargs = {"min_coverage": 0.3} if make is LocalAligner else {}
    aligner = make(**kwargs)
    threshold = 0.75
    expected = [(i, j, aligner(seqs[i], seqs[j])) for i in range(len(seqs)) for j in range(i + 1, len(seqs))]
    expected = [e for e in expected if e[2] < threshold]
    assert (3, 7, 0.0) in expected
    for n_threads in (1, 4):
        assert exact_edges(variant, seqs, threshold, n_threads, False, **kwargs).edges() == expected

    queries, references = seqs[:5], seqs[5:]
    rows = exact_nearest_neighbors(variant, queries, references, 3, 4, False, **kwargs)
    for q, row in zip(queries, rows):
        assert [d for _, d in row] == sorted(aligner(q, r) for r in references)[:3]
        assert all(aligner(q, references[i]) == d for i, d in row)
    assert zip_kernel(variant, seqs[:10], seqs[10:20], 4, False, **kwargs) == [
        aligner(a, b) for a, b in zip(seqs[:10], seqs[10:20])
    ]


def test_search_operations_build_the_aligner_from_extra_arguments():
    seqs = ["ACDEFGHIKLM", "CDEFGHI"]
    assert exact_edges(KernelVariant.AlignmentLocal, seqs, 0.5, progress=False).edges() == []
    assert exact_edges(KernelVariant.AlignmentLocal, seqs, 0.5, 0, False, 11, 1, 0.5, CoverageMode.Query).edges() == [
        (0, 1, 0.0)
    ]
    # The matrix fails before the dataset is converted, so before any pair.
    assert internal_failure(
        lambda: exact_edges(KernelVariant.AlignmentGlobal, [1, 2], matrix=ScoringMatrix.Blosum95, progress=False)
    ).startswith("Invalid matrix name")
    with pytest.raises(TypeError, match="GlobalAligner.__new__\\(\\) got an unexpected keyword argument 'min_coverage'"):
        exact_edges(KernelVariant.AlignmentGlobal, seqs, min_coverage=0.5)
    with pytest.raises(TypeError, match="^'int' object is not an instance of 'str'$"):
        exact_edges(KernelVariant.AlignmentGlobal, ["MKT", 5], progress=False)
    with pytest.raises(TypeError, match="a str cannot be taken as a list"):
        exact_edges(KernelVariant.AlignmentGlobal, "MKTAYIAK", progress=False)

import operator

import numpy as np
import pytest

from kovra.core import INWeightType, LeidenObjective
from kovra.kernels import KernelVariant
from kovra.kernels.alignments import (
    CoverageMode,
    DatatypeWidth,
    GlobalIdentityMode,
    LocalIdentityMode,
    ScoringMatrix,
    VectorizationStrategy,
)
from kovra.kernels.protspam import ProtSpamDistance
from kovra.kernels.structures import NormMode

SCORING_NAMES = (
    ["Identity", "Dnafull", "Nuc44"]
    + [f"Blosum{n}" for n in (30, 35, 40, 45, 50, 55, 60, 62, 65, 70, 75, 80, 85, 90, 95, 100)]
    + [f"Pam{n}" for n in range(10, 510, 10)]
)

MEMBERS = {
    KernelVariant: [
        ("AlignmentGlobal", 0), ("AlignmentLocal", 1), ("TanimotoBit", 2), ("TanimotoReal", 3),
        ("Structure", 4), ("ProtSpam", 5), ("Cosine", 6), ("L1", 7), ("L2", 8),
    ],
    INWeightType: [("Similarity", 0), ("Distance", 1), ("SimilarityComplement", 2), ("Unweighted", 3)],
    LeidenObjective: [("Modularity", 0), ("CPM", 1)],
    NormMode: [("Min", 0), ("Query", 1), ("Target", 2)],
    ScoringMatrix: [(name, value) for value, name in enumerate(SCORING_NAMES)],
    DatatypeWidth: [("Short", 8), ("Half", 16), ("Full", 32), ("Long", 64), ("Sat", 65)],
    CoverageMode: [("BothQueryTarget", 0), ("Target", 1), ("Query", 2), ("LengthRatio", 3), ("ShorterSeq", 4)],
    VectorizationStrategy: [("Striped", 0), ("Scan", 1), ("Diag", 2)],
    GlobalIdentityMode: [("AlignmentLength", 0), ("MaxSeqLength", 1), ("MinSeqLength", 2), ("MaxLength", 3)],
    LocalIdentityMode: [("AlignmentLength", 0), ("MinSeqLength", 1)],
    ProtSpamDistance: [("MismatchRate", 0), ("Evolutionary", 1)],
}


@pytest.mark.parametrize("cls", MEMBERS, ids=lambda c: c.__name__)
def test_members_values_and_reprs(cls):
    members = MEMBERS[cls]
    own = [name for name in vars(cls) if isinstance(getattr(cls, name), cls)]
    assert own == [name for name, _ in members]  # declaration order
    for name, value in members:
        member = getattr(cls, name)
        assert member is getattr(cls, name)
        assert int(member) == value
        assert repr(member) == str(member) == f"{cls.__name__}.{name}"
        assert member == value and value == member and not (member != value)
        assert member == member and bool(member)
    assert len(MEMBERS[cls]) == len({v for _, v in members})


def test_scoring_matrix_table():
    assert len(SCORING_NAMES) == 69
    assert int(ScoringMatrix.Blosum62) == 10 and int(ScoringMatrix.Blosum100) == 18
    assert int(ScoringMatrix.Pam250) == 43 and int(ScoringMatrix.Pam500) == 68


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (KernelVariant.L1, 263, False),
        (KernelVariant.L1, -249, False),
        (KernelVariant.L1, 7.0, False),
        (KernelVariant.L1, "L1", False),
        (KernelVariant.L1, 2**64, False),
        (KernelVariant.L1, None, False),
        (KernelVariant.L1, np.int64(7), True),
        (KernelVariant.AlignmentLocal, True, True),
        (KernelVariant.AlignmentGlobal, False, True),
        (KernelVariant.L1, KernelVariant.L2, False),
        (INWeightType.Distance, LeidenObjective.CPM, False),
        (GlobalIdentityMode.MinSeqLength, LocalIdentityMode.MinSeqLength, False),
        (DatatypeWidth.Sat, 8, False),
        (DatatypeWidth.Short, 8, True),
    ],
)
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (right == left) is equal
    assert (left != right) is (not equal)


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
def test_ordering_is_refused(op):
    with pytest.raises(TypeError):
        op(KernelVariant.L1, KernelVariant.L2)


@pytest.mark.parametrize(
    "use",
    [
        lambda m: hash(m),
        lambda m: {m: 1},
        lambda m: {m},
        lambda m: operator.index(m),
        lambda m: ([0] * 10)[m],
        lambda m: range(m),
        lambda m: type(m)(),
    ],
)
def test_refused_uses(use):
    with pytest.raises(TypeError):
        use(KernelVariant.L1)

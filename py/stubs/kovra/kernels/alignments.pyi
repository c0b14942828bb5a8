# Typing stubs of kovra.kernels.alignments, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import typing

__all__ = [
    "CoverageMode",
    "DatatypeWidth",
    "GlobalAligner",
    "GlobalIdentityMode",
    "LocalAligner",
    "LocalIdentityMode",
    "ScoringMatrix",
    "VectorizationStrategy",
]


@typing.final
class CoverageMode:
    """What a local alignment must cover to count.

    BothQueryTarget: min_coverage of the query and of the target.
    Target: min_coverage of the target (the ref_sample sequence).
    Query: min_coverage of the query.
    LengthRatio: shorter length over longer length reaches min_coverage.
    ShorterSeq: min_coverage of the shorter sequence.
    """

    BothQueryTarget: typing.ClassVar[CoverageMode]
    Target: typing.ClassVar[CoverageMode]
    Query: typing.ClassVar[CoverageMode]
    LengthRatio: typing.ClassVar[CoverageMode]
    ShorterSeq: typing.ClassVar[CoverageMode]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class DatatypeWidth:
    """Integer width of the alignment scores.

    Short: 8-bit scores.
    Half: 16-bit scores.
    Full: 32-bit scores.
    Long: 64-bit scores.
    Sat: start narrow and move to wider scores when they saturate.
    """

    Short: typing.ClassVar[DatatypeWidth]
    Half: typing.ClassVar[DatatypeWidth]
    Full: typing.ClassVar[DatatypeWidth]
    Long: typing.ClassVar[DatatypeWidth]
    Sat: typing.ClassVar[DatatypeWidth]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class GlobalAligner:
    """Global (Needleman-Wunsch) alignment distance of two sequences: one minus
    the identical aligned pairs over the denominator that identity_mode picks.

    Defaults: matrix ScoringMatrix.Blosum62, identity_mode
    GlobalIdentityMode.MaxLength, vectorization VectorizationStrategy.Scan,
    width DatatypeWidth.Sat. The width and the layout change only the speed:
    a pair whose scores overflow a narrow width is aligned again with wider
    scores.
    """

    def __new__(cls, gap_open: builtins.int = 11, gap_extend: builtins.int = 1, matrix: ScoringMatrix = ScoringMatrix.Blosum62, identity_mode: GlobalIdentityMode = GlobalIdentityMode.MaxLength, vectorization: VectorizationStrategy = VectorizationStrategy.Scan, width: DatatypeWidth = DatatypeWidth.Sat) -> GlobalAligner: ...
    def __call__(self, ref_sample: builtins.str, query: builtins.str) -> builtins.float:
        """Alias for ``call`` — enables ``kernel(a, b)`` syntax."""
    def call(self, ref_sample: builtins.str, query: builtins.str) -> builtins.float:
        """The distance of two sequences (str, read as UTF-8): query is aligned
        against ref_sample and one minus the identity is returned.
        """


@typing.final
class GlobalIdentityMode:
    """Denominator of the identity of a global alignment.

    AlignmentLength: the length of the alignment.
    MaxSeqLength: the length of the longer sequence.
    MinSeqLength: the length of the shorter sequence.
    MaxLength: the largest of both sequence lengths and the alignment length.
    """

    AlignmentLength: typing.ClassVar[GlobalIdentityMode]
    MaxSeqLength: typing.ClassVar[GlobalIdentityMode]
    MinSeqLength: typing.ClassVar[GlobalIdentityMode]
    MaxLength: typing.ClassVar[GlobalIdentityMode]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class LocalAligner:
    """Local (Smith-Waterman) alignment distance of two sequences: 1.0 when the
    local alignment covers less than min_coverage of what cov_mode names,
    else one minus the identical aligned pairs over the denominator that
    identity_mode picks.

    Defaults: cov_mode CoverageMode.BothQueryTarget, matrix
    ScoringMatrix.Blosum62, identity_mode LocalIdentityMode.AlignmentLength,
    vectorization VectorizationStrategy.Striped, width DatatypeWidth.Sat. The
    width and the layout change only the speed: a pair whose scores overflow
    a narrow width is aligned again with wider scores.
    """

    def __new__(cls, gap_open: builtins.int = 11, gap_extend: builtins.int = 1, min_coverage: builtins.float = 0.8, cov_mode: CoverageMode = CoverageMode.BothQueryTarget, matrix: ScoringMatrix = ScoringMatrix.Blosum62, identity_mode: LocalIdentityMode = LocalIdentityMode.AlignmentLength, vectorization: VectorizationStrategy = VectorizationStrategy.Striped, width: DatatypeWidth = DatatypeWidth.Sat) -> LocalAligner: ...
    def __call__(self, ref_sample: builtins.str, query: builtins.str) -> builtins.float:
        """Alias for ``call`` — enables ``kernel(a, b)`` syntax."""
    def call(self, ref_sample: builtins.str, query: builtins.str) -> builtins.float:
        """The distance of two sequences (str, read as UTF-8): query is aligned
        against ref_sample and one minus the identity is returned.
        """


@typing.final
class LocalIdentityMode:
    """Denominator of the identity of a local alignment.

    AlignmentLength: the length of the local alignment.
    MinSeqLength: the length of the shorter sequence.
    """

    AlignmentLength: typing.ClassVar[LocalIdentityMode]
    MinSeqLength: typing.ClassVar[LocalIdentityMode]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class ScoringMatrix:
    Identity: typing.ClassVar[ScoringMatrix]
    Dnafull: typing.ClassVar[ScoringMatrix]
    Nuc44: typing.ClassVar[ScoringMatrix]
    Blosum30: typing.ClassVar[ScoringMatrix]
    Blosum35: typing.ClassVar[ScoringMatrix]
    Blosum40: typing.ClassVar[ScoringMatrix]
    Blosum45: typing.ClassVar[ScoringMatrix]
    Blosum50: typing.ClassVar[ScoringMatrix]
    Blosum55: typing.ClassVar[ScoringMatrix]
    Blosum60: typing.ClassVar[ScoringMatrix]
    Blosum62: typing.ClassVar[ScoringMatrix]
    Blosum65: typing.ClassVar[ScoringMatrix]
    Blosum70: typing.ClassVar[ScoringMatrix]
    Blosum75: typing.ClassVar[ScoringMatrix]
    Blosum80: typing.ClassVar[ScoringMatrix]
    Blosum85: typing.ClassVar[ScoringMatrix]
    Blosum90: typing.ClassVar[ScoringMatrix]
    Blosum95: typing.ClassVar[ScoringMatrix]
    Blosum100: typing.ClassVar[ScoringMatrix]
    Pam10: typing.ClassVar[ScoringMatrix]
    Pam20: typing.ClassVar[ScoringMatrix]
    Pam30: typing.ClassVar[ScoringMatrix]
    Pam40: typing.ClassVar[ScoringMatrix]
    Pam50: typing.ClassVar[ScoringMatrix]
    Pam60: typing.ClassVar[ScoringMatrix]
    Pam70: typing.ClassVar[ScoringMatrix]
    Pam80: typing.ClassVar[ScoringMatrix]
    Pam90: typing.ClassVar[ScoringMatrix]
    Pam100: typing.ClassVar[ScoringMatrix]
    Pam110: typing.ClassVar[ScoringMatrix]
    Pam120: typing.ClassVar[ScoringMatrix]
    Pam130: typing.ClassVar[ScoringMatrix]
    Pam140: typing.ClassVar[ScoringMatrix]
    Pam150: typing.ClassVar[ScoringMatrix]
    Pam160: typing.ClassVar[ScoringMatrix]
    Pam170: typing.ClassVar[ScoringMatrix]
    Pam180: typing.ClassVar[ScoringMatrix]
    Pam190: typing.ClassVar[ScoringMatrix]
    Pam200: typing.ClassVar[ScoringMatrix]
    Pam210: typing.ClassVar[ScoringMatrix]
    Pam220: typing.ClassVar[ScoringMatrix]
    Pam230: typing.ClassVar[ScoringMatrix]
    Pam240: typing.ClassVar[ScoringMatrix]
    Pam250: typing.ClassVar[ScoringMatrix]
    Pam260: typing.ClassVar[ScoringMatrix]
    Pam270: typing.ClassVar[ScoringMatrix]
    Pam280: typing.ClassVar[ScoringMatrix]
    Pam290: typing.ClassVar[ScoringMatrix]
    Pam300: typing.ClassVar[ScoringMatrix]
    Pam310: typing.ClassVar[ScoringMatrix]
    Pam320: typing.ClassVar[ScoringMatrix]
    Pam330: typing.ClassVar[ScoringMatrix]
    Pam340: typing.ClassVar[ScoringMatrix]
    Pam350: typing.ClassVar[ScoringMatrix]
    Pam360: typing.ClassVar[ScoringMatrix]
    Pam370: typing.ClassVar[ScoringMatrix]
    Pam380: typing.ClassVar[ScoringMatrix]
    Pam390: typing.ClassVar[ScoringMatrix]
    Pam400: typing.ClassVar[ScoringMatrix]
    Pam410: typing.ClassVar[ScoringMatrix]
    Pam420: typing.ClassVar[ScoringMatrix]
    Pam430: typing.ClassVar[ScoringMatrix]
    Pam440: typing.ClassVar[ScoringMatrix]
    Pam450: typing.ClassVar[ScoringMatrix]
    Pam460: typing.ClassVar[ScoringMatrix]
    Pam470: typing.ClassVar[ScoringMatrix]
    Pam480: typing.ClassVar[ScoringMatrix]
    Pam490: typing.ClassVar[ScoringMatrix]
    Pam500: typing.ClassVar[ScoringMatrix]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class VectorizationStrategy:
    """SIMD layout of the alignment routine.

    Striped: striped layout.
    Scan: prefix-scan layout.
    Diag: anti-diagonal layout.
    """

    Striped: typing.ClassVar[VectorizationStrategy]
    Scan: typing.ClassVar[VectorizationStrategy]
    Diag: typing.ClassVar[VectorizationStrategy]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]

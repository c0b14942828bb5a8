# Typing stubs of kovra.kernels.protspam, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import typing

from kovra import utils

__all__ = [
    "ProtSpamDistance",
    "ProtSpamKernel",
]


@typing.final
class ProtSpamDistance:
    """What the ProtSpam kernel reports.

    MismatchRate: the pooled mismatch rate at the don't-care positions.
    Evolutionary: the evolutionary distance derived from that rate.
    """

    MismatchRate: typing.ClassVar[ProtSpamDistance]
    Evolutionary: typing.ClassVar[ProtSpamDistance]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class ProtSpamKernel:
    """Spaced-word distance of two SWSequence objects built from the SWPatternSet
    patterns. Per pattern, words with equal keys are matched; in each group
    the pair scoring best under BLOSUM62 at the don't-care positions counts
    when its score is at least significance_threshold, and its mismatches
    there are pooled into one mismatch rate. distance (a ProtSpamDistance,
    Evolutionary by default) reports that rate (1.0 when nothing was
    compared) or the evolutionary distance -ln((1 - p) - 0.2 p^2) (inf when
    nothing was compared or the argument is not positive).
    """

    def __new__(cls, patterns: utils.SWPatternSet, significance_threshold: builtins.int = 0, distance: ProtSpamDistance = ProtSpamDistance.Evolutionary) -> ProtSpamKernel:
        """Build a kernel over ``patterns`` -- also the pattern set every ``SWSequence``
        it compares must be built from.
        """
    def __call__(self, ref_sample: utils.SWSequence, query: utils.SWSequence) -> builtins.float:
        """Alias for ``call`` -- enables ``kernel(a, b)`` syntax."""
    def call(self, ref_sample: utils.SWSequence, query: utils.SWSequence) -> builtins.float:
        """The distance of two SWSequence objects, ref_sample first."""
    def distance(self) -> ProtSpamDistance:
        """The ProtSpamDistance the kernel reports."""
    def patterns(self) -> utils.SWPatternSet:
        """A new SWPatternSet holding the kernel's patterns."""
    def significance_threshold(self) -> builtins.int:
        """The smallest BLOSUM62 score a word pair needs to count."""

# Typing stubs of kovra.kernels.structures, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import typing

from kovra import utils

__all__ = [
    "NormMode",
    "USAlignKernel",
]


@typing.final
class NormMode:
    """Which TM-score of a structure alignment the distance uses.

    Min: the smaller of the two scores (a NaN score is passed over).
    Query: the score normalised by the length of the second structure.
    Target: the score normalised by the length of the first structure.
    """

    Min: typing.ClassVar[NormMode]
    Query: typing.ClassVar[NormMode]
    Target: typing.ClassVar[NormMode]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class USAlignKernel:
    """TM-score distance of two PdbStructure objects: one minus the TM-score
    of their structure alignment, the score chosen by norm_mode (a
    NormMode, NormMode.Min by default). fast requests the aligner's reduced
    search, which it uses anyway once both chains exceed 1500 residues. An
    aligner that runs out of memory or breaks an internal check raises
    InternalFailure instead of giving a distance.
    """

    def __new__(cls, norm_mode: NormMode = NormMode.Min, fast: builtins.bool = True) -> USAlignKernel:
        """Create a USAlignKernel.

        norm_mode picks the TM-score the distance uses; fast asks for the reduced search.
        """
    def __call__(self, a: utils.PdbStructure, b: utils.PdbStructure) -> builtins.float:
        """Alias for ``call`` — enables ``kernel(a, b)`` syntax."""
    def call(self, a: utils.PdbStructure, b: utils.PdbStructure) -> builtins.float:
        """The distance of two PdbStructure objects, a aligned onto b. With
        NormMode.Query the score is normalised by the length of b, with
        NormMode.Target by that of a.
        """

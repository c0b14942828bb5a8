# Typing stubs of kovra.kernels.structures, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import typing

__all__ = [
    "NormMode",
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

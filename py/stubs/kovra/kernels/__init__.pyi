# Typing stubs of kovra.kernels, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import typing

from kovra.kernels import alignments as alignments
from kovra.kernels import molecules as molecules
from kovra.kernels import protspam as protspam
from kovra.kernels import structures as structures
from kovra.kernels import vectors as vectors

__all__ = [
    "KernelVariant",
    "alignments",
    "molecules",
    "protspam",
    "structures",
    "vectors",
    "zip_kernel",
]


@typing.final
class KernelVariant:
    AlignmentGlobal: typing.ClassVar[KernelVariant]
    AlignmentLocal: typing.ClassVar[KernelVariant]
    TanimotoBit: typing.ClassVar[KernelVariant]
    TanimotoReal: typing.ClassVar[KernelVariant]
    Structure: typing.ClassVar[KernelVariant]
    ProtSpam: typing.ClassVar[KernelVariant]
    Cosine: typing.ClassVar[KernelVariant]
    L1: typing.ClassVar[KernelVariant]
    L2: typing.ClassVar[KernelVariant]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


def zip_kernel(variant: KernelVariant, data1: typing.Any, data2: typing.Any, n_threads: builtins.int = 0, progress: builtins.bool = True, *args: typing.Any, **kwargs: typing.Any) -> builtins.list[builtins.float]:
    """The distance of data1[i] to data2[i] for every i under the kernel that
    variant names, as a list of floats. Both lists must have the same length.

    Extra positional and keyword arguments build the kernel (they go to the
    kernel class). n_threads workers compute the pairs (0: one per logical
    processor); progress draws a bar on a terminal.
    """

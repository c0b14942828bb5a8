# Typing stubs of kovra.kernels.vectors, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import numpy
import numpy.typing
import typing

__all__ = [
    "Cosine",
    "L1",
    "L2",
]


@typing.final
class Cosine:
    """Cosine distance of two vectors, 1 - dot / (|b| * |a|); 1 when either vector is zero or empty."""

    def __new__(cls) -> Cosine: ...
    def __call__(self, a: numpy.typing.NDArray[numpy.float32], b: numpy.typing.NDArray[numpy.float32]) -> builtins.float:
        """Alias for ``call`` — enables ``kernel(a, b)`` syntax."""
    def call(self, a: numpy.typing.NDArray[numpy.float32], b: numpy.typing.NDArray[numpy.float32]) -> builtins.float:
        """The distance of two one-dimensional float32 NumPy arrays, read in place. Arrays of different lengths are compared over the shorter one."""


@typing.final
class L1:
    """Manhattan distance of two vectors: the sum of absolute differences."""

    def __new__(cls) -> L1: ...
    def __call__(self, a: numpy.typing.NDArray[numpy.float32], b: numpy.typing.NDArray[numpy.float32]) -> builtins.float:
        """Alias for ``call`` — enables ``kernel(a, b)`` syntax."""
    def call(self, a: numpy.typing.NDArray[numpy.float32], b: numpy.typing.NDArray[numpy.float32]) -> builtins.float:
        """The distance of two one-dimensional float32 NumPy arrays, read in place. Arrays of different lengths are compared over the shorter one."""


@typing.final
class L2:
    """Euclidean distance of two vectors."""

    def __new__(cls) -> L2: ...
    def __call__(self, a: numpy.typing.NDArray[numpy.float32], b: numpy.typing.NDArray[numpy.float32]) -> builtins.float:
        """Alias for ``call`` — enables ``kernel(a, b)`` syntax."""
    def call(self, a: numpy.typing.NDArray[numpy.float32], b: numpy.typing.NDArray[numpy.float32]) -> builtins.float:
        """The distance of two one-dimensional float32 NumPy arrays, read in place. Arrays of different lengths are compared over the shorter one."""

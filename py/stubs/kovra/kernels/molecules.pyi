# Typing stubs of kovra.kernels.molecules, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import typing

from kovra import utils

__all__ = [
    "TanimotoBit",
    "TanimotoReal",
]


@typing.final
class TanimotoBit:
    """Tanimoto distance of two bit fingerprints: 1 - |a AND b| / |a OR b|; 0 when neither has a set bit."""

    def __new__(cls) -> TanimotoBit: ...
    def __call__(self, a: utils.BitFingerprint, b: utils.BitFingerprint) -> builtins.float:
        """Alias for ``call`` — enables ``kernel(a, b)`` syntax."""
    def call(self, a: utils.BitFingerprint, b: utils.BitFingerprint) -> builtins.float:
        """The distance of two BitFingerprint objects."""


@typing.final
class TanimotoReal:
    """Tanimoto distance of two count fingerprints: 1 - a.b / (|a|^2 + |b|^2 - a.b); 0 when that denominator is 0."""

    def __new__(cls) -> TanimotoReal: ...
    def __call__(self, a: utils.RealFingerprint, b: utils.RealFingerprint) -> builtins.float:
        """Alias for ``call`` — enables ``kernel(a, b)`` syntax."""
    def call(self, a: utils.RealFingerprint, b: utils.RealFingerprint) -> builtins.float:
        """The distance of two RealFingerprint objects."""

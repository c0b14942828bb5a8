# Typing stubs of kovra, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

from kovra import core as core
from kovra import kernels as kernels
from kovra import utils as utils

__all__ = [
    "core",
    "kernels",
    "utils",
]

# Typing stubs of kovra.utils, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import numpy
import numpy.typing
import typing

__all__ = [
    "BitFingerprint",
    "PdbStructure",
    "RealFingerprint",
    "SWPattern",
    "SWPatternSet",
    "SWSequence",
    "SWWord",
    "Vector",
    "largest_cluster",
    "read_fasta",
]


@typing.final
class BitFingerprint:
    """A molecular bit fingerprint with its number of set bits cached, the item of the TanimotoBit kernel.

    fp: an RDKit ExplicitBitVect (from GetFingerprint).
    """

    def __new__(cls, fp: typing.Any) -> BitFingerprint:
        """Construct from an RDKit ``ExplicitBitVect`` (e.g. from ``GetFingerprint``).

        A ``SparseBitVect`` is refused: use ``from_np`` or ``from_list`` for other sources.
        """
    def __len__(self) -> builtins.int: ...
    @staticmethod
    def from_np(arr: typing.Any) -> BitFingerprint:
        """A fingerprint from a NumPy array: bit i is set when element i is not zero. A one-dimensional uint8 or bool array is read directly, any other array through its tolist()."""
    @staticmethod
    def from_list(values: typing.Sequence[builtins.bool]) -> BitFingerprint:
        """A fingerprint from a sequence of bools (Python or NumPy bools only)."""
    @staticmethod
    def random(len: builtins.int, count: builtins.int) -> BitFingerprint:
        """A fingerprint of len bits with count distinct bits set at random, every choice of positions equally likely. Not reproducible."""
    def to_np(self) -> numpy.typing.NDArray[numpy.bool_]:
        """The bits as a new NumPy bool array."""
    def to_list(self) -> builtins.list[builtins.bool]:
        """The bits as a new list of bools."""
    def to_rdkit(self) -> typing.Any:
        """The bits as a new RDKit ExplicitBitVect."""
    def count(self) -> builtins.int:
        """The number of set bits."""


@typing.final
class PdbStructure:
    """The first chain of the PDB file at path ("-" reads standard input)
    that has alpha-carbon atoms: their coordinates, the one-letter sequence
    and the secondary structure, parsed once and never changed. Every
    search that takes the structure shares this record instead of copying
    it; the record is freed when its last holder goes.
    """

    def __new__(cls, path: builtins.str) -> PdbStructure:
        """Load a protein structure from a PDB file.

        path names the file; "-" reads standard input.
        """


@typing.final
class RealFingerprint:
    """A molecular count fingerprint of 32-bit floats with its squared norm cached, the item of the TanimotoReal kernel.

    fp: an RDKit UIntSparseIntVect (from GetCountFingerprint).
    """

    def __new__(cls, fp: typing.Any) -> RealFingerprint:
        """Construct from an RDKit ``UIntSparseIntVect`` (e.g. from ``GetCountFingerprint``).

        Use ``from_np`` or ``from_list`` for other sources.
        """
    def __len__(self) -> builtins.int: ...
    @staticmethod
    def from_np(arr: typing.Any) -> RealFingerprint:
        """A fingerprint from a NumPy array, read through its tolist()."""
    @staticmethod
    def from_list(values: typing.Sequence[builtins.float]) -> RealFingerprint:
        """A fingerprint from a sequence of numbers, each rounded to the nearest 32-bit float."""
    def to_np(self) -> numpy.typing.NDArray[numpy.float32]:
        """The values as a new float32 NumPy array."""
    def to_list(self) -> builtins.list[builtins.float]:
        """The values as a new list of floats."""
    def to_rdkit(self) -> typing.Any:
        """The values as a new RDKit UIntSparseIntVect; each nonzero value is truncated to an unsigned 32-bit count."""
    def norm_sq(self) -> builtins.float:
        """The squared norm of the values."""


@typing.final
class SWPattern:
    """A spaced-word pattern of weight match positions ('1') and dont_care
    don't-care positions ('0'), drawn at random; both ends are matches.
    """

    def __new__(cls, weight: builtins.int, dont_care: builtins.int) -> SWPattern:
        """Build a pattern with ``weight`` match positions (including the fixed first
        and last) and ``dont_care`` don't-care positions between them, placed at
        random. ``weight`` must be at least 2.
        """
    def __len__(self) -> builtins.int:
        """Total number of positions (``weight() + dontcare()``)."""
    def __str__(self) -> builtins.str:
        """Render as a string of the same length: ``'1'`` for match positions, ``'0'``
        for don't-care positions.
        """
    def __repr__(self) -> builtins.str: ...
    @staticmethod
    def parse(s: builtins.str) -> SWPattern:
        """The pattern written as s, a text of '0' and '1' that starts and ends with '1'."""
    def weight(self) -> builtins.int:
        """The number of match positions."""
    def dontcare(self) -> builtins.int:
        """The number of don't-care positions."""
    def match_positions(self) -> builtins.list[builtins.int]:
        """A new list of the match positions, ascending."""
    def is_match(self, pos: builtins.int) -> builtins.bool:
        """Whether pos is a match position; False at or past the pattern's length."""


@typing.final
class SWPatternSet:
    """n distinct spaced-word patterns of one weight and length, drawn at random
    and then optimised for a low overlap complexity (25000 steps).
    """

    def __new__(cls, n: builtins.int, weight: builtins.int, dont_care: builtins.int) -> SWPatternSet:
        """Build a RasBhari-optimized pattern set: ``n`` distinct random patterns of the
        given ``weight`` and ``dont_care``, then 25000 hill-climbing steps towards a
        low overlap complexity.
        """
    def __len__(self) -> builtins.int:
        """Number of patterns in this set."""
    @staticmethod
    def random(n: builtins.int, weight: builtins.int, dont_care: builtins.int) -> SWPatternSet:
        """n distinct random patterns, not optimised."""
    @staticmethod
    def with_limit(n: builtins.int, weight: builtins.int, dont_care: builtins.int, limit: builtins.int) -> SWPatternSet:
        """n distinct random patterns optimised for limit steps."""
    @staticmethod
    def from_patterns(patterns: typing.Sequence[SWPattern]) -> SWPatternSet:
        """A set holding copies of the given SWPattern objects, in order, unchecked."""
    def optimize(self, limit: builtins.int) -> builtins.float:
        """Run limit hill-climbing steps in place and return the final overlap
        complexity (lower is better).
        """
    def patterns(self) -> builtins.list[SWPattern]:
        """A new list of copies of the patterns, in order."""
    def save(self, path: builtins.str) -> None:
        """Write the set to the file at path. An existing file is replaced once the new
        one is complete. Failures raise OSError and leave an existing file as it was,
        and a file in a directory that takes no new file is refused the same way.
        """
    @staticmethod
    def load(path: builtins.str) -> SWPatternSet:
        """Read a set written by save()."""


@typing.final
class SWSequence:
    """A protein sequence of at most 65535 residues prepared for the ProtSpam
    kernel: its residue codes and, for every pattern of the SWPatternSet, its
    spaced words sorted by key. Compare only sequences built from the same
    pattern set as the kernel.
    """

    def __new__(cls, seq: builtins.str, patterns: SWPatternSet) -> SWSequence:
        """Encode ``seq`` and compute its sorted spaced words for every pattern in
        ``patterns``.
        """
    def __len__(self) -> builtins.int:
        """Sequence length in residues."""
    def seq(self) -> builtins.bytes:
        """The residue codes as bytes (A is 0, not 65)."""
    def sorted_words(self, pattern_idx: builtins.int) -> builtins.list[SWWord]:
        """A new list of the SWWord objects of pattern pattern_idx, in key order."""
    def pattern_count(self) -> builtins.int:
        """The number of word lists: the size of the set the sequence was built with."""
    def __reduce__(self) -> tuple[typing.Any, tuple[builtins.bytes]]:
        """Pickle support: the sequence as bytes."""
    @staticmethod
    def _from_bytes(data: typing.Sequence[builtins.int]) -> SWSequence:
        """The sequence whose pickle bytes are data."""


@typing.final
class SWWord:
    """One spaced word of an SWSequence: its key (the residues under the
    pattern's match positions, 5 bits each) and the start of its window.
    Words compare by key alone.
    """

    def __repr__(self) -> builtins.str: ...
    def key(self) -> builtins.int:
        """The word's key."""
    def pos(self) -> builtins.int:
        """The start of the word's window in the sequence."""
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    def __lt__(self, value: SWWord, /) -> builtins.bool: ...
    def __le__(self, value: SWWord, /) -> builtins.bool: ...
    def __gt__(self, value: SWWord, /) -> builtins.bool: ...
    def __ge__(self, value: SWWord, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class Vector:
    """A dense vector of 32-bit floats, the item of the L1, L2 and Cosine kernels.

    values: a Vector, a NumPy array or a sequence of numbers.
    """

    def __new__(cls, values: typing.Any) -> Vector:
        """Construct from a numpy array or a list of floats.

        A one-dimensional float32 array is read directly; every value is rounded
        to the nearest 32-bit float.
        """
    def __len__(self) -> builtins.int: ...
    @staticmethod
    def from_np(arr: typing.Any) -> Vector:
        """A Vector from a NumPy array: a one-dimensional float32 array is read directly, any other array through its tolist()."""
    @staticmethod
    def from_list(values: typing.Sequence[builtins.float]) -> Vector:
        """A Vector from a sequence of numbers, each rounded to the nearest 32-bit float."""
    def to_np(self) -> numpy.typing.NDArray[numpy.float32]:
        """A new float32 NumPy array holding a copy of the values."""
    def to_list(self) -> builtins.list[builtins.float]:
        """The values as a new list of floats."""


def largest_cluster(clusters: typing.Sequence[builtins.int]) -> tuple[builtins.int, builtins.int]:
    """(label, size) of the label carried most often; (0, 0) for an empty list."""


def read_fasta(path: builtins.str) -> builtins.list[tuple[builtins.str, builtins.str]]:
    """The records of the FASTA file at path as a list of (header, sequence)
    tuples, in file order. Lines are trimmed of white space and blank lines
    skipped; sequence lines are joined as they stand.
    """

"""Query answers of stored indexes, pinned bit for bit.

The indexes under data/pinned_search were built once and saved; the answers
beside them were recorded from those files. A faster search must give the
same ids, in the same order, with the same distance bits: the coarse data
makes equal distances common, so the order among ties is pinned as well.
"""
import pathlib

import numpy as np
import pytest

from kovra.core import HNSWState
from kovra.kernels import KernelVariant
from kovra.utils import BitFingerprint

DATA = pathlib.Path(__file__).parent / "data" / "pinned_search"
K = 10


def vectors():
    return np.load(DATA / "vectors.npy"), np.load(DATA / "vector_queries.npy")


def fingerprints():
    def read(name):
        return [BitFingerprint.from_np(row) for row in np.unpackbits(np.load(DATA / name), axis=1).astype(bool)]

    return read("bits.npy"), read("bit_queries.npy")


KINDS = {"l2": (KernelVariant.L2, vectors), "cosine": (KernelVariant.Cosine, vectors),
         "tanimoto_bit": (KernelVariant.TanimotoBit, fingerprints)}


@pytest.fixture(scope="module")
def answers():
    return np.load(DATA / "answers.npz")


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("ef", [1, 8, 30])
@pytest.mark.parametrize("kind", KINDS)
def test_stored_index_answers_as_recorded(answers, kind, ef, threads):
    variant, read = KINDS[kind]
    data, queries = read()
    state = HNSWState.load(variant, str(DATA / f"{kind}.hnsw"), data)
    found = state.search(queries, k=K, ef=ef, threads=threads, progress=False)
    ids, distances = answers[f"{kind}_ef{ef}_ids"], answers[f"{kind}_ef{ef}_distances"]
    for q, row in enumerate(found):
        n = int((ids[q] >= 0).sum())
        assert [i for i, _ in row] == ids[q, :n].tolist(), f"query {q}"
        got = np.array([d for _, d in row], dtype=np.float32)
        assert got.view(np.uint32).tolist() == distances[q, :n].view(np.uint32).tolist(), f"query {q}"

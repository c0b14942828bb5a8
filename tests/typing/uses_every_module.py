"""A small program that touches every module of kovra. The tests check it with
mypy --strict against the installed stubs and then run it, so what the stubs
promise is also what the module does."""

import os
import pathlib
import tempfile

import numpy as np
import numpy.typing as npt

import kovra
from kovra.core import (
    CsrGraph,
    EdgeStore,
    HNSWConfig,
    HNSWIndex,
    HNSWState,
    INWeightType,
    LeidenObjective,
    exact_edges,
    exact_nearest_neighbors,
    find_communities,
    find_components,
    partition,
)
from kovra.kernels import KernelVariant, zip_kernel
from kovra.kernels.alignments import (
    CoverageMode,
    DatatypeWidth,
    GlobalAligner,
    GlobalIdentityMode,
    LocalAligner,
    LocalIdentityMode,
    ScoringMatrix,
    VectorizationStrategy,
)
from kovra.kernels.molecules import TanimotoBit, TanimotoReal
from kovra.kernels.protspam import ProtSpamDistance, ProtSpamKernel
from kovra.kernels.structures import NormMode, USAlignKernel
from kovra.kernels.vectors import L1, L2, Cosine
from kovra.utils import (
    BitFingerprint,
    PdbStructure,
    RealFingerprint,
    SWPattern,
    SWPatternSet,
    SWSequence,
    SWWord,
    Vector,
    largest_cluster,
    read_fasta,
)


def vectors_to_split() -> tuple[list[int], list[int]]:
    points = [Vector.from_list([0.0, 0.0]), Vector([0.1, 0.0]), Vector(np.array([5.0, 5.0], dtype=np.float32))]
    store: EdgeStore = exact_edges(KernelVariant.L2, points, proximity_threshold=1.0, progress=False)
    weights = [weight for _, _, weight in store]
    first = store[0]
    assert isinstance(first, tuple) and first[2] == weights[0]
    assert isinstance(store[[True]], EdgeStore)
    graph: CsrGraph = store.graph(INWeightType.Distance)
    nearest = exact_nearest_neighbors(KernelVariant.Cosine, points, points, 1, progress=False)
    assert len(nearest) == 3 and all(len(row) == 1 for row in nearest)
    communities = find_communities(graph, objective=LeidenObjective.CPM)
    label, size = largest_cluster(find_components(graph))
    assert size == 2 and label == 0 and graph.n == 3
    with tempfile.TemporaryDirectory() as directory:
        assert len(index_of(points, os.path.join(directory, "points.hnsw"))) == len(store) == 1
    return partition(communities, graph, test_ratio=0.5, seed=7)


def index_of(points: list[Vector], path: str) -> EdgeStore:
    state = HNSWState(KernelVariant.L2, points, proximity_threshold=1.0, m=8)
    state.build(progress=False)
    hits = state.search(points, k=1, progress=False)
    assert state.is_built and state.config.m == 8 and [row[0][0] for row in hits] == [0, 1, 2]
    base: EdgeStore = state.get_layer(0, weights=False, progress=False)
    assert base.node_count() == 3

    state.save(path)
    image: HNSWIndex = HNSWIndex.load(path)
    entry = image.entry_point
    assert entry is not None and image.dataset_size == 3 and image.config.m == 8
    assert len(image.layers[0]) == 3 and len(image.proximity_edges) == 1
    assert repr(state.index) == repr(image)
    loaded = HNSWState.load(KernelVariant.L2, path, points)
    edges = loaded.edges()
    assert edges is not None and loaded.is_built
    return edges


def kernels_on_arrays() -> float:
    a: npt.NDArray[np.float32] = Vector.from_list([1.0, 2.0]).to_np()
    b = np.array([2.0, 2.0], dtype=np.float32)
    bits = BitFingerprint.from_list([True, False, True])
    counts = RealFingerprint.from_list([1.0, 0.0, 3.0])
    mask: npt.NDArray[np.bool_] = bits.to_np()
    assert len(bits) == len(mask) == 3 and counts.norm_sq() == 10.0
    return L1()(a, b) + L2().call(a, b) + Cosine()(a, b) + TanimotoBit()(bits, bits) + TanimotoReal()(counts, counts)


def sequences(path: str) -> list[float]:
    with open(path, "w", encoding="ascii") as fasta:
        fasta.write(">a\nMKVLAAGIVGLLLA\n>b\nMKVLSAGIVGLLLA\n")
    seqs = [sequence for _, sequence in read_fasta(path)]
    global_aligner = GlobalAligner(matrix=ScoringMatrix.Blosum62, identity_mode=GlobalIdentityMode.MaxLength,
                                   vectorization=VectorizationStrategy.Scan, width=DatatypeWidth.Sat)
    local_aligner = LocalAligner(min_coverage=0.5, cov_mode=CoverageMode.Query,
                                 identity_mode=LocalIdentityMode.AlignmentLength)
    distances = [global_aligner(seqs[0], seqs[1]), local_aligner.call(seqs[0], seqs[1])]
    distances += zip_kernel(KernelVariant.AlignmentGlobal, seqs[:1], seqs[1:], progress=False, gap_open=10)

    patterns = SWPatternSet.from_patterns([SWPattern.parse("1101"), SWPattern(3, 2)])
    words: list[SWWord] = SWSequence(seqs[0], patterns).sorted_words(0)
    assert words == sorted(words) and len(patterns) == 2
    spam = ProtSpamKernel(patterns, distance=ProtSpamDistance.MismatchRate)
    assert spam.distance() == ProtSpamDistance.MismatchRate
    distances.append(spam(SWSequence(seqs[0], patterns), SWSequence(seqs[1], patterns)))
    return distances


def structures() -> float:
    data = pathlib.Path(__file__).resolve().parents[2] / "data" / "structures"
    chains = [PdbStructure(str(data / "bpti_I.pdb")), PdbStructure(str(data / "7cfn_G.pdb"))]
    kernel = USAlignKernel(norm_mode=NormMode.Min, fast=True)
    return kernel(chains[0], chains[1]) + zip_kernel(KernelVariant.Structure, chains[:1], chains[1:], progress=False)[0]


def main() -> None:
    assert kovra.__all__ == ["core", "utils", "kernels"]
    assert int(NormMode.Min) == 0 and HNSWConfig(m=8).m == 8
    assert 0.0 <= structures() <= 2.0
    train, test = vectors_to_split()
    assert sorted(train + test) == [0, 1, 2]
    assert kernels_on_arrays() >= 0.0
    with tempfile.TemporaryDirectory() as directory:
        assert all(d >= 0.0 for d in sequences(os.path.join(directory, "two.fasta")))


if __name__ == "__main__":
    main()

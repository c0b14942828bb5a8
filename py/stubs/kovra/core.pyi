# Typing stubs of kovra.core, written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.

import builtins
import typing

from kovra import kernels

__all__ = [
    "CsrGraph",
    "EdgeStore",
    "EdgeStoreIter",
    "HNSWConfig",
    "HNSWIndex",
    "HNSWState",
    "INWeightType",
    "LeidenObjective",
    "exact_edges",
    "exact_nearest_neighbors",
    "find_communities",
    "find_components",
    "partition",
]


@typing.final
class CsrGraph:
    """An immutable undirected weighted graph in compressed-sparse-row form,
    built from an EdgeStore over its node_count nodes.

    inweight_type (default INWeightType.Distance) says how each raw edge
    weight becomes a graph weight. Every edge appears in the rows of both
    ends (a self-loop once), rows keeping the order of the store. An
    endpoint at or beyond node_count cannot be built.
    """

    @property
    def n(self) -> builtins.int:
        """Number of nodes"""
    @property
    def m(self) -> builtins.float:
        """Total weight (each edge counted once)"""
    def __new__(cls, edges: EdgeStore, inweight_type: INWeightType = INWeightType.Distance) -> CsrGraph:
        """Build a CsrGraph from an EdgeStore.

        inweight_type says how each edge weight becomes a graph weight.
        """
    def neighbors(self, v: builtins.int) -> builtins.list[tuple[builtins.int, builtins.float]]:
        """The row of node v as a list of (node_id, weight) tuples."""
    def strength(self, v: builtins.int) -> builtins.float:
        """Sum of the weights in the row of node v (32-bit, -0.0 for an empty row)."""
    def subgraph(self, nodes: typing.Sequence[builtins.int]) -> tuple[CsrGraph, builtins.dict[builtins.int, builtins.int]]:
        """The graph induced by nodes, where nodes[p] becomes node p, and a dict
        from old to new node id. Weights are kept as they are.
        """


@typing.final
class EdgeStore:
    """A weighted edge list over node_count nodes, in the order given.

    edges is a sequence of (src, dst, weight) tuples; ids are unsigned
    32-bit ints and weights are stored as 32-bit floats. Endpoints are not
    checked against node_count here; building a graph does that.

    Index with an int (negative counts from the end) for one
    (src, dst, weight) tuple, or with a boolean mask (a list of bools or
    a 1-D NumPy bool array, one entry per edge) for a new EdgeStore.
    """

    def __new__(cls, node_count: builtins.int, edges: typing.Sequence[tuple[builtins.int, builtins.int, builtins.float]]) -> EdgeStore:
        """Create a new EdgeStore.

        node_count is the number of nodes of the graph; edges a sequence of
        (src, dst, weight) tuples.
        """
    def __len__(self) -> builtins.int: ...
    def __getitem__(self, idx: builtins.int | typing.Sequence[builtins.bool], /) -> tuple[builtins.int, builtins.int, builtins.float] | EdgeStore:
        """Index by position (``store[3]``, supports negative indices) or by a boolean
        mask (a list of bools or a 1-D NumPy bool array) for a new EdgeStore.
        """
    def __iter__(self) -> EdgeStoreIter: ...
    def __str__(self) -> builtins.str: ...
    def __repr__(self) -> builtins.str: ...
    def edges(self) -> builtins.list[tuple[builtins.int, builtins.int, builtins.float]]:
        """A new list of (src, dst, weight) tuples in store order."""
    def node_count(self) -> builtins.int:
        """The number of nodes of the graph the edges belong to."""
    def graph(self, inweight_type: INWeightType = INWeightType.Distance) -> CsrGraph:
        """A new CsrGraph of the edges over node_count nodes; inweight_type
        (default INWeightType.Distance) converts the weights.
        """
    def save(self, path: builtins.str) -> None:
        """Write the store to path; the extension picks the format: .edgestr
        (binary, readable by this version only) or .edgelist (text). An existing
        file is replaced once the new one is complete. Failures raise OSError and
        leave an existing file as it was, and a file in a directory that takes no
        new file is refused the same way.
        """
    @staticmethod
    def load(path: builtins.str) -> EdgeStore:
        """Read a store saved by save(); the extension picks the format.
        Failures raise OSError.
        """


@typing.final
class EdgeStoreIter(typing.Iterator[tuple[builtins.int, builtins.int, builtins.float]]):
    def __iter__(self, /) -> EdgeStoreIter: ...
    def __next__(self, /) -> tuple[builtins.int, builtins.int, builtins.float]: ...


@typing.final
class HNSWConfig:
    """Settings that steer how an HNSW index is built and searched (read-only).

    proximity_threshold: a pair whose distance lies strictly below it is recorded as a proximity edge; also the bound used when strict_ef is false and by threshold_based_neighbourhood (stored as float32).
    ef_construction: candidate-list size of the layer searches that choose a new node's neighbours.
    m: neighbours selected for a new node on each layer it joins.
    m_max: largest neighbour count of a node above layer 0.
    m_max0: largest neighbour count of a node on layer 0.
    m_l: level-generation factor (levels of new nodes, number of layers).
    ef_init: candidate-list size of the greedy descent above a new node's level.
    extend_candidates: heuristic selection also considers the candidates' own neighbours.
    keep_pruned_connections: heuristic selection fills up to m from the candidates it set aside.
    keep_all_edges: record every computed distance below proximity_threshold as an edge.
    cache_capacity: entries of the distance cache; 0 disables it.
    cache_shards: shards of the distance cache and of the edge store.
    n_threads: workers of a pool of its own for building and layer export; 0 uses the shared pool.
    shuffle: shuffle the insertion order before building.
    use_heuristic: heuristic neighbour selection; false takes the nearest candidates.
    strict_ef: hold layer-search results to ef entries.
    threshold_based_neighbourhood: on layer 0, keep accepting neighbours past m while they lie within proximity_threshold.
    """

    @property
    def m(self) -> builtins.int: ...
    @property
    def m_max(self) -> builtins.int: ...
    @property
    def m_max0(self) -> builtins.int: ...
    @property
    def m_l(self) -> builtins.float: ...
    @property
    def ef_init(self) -> builtins.int: ...
    @property
    def ef_construction(self) -> builtins.int: ...
    @property
    def extend_candidates(self) -> builtins.bool: ...
    @property
    def keep_pruned_connections(self) -> builtins.bool: ...
    @property
    def keep_all_edges(self) -> builtins.bool: ...
    @property
    def cache_capacity(self) -> builtins.int: ...
    @property
    def cache_shards(self) -> builtins.int: ...
    @property
    def proximity_threshold(self) -> builtins.float: ...
    @property
    def n_threads(self) -> builtins.int: ...
    @property
    def shuffle(self) -> builtins.bool: ...
    @property
    def use_heuristic(self) -> builtins.bool: ...
    @property
    def strict_ef(self) -> builtins.bool: ...
    @property
    def threshold_based_neighbourhood(self) -> builtins.bool: ...
    def __new__(cls, proximity_threshold: builtins.float = 0.0, ef_construction: builtins.int = 64, m: builtins.int = 16, m_max: builtins.int = 16, m_max0: builtins.int = 32, m_l: builtins.float = 0.36, ef_init: builtins.int = 1, extend_candidates: builtins.bool = False, keep_pruned_connections: builtins.bool = True, keep_all_edges: builtins.bool = True, cache_capacity: builtins.int = 2000000, cache_shards: builtins.int = 64, n_threads: builtins.int = 0, shuffle: builtins.bool = False, use_heuristic: builtins.bool = True, strict_ef: builtins.bool = False, threshold_based_neighbourhood: builtins.bool = False) -> HNSWConfig:
        """Create an HNSWConfig. See class docstring for parameter descriptions."""
    def __str__(self) -> builtins.str: ...
    def __repr__(self) -> builtins.str: ...
    def dict(self) -> dict:
        """Return the configuration as a plain Python dict."""


@typing.final
class HNSWIndex:
    """A read-only image of an HNSW index graph: its layers, entry point, configuration and
    proximity edges, without the dataset and without the kernel.

    Obtained from HNSWState.index (a new snapshot at every access) or from HNSWIndex.load;
    it cannot be turned back into an HNSWState (HNSWState.load reads the same files).
    """

    @property
    def dataset_size(self) -> builtins.int: ...
    @property
    def layers(self) -> builtins.list[builtins.list[builtins.list[builtins.int]]]:
        """Nested multi-layer adjacency list: one list per layer (0 is the base layer); each
        holds one list of neighbour ids per node, dataset_size lists in all, empty for a
        node absent from that layer.
        """
    @property
    def entry_point(self) -> typing.Optional[tuple[builtins.int, builtins.int]]: ...
    @property
    def max_layers(self) -> builtins.int: ...
    @property
    def proximity_edges(self) -> builtins.list[tuple[tuple[builtins.int, builtins.int], builtins.float]]: ...
    @property
    def config(self) -> HNSWConfig: ...
    def save(self, path: builtins.str) -> None:
        """Write the index file to path (created, or replaced once the new file is
        complete). The version stamp written is the one the index holds.
        Failures raise RuntimeError and leave an existing file as it was, and a file
        in a directory that takes no new file is refused the same way.
        """
    @staticmethod
    def load(path: builtins.str) -> HNSWIndex:
        """Read an index file written by HNSWState.save or HNSWIndex.save. The file's
        version is not compared with the running one. Failures raise RuntimeError.
        """
    def __str__(self) -> builtins.str: ...
    def __repr__(self) -> builtins.str: ...


@typing.final
class HNSWState:
    """An HNSW index over a dataset under the kernel that variant names.

    data is any iterable of the kernel's items, read once, item by item. Extra positional and keyword
    arguments build the kernel (they go to the kernel class); the seventeen keyword-only settings are
    those of HNSWConfig. Call build() before search(); extend_build() adds items to a built index.
    """

    @property
    def is_built(self) -> builtins.bool:
        """Whether ``build`` has been called on this index."""
    @property
    def config(self) -> HNSWConfig:
        """Config used to initiate this object."""
    @property
    def index(self) -> HNSWIndex:
        """HNSWIndex snapshot."""
    def __new__(cls, variant: kernels.KernelVariant, data: typing.Any, *args: typing.Any, proximity_threshold: builtins.float = 0.0, ef_construction: builtins.int = 64, m: builtins.int = 16, m_max: builtins.int = 16, m_max0: builtins.int = 32, m_l: builtins.float = 0.36, ef_init: builtins.int = 1, extend_candidates: builtins.bool = False, keep_pruned_connections: builtins.bool = True, keep_all_edges: builtins.bool = True, cache_capacity: builtins.int = 2000000, cache_shards: builtins.int = 64, n_threads: builtins.int = 0, shuffle: builtins.bool = False, use_heuristic: builtins.bool = True, strict_ef: builtins.bool = False, threshold_based_neighbourhood: builtins.bool = False, **kwargs: typing.Any) -> HNSWState: ...
    def build(self, progress: builtins.bool = True) -> None:
        """Insert every item into the index, in parallel, and mark it built. Raises
        RuntimeError when the index is built already. progress draws a bar on a terminal.
        """
    def extend_build(self, data: typing.Any, progress: builtins.bool = True) -> None:
        """Append the items of data (any iterable) to a built index and insert them; they
        get the indices from the current dataset length on. Raises RuntimeError when
        the index is not built.
        """
    def search(self, queries: typing.Any, k: builtins.int = 1, ef: builtins.int = 64, threads: builtins.int = 0, progress: builtins.bool = True) -> builtins.list[builtins.list[tuple[builtins.int, builtins.float]]]:
        """The approximate k nearest items of every query: one list per query of
        (index, distance) pairs, nearest first. ef bounds the candidates kept per
        layer (larger is slower and finds more); threads workers answer the queries
        (0: one per logical processor). Raises RuntimeError before build().
        """
    def edges(self) -> typing.Optional[EdgeStore]:
        """Every pair whose distance, computed while building, lay strictly below
        proximity_threshold, as an EdgeStore over the dataset (unsorted); None when
        the index keeps no edges (keep_all_edges=False).
        """
    def get_layer(self, layer_idx: builtins.int = 0, directed: builtins.bool = False, weights: builtins.bool = True, progress: builtins.bool = True) -> EdgeStore:
        """The links of one layer (0 is the base layer) as an EdgeStore over the dataset:
        directed, every stored (node, neighbour) link, so a link held at both ends comes
        twice; otherwise each linked pair once, smaller id first. weights gives each edge
        the pair's distance (through the index's distance cache), else 1.0. Raises
        IndexError for a layer the index does not have.
        """
    def save(self, path: builtins.str) -> None:
        """Serialize the full state (index + config) to a binary file.

        The file (extension .hnsw by convention) holds the graph, its settings and the
        package version, not the dataset or the kernel. An existing file is replaced only
        once the new one is complete. Failures raise RuntimeError and leave an existing
        file as it was, and a file in a directory that takes no new file is refused
        the same way.
        """
    @staticmethod
    def load(variant: kernels.KernelVariant, path: builtins.str, data: typing.Any, *args: typing.Any, **kwargs: typing.Any) -> HNSWState:
        """Load an HNSWState form a binary file saved with ``HNSWState.save``.

        The kernel is built from variant and the extra arguments, and data is drained, as
        the constructor does; the settings come from the file. The file must come from
        this package version and describe as many items as data holds. Failures to
        read or check the file raise RuntimeError.
        """


@typing.final
class INWeightType:
    """How the raw weight w of an edge becomes the weight of a graph edge.

    Similarity: w is used as it is.
    Distance: 1 / (w + 1), so closer pairs weigh more.
    SimilarityComplement: 1 - w.
    Unweighted: every edge weighs 1.
    """

    Similarity: typing.ClassVar[INWeightType]
    Distance: typing.ClassVar[INWeightType]
    SimilarityComplement: typing.ClassVar[INWeightType]
    Unweighted: typing.ClassVar[INWeightType]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


@typing.final
class LeidenObjective:
    """The quality function that Leiden community detection optimises.

    Modularity: node weights are node strengths, resolution gamma / total strength.
    CPM: the constant Potts model; node weights are 1, resolution gamma.
    """

    Modularity: typing.ClassVar[LeidenObjective]
    CPM: typing.ClassVar[LeidenObjective]
    def __int__(self, /) -> builtins.int: ...
    def __eq__(self, value: builtins.object, /) -> builtins.bool: ...
    def __ne__(self, value: builtins.object, /) -> builtins.bool: ...
    __hash__: typing.ClassVar[None]  # type: ignore[assignment]


def exact_edges(variant: kernels.KernelVariant, data: typing.Any, proximity_threshold: builtins.float = 0.5, n_threads: builtins.int = 0, progress: builtins.bool = True, *args: typing.Any, **kwargs: typing.Any) -> EdgeStore:
    """Every pair (i, j), i < j, of the items of data whose distance under the kernel
    that variant names lies strictly below proximity_threshold, as an EdgeStore
    over len(data) nodes with edges (i, j, distance) in (i, j) order.

    Extra positional and keyword arguments build the kernel (they go to the
    kernel class). n_threads workers compute the pairs (0: one per logical
    processor); progress draws a bar on a terminal.
    """


def exact_nearest_neighbors(variant: kernels.KernelVariant, queries: typing.Any, references: typing.Any, k: builtins.int, threads: builtins.int = 0, progress: builtins.bool = True, *args: typing.Any, **kwargs: typing.Any) -> builtins.list[builtins.list[tuple[builtins.int, builtins.float]]]:
    """The k nearest references of every query under the kernel that variant
    names: one list per query of (reference index, distance) pairs, nearest
    first.

    Extra positional and keyword arguments build the kernel (they go to the
    kernel class). threads workers compute the distances (0: one per logical
    processor); progress draws a bar on a terminal.
    """


def find_communities(graph: CsrGraph, gamma: builtins.float = 1.0, beta: builtins.float = 0.01, n_iterations: builtins.int = 2, objective: LeidenObjective = LeidenObjective.Modularity) -> builtins.list[builtins.int]:
    """Leiden community detection on a CsrGraph.

    gamma is the resolution, beta the randomness of the refinement, n_iterations
    the number of passes (0 runs until a pass changes nothing) and objective the
    quality function (LeidenObjective.Modularity when omitted). Returns one
    community id per node, numbered 0..k-1.
    """


def find_components(graph: CsrGraph) -> builtins.list[builtins.int]:
    """The connected-component label of every node of graph, numbered 0, 1, ...
    in ascending order of each component's lowest node.
    """


def partition(clusters: typing.Sequence[builtins.int], graph: CsrGraph, test_ratio: builtins.float = 0.2, seed: typing.Optional[builtins.int] = None, post_filtering: builtins.bool = False) -> tuple[builtins.list[builtins.int], builtins.list[builtins.int]]:
    """Split the points into (train, test) lists of indices without dividing a
    cluster: ceil(test_ratio * (max label + 1)) cluster ids are drawn at
    random for the test side. Point i carries clusters[i] and is node i of
    graph. With post_filtering, train points with a neighbour in a test
    cluster are dropped. The same seed gives the same split; seed=None
    seeds from the clock.
    """

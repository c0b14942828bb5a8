// CsrGraph in kovra.core, and find_components, partition and largest_cluster.
#include "core/csr_graph_py.h"

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/connected_components.h"
#include "core/edge_store.h"
#include "core/edge_store_py.h"
#include "core/graph_enumerations_py.h"
#include "core/partition.h"
#include "frame/class_declaration.h"

namespace kovra::py {
namespace {

// Body of the Python constructor. The graph is built from the store's node_count and edge list,
// and a failed build comes back as a Result error instead of a graph.
Result<CsrGraph> csr_graph_new(const EdgeStore& edges, INWeightType inweight_type) {
    return build_csr_graph(edges.node_count, edges.edges, inweight_type);
}

std::uint64_t csr_graph_n(const CsrGraph& graph) { return graph.n; }
float csr_graph_m(const CsrGraph& graph) { return graph.m; }

// Copies the row into a new vector of (node_id, weight) pairs. Python therefore receives a list of
// tuples that does not refer to the graph's own storage.
std::vector<std::pair<std::uint32_t, float>> csr_graph_neighbors(const CsrGraph& graph, std::uint64_t v) {
    std::vector<std::pair<std::uint32_t, float>> row;
    for (const CsrNeighbor& entry : graph.neighbors(v)) row.emplace_back(entry.node_id, entry.weight);
    return row;
}

float csr_graph_strength(const CsrGraph& graph, std::uint64_t v) { return graph.strength(v); }

// (new graph, {old id: new id}) with the keys in ascending old id.
PyResult<ObjectRef> csr_graph_subgraph(const CsrGraph& graph, std::vector<std::uint64_t> nodes) {
    // A failed subgraph is turned into a Python error before any Python object is created.
    Result<Subgraph> sub = graph.subgraph(nodes);
    if (!sub) return Unexpected{PyErr(std::move(sub).error())};
    // The owning ObjectRef releases the dict on every early return below, so a failed key or value
    // conversion leaks nothing.
    ObjectRef mapping = ObjectRef::steal(PyDict_New());
    if (!mapping) return fetch_error();
    // The keys are inserted in the order of sub->mapping. That order becomes the dict's iteration
    // order.
    for (const auto& [old_id, new_id] : sub->mapping) {
        PyResult<ObjectRef> key = to_python(old_id);
        if (!key) return key;
        PyResult<ObjectRef> value = to_python(new_id);
        if (!value) return value;
        if (PyDict_SetItem(mapping.get(), key->get(), value->get()) < 0) return fetch_error();
    }
    // The subgraph is moved into a new Python object only after the mapping dict is complete. A
    // failure above therefore never leaves a built graph object behind.
    PyResult<ObjectRef> made = create_object<CsrGraph>(std::move(sub->graph));
    if (!made) return made;
    // The result is a two-item tuple (graph, mapping), matching the declared return type.
    return tuple_of(std::move(*made), std::move(mapping));
}

std::vector<std::uint64_t> find_components_body(const CsrGraph& graph) { return find_components(graph); }

// Returns (label, size) as a pair, which crosses to Python as a tuple.
std::pair<std::uint64_t, std::uint64_t> largest_cluster_body(std::vector<std::uint64_t> clusters) {
    LargestCluster best = largest_cluster(clusters);
    return {best.label, best.size};
}

Result<std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>> partition_body(
    std::vector<std::uint64_t> clusters, const CsrGraph& graph, float test_ratio, std::optional<std::uint64_t> seed,
    bool post_filtering) {
    // With a seed, the split is reproducible. Without one, wall_clock_seed makes each call draw
    // differently.
    Result<TrainTestSplit> split =
        partition(clusters, graph, test_ratio, seed ? *seed : wall_clock_seed(), post_filtering);
    if (!split) return Unexpected{std::move(split).error()};
    return std::pair{std::move(split->train), std::move(split->test)};
}

// Each docstring that starts with "name(args)\n--\n\n" follows the CPython text-signature
// convention, so inspect.signature can read the parameters. INWeightType::Distance is the default
// passed when inweight_type is omitted.
constexpr auto csr_graph_class = declare_class<CsrGraph>(
    "CsrGraph(edges, inweight_type=...)\n--\n\n"
    "An immutable undirected weighted graph in compressed-sparse-row form,\n"
    "built from an EdgeStore over its node_count nodes.\n\n"
    "inweight_type (default INWeightType.Distance) says how each raw edge\n"
    "weight becomes a graph weight. Every edge appears in the rows of both\n"
    "ends (a self-loop once), rows keeping the order of the store. An\n"
    "endpoint at or beyond node_count cannot be built.",
    constructor<CsrGraph, &csr_graph_new, arg<"edges">, arg<"inweight_type", INWeightType::Distance>>(
        "Build a CsrGraph from an EdgeStore.\n\n"
        "inweight_type says how each edge weight becomes a graph weight."),
    method<"neighbors", &csr_graph_neighbors, arg<"v">>(
        "neighbors($self, v)\n--\n\n"
        "The row of node v as a list of (node_id, weight) tuples."),
    method<"strength", &csr_graph_strength, arg<"v">>(
        "strength($self, v)\n--\n\n"
        "Sum of the weights in the row of node v (32-bit, -0.0 for an empty row)."),
    method<"subgraph", &csr_graph_subgraph, arg<"nodes">>(
        "subgraph($self, nodes)\n--\n\n"
        "The graph induced by nodes, where nodes[p] becomes node p, and a dict\n"
        "from old to new node id. Weights are kept as they are.")
        .returns<stub::Tuple<stub::Class<CsrGraph>, stub::Dict<stub::Int, stub::Int>>>(),
    property<"n", &csr_graph_n>("Number of nodes"),
    property<"m", &csr_graph_m>("Total weight (each edge counted once)"));

constexpr auto find_components_declaration = function<"find_components", &find_components_body, arg<"graph">>(
    "find_components(graph)\n--\n\n"
    "The connected-component label of every node of graph, numbered 0, 1, ...\n"
    "in ascending order of each component's lowest node.");

// arg<"seed", absent> makes seed optional. Its default reaches partition_body as an empty
// optional, shown to Python as None.
constexpr auto partition_declaration =
    function<"partition", &partition_body, arg<"clusters">, arg<"graph">, arg<"test_ratio", 0.2>,
             arg<"seed", absent>, arg<"post_filtering", false>>(
        "partition(clusters, graph, test_ratio=0.2, seed=None, post_filtering=False)\n--\n\n"
        "Split the points into (train, test) lists of indices without dividing a\n"
        "cluster: ceil(test_ratio * (max label + 1)) cluster ids are drawn at\n"
        "random for the test side. Point i carries clusters[i] and is node i of\n"
        "graph. With post_filtering, train points with a neighbour in a test\n"
        "cluster are dropped. The same seed gives the same split; seed=None\n"
        "seeds from the clock.");

// The body only reshapes largest_cluster's result, so the (0, 0) result for an empty list comes
// from largest_cluster itself.
constexpr auto largest_cluster_declaration = function<"largest_cluster", &largest_cluster_body, arg<"clusters">>(
    "largest_cluster(clusters)\n--\n\n"
    "(label, size) of the label carried most often; (0, 0) for an empty list.");

}  // namespace

// The spec is built from the constexpr declaration above, so the class's methods and properties
// are fixed at compile time.
const ClassSpec& PyClass<CsrGraph>::spec() { return class_spec<csr_graph_class>(); }

// The second template argument names the owning module. largest_cluster is placed in kovra.utils,
// while the other two functions go to kovra.core.
PyMethodDef* find_components_function() { return module_function<find_components_declaration, "kovra.core">(); }
PyMethodDef* partition_function() { return module_function<partition_declaration, "kovra.core">(); }
PyMethodDef* largest_cluster_function() { return module_function<largest_cluster_declaration, "kovra.utils">(); }

}  // namespace kovra::py

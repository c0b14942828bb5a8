// Python face of HNSWState: construction from a variant, a dataset and the
// seventeen settings; build, extension and search of the index; the close
// pairs recorded while building; one layer's links; the snapshot, the
// settings and the built flag; the index file.
#include "core/hnsw_state_py.h"

#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "core/edge_store.h"
#include "core/edge_store_py.h"
#include "core/hnsw/index_file.h"
#include "core/hnsw_config_py.h"
#include "core/hnsw_index_py.h"
#include "core/progress_py.h"
#include "frame/class_declaration.h"
#include "kernels/dataset_py.h"
#include "kernels/kernel_variant_py.h"
#include "kernels/tanimoto_py.h"
#include "kernels/vectors_py.h"

namespace kovra::py {

// A search hit crosses as (index, distance).
template <>
struct ToPython<Candidate> {
    using stub_type = stub::Tuple<stub::Int, stub::Float>;
    // A search hit crosses into Python as (node, distance); the stub type declares that shape.
    static PyResult<ObjectRef> convert(const Candidate& hit) { return tuple_of(hit.node, hit.distance); }
};

namespace {

// The source of every keyword default of the constructor below, so Python defaults follow the C++
// member initialisers.
constexpr HNSWConfig defaults{};

// The item type of a graph. remove_cvref_t lets decltype of an auto& or const auto& parameter be
// used directly.
template <class Graph>
using item_of = typename std::remove_cvref_t<Graph>::item_type;

// The refusal of a dataset that would give the index `total` items.
Unexpected<PyErr> too_many_items(std::uint64_t total) { return Unexpected{PyErr(check_index_item_count(total).error())}; }

// Turns the settings into one HNSWConfig and builds the kernel from variant and the extra
// arguments. It drains data into items, then moves items and kernel into a typed graph wrapped as
// AnyHnswGraph. The state also keeps the variant, the config and the item count. No insertion
// happens here; build must follow.
PyResult<HNSWState> hnsw_state_new(KernelVariant variant, PyObject* data, float proximity_threshold,
                                   std::uint64_t ef_construction, std::uint64_t m, std::uint64_t m_max,
                                   std::uint64_t m_max0, double m_l, std::uint64_t ef_init, bool extend_candidates,
                                   bool keep_pruned_connections, bool keep_all_edges, std::uint64_t cache_capacity,
                                   std::uint64_t cache_shards, std::uint64_t n_threads, bool shuffle,
                                   bool use_heuristic, bool strict_ef, bool threshold_based_neighbourhood,
                                   Captured extra) {
    const HNSWConfig config = hnsw_config_from_arguments(
        proximity_threshold, ef_construction, m, m_max, m_max0, m_l, ef_init, extend_candidates,
        keep_pruned_connections, keep_all_edges, cache_capacity, cache_shards, n_threads, shuffle, use_heuristic,
        strict_ef, threshold_based_neighbourhood);
    // The kernel is taken as non-const so it can be moved into the graph. The convert argument is
    // unused because items come from an iterable, not a sized sequence.
    return with_built_kernel<HNSWState>(variant, extra, [&](auto& kernel, auto) -> PyResult<HNSWState> {
        using K = std::remove_cvref_t<decltype(kernel)>;
        // data is read once, item by item. Past kMaxIndexItems items the read stops with
        // too_many_items' refusal.
        auto items = items_from_iterable<typename K::item_type>(data, kMaxIndexItems, too_many_items);
        if (!items) return Unexpected{std::move(items).error()};
        // The count is read before the items are moved away.
        const std::uint64_t n = items->size();
        return HNSWState{variant, AnyHnswGraph(variant, HnswGraph<K>(std::move(*items), std::move(kernel), config)),
                         config, n};
    });
}

// Builds every item with a bar that runs from 0 to the dataset length. A failure becomes a Python
// error, and the bar is finished only on success.
PyResult<void> hnsw_state_build(HNSWState& state, bool progress) {
    std::unique_ptr<ProgressMeter> meter =
        progress ? new_log_progress_bar(0, state.dataset_len, "Building index") : nullptr;
    const Result<void> built = with_graph(state, [&](auto& graph) { return graph.build(meter.get()); });
    if (!built) return Unexpected{PyErr(built.error())};
    finish(meter);
    return {};
}

// Reads the new items against the room left under kMaxIndexItems, then inserts them into the built
// graph. The held length grows only once the insertion ends.
PyResult<void> hnsw_state_extend_build(HNSWState& state, PyObject* data, bool progress) {
    return with_graph(state, [&](auto& graph) -> PyResult<void> {
        const std::uint64_t held = state.dataset_len;
        // The limit is the room left. For example, with held = kMaxIndexItems - 10, ten items are
        // read, and an eleventh is refused with the total held + 11. Once held reaches the cap,
        // the limit is 0.
        auto items = items_from_iterable<item_of<decltype(graph)>>(
            data, held < kMaxIndexItems ? kMaxIndexItems - held : 0,
            [&](std::uint64_t more) { return too_many_items(held + more); });
        if (!items) return Unexpected{std::move(items).error()};
        const std::uint64_t added = items->size();
        // The bar starts at held, so it counts on from the items already in the index.
        std::unique_ptr<ProgressMeter> meter =
            progress ? new_log_progress_bar(held, added, "Extending index") : nullptr;
        // A failure inside an insertion leaves the new items in the graph,
        // some linked: the length follows the graph, so every store it sizes
        // covers every id the index can name.
        Result<void> extended;
        try {
            extended = graph.extend_build(std::move(*items), meter.get());
        } catch (...) {
            // When extend_build throws, the length is reset to the graph's own item count before
            // rethrowing.
            state.dataset_len = graph.items().size();
            throw;
        }
        if (!extended) return Unexpected{PyErr(extended.error())};
        finish(meter);
        // Only a finished extension adds the count read, so dataset_len matches the graph's items.
        state.dataset_len += added;
        return {};
    });
}

// Queries must have a length, because dataset_length sizes the bar and items_from_sequence reads
// exactly that many. k, ef and threads pass straight to graph.search, whose error surfaces in
// Python.
PyResult<std::vector<QueryResult>> hnsw_state_search(const HNSWState& state, PyObject* queries, std::uint64_t k,
                                                     std::uint64_t ef, std::uint64_t threads, bool progress) {
    PyResult<std::uint64_t> n = dataset_length(queries);
    if (!n) return Unexpected{std::move(n).error()};
    std::unique_ptr<ProgressMeter> meter = count_bar_if(progress, *n, "Searching");
    return with_graph(state, [&](const auto& graph) -> PyResult<std::vector<QueryResult>> {
        auto items = items_from_sequence<item_of<decltype(graph)>>(queries, *n);
        if (!items) return Unexpected{std::move(items).error()};
        Result<std::vector<QueryResult>> found = graph.search(std::span(std::as_const(*items)), k, ef, threads,
                                                               meter.get());
        if (!found) return Unexpected{PyErr(found.error())};
        finish(meter);
        return std::move(*found);
    });
}

// Reads keep_all_edges from the graph's own config. When it is off, the method returns None rather
// than an empty store.
std::optional<EdgeStore> hnsw_state_edges(const HNSWState& state) {
    return with_graph(state, [&](const auto& graph) -> std::optional<EdgeStore> {
        if (!graph.config().keep_all_edges) return std::nullopt;
        // collect gathers the recorded pairs into one vector. The store spans every node of the
        // dataset, including nodes with no edge.
        return make_edge_store(graph.proximity_edges().collect(), state.dataset_len);
    });
}

// The bar is made with a total of 0 because only layer_edges learns how many pairs there are.
PyResult<EdgeStore> hnsw_state_get_layer(const HNSWState& state, std::uint64_t layer_idx, bool directed, bool weights,
                                         bool progress) {
    // The pair count is found by the export, which sets the bar's total.
    std::unique_ptr<ProgressMeter> meter = count_bar_if(progress, 0, "Computing edge weights");
    // layer_edges refuses a layer the index lacks, and that refusal is returned here as a Python
    // error.
    Result<std::vector<Edge>> edges = with_graph(
        state, [&](const auto& graph) { return graph.layer_edges(layer_idx, directed, weights, meter.get()); });
    if (!edges) return Unexpected{PyErr(edges.error())};
    finish(meter);
    // The node count is the dataset length, not the number of nodes in the layer.
    return make_edge_store(std::move(*edges), state.dataset_len);
}

// Each access makes a new snapshot, so holding an HNSWIndex does not follow later changes to the
// state.
HNSWIndex hnsw_state_index(const HNSWState& state) {
    return with_graph(state, [](const auto& graph) { return graph.to_index(); });
}

// Writes the graph through save_index; errors come back as Result and surface as RuntimeError.
Result<void> hnsw_state_save(const HNSWState& state, std::string path) {
    return with_graph(state, [&](const auto& graph) { return save_index(graph, path); });
}

// The kernel and the items as the constructor gathers them, then the graph
// from the file: it is opened only once both exist.
PyResult<HNSWState> hnsw_state_load(KernelVariant variant, std::string path, PyObject* data, Captured extra) {
    // Builds the kernel and drains data as the constructor does, before load_index opens the file.
    // The config and item count are then taken from the loaded graph, not from any argument.
    return with_built_kernel<HNSWState>(variant, extra, [&](auto& kernel, auto) -> PyResult<HNSWState> {
        using K = std::remove_cvref_t<decltype(kernel)>;
        auto items = items_from_iterable<typename K::item_type>(data, kMaxIndexItems, too_many_items);
        if (!items) return Unexpected{std::move(items).error()};
        Result<HnswGraph<K>> graph = load_index<K>(path, std::move(*items), std::move(kernel));
        if (!graph) return Unexpected{PyErr(graph.error())};
        const HNSWConfig config = graph->config();
        // n comes from the graph's items, the same source extend_build resyncs dataset_len from.
        const std::uint64_t n = graph->items().size();
        return HNSWState{variant, AnyHnswGraph(variant, std::move(*graph)), config, n};
    });
}

// Returns the copy kept in the state when it was made or loaded.
HNSWConfig hnsw_state_config(const HNSWState& state) { return state.config; }

// Asks the graph itself, so the answer reflects build and any failed attempt as the graph records
// it.
bool hnsw_state_is_built(const HNSWState& state) {
    return with_graph(state, [](const auto& graph) { return graph.is_built(); });
}

constexpr const char* kClassDoc =
    "HNSWState(variant, data, *args, proximity_threshold=0., ef_construction=64, m=16, m_max=16, m_max0=32, "
    "m_l=0.36, ef_init=1, extend_candidates=False, keep_pruned_connections=True, keep_all_edges=True, "
    "cache_capacity=2000000, cache_shards=64, n_threads=0, shuffle=False, use_heuristic=True, strict_ef=False, "
    "threshold_based_neighbourhood=False, **kwargs)\n--\n\n"
    "An HNSW index over a dataset under the kernel that variant names.\n\n"
    "data is any iterable of the kernel's items, read once, item by item. Extra positional and keyword\n"
    "arguments build the kernel (they go to the kernel class); the seventeen keyword-only settings are\n"
    "those of HNSWConfig. Call build() before search(); extend_build() adds items to a built index.";

// Here the settings are declared with kwarg, so only variant and data are positional; further
// positional arguments go to the kernel class. HNSWConfig's constructor, by contrast, takes its
// settings by position.
constexpr auto hnsw_state_class = declare_class<HNSWState>(
    kClassDoc,
    constructor<HNSWState, &hnsw_state_new, arg<"variant">, arg<"data">,
                kwarg<"proximity_threshold", defaults.proximity_threshold>,
                kwarg<"ef_construction", defaults.ef_construction>, kwarg<"m", defaults.m>,
                kwarg<"m_max", defaults.m_max>, kwarg<"m_max0", defaults.m_max0>, kwarg<"m_l", defaults.m_l>,
                kwarg<"ef_init", defaults.ef_init>, kwarg<"extend_candidates", defaults.extend_candidates>,
                kwarg<"keep_pruned_connections", defaults.keep_pruned_connections>,
                kwarg<"keep_all_edges", defaults.keep_all_edges>, kwarg<"cache_capacity", defaults.cache_capacity>,
                kwarg<"cache_shards", defaults.cache_shards>, kwarg<"n_threads", defaults.n_threads>,
                kwarg<"shuffle", defaults.shuffle>, kwarg<"use_heuristic", defaults.use_heuristic>,
                kwarg<"strict_ef", defaults.strict_ef>,
                kwarg<"threshold_based_neighbourhood", defaults.threshold_based_neighbourhood>>(),
    method<"build", &hnsw_state_build, arg<"progress", true>>(
        "build($self, progress=True)\n--\n\n"
        "Insert every item into the index, in parallel, and mark it built. Raises\n"
        "RuntimeError when the index is built already. progress draws a bar on a terminal."),
    method<"extend_build", &hnsw_state_extend_build, arg<"data">, arg<"progress", true>>(
        "extend_build($self, data, progress=True)\n--\n\n"
        "Append the items of data (any iterable) to a built index and insert them; they\n"
        "get the indices from the current dataset length on. Raises RuntimeError when\n"
        "the index is not built."),
    method<"search", &hnsw_state_search, arg<"queries">, arg<"k", 1>, arg<"ef", 64>, arg<"threads", 0>,
           arg<"progress", true>>(
        "search($self, queries, k=1, ef=64, threads=0, progress=True)\n--\n\n"
        "The approximate k nearest items of every query: one list per query of\n"
        "(index, distance) pairs, nearest first. ef bounds the candidates kept per\n"
        "layer (larger is slower and finds more); threads workers answer the queries\n"
        "(0: one per logical processor). Raises RuntimeError before build()."),
    method<"edges", &hnsw_state_edges>(
        "edges($self)\n--\n\n"
        "Every pair whose distance, computed while building, lay strictly below\n"
        "proximity_threshold, as an EdgeStore over the dataset (unsorted); None when\n"
        "the index keeps no edges (keep_all_edges=False)."),
    method<"get_layer", &hnsw_state_get_layer, arg<"layer_idx", 0>, arg<"directed", false>, arg<"weights", true>,
           arg<"progress", true>>(
        "get_layer($self, layer_idx=0, directed=False, weights=True, progress=True)\n--\n\n"
        "The links of one layer (0 is the base layer) as an EdgeStore over the dataset:\n"
        "directed, every stored (node, neighbour) link, so a link held at both ends comes\n"
        "twice; otherwise each linked pair once, smaller id first. weights gives each edge\n"
        "the pair's distance (through the index's distance cache), else 1.0. Raises\n"
        "IndexError for a layer the index does not have."),
    method<"save", &hnsw_state_save, arg<"path">>(
        "save($self, path)\n--\n\n"
        "Serialize the full state (index + config) to a binary file.\n\n"
        "The file (extension .hnsw by convention) holds the graph, its settings and the\n"
        "package version, not the dataset or the kernel. An existing file is replaced only\n"
        "once the new one is complete. Failures raise RuntimeError and leave an existing\n"
        "file as it was, and a file in a directory that takes no new file is refused\n"
        "the same way."),
    varargs_static<HNSWState, "load", &hnsw_state_load, arg<"variant">, arg<"path">, arg<"data">>(
        "load(variant, path, data, *args, **kwargs)\n--\n\n"
        "Load an HNSWState form a binary file saved with ``HNSWState.save``.\n\n"
        "The kernel is built from variant and the extra arguments, and data is drained, as\n"
        "the constructor does; the settings come from the file. The file must come from\n"
        "this package version and describe as many items as data holds. Failures to\n"
        "read or check the file raise RuntimeError."),
    property<"is_built", &hnsw_state_is_built>("Whether ``build`` has been called on this index."),
    property<"config", &hnsw_state_config>("Config used to initiate this object."),
    property<"index", &hnsw_state_index>("HNSWIndex snapshot."));

}  // namespace

// The ClassSpec comes from hnsw_state_class; methods and properties are exposed only by being
// listed there.
const ClassSpec& PyClass<HNSWState>::spec() { return class_spec<hnsw_state_class>(); }

}  // namespace kovra::py

// The index file: one graph without its items and kernel, in the compact
// encoding, stamped with the package version. Fields in order: version,
// dataset size, layers, entry point, settings, max_layers, proximity edges,
// built flag.
//
// Every save writes beside the target and swaps the new file in only once
// it is complete, so a failed save leaves the old file as it was; one that
// cannot make a new file beside an existing one is refused. Every
// failure is a Runtime error whose text is the platform's description of an
// I/O error, an encoding or decoding failure's text, or a check's refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/hnsw/graph_image.h"
#include "core/hnsw/hnsw_graph.h"
#include "core/hnsw/hnsw_index.h"

namespace kovra {

// Streams the live graph to `path` through a buffered writer, one layer's
// copy in memory at a time; the bytes equal those of its snapshot's save.
Result<void> save_graph_image(const GraphImage& graph, const std::string& path);

template <Kernel K>
Result<void> save_index(const HnswGraph<K>& graph, const std::string& path) {
    return save_graph_image(graph_image(graph), path);
}

// Everything of a graph a file holds, checked against the items it will
// index.
struct StoredGraph {
    Layers layers;
    std::optional<EntryPoint> entry_point;
    HNSWConfig config;
    std::uint64_t max_layers = 0;
    std::vector<Edge> proximity_edges;
    bool is_built = false;
};

// Reads the file at `path` for a dataset of `item_count` items, building
// each layer as it is read: the version must be the running one and the
// dataset size `item_count`; then the structure is checked (index_checks.h)
// before anything can use it.
Result<StoredGraph> read_stored_graph(const std::string& path, std::uint64_t item_count);

// A graph over `items` and `kernel` from the file at `path`: the stored
// layers, entry point, settings, max_layers, edges and built flag, with a
// fresh, empty distance cache.
template <Kernel K>
Result<HnswGraph<K>> load_index(const std::string& path, std::vector<typename K::item_type> items, K kernel) {
    Result<StoredGraph> stored = read_stored_graph(path, items.size());
    if (!stored) return Unexpected{std::move(stored).error()};
    HnswGraph<K> graph(std::move(items), std::move(kernel), stored->config, std::move(stored->layers),
                       stored->max_layers, stored->is_built);
    for (const Edge& e : stored->proximity_edges) graph.proximity_edges().insert(e.src, e.dst, e.weight);
    if (stored->entry_point) graph.update_entry_point(stored->entry_point->level, stored->entry_point->node);
    return graph;
}

// An image as the whole file at `path`, encoded in memory first.
Result<void> write_index_file(const HNSWIndex& index, const std::string& path);
// The image in the file at `path`, read whole and decoded from memory
// (hnsw_index_from_bytes); the version is not compared.
Result<HNSWIndex> read_index_file(const std::string& path);

}  // namespace kovra

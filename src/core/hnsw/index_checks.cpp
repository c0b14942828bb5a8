/*
 * Checks the parts of a stored index against the dataset size and the layer count. Each check
 * returns the first fault it meets, in storage order, as a message starting "malformed index file:
 * ", or nullopt when the part is sound. check_graph_layer builds on check_sparse_nodes and the
 * per-node neighbour check. The other checks each judge one field alone, so a reader can call them
 * field by field as it decodes.
 */
#include "core/hnsw/index_checks.h"

#include <variant>

#include "core/hnsw/levels.h"

namespace kovra {
namespace {

using std::to_string;

std::string malformed(const std::string& what) { return "malformed index file: " + what; }

// Stops at the first neighbour id at or above dataset_size; node and layer_index only shape the
// message.
std::optional<std::string> check_neighbours(std::uint64_t layer_index, std::uint32_t node,
                                            std::span<const std::uint32_t> ids, std::uint64_t dataset_size) {
    for (std::uint32_t id : ids)
        if (id >= dataset_size)
            return malformed("layer " + to_string(layer_index) + ": node " + to_string(node) + " lists neighbour " +
                             to_string(id) + ", not below the dataset size " + to_string(dataset_size));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_sparse_nodes(const LayerData& layer, std::uint64_t layer_index,
                                              std::uint64_t dataset_size) {
    const auto* sparse = std::get_if<LayerData::Sparse>(&layer.lists);
    // A dense layer passes here; this check judges sparse node ids only.
    if (!sparse) return std::nullopt;
    for (const auto& entry : *sparse)
        if (entry.first >= dataset_size)
            return malformed("layer " + to_string(layer_index) + ": node " + to_string(entry.first) +
                             " is not below the dataset size " + to_string(dataset_size));
    return std::nullopt;
}

std::optional<std::string> check_graph_layer(const LayerData& layer, std::uint64_t layer_index,
                                             std::uint64_t dataset_size) {
    if (const auto* rows = std::get_if<LayerData::Dense>(&layer.lists)) {
        // Only layer 0 may be dense, so a dense upper layer is refused before its rows are looked
        // at.
        if (layer_index != 0)
            return malformed("layer " + to_string(layer_index) + " is stored dense; only layer 0 may be");
        // One row per item lets every node id below dataset_size index a row directly.
        if (rows->size() != dataset_size)
            return malformed("layer 0 has " + to_string(rows->size()) + " rows for " + to_string(dataset_size) +
                             " items");
        for (std::size_t node = 0; node < rows->size(); ++node)
            if (auto bad = check_neighbours(0, static_cast<std::uint32_t>(node), (*rows)[node], dataset_size))
                return bad;
        return std::nullopt;
    }
    // Layer 0 must be dense; a sparse base layer is refused.
    if (layer_index == 0) return malformed("layer 0 is stored sparse; it must hold one row per item");
    // Node ids are checked before neighbour lists, so a layer with both faults is reported by its
    // bad node id.
    if (auto bad = check_sparse_nodes(layer, layer_index, dataset_size)) return bad;
    for (const auto& [node, ids] : std::get<LayerData::Sparse>(layer.lists))
        if (auto bad = check_neighbours(layer_index, node, ids, dataset_size)) return bad;
    return std::nullopt;
}

std::optional<std::string> check_layer_count(std::uint64_t layer_count) {
    // Zero layers is refused, and kMaxLayerCount bounds the count from above.
    if (layer_count == 0) return malformed("it holds no layer");
    if (layer_count > kMaxLayerCount)
        return malformed(to_string(layer_count) + " layers, more than the " + to_string(kMaxLayerCount) +
                         " an index can have");
    return std::nullopt;
}

std::optional<std::string> check_max_layers(std::uint64_t max_layers, std::uint64_t layer_count) {
    // max_layers must equal the stored count exactly, not merely bound it.
    if (max_layers != layer_count)
        return malformed(to_string(layer_count) + " layers stored, but max_layers is " + to_string(max_layers));
    return std::nullopt;
}

std::optional<std::string> check_entry_point(const std::optional<EntryPoint>& entry, std::uint64_t dataset_size,
                                             std::uint64_t layer_count) {
    // An absent entry point passes every check.
    if (!entry) return std::nullopt;
    if (entry->node >= dataset_size)
        return malformed("the entry point " + to_string(entry->node) + " is not below the dataset size " +
                         to_string(dataset_size));
    // Levels run from 0, so with 3 layers a level of 2 is accepted and 3 refused.
    if (entry->level >= layer_count)
        return malformed("the entry point's level " + to_string(entry->level) + " is not below the layer count " +
                         to_string(layer_count));
    return std::nullopt;
}

std::optional<std::string> check_proximity_edges(std::span<const Edge> edges, std::uint64_t dataset_size) {
    for (const Edge& e : edges)
        if (e.src >= dataset_size || e.dst >= dataset_size)
            return malformed("the proximity edge (" + to_string(e.src) + ", " + to_string(e.dst) +
                             ") names a node not below the dataset size " + to_string(dataset_size));
    return std::nullopt;
}

}  // namespace kovra

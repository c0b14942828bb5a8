/*
 * Gives an HNSWIndex image its node counts and text summaries, and turns it into bytes and back
 * through the codec. Both summaries take their layer figures from layer_node_counts, which drops
 * layers with no node. Decoding adds one structural check on top of the codec: every sparse entry
 * must name a node below the dataset size.
 */
#include "core/hnsw/hnsw_index.h"

#include <algorithm>

#include "codec/codec.h"
#include "core/hnsw/index_checks.h"
#include "core/hnsw/index_records.h"

namespace kovra {

std::uint64_t layer_node_count(const LayerData& layer) {
    // A dense layer counts only rows with a neighbour; dense rows [1], [], [0] give 2.
    if (const auto* rows = std::get_if<LayerData::Dense>(&layer.lists))
        return static_cast<std::uint64_t>(
            std::count_if(rows->begin(), rows->end(), [](const auto& row) { return !row.empty(); }));
    // A sparse layer counts every entry, including entries with an empty neighbour list.
    return std::get<LayerData::Sparse>(layer.lists).size();
}

std::vector<std::uint64_t> HNSWIndex::layer_node_counts() const {
    std::vector<std::uint64_t> counts;
    for (const LayerData& layer : layers)
        if (const std::uint64_t n = layer_node_count(layer); n != 0) counts.push_back(n);
    return counts;
}

std::string HNSWIndex::summary() const {
    return "HNSWIndex(dataset_size=" + std::to_string(dataset_size) +
           ", non_empty_layers=" + std::to_string(layer_node_counts().size()) +
           ", n_edges=" + std::to_string(proximity_edges.size()) + ")";
}

std::string HNSWIndex::describe() const {
    std::string counts;
    for (std::uint64_t n : layer_node_counts()) {
        if (!counts.empty()) counts += ", ";
        counts += std::to_string(n);
    }
    // The entry point appears as "(node, level)", or "None" when absent.
    const std::string entry = entry_point ? "(" + std::to_string(entry_point->node) + ", " +
                                                std::to_string(entry_point->level) + ")"
                                          : "None";
    return "HNSWIndex(\n"
           "  dataset_size=" + std::to_string(dataset_size) + ",\n"
           "  has_been_built=" + (is_built ? "true" : "false") + ",\n"
           "  entry_point=" + entry + ",\n"
           "  max_layers=" + std::to_string(max_layers) + ",\n"
           "  n_edges=" + std::to_string(proximity_edges.size()) + ",\n"
           "  layers=[" + counts + "],\n"
           "  config=" + config.summary() + "\n"
           ")";
}

std::vector<std::uint8_t> hnsw_index_to_bytes(const HNSWIndex& index) { return codec::encode_to_bytes(index); }

Result<HNSWIndex> hnsw_index_from_bytes(std::span<const std::uint8_t> bytes) {
    auto decoded = codec::decode_from_bytes<HNSWIndex>(bytes);
    if (!decoded) return runtime_error(codec::to_string(decoded.error()));
    HNSWIndex& index = decoded->value;
    // Only sparse entry ids are checked here; neighbour ids, the dense row count, the entry point
    // and the edges pass unchecked.
    for (std::uint64_t l = 0; l < index.layers.size(); ++l)
        if (auto bad = check_sparse_nodes(index.layers[l], l, index.dataset_size)) return runtime_error(std::move(*bad));
    return std::move(index);
}

}  // namespace kovra

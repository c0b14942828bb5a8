// A read-only image of an index graph without its items and kernel: the
// body of an index file and the value of a snapshot. Fields in file order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/edge.h"
#include "core/hnsw/entry_point.h"
#include "core/hnsw/hnsw_config.h"
#include "core/hnsw/layer_data.h"
#include "utils/error.h"
#include "utils/package_version.h"

namespace kovra {

struct HNSWIndex {
    PackageVersion version;     // the running version for a snapshot, the file's for a loaded image
    std::uint64_t dataset_size = 0;
    std::vector<LayerData> layers;  // index = layer number
    std::optional<EntryPoint> entry_point;
    HNSWConfig config;
    std::uint64_t max_layers = 0;
    std::vector<Edge> proximity_edges;  // lower id first, in collection order
    bool is_built = false;

    // Per layer with any node: rows with at least one neighbour for a dense
    // layer, entries (empty ones included) for a sparse one.
    std::vector<std::uint64_t> layer_node_counts() const;
    // "HNSWIndex(dataset_size=.., non_empty_layers=.., n_edges=..)"
    std::string summary() const;
    // Nine lines: dataset size, built flag, entry point, max layers, edge
    // count, node counts per layer, the settings' summary.
    std::string describe() const;

    friend bool operator==(const HNSWIndex&, const HNSWIndex&) = default;
};

// Node count of one stored layer, as layer_node_counts counts it.
std::uint64_t layer_node_count(const LayerData& layer);

// The encoding of an image, made in one buffer of exactly its length.
std::vector<std::uint8_t> hnsw_index_to_bytes(const HNSWIndex& index);
// An image from the front of `bytes` (what follows it is ignored). Every
// layer may be of either kind; a sparse entry must name a node below the
// dataset size, as every image of a graph does. Failures are Runtime errors
// carrying the decoding failure's text.
Result<HNSWIndex> hnsw_index_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace kovra

// What a snapshot and the index file read of a live graph, whatever its
// kernel: the item count, the layers, the entry point, the settings, the
// layer count and the recorded edges. The graph must not be built or
// extended meanwhile (its owner holds it shared); each list is still read
// under its own lock.
#pragma once

#include <cstdint>
#include <optional>

#include "core/hnsw/hnsw_graph.h"
#include "core/hnsw/hnsw_index.h"

namespace kovra {

struct GraphImage {
    std::uint64_t dataset_size = 0;
    const Layers& layers;
    std::optional<EntryPoint> entry_point;
    const HNSWConfig& config;
    std::uint64_t max_layers = 0;
    const ProximityEdges& proximity_edges;
    bool is_built = false;
};

template <Kernel K>
GraphImage graph_image(const HnswGraph<K>& graph) {
    return GraphImage{graph.items().size(), graph.layers(),     graph.entry_point(),       graph.config(),
                      graph.max_layers(),   graph.proximity_edges(), graph.is_built()};
}

// A complete, independent copy: the running version, each layer through
// LayerData::from_layer, the recorded edges in collection order.
HNSWIndex snapshot_index(const GraphImage& graph);

}  // namespace kovra

/*
 * Copies a read-only graph view into an independent HNSWIndex value, converting each layer through
 * LayerData::from_layer and collecting the recorded proximity edges.
 */
#include "core/hnsw/graph_image.h"

namespace kovra {

HNSWIndex snapshot_index(const GraphImage& graph) {
    HNSWIndex index;
    index.version = package_version();
    index.dataset_size = graph.dataset_size;
    index.layers.reserve(graph.layers.size());
    // Layers are converted in index order, so index.layers[l] matches layer l of the graph.
    for (std::uint64_t l = 0; l < graph.layers.size(); ++l)
        index.layers.push_back(LayerData::from_layer(graph.layers.layer(l)));
    index.entry_point = graph.entry_point;
    index.config = graph.config;
    index.max_layers = graph.max_layers;
    index.proximity_edges = graph.proximity_edges.collect();
    index.is_built = graph.is_built;
    return index;
}

}  // namespace kovra

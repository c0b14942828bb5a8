// HnswGraph: one layer's links as an edge list.
#pragma once

#include <string>

#include "core/hnsw/hnsw_graph.h"
#include "core/hnsw/layer_links.h"

namespace kovra {

template <Kernel K>
Result<std::vector<Edge>> HnswGraph<K>::layer_edges(std::uint64_t layer_idx, bool directed, bool weights,
                                                    ProgressMeter* progress) const {
    const std::uint64_t count = layers_.size();
    if (layer_idx >= count)
        return index_error("layer index " + std::to_string(layer_idx) + " out of range: index has " +
                           std::to_string(count) + " layers (0.." + std::to_string(count == 0 ? 0 : count - 1) +
                           ")");
    // A pool of the index's own only when the settings ask for one.
    ThreadPool pool = config_.n_threads != 0 ? ThreadPool(config_.n_threads) : ThreadPool::process_wide();
    std::vector<Edge> edges = layer_links(layers_.layer(layer_idx), directed, pool);
    if (!weights) return edges;
    // The pair count is known before any distance, so the bar's total is exact.
    if (progress) progress->set_length(edges.size());
    pool.parallel_for(0, edges.size(), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) {
            edges[i].weight = pair_distance(edges[i].src, edges[i].dst);
            if (progress) progress->inc(1);
        }
    });
    return edges;
}

}  // namespace kovra

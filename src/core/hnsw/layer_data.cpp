/*
 * Converts between a live layer and its stored form. A dense layer becomes one owned row per node,
 * copied row by row under each row's lock; a sparse layer becomes one (node, list) pair per entry,
 * gathered shard by shard. The way back either hands the rows to a new dense layer or fills a
 * fresh sparse layer entry by entry.
 */
#include "core/hnsw/layer_data.h"

namespace kovra {
namespace {

LayerData::Dense dense_lists(const DenseLayer& layer) {
    LayerData::Dense rows(layer.row_count());
    for (std::uint64_t node = 0; node < rows.size(); ++node) layer.copy(static_cast<std::uint32_t>(node), rows[node]);
    return rows;
}

LayerData::Sparse sparse_lists(const SparseLayer& layer) {
    LayerData::Sparse entries;
    // Shards are walked in index order and entries within a shard in that shard's own order, so
    // the pairs come out grouped by shard.
    for (std::uint64_t shard = 0; shard < SparseLayer::kShardCount; ++shard)
        layer.for_each_entry(shard, [&](std::uint32_t node, std::span<const std::uint32_t> ids) {
            entries.emplace_back(node, std::vector<std::uint32_t>(ids.begin(), ids.end()));
        });
    return entries;
}

}  // namespace

LayerData LayerData::from_layer(const Layer& layer) {
    if (const auto* dense = std::get_if<DenseLayer>(&layer)) return LayerData{dense_lists(*dense)};
    return LayerData{sparse_lists(std::get<SparseLayer>(layer))};
}

Layer LayerData::into_layer(std::uint32_t inline_capacity) && {
    if (auto* rows = std::get_if<Dense>(&lists))
        return Layer(std::in_place_type<DenseLayer>, std::move(*rows), inline_capacity);
    Layer layer(std::in_place_type<SparseLayer>);
    auto& sparse = std::get<SparseLayer>(layer);
    // Each entry goes through set, so a node listed again replaces its earlier list rather than
    // adding to it.
    for (auto& [node, ids] : std::get<Sparse>(lists)) sparse.set(node, ids);
    return layer;
}

}  // namespace kovra

// HnswGraph: construction and the entry point.
#pragma once

#include "core/hnsw/hnsw_graph.h"

namespace kovra {

// Delegates with an empty Layers and zero layers, then sizes the layers from the members items_
// and config_ rather than from the moved-from parameters, giving each base row the room
// base_row_room(config_) fixes.
template <Kernel K>
HnswGraph<K>::HnswGraph(std::vector<item_type> items, K kernel, const HNSWConfig& config)
    : HnswGraph(std::move(items), std::move(kernel), config, Layers(0, 0), 0, false) {
    max_layers_ = max_layers_for(items_.size(), config_.m_l);
    layers_ = Layers(max_layers_, items_.size(), base_row_room(config_));
}

template <Kernel K>
HnswGraph<K>::HnswGraph(std::vector<item_type> items, K kernel, const HNSWConfig& config, Layers layers,
                        std::uint64_t max_layers, bool is_built)
    : kernel_(std::move(kernel)),
      items_(std::move(items)),
      layers_(std::move(layers)),
      distance_cache_(config.cache_capacity, config.cache_shards),
      proximity_edges_(config.cache_shards),
      config_(config),
      max_layers_(max_layers),
      is_built_(is_built) {
    // batch_ is not in the initialiser list; it is filled from items_ only once they are in place.
    batch_.refresh(items_);
}

// entry_mutex_ is not moved, so the new graph has its own mutex; entry_point_ is copied without
// taking other's lock, so nothing may use other during the move.
template <Kernel K>
HnswGraph<K>::HnswGraph(HnswGraph&& other) noexcept
    : kernel_(std::move(other.kernel_)),
      items_(std::move(other.items_)),
      batch_(std::move(other.batch_)),
      layers_(std::move(other.layers_)),
      distance_cache_(std::move(other.distance_cache_)),
      proximity_edges_(std::move(other.proximity_edges_)),
      config_(other.config_),
      entry_point_(other.entry_point_),
      max_layers_(other.max_layers_),
      is_built_(other.is_built_) {}

template <Kernel K>
std::optional<EntryPoint> HnswGraph<K>::entry_point() const {
    // Returns a copy taken under the lock, so a concurrent update_entry_point is never seen
    // half-written.
    std::lock_guard lock(entry_mutex_);
    return entry_point_;
}

template <Kernel K>
void HnswGraph<K>::update_entry_point(std::uint64_t level, std::uint32_t node) {
    std::lock_guard lock(entry_mutex_);
    // Only a strictly higher level replaces the entry point, so a tie keeps the earlier node: with
    // (node 3, level 2), update(2, 7) keeps node 3 and update(4, 7) moves the entry point to node
    // 7.
    if (!entry_point_ || level > entry_point_->level) entry_point_ = EntryPoint{node, level};
}

}  // namespace kovra

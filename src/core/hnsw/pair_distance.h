// HnswGraph: the one way construction measures two indexed nodes.
#pragma once

#include <algorithm>

#include "core/hnsw/hnsw_graph.h"

namespace kovra {

template <Kernel K>
float HnswGraph<K>::pair_distance(std::uint32_t a, std::uint32_t b) const {
    const std::uint32_t lo = std::min(a, b);
    const std::uint32_t hi = std::max(a, b);
    if (distance_cache_.enabled())
        if (const std::optional<float> hit = distance_cache_.find(lo, hi)) return *hit;
    check_item(hi, items_.size());
    // The lower id's item first, so a kernel that is not symmetric gives one
    // value per pair.
    const float d = kernel_.kernel_distance(items_[lo], items_[hi]);
    if (distance_cache_.enabled()) distance_cache_.insert(lo, hi, d);
    // A node and itself are no pair: a selection can meet one id twice (two
    // concurrent insertions may each link the other) and measures it against
    // itself, which must not become a self-loop among the close pairs.
    if (config_.keep_all_edges && d < config_.proximity_threshold && lo != hi) proximity_edges_.insert(lo, hi, d);
    return d;
}

}  // namespace kovra

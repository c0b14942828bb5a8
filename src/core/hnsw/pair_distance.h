// HnswGraph: the one way construction measures two indexed nodes.
#pragma once

#include <algorithm>
#include <utility>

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

template <Kernel K>
void HnswGraph<K>::pair_distances(std::uint32_t base, std::span<const std::uint32_t> ids, float* out) const {
    if (distance_cache_.enabled()) {
        // Each look-up must see what the computations before it inserted.
        for (const std::uint32_t id : ids) prefetch_pair(base, id);
        for (std::size_t i = 0; i < ids.size(); ++i) out[i] = pair_distance(base, ids[i]);
        return;
    }
    check_item(base, items_.size());
    for (const std::uint32_t id : ids) check_item(id, items_.size());
    if constexpr (requires { batch_.node_row(kernel_, items_, base, ids, out); })
        batch_.node_row(kernel_, items_, base, ids, out);
    else
        batch_.node_pairs(kernel_, items_, ids.size(), [&](std::size_t i) { return std::pair(base, ids[i]); }, out);
    if (!config_.keep_all_edges) return;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (out[i] < config_.proximity_threshold && ids[i] != base)
            proximity_edges_.insert(std::min(base, ids[i]), std::max(base, ids[i]), out[i]);
}

template <Kernel K>
void HnswGraph<K>::measure_rows_against(std::span<const std::uint32_t> rows, std::span<const std::uint32_t> set,
                                        SearchScratch& s, float* out) const {
    for (const std::uint32_t id : rows) check_item(id, items_.size());
    for (const std::uint32_t id : set) check_item(id, items_.size());
    if constexpr (requires { batch_.rows_against_set(kernel_, items_, rows, set, s.lanes, out); }) {
        batch_.rows_against_set(kernel_, items_, rows, set, s.lanes, out);
    } else {
        const std::size_t n = set.size();
        batch_.node_pairs(
            kernel_, items_, rows.size() * n, [&](std::size_t i) { return std::pair(rows[i / n], set[i % n]); }, out);
    }
}

template <Kernel K>
template <class PairAt>
void HnswGraph<K>::measure_pairs(std::size_t count, PairAt&& pair_at, float* out) const {
    for (std::size_t i = 0; i < count; ++i) {
        const auto [a, b] = pair_at(i);
        check_item(std::max(a, b), items_.size());
    }
    batch_.node_pairs(kernel_, items_, count, pair_at, out);
    if (!config_.keep_all_edges) return;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [a, b] = pair_at(i);
        if (out[i] < config_.proximity_threshold && a != b) proximity_edges_.insert(std::min(a, b), std::max(a, b), out[i]);
    }
}

template <Kernel K>
void HnswGraph<K>::query_distances(const typename BatchDistances<K>::Query& query,
                                   std::span<const std::uint32_t> ids, float* out) const {
    for (const std::uint32_t id : ids) check_item(id, items_.size());
    batch_.query_pairs(kernel_, items_, query, ids, out);
}

}  // namespace kovra

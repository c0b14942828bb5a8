// HnswGraph: choosing a node's neighbours among candidates.
//
// simple: the m nearest. heuristic: nearest first, a candidate accepted
// only when it is closer to the base than to every node accepted before it
// (so the links spread in different directions), optionally widened by the
// candidates' own neighbours and refilled from the rejected ones up to m.
// threshold: the heuristic on layer 0 that goes on accepting past m while
// candidates lie within the proximity threshold. Every distance goes through
// pair_distance, so it is cached and may be recorded.
#pragma once

#include <limits>

#include "core/hnsw/hnsw_graph.h"

namespace kovra {

template <Kernel K>
void HnswGraph<K>::select_neighbours_simple(std::uint32_t base, std::uint64_t m,
                                            std::span<const std::uint32_t> ids, SearchScratch& s) const {
    for (const std::uint32_t id : ids) s.candidates.push({id, pair_distance(base, id)});
    while (s.selected.size() < m && !s.candidates.empty()) s.selected.push_back(s.candidates.pop().node);
    s.candidates.clear();
}

template <Kernel K>
void HnswGraph<K>::select_neighbours_heuristic(std::uint32_t base, std::uint64_t layer, std::uint64_t m,
                                               std::span<const std::uint32_t> ids, SearchScratch& s) const {
    select_diverse(base, layer, m, nullptr, ids, s);
}

template <Kernel K>
void HnswGraph<K>::select_neighbours_threshold(std::uint32_t base, std::uint64_t m, float threshold,
                                               std::span<const std::uint32_t> ids, SearchScratch& s) const {
    select_diverse(base, 0, m, &threshold, ids, s);
}

template <Kernel K>
void HnswGraph<K>::select_diverse(std::uint32_t base, std::uint64_t layer, std::uint64_t m, const float* threshold,
                                  std::span<const std::uint32_t> ids, SearchScratch& s) const {
    for (const std::uint32_t id : ids) prefetch_pair(base, id);
    for (const std::uint32_t id : ids) {
        if (id == base) continue;
        s.candidates.push({id, pair_distance(base, id)});
        s.visit(id);
    }
    if (config_.extend_candidates) {
        for (const std::uint32_t id : ids) {
            layers_.neighbours(layer, id, s.extension_buffer);
            for (const std::uint32_t neighbour : s.extension_buffer) {
                if (neighbour == base || !s.visit(neighbour)) continue;
                s.candidates.push({neighbour, pair_distance(base, neighbour)});
            }
        }
    }

    while (!s.candidates.empty()) {
        const Candidate e = s.candidates.pop();
        if (s.selected.size() >= m && (!threshold || e.distance > *threshold)) break;
        bool accept = s.selected.empty();
        if (!accept) {
            float closest = std::numeric_limits<float>::max();
            for (const std::uint32_t r : s.selected) prefetch_pair(e.node, r);
            for (const std::uint32_t r : s.selected) {
                const float d = pair_distance(e.node, r);
                if (d < closest) closest = d;  // a NaN never replaces it
            }
            accept = e.distance < closest;
        }
        if (accept) s.selected.push_back(e.node);
        else s.pruned.push(e);
    }

    if (config_.keep_pruned_connections) {
        while (!s.pruned.empty()) {
            if (s.selected.size() >= m && (!threshold || s.pruned.top().distance >= *threshold)) break;
            s.selected.push_back(s.pruned.pop().node);
        }
    }
    s.candidates.clear();
    s.pruned.clear();
    s.next_epoch();
}

template <Kernel K>
void HnswGraph<K>::select_for_layer(std::uint64_t layer, std::uint32_t base, std::uint64_t m,
                                    std::span<const std::uint32_t> ids, SearchScratch& s) const {
    if (layer == 0 && config_.threshold_based_neighbourhood)
        select_neighbours_threshold(base, m, config_.proximity_threshold, ids, s);
    else if (config_.use_heuristic)
        select_neighbours_heuristic(base, layer, m, ids, s);
    else
        select_neighbours_simple(base, m, ids, s);
}

}  // namespace kovra

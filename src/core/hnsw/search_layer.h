// HnswGraph: best-first search of one layer.
//
// The result set scratch.nearest seeds the search and receives its result,
// so callers run it layer after layer on the same set. Its size is bounded
// by ef, except that with `strict` off it keeps growing while its furthest
// distance (before a push) lies below `threshold`: a build with a proximity
// threshold searches wider and so records more close pairs. Stop, push and
// trim tests are plain IEEE comparisons, false when a NaN is involved.
#pragma once

#include "core/hnsw/hnsw_graph.h"
#include "utils/internal_failure.h"

namespace kovra {

template <Kernel K>
template <class Distance>
void HnswGraph<K>::search_layer_with(std::uint64_t layer, std::uint64_t ef, float threshold, bool strict,
                                     SearchScratch& s, Distance&& distance) const {
    for (const Candidate& seed : s.nearest.entries()) {
        s.candidates.push(seed);
        s.visit(seed.node);
    }
    while (!s.candidates.empty()) {
        const Candidate current = s.candidates.pop();
        if (s.nearest.empty()) internal_failure("nearest_neighbors should always be non-empty");
        if (current.distance > s.nearest.top().distance) break;
        layers_.neighbours(layer, current.node, s.neighbour_buffer);
        if constexpr (requires { distance.prefetch(0u); })
            for (const std::uint32_t id : s.neighbour_buffer) distance.prefetch(id);
        for (const std::uint32_t id : s.neighbour_buffer) {
            if (!s.visit(id)) continue;
            if (s.nearest.empty()) internal_failure("nearest_neighbors should be non-empty");
            const float furthest = s.nearest.top().distance;
            const float d = distance(id);
            if (furthest > d || s.nearest.size() < ef) {
                s.candidates.push({id, d});
                s.nearest.push({id, d});
                if (s.nearest.size() > ef && (strict || furthest >= threshold)) s.nearest.pop();
            }
        }
    }
    s.candidates.clear();
    s.next_epoch();
    s.neighbour_buffer.clear();
}

template <Kernel K>
void HnswGraph<K>::search_layer(std::uint32_t query, std::uint64_t layer, std::uint64_t ef, float threshold,
                                bool strict, SearchScratch& scratch) const {
    // The node is never its own candidate. While it is being inserted,
    // another insertion that met it on a higher layer may already have
    // linked it on this one, so it can be reached from its neighbours; its
    // distance to itself would otherwise enter the result set and the
    // proximity edges as a self-pair.
    scratch.visit(query);
    struct CachedDistance {
        const HnswGraph& g;
        std::uint32_t query;
        float operator()(std::uint32_t id) const { return g.pair_distance(id, query); }
        void prefetch(std::uint32_t id) const noexcept { g.prefetch_pair(id, query); }
    };
    search_layer_with(layer, ef, threshold, strict, scratch, CachedDistance{*this, query});
}

template <Kernel K>
void HnswGraph<K>::search_layer_for_query(const item_type& query, std::uint64_t layer, std::uint64_t ef,
                                          float threshold, bool strict, SearchScratch& scratch) const {
    search_layer_with(layer, ef, threshold, strict, scratch, [&](std::uint32_t id) {
        check_item(id, items_.size());
        return kernel_.kernel_distance(query, items_[id]);
    });
}

}  // namespace kovra

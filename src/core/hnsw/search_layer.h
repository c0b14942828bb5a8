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
void HnswGraph<K>::begin_layer_search(SearchScratch& s) const {
    for (const Candidate& seed : s.nearest.entries()) {
        s.candidates.push(seed);
        s.visit(seed.node);
    }
}

template <Kernel K>
bool HnswGraph<K>::next_list(std::uint64_t layer, SearchScratch& s, bool locked,
                             std::span<const std::uint32_t>& list) const {
    if (s.candidates.empty()) return false;
    const Candidate current = s.candidates.pop();
    if (s.nearest.empty()) internal_failure("nearest_neighbors should always be non-empty");
    if (current.distance > s.nearest.top().distance) return false;
    if (locked) {
        layers_.neighbours(layer, current.node, s.neighbour_buffer);
        list = s.neighbour_buffer;
    } else {
        list = layers_.view_unlocked(layer, current.node);
    }
    // The node likely expanded next: its list loads while this batch is
    // measured.
    if (layer == 0 && !s.candidates.empty()) layers_.prefetch_base(s.candidates.top().node);
    return true;
}

template <Kernel K>
void HnswGraph<K>::collect_batch(std::span<const std::uint32_t> list, SearchScratch& s) {
    // The unvisited neighbours are measured together; the result set then
    // takes their distances one by one in list order.
    s.batch_ids.clear();
    s.collect_unvisited(list, s.batch_ids);
    s.batch_distances.resize(s.batch_ids.size());
}

template <Kernel K>
bool HnswGraph<K>::expand_next(std::uint64_t layer, SearchScratch& s, bool locked) const {
    std::span<const std::uint32_t> list;
    if (!next_list(layer, s, locked, list)) return false;
    collect_batch(list, s);
    return true;
}

template <Kernel K>
void HnswGraph<K>::take_distances(std::uint64_t ef, float threshold, bool strict, SearchScratch& s) const {
    for (std::size_t i = 0; i < s.batch_ids.size(); ++i) {
        if (s.nearest.empty()) internal_failure("nearest_neighbors should be non-empty");
        const float furthest = s.nearest.top().distance;
        const float d = s.batch_distances[i];
        if (furthest > d || s.nearest.size() < ef) {
            const std::uint32_t id = s.batch_ids[i];
            s.candidates.push({id, d});
            // Pushed, then trimmed back to ef unless the threshold keeps it
            // growing: a full set that trims loses its top, which d is below.
            if (s.nearest.size() >= ef && (strict || furthest >= threshold))
                s.nearest.replace_top({id, d});
            else
                s.nearest.push({id, d});
        }
    }
}

template <Kernel K>
void HnswGraph<K>::end_layer_search(SearchScratch& s) noexcept {
    s.candidates.clear();
    s.next_epoch();
    s.neighbour_buffer.clear();
}

template <Kernel K>
template <class Distances>
void HnswGraph<K>::search_layer_with(std::uint64_t layer, std::uint64_t ef, float threshold, bool strict,
                                     SearchScratch& s, Distances&& distances) const {
    begin_layer_search(s);
    while (expand_next(layer, s)) {
        if (s.batch_ids.empty()) continue;
        distances(std::span<const std::uint32_t>(s.batch_ids), s.batch_distances.data());
        take_distances(ef, threshold, strict, s);
    }
    end_layer_search(s);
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
    search_layer_with(layer, ef, threshold, strict, scratch,
                      [&](std::span<const std::uint32_t> ids, float* out) { pair_distances(query, ids, out); });
}

template <Kernel K>
void HnswGraph<K>::search_layer_for_query(const item_type& query, std::uint64_t layer, std::uint64_t ef,
                                          float threshold, bool strict, SearchScratch& scratch) const {
    const typename BatchDistances<K>::Query prepared = batch_.prepare(query);
    search_layer_with(layer, ef, threshold, strict, scratch,
                      [&](std::span<const std::uint32_t> ids, float* out) { query_distances(prepared, ids, out); });
}

}  // namespace kovra

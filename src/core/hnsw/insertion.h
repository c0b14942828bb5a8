// HnswGraph: adding one node. The node draws its level, descends greedily
// from the entry point through the layers above it, then on each of its own
// layers searches wider, selects its neighbours, links both ways and
// re-selects the lists of neighbours that grew past their bound.
#pragma once

#include <algorithm>

#include "core/hnsw/hnsw_graph.h"

namespace kovra {

template <Kernel K>
std::uint64_t HnswGraph<K>::random_level(IndexGenerator& generator) const {
    return level_from_draw(generator(), config_.m_l, max_layers_);
}

template <Kernel K>
void HnswGraph<K>::insert(std::uint32_t id, SearchScratch& s, IndexGenerator& generator) {
    const ScratchRelease release(s);
    s.reset(items_.size());
    const std::optional<EntryPoint> entry = entry_point();
    const std::uint64_t level = random_level(generator);
    if (entry) {
        const HNSWConfig& c = config_;
        s.nearest.push({entry->node, pair_distance(id, entry->node)});
        for (std::uint64_t l = entry->level; l > level; --l)
            search_layer(id, l, c.ef_init, c.proximity_threshold, c.strict_ef, s);
        for (std::uint64_t p = std::min(entry->level, level) + 1; p-- > 0;) {
            search_layer(id, p, c.ef_construction, c.proximity_threshold, c.strict_ef, s);
            s.candidate_ids.clear();
            for (const Candidate& r : s.nearest.entries()) s.candidate_ids.push_back(r.node);
            s.selected.clear();
            select_for_layer(p, id, c.m, s.candidate_ids, s);
            for (const std::uint32_t n : s.selected) layers_.connect(p, n, id);

            s.candidate_ids.assign(s.selected.begin(), s.selected.end());
            const std::uint64_t bound = p == 0 ? c.m_max0 : c.m_max;
            for (const std::uint32_t n : s.candidate_ids) shrink_neighbours(p, n, bound, s);
            s.candidate_ids.clear();
        }
    }
    update_entry_point(level, id);
}

template <Kernel K>
void HnswGraph<K>::shrink_neighbours(std::uint64_t layer, std::uint32_t node, std::uint64_t bound,
                                     SearchScratch& s) {
    if (layers_.degree(layer, node) <= bound) return;
    layers_.neighbours(layer, node, s.neighbour_buffer);
    s.selected.clear();
    select_for_layer(layer, node, bound, s.neighbour_buffer, s);
    // Selected without the list's lock: whatever other insertions linked to
    // the node since the read is written back too.
    layers_.rewrite_neighbours(layer, node, s.neighbour_buffer, s.selected);
}

}  // namespace kovra

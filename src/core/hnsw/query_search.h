// HnswGraph: approximate k-nearest-neighbour queries against a built index.
// Each query descends from the entry point with the query form of the layer
// search; the result set is carried from layer to layer and never emptied,
// so the answer holds whatever survived in it on any layer. Distances are
// the kernel's, query first, never cached or recorded.
#pragma once

#include <algorithm>

#include "core/hnsw/hnsw_graph.h"
#include "core/hnsw/thread_records.h"
#include "utils/thread_pool.h"

namespace kovra {

template <Kernel K>
QueryResult HnswGraph<K>::search_one(const item_type& query, std::uint64_t k, std::uint64_t ef,
                                     SearchScratch& s) const {
    const std::optional<EntryPoint> entry = entry_point();
    if (!entry) return {};
    const ScratchRelease release(s);
    s.reset(items_.size());
    check_item(entry->node, items_.size());
    s.nearest.push({entry->node, kernel_.kernel_distance(query, items_[entry->node])});
    for (std::uint64_t layer = entry->level; layer > 0; --layer)
        search_layer_for_query(query, layer, ef, config_.proximity_threshold, false, s);
    search_layer_for_query(query, 0, ef, config_.proximity_threshold, config_.strict_ef, s);
    // Popping the furthest first and reversing gives the nearest first.
    QueryResult found(s.nearest.size());
    for (std::size_t i = found.size(); i-- > 0;) found[i] = s.nearest.pop();
    if (found.size() > k) found.resize(static_cast<std::size_t>(k));
    return found;
}

template <Kernel K>
Result<std::vector<QueryResult>> HnswGraph<K>::search(std::span<const item_type> queries, std::uint64_t k,
                                                      std::uint64_t ef, std::uint64_t threads,
                                                      ProgressMeter* progress) const {
    if (!is_built_) return runtime_error(kNotBuiltForSearchMessage);
    ThreadPool pool(threads);
    return pool.parallel_map(queries.size(), [&](std::size_t i) {
        const QueryScratchLease lease(items_.size(), ef, config_.m_max);
        QueryResult found = search_one(queries[i], k, ef, lease.scratch());
        if (progress) progress->inc(1);
        return found;
    });
}

}  // namespace kovra

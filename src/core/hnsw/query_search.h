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
void HnswGraph<K>::search_range(std::span<const item_type> queries, std::size_t lo, std::size_t hi, std::uint64_t k,
                                std::uint64_t ef, QueryResult* out, ProgressMeter* progress) const {
    // Eight queries in two groups of four: a group's short runs fill the
    // lanes of a pass, and its memory waits overlap the other group's work.
    constexpr std::size_t kWalks = 8;
    struct Walk {
        std::size_t query = 0;
        SearchScratch* s = nullptr;
        typename BatchDistances<K>::Query prepared{};
        std::uint64_t layer = 0;
        std::span<const std::uint32_t> list;  // the expanded node's, when listed
        bool seeding = false;  // the layer's search has not begun
        bool listed = false;   // list awaits collecting
        bool pending = false;  // s->batch_ids await their distances
        bool active = false;
    };
    const QueryScratchLease lease(kWalks, items_.size(), ef, config_.m_max);
    Walk walks[kWalks];
    // Every record is released on the way out, failures included.
    struct Release {
        std::span<SearchScratch> scratches;
        ~Release() {
            for (SearchScratch& s : scratches) s.release();
        }
    } release{lease.scratches()};
    const std::optional<EntryPoint> entry = entry_point();
    std::size_t next = lo;

    auto start = [&](Walk& w) {
        w.active = false;
        while (next < hi) {
            const std::size_t q = next++;
            if (!entry) {
                out[q] = {};
                if (progress) progress->inc(1);
                continue;
            }
            SearchScratch& s = *w.s;
            s.reset(items_.size());
            check_item(entry->node, items_.size());
            s.nearest.push({entry->node, kernel_.kernel_distance(queries[q], items_[entry->node])});
            w.query = q;
            w.prepared = batch_.prepare(queries[q]);
            w.layer = entry->level;
            w.seeding = true;
            w.pending = false;
            w.active = true;
            return;
        }
    };
    auto finish = [&](Walk& w) {
        SearchScratch& s = *w.s;
        QueryResult found(s.nearest.size());
        for (std::size_t i = found.size(); i-- > 0;) found[i] = s.nearest.pop();
        if (found.size() > k) found.resize(static_cast<std::size_t>(k));
        out[w.query] = std::move(found);
        s.release();
        if (progress) progress->inc(1);
        start(w);
    };
    // Each expansion is taken in two steps, a walk of the group apart: the
    // popped node's list first, while the marks and item places its ids need
    // start loading; then its unvisited ids, whose items start loading for
    // the group's next turn.
    //
    // open: runs the walk until it holds a list to collect from, or its
    // queries are answered (then the walk takes up the next query).
    auto open = [&](Walk& w) {
        SearchScratch& s = *w.s;
        while (w.active) {
            if (w.seeding) {
                begin_layer_search(s);
                w.seeding = false;
            }
            if (next_list(w.layer, s, false, w.list)) {
                s.prefetch_marks(w.list);
                batch_.prefetch_lookup(w.list);
                w.listed = true;
                return;
            }
            end_layer_search(s);
            if (w.layer == 0) {
                finish(w);
            } else {
                --w.layer;
                w.seeding = true;
            }
        }
    };
    // collect: the list's unvisited ids become the walk's run to measure; a
    // list without any sends the walk on to the next one at once.
    auto collect = [&](Walk& w) {
        while (w.listed) {
            w.listed = false;
            collect_batch(w.list, *w.s);
            if (!w.s->batch_ids.empty()) {
                w.pending = true;
                batch_.prefetch(items_, w.s->batch_ids);
                return;
            }
            open(w);
        }
    };

    for (std::size_t i = 0; i < kWalks; ++i) {
        walks[i].s = &lease.scratches()[i];
        start(walks[i]);
    }
    for (Walk& w : walks) open(w);
    for (Walk& w : walks) collect(w);
    // Two groups take turns: while one group's runs are measured, the items
    // the other group's runs need are on their way from memory.
    constexpr std::size_t kGroup = kWalks / 2;
    std::vector<QueryJob<typename BatchDistances<K>::Query>> jobs;
    for (bool any = true; any;) {
        any = false;
        for (std::size_t g = 0; g < kWalks; g += kGroup) {
            jobs.clear();
            for (std::size_t i = g; i < g + kGroup; ++i) {
                Walk& w = walks[i];
                if (!w.pending) continue;
                for (const std::uint32_t id : w.s->batch_ids) check_item(id, items_.size());
                jobs.push_back({&w.prepared, w.s->batch_ids, w.s->batch_distances.data()});
            }
            if (jobs.empty()) continue;
            any = true;
            if constexpr (requires { batch_.query_pairs_many(kernel_, items_, std::span(jobs)); })
                batch_.query_pairs_many(kernel_, items_, std::span(jobs));
            else
                for (const auto& job : jobs) batch_.query_pairs(kernel_, items_, *job.query, job.ids, job.out);
            for (std::size_t i = g; i < g + kGroup; ++i) {
                Walk& w = walks[i];
                if (!w.pending) continue;
                // Upper layers never trim strictly; layer 0 as the settings say.
                take_distances(ef, config_.proximity_threshold, w.layer == 0 && config_.strict_ef, *w.s);
                w.pending = false;
                open(w);
            }
            for (std::size_t i = g; i < g + kGroup; ++i) collect(walks[i]);
        }
    }
}

template <Kernel K>
Result<std::vector<QueryResult>> HnswGraph<K>::search(std::span<const item_type> queries, std::uint64_t k,
                                                      std::uint64_t ef, std::uint64_t threads,
                                                      ProgressMeter* progress) const {
    if (!is_built_) return runtime_error(kNotBuiltForSearchMessage);
    layers_.prepare_queries();
    ThreadPool pool(threads);
    std::vector<QueryResult> found(queries.size());
    // Pieces of sixteen queries: enough for the walks of a call to
    // interleave, few enough for the threads to finish together.
    pool.parallel_for(
        0, queries.size(),
        [&](std::size_t lo, std::size_t hi) { search_range(queries, lo, hi, k, ef, found.data(), progress); }, 16);
    return found;
}

}  // namespace kovra

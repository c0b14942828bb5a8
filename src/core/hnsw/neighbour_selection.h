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
    s.batch_distances.resize(ids.size());
    pair_distances(base, ids, s.batch_distances.data());
    for (std::size_t i = 0; i < ids.size(); ++i) s.queue.push({ids[i], s.batch_distances[i]});
    s.queue.sort();
    while (s.selected.size() < m && !s.queue.empty()) s.selected.push_back(s.queue.pop().node);
    s.queue.clear();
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
    // The base is no candidate of its own.
    s.batch_ids.clear();
    for (const std::uint32_t id : ids)
        if (id != base) s.batch_ids.push_back(id);
    s.batch_distances.resize(s.batch_ids.size());
    pair_distances(base, s.batch_ids, s.batch_distances.data());
    for (std::size_t i = 0; i < s.batch_ids.size(); ++i) {
        s.queue.push({s.batch_ids[i], s.batch_distances[i]});
        s.visit(s.batch_ids[i]);
    }
    if (config_.extend_candidates) {
        for (const std::uint32_t id : ids) {
            layers_.neighbours(layer, id, s.extension_buffer);
            s.batch_ids.clear();
            for (const std::uint32_t neighbour : s.extension_buffer)
                if (neighbour != base && s.visit(neighbour)) s.batch_ids.push_back(neighbour);
            s.batch_distances.resize(s.batch_ids.size());
            pair_distances(base, s.batch_ids, s.batch_distances.data());
            for (std::size_t i = 0; i < s.batch_ids.size(); ++i) s.queue.push({s.batch_ids[i], s.batch_distances[i]});
        }
    }

    s.queue.sort();
    if (distances_are_pure())
        select_in_blocks(m, threshold, s);
    else
        select_one_by_one(m, threshold, s);

    if (config_.keep_pruned_connections) {
        s.pruned.sort();
        while (!s.pruned.empty()) {
            if (s.selected.size() >= m && (!threshold || s.pruned.front().distance >= *threshold)) break;
            s.selected.push_back(s.pruned.pop().node);
        }
    }
    s.queue.clear();
    s.pruned.clear();
    s.next_epoch();
}

template <Kernel K>
void HnswGraph<K>::select_one_by_one(std::uint64_t m, const float* threshold, SearchScratch& s) const {
    while (!s.queue.empty()) {
        const Candidate e = s.queue.pop();
        if (s.selected.size() >= m && (!threshold || e.distance > *threshold)) break;
        bool accept = s.selected.empty();
        if (!accept) {
            // dmin starts from the largest finite float; a NaN never replaces it.
            s.batch_distances.resize(s.selected.size());
            pair_distances(e.node, s.selected, s.batch_distances.data());
            float closest = std::numeric_limits<float>::max();
            for (const float d : s.batch_distances)
                if (d < closest) closest = d;
            accept = e.distance < closest;
        }
        if (accept) s.selected.push_back(e.node);
        else s.pruned.push(e);
    }
}

template <Kernel K>
void HnswGraph<K>::select_in_blocks(std::uint64_t m, const float* threshold, SearchScratch& s) const {
    // Blocks this long cut the chain of dependent measurements eightfold
    // while the pairs measured for nothing stay few.
    constexpr std::size_t kBlock = 8;
    std::uint32_t block[kBlock];
    float block_distance[kBlock];
    std::uint32_t survivors[kBlock];
    std::size_t survivor_index[kBlock];
    s.lanes.reset(0);
    while (!s.queue.empty()) {
        std::size_t n = 0;
        for (; n < kBlock && !s.queue.empty(); ++n) {
            const Candidate c = s.queue.pop();
            block[n] = c.node;
            block_distance[n] = c.distance;
        }
        // A candidate is accepted when its distance to the base lies below
        // the largest finite float and below every distance (NaN passed
        // over) to a node selected before it: the selection as the block
        // found it, then the block's earlier accepted candidates.
        const std::size_t before = s.selected.size();
        s.batch_distances.resize(n * before);
        measure_rows_against(std::span(block, n), s.selected, s, s.batch_distances.data());
        std::size_t n_survivors = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float e = block_distance[i];
            bool open = before == 0 || e < std::numeric_limits<float>::max();
            for (std::size_t r = 0; r < before && open; ++r) open = !(s.batch_distances[i * before + r] <= e);
            if (open) {
                survivor_index[n_survivors] = i;
                survivors[n_survivors++] = block[i];
            }
        }
        // Only candidates the selection left open can meet each other.
        s.batch_pairs.clear();
        for (std::size_t i = 0; i < n_survivors; ++i)
            for (std::size_t j = 0; j < i; ++j) s.batch_pairs.push_back({survivors[i], survivors[j]});
        s.batch_distances.resize(s.batch_pairs.size());
        measure_pairs(
            s.batch_pairs.size(), [&](std::size_t i) { return std::pair(s.batch_pairs[i].lo, s.batch_pairs[i].hi); },
            s.batch_distances.data());
        bool accepted[kBlock] = {};
        for (std::size_t i = 0, next = 0; i < n; ++i) {
            const float e = block_distance[i];
            if (s.selected.size() >= m && (!threshold || e > *threshold)) return;
            bool accept = false;
            if (next < n_survivors && survivor_index[next] == i) {
                accept = s.selected.empty() || e < std::numeric_limits<float>::max();
                for (std::size_t j = 0; j < next && accept; ++j)
                    if (accepted[j]) accept = !(s.batch_distances[next * (next - 1) / 2 + j] <= e);
                accepted[next++] = accept;
            }
            if (accept) s.selected.push_back(block[i]);
            else s.pruned.push({block[i], e});
        }
    }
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

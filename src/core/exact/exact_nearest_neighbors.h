// Brute-force k nearest neighbours: every query scored against every
// reference, each row sorted nearest first and cut to k.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/exact/fast_paths.h"
#include "core/exact/neighbor.h"
#include "core/exact/scored_search.h"
#include "core/exact/simd_level.h"
#include "kernels/kernel.h"
#include "utils/progress_meter.h"
#include "utils/thread_pool.h"

namespace kovra {

// nq * nr, the meter length of exact_nearest_neighbors; saturates at 2^64 - 1.
std::uint64_t exact_knn_pair_count(std::uint64_t nq, std::uint64_t nr) noexcept;

// Row q holds the min(k, nr) references nearest to queries[q], as
// Neighbor{reference index, kernel_distance(queries[q], references[p])},
// sorted by the IEEE total order of the distance (sort_neighbor_row). Rows
// are in query order for any pool size. The meter, when given, advances by
// nr per query. The work runs inside `pool`. Never fails.
template <Kernel K>
std::vector<std::vector<Neighbor>> exact_nearest_neighbors(const K& kernel,
                                                           std::span<const typename K::item_type> queries,
                                                           std::span<const typename K::item_type> references,
                                                           std::uint64_t k, ThreadPool& pool, ProgressMeter* meter) {
    return with_best_scorer(kernel, queries, references, best_simd_level(), [&](const auto& scorer) {
        return scored_knn(scorer, queries.size(), references.size(), static_cast<std::size_t>(k), pool, meter);
    });
}

// The same with kernel_distance called pair by pair.
template <Kernel K>
std::vector<std::vector<Neighbor>> exact_nearest_neighbors_plain(const K& kernel,
                                                                 std::span<const typename K::item_type> queries,
                                                                 std::span<const typename K::item_type> references,
                                                                 std::uint64_t k, ThreadPool& pool,
                                                                 ProgressMeter* meter) {
    return scored_knn(GenericScorer<K>(kernel, queries, references), queries.size(), references.size(),
                      static_cast<std::size_t>(k), pool, meter);
}

}  // namespace kovra

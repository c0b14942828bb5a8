// Brute-force similarity graph: every unordered pair of items scored once,
// pairs closer than a threshold kept as edges.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/edge.h"
#include "core/exact/fast_paths.h"
#include "core/exact/scored_search.h"
#include "core/exact/simd_level.h"
#include "core/exact/vector_blocks.h"
#include "kernels/kernel.h"
#include "utils/error.h"
#include "utils/progress_meter.h"
#include "utils/thread_pool.h"

namespace kovra {

// Node ids are 32-bit, so at most 2^32 - 1 items (ids 0 .. 2^32 - 2).
inline constexpr std::uint64_t kMaxExactEdgeItems = 0xFFFF'FFFFull;

// ValueError "exact_edges supports at most 4294967295 items, got {n}" above
// the limit.
Result<void> check_exact_edge_item_count(std::uint64_t n);

// n (n - 1) / 2, the meter length of exact_edges; saturates at 2^64 - 1.
std::uint64_t exact_edge_pair_count(std::uint64_t n) noexcept;

// Every pair (i, j), i < j, with d = kernel_distance(data[i], data[j])
// strictly below the threshold, as Edge{i, j, d}, ordered by (i, j) for any
// pool size. NaN distances and a NaN threshold keep nothing. The meter, when
// given, advances by n - 1 - i once row i is done (n (n - 1) / 2 in all).
// The work runs inside `pool`. A too-large dataset is refused before any
// pair is scored.
template <Kernel K>
Result<std::vector<Edge>> exact_edges(const K& kernel, std::span<const typename K::item_type> data,
                                      float proximity_threshold, ThreadPool& pool, ProgressMeter* meter) {
    if (Result<void> ok = check_exact_edge_item_count(data.size()); !ok) return Unexpected(std::move(ok).error());
    return with_best_scorer(kernel, data, data, best_simd_level(), [&](const auto& scorer) {
        return scored_edges(scorer, data.size(), proximity_threshold, pool, meter);
    });
}

// The same over packed vectors (L1, L2, Cosine; items.dim() >= 1), read in
// place: the edges of exact_edges over the Vectors items.vector(0),
// items.vector(1), ..., bit for bit and in the same order, without a second
// copy of the values.
template <Kernel K>
    requires is_vector_kernel_v<K>
Result<std::vector<Edge>> exact_edges(const K&, const VectorBlocks& items, float proximity_threshold,
                                      ThreadPool& pool, ProgressMeter* meter) {
    if (Result<void> ok = check_exact_edge_item_count(items.size()); !ok) return Unexpected(std::move(ok).error());
    return scored_edges(VectorBlockScorer(vector_metric_v<K>, items, best_simd_level()), items.size(),
                        proximity_threshold, pool, meter);
}

// The same with kernel_distance called pair by pair: the reference the fast
// paths are measured and tested against.
template <Kernel K>
Result<std::vector<Edge>> exact_edges_plain(const K& kernel, std::span<const typename K::item_type> data,
                                            float proximity_threshold, ThreadPool& pool, ProgressMeter* meter) {
    if (Result<void> ok = check_exact_edge_item_count(data.size()); !ok) return Unexpected(std::move(ok).error());
    return scored_edges(GenericScorer<K>(kernel, data, data), data.size(), proximity_threshold, pool, meter);
}

}  // namespace kovra

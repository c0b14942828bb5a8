// One reference found for a query, and the order neighbour rows are sorted in.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kovra {

struct Neighbor {
    std::uint64_t index = 0;  // position of the reference
    float distance = 0.0f;
};

// IEEE-754 total order of 32-bit floats as a signed integer: -NaN, -inf,
// negatives, -0, +0, positives, +inf, +NaN.
inline std::int32_t distance_order_key(float d) noexcept {
    const std::int32_t s = std::bit_cast<std::int32_t>(d);
    return s < 0 ? (s ^ 0x7FFF'FFFF) : s;
}

// The sort order: distance key, then reference index.
inline bool neighbor_before(const Neighbor& a, const Neighbor& b) noexcept {
    const std::int32_t ka = distance_order_key(a.distance);
    const std::int32_t kb = distance_order_key(b.distance);
    return ka != kb ? ka < kb : a.index < b.index;
}

// Rows of up to 20 entries: insertion sort, equal keys stay in reference
// order. Longer rows: introsort by key, ties broken by reference index so the
// order never depends on how the row was filled.
inline void sort_neighbor_row(std::span<Neighbor> row) noexcept {
    const std::size_t n = row.size();
    if (n < 2) return;
    if (n <= 20) {
        for (std::size_t i = 1; i < n; ++i) {
            const Neighbor x = row[i];
            const std::int32_t kx = distance_order_key(x.distance);
            std::size_t j = i;
            while (j > 0 && distance_order_key(row[j - 1].distance) > kx) {
                row[j] = row[j - 1];
                --j;
            }
            row[j] = x;
        }
        return;
    }
    std::sort(row.begin(), row.end(), neighbor_before);
}

// The `keep` nearest of the distances d[0..n), as sorting the whole row and
// cutting it would give them (the (key, index) order is total), written to `out` (sized to min(keep, n)) without building the whole
// row: a bounded max-heap in (key, index) order. `heap` is scratch.
inline void nearest_of_distances(const float* d, std::size_t n, std::size_t keep, std::vector<Neighbor>& heap,
                                 std::vector<Neighbor>& out) {
    heap.clear();
    if (keep == 0 || n == 0) {
        out.clear();
        return;
    }
    for (std::size_t p = 0; p < n; ++p) {
        const Neighbor candidate{p, d[p]};
        if (heap.size() < keep) {
            heap.push_back(candidate);
            std::push_heap(heap.begin(), heap.end(), neighbor_before);
        } else if (distance_order_key(candidate.distance) < distance_order_key(heap.front().distance)) {
            // Indices rise, so an equal key never displaces the kept entry.
            std::pop_heap(heap.begin(), heap.end(), neighbor_before);
            heap.back() = candidate;
            std::push_heap(heap.begin(), heap.end(), neighbor_before);
        }
    }
    std::sort_heap(heap.begin(), heap.end(), neighbor_before);
    out.assign(heap.begin(), heap.end());
}

}  // namespace kovra

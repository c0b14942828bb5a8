// One reference found for a query, and the order neighbour rows are sorted in.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether any of the 16 distances at d has a key below `key`, four lanes at a
// time: the k-NN loop's test of a run of distances against the one to beat.
inline bool any_key_below(const float* d, std::int32_t key) noexcept {
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(key);
    const __m128i low31 = _mm_set1_epi32(0x7FFF'FFFF);
    __m128i below = _mm_setzero_si128();
    for (std::size_t q = 0; q < 16; q += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + q));
        const __m128i keys = _mm_xor_si128(s, _mm_and_si128(_mm_srai_epi32(s, 31), low31));
        below = _mm_or_si128(below, _mm_cmplt_epi32(keys, k));
    }
    return _mm_movemask_epi8(below) != 0;
#else
    bool any = false;
    for (std::size_t q = 0; q < 16; ++q) any |= distance_order_key(d[q]) < key;
    return any;
#endif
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

// The `keep` nearest of a stream of distances offered in increasing index
// order, as sorting the whole row and cutting it would give them (the
// (key, index) order is total): a bounded max-heap.
class NearestKeeper {
public:
    void reset(std::size_t keep) {
        keep_ = keep;
        heap_.clear();
    }

    void offer(std::uint64_t index, float distance) {
        if (heap_.size() < keep_) {
            heap_.push_back(Neighbor{index, distance});
            std::push_heap(heap_.begin(), heap_.end(), neighbor_before);
        } else if (keep_ > 0 && distance_order_key(distance) < distance_order_key(heap_.front().distance)) {
            // Indices rise, so an equal key never displaces the kept entry.
            std::pop_heap(heap_.begin(), heap_.end(), neighbor_before);
            heap_.back() = Neighbor{index, distance};
            std::push_heap(heap_.begin(), heap_.end(), neighbor_before);
        }
    }

    // The key an offer must beat to be kept (above every key while the
    // keeper is not full).
    std::int64_t key_to_beat() const noexcept {
        if (heap_.size() < keep_) return std::numeric_limits<std::int64_t>::max();
        if (keep_ == 0) return std::numeric_limits<std::int64_t>::min();
        return distance_order_key(heap_.front().distance);
    }

    // The kept entries, nearest first; the keeper is left empty.
    void take_sorted(std::vector<Neighbor>& out) {
        std::sort_heap(heap_.begin(), heap_.end(), neighbor_before);
        out.assign(heap_.begin(), heap_.end());
        heap_.clear();
    }

private:
    std::size_t keep_ = 0;
    std::vector<Neighbor> heap_;
};

}  // namespace kovra

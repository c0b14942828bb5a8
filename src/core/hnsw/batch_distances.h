// Distances from one item to many nodes of the index in one call, each with
// exactly the bits of the kernel's own distance for that pair. The index
// asks for them a neighbour list at a time. The generic form computes pair
// by pair; vectors of one common length run eight pairs per SIMD pass (see
// vector_lanes.h) and bit fingerprints count with wide popcounts.
//
// Node pairs put the lower id's item first, as the index measures a pair;
// query pairs put the query first. Ids must be below the item count. A pair
// source pair_at(i) gives the i-th node pair as two ids.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/hnsw/bit_intersection.h"
#include "core/hnsw/packed_lanes.h"
#include "core/hnsw/vector_lanes.h"
#include "kernels/kernel.h"
#include "kernels/tanimoto.h"
#include "kernels/vectors.h"
#include "utils/ordered_float_ops.h"

namespace kovra {

// One query's run of ids and where their distances go.
template <class Query>
struct QueryJob {
    const Query* query;
    std::span<const std::uint32_t> ids;
    float* out;
};

namespace batch_detail {

// Starts loading `bytes` bytes at p into the processor's outer caches. A
// first-level prefetch holds one of the core's few miss slots until its line
// arrives, so a run of them for whole items stalls the core; the items are
// read a step later, by when the second level holds them.
inline void prefetch_bytes(const void* p, std::size_t bytes) noexcept {
    const char* c = static_cast<const char*>(p);
    for (std::size_t off = 0; off < bytes; off += 64) __builtin_prefetch(c + off, 0, 1);
}

}  // namespace batch_detail

// The plain form, and the fallback of the faster ones.
template <Kernel K>
class PairByPairDistances {
public:
    using item_type = typename K::item_type;
    // What a query needs beyond its item, worked out once per query.
    struct Query {
        const item_type* item;
    };

    // Takes note of items appended since the last call.
    void refresh(std::span<const item_type>) {}
    Query prepare(const item_type& query) const { return {&query}; }
    // Starts loading the items of these nodes, about to be measured; and,
    // a step earlier, what finding those items takes.
    void prefetch(std::span<const item_type>, std::span<const std::uint32_t>) const noexcept {}
    void prefetch_lookup(std::span<const std::uint32_t>) const noexcept {}

    // out[i] for the node pair pair_at(i) = (a, b), i < count.
    template <class PairAt>
    void node_pairs(const K& kernel, std::span<const item_type> items, std::size_t count, PairAt&& pair_at,
                    float* out) const {
        for (std::size_t i = 0; i < count; ++i) {
            const auto [a, b] = pair_at(i);
            out[i] = kernel.kernel_distance(items[std::min(a, b)], items[std::max(a, b)]);
        }
    }
    void query_pairs(const K& kernel, std::span<const item_type> items, const Query& query,
                     std::span<const std::uint32_t> ids, float* out) const {
        for (std::size_t i = 0; i < ids.size(); ++i) out[i] = kernel.kernel_distance(*query.item, items[ids[i]]);
    }
};

template <Kernel K>
class BatchDistances : public PairByPairDistances<K> {};

// L1, L2 and Cosine: the lane kernels when every item has the same non-zero
// length (and the query too); pair by pair otherwise. For vectors without
// NaN the two orders of a pair give the same bits (the terms |a - b|,
// (a - b)^2 and a b are symmetric unless both operands are NaN, which then
// pass on the first one's payload), so pairs of such vectors are measured in
// whichever order suits the kernel; a pair with a NaN keeps its order.
template <class K>
class VectorBatchDistances {
public:
    struct Query {
        const Vector* item;
        float norm = 0.0f;  // Cosine: the query's squared norm
    };

    void refresh(std::span<const Vector> items) {
        for (std::size_t i = rows_.size(); i < items.size(); ++i) {
            const Vector& v = items[i];
            if (i == 0) dim_ = v.size();
            if (v.size() != dim_ || v.size() == 0) uniform_ = false;
            rows_.push_back(v.data());
            nan_free_.push_back(std::none_of(v.values().begin(), v.values().end(), [](float x) { return x != x; }));
            if constexpr (is_cosine) norms_.push_back(squared_norm(v));
        }
    }

    void prefetch(std::span<const Vector>, std::span<const std::uint32_t> ids) const noexcept {
        if (!lanes()) return;
        for (const std::uint32_t id : ids)
            if (id < rows_.size()) batch_detail::prefetch_bytes(rows_[id], dim_ * sizeof(float));
    }
    void prefetch_lookup(std::span<const std::uint32_t> ids) const noexcept {
        if (!lanes()) return;
        for (const std::uint32_t id : ids) {
            if (id >= rows_.size()) continue;
            __builtin_prefetch(rows_.data() + id);
            if constexpr (is_cosine) __builtin_prefetch(norms_.data() + id);
        }
    }

    Query prepare(const Vector& query) const {
        Query q{&query};
        if constexpr (is_cosine)
            if (lanes(query)) q.norm = squared_norm(query);
        return q;
    }

    template <class PairAt>
    void node_pairs(const K& kernel, std::span<const Vector> items, std::size_t count, PairAt&& pair_at,
                    float* out) const {
        if (!lanes()) return PairByPairDistances<K>().node_pairs(kernel, items, count, pair_at, out);
        const float* a[kChunk];
        const float* b[kChunk];
        float na[kChunk];
        float nb[kChunk];
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t n = std::min(kChunk, count - start);
            for (std::size_t j = 0; j < n; ++j) {
                const auto [x, y] = pair_at(start + j);
                const std::uint32_t lo = std::min(x, y);
                const std::uint32_t hi = std::max(x, y);
                a[j] = rows_[lo];
                b[j] = rows_[hi];
                if constexpr (is_cosine) {
                    na[j] = norms_[lo];
                    nb[j] = norms_[hi];
                }
            }
            vector_lane_distances<K>(dim_, std::span(a, n), std::span(b, n), na, nb, out + start);
        }
    }

    // out[i] for the pair (base, ids[i]): one vector against many.
    void node_row(const K& kernel, std::span<const Vector> items, std::uint32_t base,
                  std::span<const std::uint32_t> ids, float* out) const {
        const bool symmetric = lanes() && nan_free_[base] &&
                               std::all_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return nan_free_[id]; });
        if (!symmetric)
            return node_pairs(kernel, items, ids.size(), [&](std::size_t i) { return std::pair(base, ids[i]); }, out);
        row_against(rows_[base], is_cosine ? norms_[base] : 0.0f, ids, out);
    }

    void query_pairs(const K& kernel, std::span<const Vector> items, const Query& query,
                     std::span<const std::uint32_t> ids, float* out) const {
        if (!lanes(*query.item))
            return PairByPairDistances<K>().query_pairs(kernel, items, {query.item}, ids, out);
        row_against(query.item->data(), query.norm, ids, out);
    }

    // Several queries' runs at once, so short runs share lane passes.
    void query_pairs_many(const K& kernel, std::span<const Vector> items, std::span<const QueryJob<Query>> jobs) const {
        const float* a[kChunk];
        const float* b[kChunk];
        float na[kChunk];
        float nb[kChunk];
        float d[kChunk];
        float* dest[kChunk];
        std::size_t n = 0;
        auto flush = [&] {
            vector_lane_distances<K>(dim_, std::span(a, n), std::span(b, n), na, nb, d);
            for (std::size_t j = 0; j < n; ++j) *dest[j] = d[j];
            n = 0;
        };
        for (const QueryJob<Query>& job : jobs) {
            if (!lanes(*job.query->item)) {
                query_pairs(kernel, items, *job.query, job.ids, job.out);
                continue;
            }
            for (std::size_t i = 0; i < job.ids.size(); ++i) {
                a[n] = job.query->item->data();
                b[n] = rows_[job.ids[i]];
                if constexpr (is_cosine) {
                    na[n] = job.query->norm;
                    nb[n] = norms_[job.ids[i]];
                }
                dest[n] = job.out + i;
                if (++n == kChunk) flush();
            }
        }
        if (n != 0) flush();
    }

    // out[r * set.size() + m] for the pair (rows[r], set[m]). `packed` holds
    // the set's first members from earlier calls of the same selection (or
    // is empty); the rest are appended to it.
    void rows_against_set(const K& kernel, std::span<const Vector> items, std::span<const std::uint32_t> rows,
                          std::span<const std::uint32_t> set, PackedLanes& packed, float* out) const {
        const auto clean = [&](std::uint32_t id) { return nan_free_[id]; };
        if (!lanes() || !std::all_of(rows.begin(), rows.end(), clean) || !std::all_of(set.begin(), set.end(), clean)) {
            const std::size_t n = set.size();
            return node_pairs(kernel, items, rows.size() * n,
                              [&](std::size_t i) { return std::pair(rows[i / n], set[i % n]); }, out);
        }
        if (packed.size() == 0) packed.reset(dim_);
        for (std::size_t m = packed.size(); m < set.size(); ++m)
            packed.append(rows_[set[m]], is_cosine ? norms_[set[m]] : 0.0f);
        constexpr std::size_t kRows = 8;
        const float* row_data[kRows];
        float row_norms[kRows];
        for (std::size_t start = 0; start < rows.size(); start += kRows) {
            const std::size_t n = std::min(kRows, rows.size() - start);
            for (std::size_t r = 0; r < n; ++r) {
                row_data[r] = rows_[rows[start + r]];
                if constexpr (is_cosine) row_norms[r] = norms_[rows[start + r]];
            }
            packed.distances<K>(std::span(row_data, n), row_norms, out + start * set.size());
        }
    }

private:
    static constexpr bool is_cosine = std::is_same_v<K, Cosine>;
    // Pairs per call of the lane kernel.
    static constexpr std::size_t kChunk = 64;

    // As Cosine sums a norm.
    static float squared_norm(const Vector& v) noexcept {
        float s = -0.0f;
        for (float x : v.values()) s = add_first(s, x * x);
        return s;
    }

    bool lanes() const noexcept { return uniform_ && dim_ != 0 && vector_lanes_available(); }
    bool lanes(const Vector& query) const noexcept { return lanes() && query.size() == dim_; }

    // out[i] for (first, rows_[ids[i]]), first the first vector of each pair.
    void row_against(const float* first, float first_norm, std::span<const std::uint32_t> ids, float* out) const {
        const float* b[kChunk];
        float nb[kChunk];
        for (std::size_t start = 0; start < ids.size(); start += kChunk) {
            const std::size_t n = std::min(kChunk, ids.size() - start);
            for (std::size_t j = 0; j < n; ++j) {
                b[j] = rows_[ids[start + j]];
                if constexpr (is_cosine) nb[j] = norms_[ids[start + j]];
            }
            vector_lane_distances_from<K>(dim_, first, first_norm, std::span(b, n), nb, out + start);
        }
    }

    std::size_t dim_ = 0;
    bool uniform_ = true;
    std::vector<const float*> rows_;     // rows_[i] = items[i].data(), which stays put as items are added
    std::vector<std::uint8_t> nan_free_;  // no value of item i is NaN
    std::vector<float> norms_;            // Cosine: each item's squared norm
};

template <>
class BatchDistances<L1> : public VectorBatchDistances<L1> {};
template <>
class BatchDistances<L2> : public VectorBatchDistances<L2> {};
template <>
class BatchDistances<Cosine> : public VectorBatchDistances<Cosine> {};

// Bit Tanimoto: the intersections counted with the machine's widest
// popcount, many pairs per call when the fingerprints share one length.
template <>
class BatchDistances<TanimotoBit> {
public:
    struct Query {
        const BitFingerprint* item;
    };

    void refresh(std::span<const BitFingerprint> items) {
        for (std::size_t i = seen_; i < items.size(); ++i) {
            if (i == 0) words_ = items[i].words().size();
            if (items[i].words().size() != words_) uniform_ = false;
        }
        seen_ = items.size();
    }
    Query prepare(const BitFingerprint& query) const { return {&query}; }
    void prefetch(std::span<const BitFingerprint> items, std::span<const std::uint32_t> ids) const noexcept {
        for (const std::uint32_t id : ids)
            if (id < items.size()) prefetch(items[id]);
    }
    // An item's place follows from its id.
    void prefetch_lookup(std::span<const std::uint32_t>) const noexcept {}

    template <class PairAt>
    void node_pairs(const TanimotoBit&, std::span<const BitFingerprint> items, std::size_t count, PairAt&& pair_at,
                    float* out) const {
        run(count, out, uniform_, [&](std::size_t i) {
            const auto [a, b] = pair_at(i);
            return std::pair(&items[std::min(a, b)], &items[std::max(a, b)]);
        });
    }
    void query_pairs(const TanimotoBit&, std::span<const BitFingerprint> items, const Query& query,
                     std::span<const std::uint32_t> ids, float* out) const {
        run(ids.size(), out, shares_length(*query.item),
            [&](std::size_t i) { return std::pair(query.item, &items[ids[i]]); });
    }
    void query_pairs_many(const TanimotoBit& kernel, std::span<const BitFingerprint> items,
                          std::span<const QueryJob<Query>> jobs) const {
        for (const QueryJob<Query>& job : jobs) query_pairs(kernel, items, *job.query, job.ids, job.out);
    }

private:
    static constexpr std::size_t kChunk = 64;

    static void prefetch(const BitFingerprint& item) noexcept {
        const auto words = item.words();
        batch_detail::prefetch_bytes(words.data(), words.size_bytes());
    }
    bool shares_length(const BitFingerprint& query) const noexcept {
        return uniform_ && query.words().size() == words_;
    }

    // pair(i) names the two fingerprints of pair i; `same_length` when all
    // of them hold words_ words.
    template <class Pair>
    void run(std::size_t count, float* out, bool same_length, Pair&& pair) const {
        const BitFingerprint* a[kChunk];
        const BitFingerprint* b[kChunk];
        const std::uint64_t* wa[kChunk];
        const std::uint64_t* wb[kChunk];
        std::uint64_t inter[kChunk];
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t n = std::min(kChunk, count - start);
            for (std::size_t j = 0; j < n; ++j) {
                std::tie(a[j], b[j]) = pair(start + j);
                wa[j] = a[j]->words().data();
                wb[j] = b[j]->words().data();
            }
            if (same_length) {
                bit_intersections(wa, wb, n, words_, inter);
            } else {
                for (std::size_t j = 0; j < n; ++j)
                    inter[j] = count_(wa[j], wb[j], std::min(a[j]->words().size(), b[j]->words().size()));
            }
            for (std::size_t j = 0; j < n; ++j) out[start + j] = TanimotoBit::from_counts(inter[j], a[j]->count(), b[j]->count());
        }
    }

    BitIntersection count_ = best_bit_intersection();
    std::size_t words_ = 0;
    std::size_t seen_ = 0;
    bool uniform_ = true;
};

}  // namespace kovra

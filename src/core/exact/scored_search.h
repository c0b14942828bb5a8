// The loops shared by exact edges and exact nearest neighbours, written over a
// pair scorer: an object that fills a block of distances for a few consecutive
// rows against a range of candidates,
//
//   score(r0, rows, c0, c1, out, stride)
//     out[r * stride + (c - c0)] = kernel_distance(row_item[r0 + r], cand_item[c])
//     for r < rows, c0 <= c < c1,
//
// and names how many rows it prefers per call (kRows). A scorer whose kRows
// is above 1 may be asked for pairs the caller then drops (c <= row in the
// edge triangle), so only pure-arithmetic scorers may have kRows > 1.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/edge.h"
#include "core/exact/edge_chunks.h"
#include "core/exact/neighbor.h"
#include "kernels/kernel.h"
#include "utils/progress_meter.h"
#include "utils/thread_pool.h"

namespace kovra {

// kernel_distance called pair by pair: the plain loop every fast scorer must
// match bit for bit.
// A kernel whose one pair costs milliseconds (a structure alignment) says so
// with `static constexpr bool kCostlyPairs = true`: one of its rows can then
// outlast the rest of a loop, so its blocks are shared out pair by pair.
template <class T>
inline constexpr bool costly_pairs_v = requires { requires T::kCostlyPairs; };

template <Kernel K>
class GenericScorer {
public:
    using item_type = typename K::item_type;
    static constexpr std::size_t kRows = 1;
    static constexpr bool kCostlyPairs = costly_pairs_v<K>;

    GenericScorer(const K& kernel, std::span<const item_type> rows, std::span<const item_type> cands)
        : kernel_(kernel), rows_(rows), cands_(cands) {}

    void score(std::size_t r0, std::size_t rows, std::size_t c0, std::size_t c1, float* out,
               std::size_t stride) const {
        for (std::size_t r = 0; r < rows; ++r) {
            const item_type& a = rows_[r0 + r];
            float* o = out + r * stride;
            for (std::size_t c = c0; c < c1; ++c) o[c - c0] = kernel_.kernel_distance(a, cands_[c]);
        }
    }

private:
    const K& kernel_;
    std::span<const item_type> rows_;
    std::span<const item_type> cands_;
};

// Candidates scored per call in the edge loop: bounds the scratch and keeps
// a fast scorer's candidate tile in cache.
inline constexpr std::size_t kEdgeCandidateChunk = 1024;

// scorer.score over one block. The blocks of costly pairs are split among
// the pool's idle threads as well, down to single pairs: the loops around
// them run on the same pool, whose nested work joins the same threads.
template <class Scorer>
void score_block(const Scorer& scorer, ThreadPool& pool, std::size_t r0, std::size_t rows, std::size_t c0,
                 std::size_t c1, float* out, std::size_t stride) {
    if constexpr (costly_pairs_v<Scorer>) {
        pool.parallel_for(c0, c1, [&](std::size_t lo, std::size_t hi) {
            scorer.score(r0, rows, lo, hi, out + (lo - c0), stride);
        });
    } else {
        scorer.score(r0, rows, c0, c1, out, stride);
    }
}

// A scorer that runs the edge loop's threshold test itself (see
// BitMatrixScorer::scan_edges) and names how many rows it takes per call.
template <class S>
concept EdgeScanner = requires(const S& s, std::span<std::vector<Edge>> out) {
    { S::kEdgeRows } -> std::convertible_to<std::size_t>;
    s.scan_edges(std::size_t{0}, std::size_t{1}, 0.5f, out);
};

// The edge loop over a scorer that only fills distances: a block of them,
// then the threshold test.
template <class Scorer>
void threshold_rows(const Scorer& scorer, ThreadPool& pool, std::size_t r0, std::size_t rows, std::size_t n,
                    float threshold, std::vector<float>& buf, std::span<std::vector<Edge>> edges) {
    for (std::size_t c0 = r0 + 1; c0 < n; c0 += kEdgeCandidateChunk) {
        const std::size_t c1 = std::min(n, c0 + kEdgeCandidateChunk);
        const std::size_t width = c1 - c0;
        buf.resize(rows * width);
        score_block(scorer, pool, r0, rows, c0, c1, buf.data(), width);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t i = r0 + r;
            const float* d = buf.data() + r * width;
            for (std::size_t c = std::max(c0, i + 1); c < c1; ++c) {
                if (d[c - c0] < threshold)
                    edges[r].push_back(Edge{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(c), d[c - c0]});
            }
        }
    }
}

// Every pair (i, j), i < j < n, with distance strictly below the threshold,
// ordered by (i, j) for any thread count. The meter advances by n - 1 - i for
// row i. Each worker's run of rows goes into chunks of its own, joined once
// at the end (EdgePieces).
template <class Scorer>
std::vector<Edge> scored_edges(const Scorer& scorer, std::size_t n, float threshold, ThreadPool& pool,
                               ProgressMeter* meter) {
    constexpr std::size_t G = [] {
        if constexpr (EdgeScanner<Scorer>) return std::size_t{Scorer::kEdgeRows};
        else return std::size_t{Scorer::kRows};
    }();
    const std::size_t groups = (n + G - 1) / G;
    EdgePieces pieces;
    pool.parallel_for(0, groups, [&](std::size_t glo, std::size_t ghi) {
        EdgeChunks chunks;
        std::vector<std::vector<Edge>> row_edges(G);
        std::vector<float> buf;
        for (std::size_t g = glo; g < ghi; ++g) {
            const std::size_t r0 = g * G;
            const std::size_t rows = std::min(G, n - r0);
            const std::span<std::vector<Edge>> edges(row_edges.data(), rows);
            for (auto& e : edges) e.clear();
            if constexpr (EdgeScanner<Scorer>) scorer.scan_edges(r0, rows, threshold, edges);
            else threshold_rows(scorer, pool, r0, rows, n, threshold, buf, edges);
            for (std::size_t r = 0; r < rows; ++r) {
                chunks.append(edges[r]);
                if (meter) meter->inc(n - 1 - (r0 + r));
            }
        }
        pieces.add(glo, std::move(chunks));
    });
    return pieces.join();
}

// Candidates scored per pass of a k-NN task: a tile small enough to stay in
// cache while every query of the task is scored against it.
inline constexpr std::size_t kKnnTile = 1024;

// For each of nq queries, the k nearest of nr candidates, nearest first
// (sort_neighbor_row), in query order. Each task takes a group of queries and
// walks the candidates tile by tile, so a tile is read from memory once per
// group rather than once per few queries. The meter advances by nr per query.
template <class Scorer>
std::vector<std::vector<Neighbor>> scored_knn(const Scorer& scorer, std::size_t nq, std::size_t nr,
                                              std::size_t k, ThreadPool& pool, ProgressMeter* meter) {
    const std::size_t R = Scorer::kRows;
    const std::size_t keep = std::min(k, nr);
    // Groups of up to 256 queries, smaller when that leaves workers idle.
    const std::size_t per_worker = (nq + 4 * pool.size() - 1) / (4 * pool.size());
    const std::size_t group = std::clamp<std::size_t>((per_worker + R - 1) / R * R, R, 256);
    const std::size_t groups = (nq + group - 1) / group;
    std::vector<std::vector<Neighbor>> result(nq);
    pool.parallel_for(0, groups, [&](std::size_t glo, std::size_t ghi) {
        std::vector<float> buf(R * kKnnTile);
        std::vector<NearestKeeper> keepers(group);
        for (std::size_t g = glo; g < ghi; ++g) {
            const std::size_t g0 = g * group;
            const std::size_t members = std::min(group, nq - g0);
            for (std::size_t m = 0; m < members; ++m) keepers[m].reset(keep);
            for (std::size_t c0 = 0; c0 < nr; c0 += kKnnTile) {
                const std::size_t c1 = std::min(nr, c0 + kKnnTile);
                const std::size_t width = c1 - c0;
                for (std::size_t r0 = 0; r0 < members; r0 += R) {
                    const std::size_t rows = std::min(R, members - r0);
                    score_block(scorer, pool, g0 + r0, rows, c0, c1, buf.data(), width);
                    for (std::size_t r = 0; r < rows; ++r) {
                        const float* d = buf.data() + r * width;
                        NearestKeeper& keeper = keepers[r0 + r];
                        // Most distances lose once the keeper is full: test
                        // sixteen at a time against the key to beat first.
                        std::size_t p = 0;
                        for (; p + 16 <= width; p += 16) {
                            const std::int64_t to_beat = keeper.key_to_beat();
                            if (to_beat <= std::numeric_limits<std::int32_t>::min()) break;  // k = 0
                            if (to_beat <= std::numeric_limits<std::int32_t>::max() &&
                                !any_key_below(d + p, static_cast<std::int32_t>(to_beat)))
                                continue;
                            for (std::size_t q = 0; q < 16; ++q) keeper.offer(c0 + p + q, d[p + q]);
                        }
                        for (; p < width; ++p) keeper.offer(c0 + p, d[p]);
                    }
                }
            }
            for (std::size_t m = 0; m < members; ++m) keepers[m].take_sorted(result[g0 + m]);
            if (meter) meter->inc(members * nr);
        }
    });
    return result;
}

}  // namespace kovra

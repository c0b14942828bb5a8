// Every fast scorer, at every instruction-set level this machine runs, must
// give the plain kernel_distance loop's bits for every pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "core/exact/exact_edges.h"
#include "core/exact/exact_nearest_neighbors.h"
#include "core/exact/fast_paths.h"
#include "exact_test_data.h"
#include "runnable_simd_levels.h"

namespace kovra {
namespace {

using exact_test::random_bits;
using exact_test::random_bits_of_lengths;
using exact_test::random_counts;
using exact_test::random_vectors;

// Scores the windows below with both scorers and compares bits. The windows
// start and end inside and on the edges of the 16-lane blocks and of the row
// groups, and run to the last row and candidate.
template <class Fast, class Plain>
void expect_same_scores(const Fast& fast, const Plain& plain, std::size_t n_rows, std::size_t n_cands) {
    struct Window {
        std::size_t r0, rows, c0, c1;
    };
    std::vector<Window> windows = {{0, n_rows, 0, n_cands}};
    for (std::size_t r0 : {std::size_t{1}, std::size_t{15}, n_rows - std::min<std::size_t>(n_rows, 3)})
        for (std::size_t c0 : {std::size_t{0}, std::size_t{5}, std::size_t{16}, std::size_t{17}})
            if (r0 < n_rows && c0 + 3 < n_cands)
                windows.push_back({r0, std::min<std::size_t>(n_rows - r0, 21), c0, n_cands - (c0 % 3)});
    for (const Window& w : windows) {
        const std::size_t width = w.c1 - w.c0;
        const std::size_t stride = width + 3;  // padding between rows must stay untouched
        std::vector<float> got(w.rows * stride, 12345.0f), want(w.rows * stride, 12345.0f);
        fast.score(w.r0, w.rows, w.c0, w.c1, got.data(), stride);
        plain.score(w.r0, w.rows, w.c0, w.c1, want.data(), stride);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
                << "window r0=" << w.r0 << " c0=" << w.c0 << ", row " << w.r0 + i / stride << " candidate "
                << w.c0 + i % stride;
    }
}

template <class K>
void check_vector_metric(VectorMetric metric) {
    SCOPED_TRACE(static_cast<int>(metric));
    std::mt19937_64 rng(11);
    for (std::size_t dim : {1, 3, 8, 17, 64}) {
        SCOPED_TRACE(dim);
        const auto rows = random_vectors(rng, 45, dim, dim);
        const auto cands = random_vectors(rng, 83, dim, dim);
        ASSERT_TRUE(VectorBlockScorer::applies(rows, cands));
        const GenericScorer<K> plain(K{}, rows, cands);
        for (SimdLevel level : runnable_simd_levels()) {
            SCOPED_TRACE(simd_level_name(level));
            expect_same_scores(VectorBlockScorer(metric, rows, cands, level), plain, rows.size(), cands.size());
        }
    }
}

TEST(VectorBlockScorer, MatchesThePlainLoopAtEveryLevel) {
    check_vector_metric<L1>(VectorMetric::L1);
    check_vector_metric<L2>(VectorMetric::L2);
    check_vector_metric<Cosine>(VectorMetric::Cosine);
}

// Scored against themselves, the rows are read from the packed candidates:
// from VectorBlocks packed here, or from a set packed by the caller.
template <class K>
void check_vector_metric_against_itself(VectorMetric metric) {
    SCOPED_TRACE(static_cast<int>(metric));
    std::mt19937_64 rng(29);
    for (std::size_t dim : {1, 5, 16, 33}) {
        SCOPED_TRACE(dim);
        const auto items = random_vectors(rng, 70, dim, dim);
        const GenericScorer<K> plain(K{}, items, items);
        const VectorBlocks packed = VectorBlocks::pack(items, dim);
        for (SimdLevel level : runnable_simd_levels()) {
            SCOPED_TRACE(simd_level_name(level));
            expect_same_scores(VectorBlockScorer(metric, items, items, level), plain, items.size(), items.size());
            expect_same_scores(VectorBlockScorer(metric, packed, level), plain, items.size(), items.size());
        }
    }
}

TEST(VectorBlockScorer, AgainstItselfMatchesThePlainLoopAtEveryLevel) {
    check_vector_metric_against_itself<L1>(VectorMetric::L1);
    check_vector_metric_against_itself<L2>(VectorMetric::L2);
    check_vector_metric_against_itself<Cosine>(VectorMetric::Cosine);
}

void expect_same_bits(const VectorBlocks& packed, const std::vector<Vector>& items) {
    const std::size_t dim = packed.dim();
    ASSERT_EQ(packed.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Vector v = packed.vector(i);
        ASSERT_EQ(v.size(), dim);
        for (std::size_t k = 0; k < dim; ++k) {
            const std::uint32_t want = std::bit_cast<std::uint32_t>(items[i].values()[k]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(v.values()[k]), want) << i << ", " << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(packed.item(i)[k * VectorBlocks::kLanes]), want) << i << ", " << k;
        }
    }
}

TEST(VectorBlocks, HoldsEveryItemBitForBit) {
    std::mt19937_64 rng(31);
    // A set small enough to come from the heap, and one that is mapped.
    for (const auto& [n, dim, blocks] : {std::tuple<std::size_t, std::size_t, std::size_t>{37, 9, 4}, {133, 240, 10}}) {
        SCOPED_TRACE(dim);
        const auto items = random_vectors(rng, n, dim, dim);
        // Filled from a row-major matrix whose rows lie apart (a row step of
        // two floats more than a row) and from one read backwards: the same
        // bits as packing the Vectors.
        const std::size_t step = dim + 2;
        std::vector<float> matrix(n * step, 7.0f);
        for (std::size_t i = 0; i < n; ++i)
            std::copy(items[i].values().begin(), items[i].values().end(), matrix.begin() + i * step);
        VectorBlocks strided(n, dim), backwards(n, dim);
        for (std::size_t i = 0; i < n; ++i) {
            strided.set(i, matrix.data() + i * step);
            backwards.set(n - 1 - i, matrix.data() + i * step + dim - 1, -1);
        }
        const VectorBlocks packed = VectorBlocks::pack(items, dim);
        ASSERT_EQ(packed.dim(), dim);
        ASSERT_EQ(packed.block_count(), blocks);  // the blocks of items and the zero block
        expect_same_bits(packed, items);
        expect_same_bits(strided, items);
        for (std::size_t i = 0; i < n; ++i) {
            const Vector c = backwards.vector(n - 1 - i);
            for (std::size_t k = 0; k < dim; ++k)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(c.values()[dim - 1 - k]),
                          std::bit_cast<std::uint32_t>(items[i].values()[k]))
                    << i << ", " << k;
        }
        // The lanes past the last item, and the extra block, stay zero.
        for (std::size_t b = n / VectorBlocks::kLanes; b < packed.block_count(); ++b)
            for (std::size_t x = (b == n / VectorBlocks::kLanes ? n % VectorBlocks::kLanes : 0);
                 x < VectorBlocks::kLanes; ++x)
                for (std::size_t k = 0; k < dim; ++k)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(packed.block(b)[k * VectorBlocks::kLanes + x]), 0u);
    }
    EXPECT_EQ(VectorBlocks(0, 4).block_count(), 1u);
}

TEST(VectorBlocks, MovesBetweenHeapAndMappedSets) {
    // Each set goes back the way it came, whichever kind it is moved over.
    std::mt19937_64 rng(37);
    const auto small = random_vectors(rng, 20, 5, 5), large = random_vectors(rng, 140, 250, 250);
    VectorBlocks held = VectorBlocks::pack(small, 5);
    held = VectorBlocks::pack(large, 250);
    expect_same_bits(held, large);
    held = VectorBlocks::pack(small, 5);
    expect_same_bits(held, small);
    VectorBlocks moved(std::move(held));
    expect_same_bits(moved, small);
    EXPECT_EQ(held.size(), 0u);
    held = VectorBlocks::pack(large, 250);
    moved = std::move(held);
    expect_same_bits(moved, large);
    moved = VectorBlocks();
    EXPECT_EQ(moved.block_count(), 0u);
}

TEST(VectorBlockScorer, StepsAsideForMixedOrEmptyLengths) {
    std::mt19937_64 rng(5);
    const auto mixed = random_vectors(rng, 20, 3, 4);
    const auto empty = random_vectors(rng, 5, 0, 0);
    const auto three = random_vectors(rng, 5, 3, 3);
    EXPECT_FALSE(VectorBlockScorer::applies(mixed, mixed));
    EXPECT_FALSE(VectorBlockScorer::applies(empty, empty));
    EXPECT_FALSE(VectorBlockScorer::applies(three, random_vectors(rng, 5, 4, 4)));
    EXPECT_TRUE(VectorBlockScorer::applies(three, three));
}

TEST(BitMatrixScorer, MatchesThePlainLoopAtEveryLevel) {
    std::mt19937_64 rng(13);
    // Word counts around the 4-word and 8-word steps of the vector popcounts.
    for (std::uint64_t len : {1, 64, 190, 256, 300, 448, 513, 1000, 2048, 2100}) {
        SCOPED_TRACE(len);
        const auto rows = random_bits(rng, 30, len, 40);
        const auto cands = random_bits(rng, 41, len, 15);
        const GenericScorer<TanimotoBit> plain(TanimotoBit{}, rows, cands);
        for (SimdLevel level : runnable_simd_levels()) {
            SCOPED_TRACE(simd_level_name(level));
            expect_same_scores(BitMatrixScorer(rows, cands, level), plain, rows.size(), cands.size());
        }
        // Scored against itself the scorer shares one matrix.
        expect_same_scores(BitMatrixScorer(rows, rows, best_simd_level()),
                           GenericScorer<TanimotoBit>(TanimotoBit{}, rows, rows), rows.size(), rows.size());
    }
    // Lengths that differ inside one word count still share the layout.
    const auto a = random_bits(rng, 20, 100, 50), b = random_bits(rng, 20, 128, 50);
    EXPECT_TRUE(BitMatrixScorer::applies(a, b));
    expect_same_scores(BitMatrixScorer(a, b, best_simd_level()), GenericScorer<TanimotoBit>(TanimotoBit{}, a, b),
                       a.size(), b.size());
    EXPECT_FALSE(BitMatrixScorer::applies(a, random_bits(rng, 3, 129, 50)));
}

TEST(SparseRealScorer, MatchesThePlainLoop) {
    std::mt19937_64 rng(17);
    const auto rows = random_counts(rng, 60, 10, 60, true);
    const auto cands = random_counts(rng, 70, 10, 60, true);
    ASSERT_TRUE(SparseRealScorer::applies(rows));
    expect_same_scores(SparseRealScorer(rows, cands), GenericScorer<TanimotoReal>(TanimotoReal{}, rows, cands),
                       rows.size(), cands.size());

    // The sign of a zero dot product hangs on the skipped terms; a candidate
    // with infinities turns skipped zeros into NaN.
    auto fp = [](std::vector<float> v) { return RealFingerprint::from_values(std::move(v)); };
    const std::vector<RealFingerprint> signs = {fp({-1.0f, 0.0f, 0.0f}), fp({0.0f, -0.0f, 0.0f}),
                                                fp({1e-30f, 0.0f, 0.0f, 0.0f}), fp({0.0f, 0.0f, 0.0f})};
    const std::vector<RealFingerprint> others = {fp({0.0f, 1.0f, 2.0f}), fp({0.0f, 0.0f, -3.0f}),
                                                 fp({1e-30f, 0.0f, 1.0f}), fp({1.0f, 1.0f, INFINITY}),
                                                 fp({NAN, 0.0f, 0.0f}), fp({-0.0f})};
    expect_same_scores(SparseRealScorer(signs, others), GenericScorer<TanimotoReal>(TanimotoReal{}, signs, others),
                       signs.size(), others.size());

    // NaNs told apart by sign and payload meet in the sums: the same one must
    // come out of both loops, four candidates at a time or one.
    const float na = std::bit_cast<float>(0xFFC0'0001u), nb = std::bit_cast<float>(0x7FC0'0002u);
    const std::vector<RealFingerprint> nan_rows = {fp({na, 0, nb, 0, 0, 0}), fp({nb, 0, 0, 0, na, 0}),
                                                   fp({0, 0, 0, 0, 0, 0}), fp({0, na, 0, 0, 0, 2})};
    std::vector<RealFingerprint> nan_cands;
    for (int k = 0; k < 9; ++k)
        nan_cands.push_back(k == 6 ? fp({nb, 1, 0, 0, na, 1}) : fp({1, float(k), 2, 0, 3, -1}));
    ASSERT_TRUE(SparseRealScorer::applies(nan_rows));
    expect_same_scores(SparseRealScorer(nan_rows, nan_cands),
                       GenericScorer<TanimotoReal>(TanimotoReal{}, nan_rows, nan_cands), nan_rows.size(),
                       nan_cands.size());
    EXPECT_FALSE(SparseRealScorer::applies(random_counts(rng, 3, 10, 10, false)) &&
                 SparseRealScorer::applies(std::vector<RealFingerprint>{fp({1.0f, 2.0f, 3.0f})}));
}

void expect_same_edges(const std::vector<Edge>& got, const std::vector<Edge>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t e = 0; e < got.size(); ++e) {
        ASSERT_EQ(got[e].src, want[e].src) << "edge " << e;
        ASSERT_EQ(got[e].dst, want[e].dst) << "edge " << e;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[e].weight), std::bit_cast<std::uint32_t>(want[e].weight))
            << "edge " << e;
    }
}

// The edge loop over each fast scorer, at every level, keeps exactly the
// plain loop's edges: thresholds that keep nothing (NaN), everything finite
// (+inf), some pairs, or stop just short of exact zeros (0); sizes that end
// inside a block, a row group and a vector of words.
template <class K, class MakeFast>
void check_edges_at_every_level(const std::vector<typename K::item_type>& data, MakeFast make_fast) {
    const std::span<const typename K::item_type> all(data);
    ThreadPool pool(3);
    for (float threshold : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f,
                            0.75f, 2.0f}) {
        SCOPED_TRACE(threshold);
        const auto want = scored_edges(GenericScorer<K>(K{}, all, all), data.size(), threshold, pool, nullptr);
        for (SimdLevel level : runnable_simd_levels()) {
            SCOPED_TRACE(simd_level_name(level));
            expect_same_edges(scored_edges(make_fast(all, level), data.size(), threshold, pool, nullptr), want);
        }
    }
}

TEST(ExactFastPaths, EdgeLoopsMatchThePlainLoopAtEveryLevel) {
    std::mt19937_64 rng(23);
    // Word counts of 0, 1, 3, 8 and 33: none, below, between and past the
    // vector widths, and the first length kept on the heap.
    for (std::uint64_t len : {0, 50, 190, 512, 2100}) {
        SCOPED_TRACE(len);
        check_edges_at_every_level<TanimotoBit>(random_bits(rng, 203, len, 30), [](auto all, SimdLevel level) {
            return BitMatrixScorer(all, all, level);
        });
    }
    // NaN, infinities and signed zeros in the values.
    const auto vecs = random_vectors(rng, 150, 7, 7);
    auto block = [](VectorMetric m) {
        return [m](auto all, SimdLevel level) { return VectorBlockScorer(m, all, all, level); };
    };
    check_edges_at_every_level<L1>(vecs, block(VectorMetric::L1));
    check_edges_at_every_level<L2>(vecs, block(VectorMetric::L2));
    check_edges_at_every_level<Cosine>(vecs, block(VectorMetric::Cosine));
    // The same over a set packed by the caller.
    const VectorBlocks packed = VectorBlocks::pack(vecs, 7);
    auto packed_block = [&packed](VectorMetric m) {
        return [m, &packed](auto, SimdLevel level) { return VectorBlockScorer(m, packed, level); };
    };
    check_edges_at_every_level<L1>(vecs, packed_block(VectorMetric::L1));
    check_edges_at_every_level<L2>(vecs, packed_block(VectorMetric::L2));
    check_edges_at_every_level<Cosine>(vecs, packed_block(VectorMetric::Cosine));
}

// Through the public calls: the fast result equals the plain one for every
// pool size, on a set larger than one edge-loop candidate chunk.
template <class K>
void check_public_calls(const std::vector<typename K::item_type>& data, float threshold) {
    using Item = typename K::item_type;
    const std::span<const Item> all(data);
    const std::span<const Item> queries = all.subspan(0, 40);
    ThreadPool one(1);
    const auto want_edges = exact_edges_plain(K{}, all, threshold, one, nullptr);
    const auto want_rows = exact_nearest_neighbors_plain(K{}, queries, all, 25, one, nullptr);
    ASSERT_TRUE(want_edges.has_value());
    for (std::size_t threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        ThreadPool pool(threads);
        const auto edges = exact_edges(K{}, all, threshold, pool, nullptr);
        ASSERT_TRUE(edges.has_value());
        expect_same_edges(*edges, *want_edges);
        if constexpr (is_vector_kernel_v<K>) {
            // Packed vectors, read in place.
            if (VectorBlockScorer::applies(all, all)) {
                const auto packed = exact_edges(K{}, VectorBlocks::pack(all, all[0].size()), threshold, pool, nullptr);
                ASSERT_TRUE(packed.has_value());
                expect_same_edges(*packed, *want_edges);
            }
        }
        const auto rows = exact_nearest_neighbors(K{}, queries, all, 25, pool, nullptr);
        ASSERT_EQ(rows.size(), want_rows.size());
        for (std::size_t q = 0; q < rows.size(); ++q)
            for (std::size_t p = 0; p < rows[q].size(); ++p) {
                ASSERT_EQ(rows[q][p].index, want_rows[q][p].index);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[q][p].distance),
                          std::bit_cast<std::uint32_t>(want_rows[q][p].distance));
            }
    }
}

TEST(ExactFastPaths, PublicCallsMatchThePlainLoopForAnyPoolSize) {
    std::mt19937_64 rng(19);
    const auto vecs = random_vectors(rng, 1100, 5, 5);
    check_public_calls<L1>(vecs, 4.0f);
    check_public_calls<L2>(vecs, 2.0f);
    check_public_calls<Cosine>(vecs, 0.3f);
    check_public_calls<TanimotoBit>(random_bits(rng, 1100, 200, 30), 0.7f);
    check_public_calls<TanimotoReal>(random_counts(rng, 1100, 30, 30, true), 0.8f);
    // Unequal lengths: the fast scorers step aside for the plain loop.
    check_public_calls<L2>(random_vectors(rng, 300, 3, 6), 2.0f);
    check_public_calls<TanimotoBit>(random_bits_of_lengths(rng, 300, {64, 65, 200}), 0.7f);
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace {

// The bit kernels step down to a level whose popcount the machine has.
TEST(SimdLevels, PopcountLevelNeverExceedsTheRequestAndRunsHere) {
    for (SimdLevel wanted : {SimdLevel::Portable, SimdLevel::Popcnt, SimdLevel::Avx2, SimdLevel::Avx512}) {
        const SimdLevel used = popcount_level(wanted);
        EXPECT_LE(static_cast<int>(used), static_cast<int>(wanted));
        EXPECT_TRUE(simd_level_supported(used)) << simd_level_name(used);
    }
}

}  // namespace
}  // namespace kovra

/*
 * Checks the exact search calls (exact_edges, exact_nearest_neighbors and zip_kernel) against
 * definitions written as plain double loops. Every weight and distance is compared by its bits, so
 * signed zeros and NaN payloads must match too. check_against_brute_force runs each kernel for
 * several pool sizes with progress meters and asserts that the meters stop exactly at the pair
 * counts. Other tests pin down the strict threshold, the item limit, saturating pair counts, tie
 * order, the total order on floats used to rank neighbors, streaming selection through
 * NearestKeeper, and zip_kernel's pairwise scoring and length check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/exact/exact_edges.h"
#include "core/exact/exact_nearest_neighbors.h"
#include "core/exact/zip_kernel.h"
#include "exact_test_data.h"
#include "kernels/tanimoto.h"
#include "kernels/vectors.h"
#include "utils/progress_meter.h"
#include "utils/thread_pool.h"

namespace kovra {
namespace {

using exact_test::random_bits;
using exact_test::random_counts;
using exact_test::random_vectors;

// Used for thresholds and values at the ends of the float order; any comparison against kNaN is
// false.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Comparing bit patterns rather than values makes -0 differ from 0 and lets a NaN equal a NaN of
// the same payload, so results must match exactly.
std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

// Turns brace lists into Vectors so that small datasets can be written inline.
std::vector<Vector> vectors(std::initializer_list<std::initializer_list<float>> rows) {
    std::vector<Vector> out;
    for (auto r : rows) out.emplace_back(std::vector<float>(r));
    return out;
}

// Edge lists equal field for field, weights compared by their bits.
void expect_same_edges(const std::vector<Edge>& got, const std::vector<Edge>& want) {
    // The sizes are checked first with ASSERT so the loop never indexes past either list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t e = 0; e < got.size(); ++e) {
        ASSERT_EQ(got[e].src, want[e].src) << "edge " << e;
        ASSERT_EQ(got[e].dst, want[e].dst) << "edge " << e;
        ASSERT_EQ(bits_of(got[e].weight), bits_of(want[e].weight)) << "edge " << e;
    }
}

// Rows must agree in count, in per-row length, and in every index and distance, rank by rank.
void expect_same_rows(const std::vector<std::vector<Neighbor>>& got, const std::vector<std::vector<Neighbor>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t q = 0; q < got.size(); ++q) {
        ASSERT_EQ(got[q].size(), want[q].size()) << "query " << q;
        for (std::size_t p = 0; p < got[q].size(); ++p) {
            ASSERT_EQ(got[q][p].index, want[q][p].index) << "query " << q << " rank " << p;
            ASSERT_EQ(bits_of(got[q][p].distance), bits_of(want[q][p].distance)) << "query " << q << " rank " << p;
        }
    }
}

// The definitions, spelled out as plainly as possible.
template <class K>
std::vector<Edge> brute_force_edges(const K& kernel, const std::vector<typename K::item_type>& data, float t) {
    // Only pairs with i < j are visited, so each unordered pair appears once and the output comes
    // in row order. Because d < t is false for NaN, a NaN distance or threshold never yields an
    // edge.
    std::vector<Edge> out;
    for (std::size_t i = 0; i < data.size(); ++i)
        for (std::size_t j = i + 1; j < data.size(); ++j) {
            const float d = kernel.kernel_distance(data[i], data[j]);
            if (d < t) out.push_back(Edge{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), d});
        }
    return out;
}

template <class K>
std::vector<std::vector<Neighbor>> brute_force_knn(const K& kernel, const std::vector<typename K::item_type>& queries,
                                                   const std::vector<typename K::item_type>& refs, std::size_t k) {
    std::vector<std::vector<Neighbor>> out;
    for (const auto& q : queries) {
        std::vector<Neighbor> row;
        for (std::size_t p = 0; p < refs.size(); ++p) row.push_back(Neighbor{p, kernel.kernel_distance(q, refs[p])});
        // stable_sort on distance_order_key keeps equal distances in reference order, and the
        // calls under test must follow that tie rule. resize then cuts the row to k, or keeps the
        // whole row when k exceeds the number of references.
        std::stable_sort(row.begin(), row.end(), [](const Neighbor& a, const Neighbor& b) {
            return distance_order_key(a.distance) < distance_order_key(b.distance);
        });
        row.resize(std::min(k, row.size()));
        out.push_back(row);
    }
    return out;
}

// Builds a count progress meter of the given length; the tests only read its position afterwards.
std::unique_ptr<ProgressMeter> quiet_meter(std::uint64_t length) {
    return new_count_progress_bar(length, "test", DrawTarget{-1, false});
}

// Every kernel, on awkward data, through the public calls with a meter, for
// several pool sizes: the same edges and rows as the brute-force definition,
// and meters that end exactly at their lengths.
template <class K>
void check_against_brute_force(const K& kernel, const std::vector<typename K::item_type>& data, float t) {
    using Item = typename K::item_type;
    const std::span<const Item> all(data);
    // The first nine items serve as queries, so any data passed here needs at least nine items.
    const std::vector<Item> queries(data.begin(), data.begin() + 9);
    const std::vector<Edge> want_edges = brute_force_edges(kernel, data, t);
    for (std::size_t threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        ThreadPool pool(threads);
        // The edge meter's length is the number of unordered pairs, n(n-1)/2, and after the call
        // its position must equal that exactly for every pool size.
        auto meter = quiet_meter(exact_edge_pair_count(data.size()));
        auto edges = exact_edges(kernel, all, t, pool, meter.get());
        ASSERT_TRUE(edges.has_value());
        expect_same_edges(*edges, want_edges);
        EXPECT_EQ(meter->position(), exact_edge_pair_count(data.size()));

        auto knn_meter = quiet_meter(exact_knn_pair_count(queries.size(), data.size()));
        // A k of 0 must give empty rows, 5 a cut row, and data.size() + 3 the whole reference
        // list.
        for (std::size_t k : {std::size_t{0}, std::size_t{5}, data.size() + 3}) {
            expect_same_rows(exact_nearest_neighbors(kernel, std::span<const Item>(queries), all, k, pool, nullptr),
                             brute_force_knn(kernel, queries, data, k));
        }
        (void)exact_nearest_neighbors(kernel, std::span<const Item>(queries), all, 1, pool, knn_meter.get());
        EXPECT_EQ(knn_meter->position(), queries.size() * data.size());
    }
}

// L1 marked as a kernel of costly pairs: its rows are shared out pair by pair.
struct CostlyL1 {
    using item_type = Vector;
    static constexpr bool kCostlyPairs = true;
    float kernel_distance(const Vector& a, const Vector& b) const { return L1{}.kernel_distance(a, b); }
};

TEST(ExactSearch, MatchesBruteForceForEveryKernel) {
    std::mt19937_64 rng(7);
    const auto same_len = random_vectors(rng, 90, 6, 6);
    const auto mixed_len = random_vectors(rng, 60, 0, 9);
    // The mixed set has lengths from 0 to 9, so every kernel is also compared on items of unequal
    // and zero length.
    for (const auto* data : {&same_len, &mixed_len}) {
        check_against_brute_force(L1{}, *data, 6.0f);
        check_against_brute_force(L2{}, *data, 3.0f);
        check_against_brute_force(Cosine{}, *data, 0.9f);
    }
    // CostlyL1 runs on the mixed set, so its pair-by-pair sharing is checked against the same
    // plain definitions as L1.
    check_against_brute_force(CostlyL1{}, mixed_len, 6.0f);
    check_against_brute_force(TanimotoBit{}, random_bits(rng, 80, 150, 30), 0.8f);
    check_against_brute_force(TanimotoReal{}, random_counts(rng, 80, 20, 40, true), 0.9f);
}

// The same, failing on the pair of the two items of length 7.
struct FailingCostlyL1 {
    using item_type = Vector;
    static constexpr bool kCostlyPairs = true;
    float kernel_distance(const Vector& a, const Vector& b) const {
        // Only items 5 and 31 below have length 7, so exactly one pair throws.
        if (a.size() == 7 && b.size() == 7) throw std::runtime_error("pair failed");
        return L1{}.kernel_distance(a, b);
    }
};

TEST(ExactSearch, AFailureInsideASharedOutRowComesBack) {
    std::vector<Vector> data;
    for (std::size_t i = 0; i < 40; ++i) data.emplace_back(std::vector<float>(i == 5 || i == 31 ? 7 : 3, 1.0f));
    const std::span<const Vector> all(data);
    ThreadPool pool(4);
    // The exception raised inside a pool task must reach the caller of exact_edges rather than be
    // lost or turned into an error value.
    EXPECT_THROW((void)exact_edges(FailingCostlyL1{}, all, 1.0f, pool, nullptr), std::runtime_error);
    // The single query is item 5, which meets item 31 among the references, so the neighbor search
    // throws too.
    EXPECT_THROW((void)exact_nearest_neighbors(FailingCostlyL1{}, all.subspan(5, 1), all, 3, pool, nullptr),
                 std::runtime_error);
}

TEST(ExactEdges, KeepsPairsStrictlyBelowTheThresholdInRowOrder) {
    // L2 distances: (0,1) is exactly 5, not below 5, so it is dropped; (0,2) is 1, and (1,2) is
    // sqrt(9 + 9) = sqrt(18), about 4.24. Edges come sorted by src, then by dst.
    const auto data = vectors({{0.0f, 0.0f}, {3.0f, 4.0f}, {0.0f, 1.0f}});
    ThreadPool pool(2);
    auto edges = exact_edges(L2{}, std::span<const Vector>(data), 5.0f, pool, nullptr);
    ASSERT_TRUE(edges.has_value());
    ASSERT_EQ(edges->size(), 2u);
    EXPECT_EQ((*edges)[0].src, 0u);
    EXPECT_EQ((*edges)[0].dst, 2u);
    EXPECT_EQ((*edges)[0].weight, 1.0f);
    EXPECT_EQ((*edges)[1].src, 1u);
    EXPECT_EQ((*edges)[1].dst, 2u);
    EXPECT_EQ((*edges)[1].weight, std::sqrt(18.0f));
}

TEST(ExactEdges, ThresholdsAndSmallDatasets) {
    const auto twins = vectors({{1.0f, 2.0f}, {1.0f, 2.0f}, {1.0f, kInf}});
    struct Case {
        const char* name;
        std::size_t n;
        float threshold;
        std::size_t want_edges;
    };
    // Each case takes the first n twins; for n of 0 or 1 there are no pairs, yet the meter must
    // still end at its length of 0.
    const Case cases[] = {
        {"empty", 0, 1.0f, 0},
        {"one item", 1, 1.0f, 0},
        {"zero distance is not below a zero threshold", 2, 0.0f, 0},
        {"nan threshold keeps nothing", 3, kNaN, 0},
        // (0,1) at 0, (0,2) and (1,2) at inf: inf is not below inf.
        {"infinite threshold keeps the finite distances", 3, kInf, 1},
    };
    ThreadPool pool(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto meter = quiet_meter(exact_edge_pair_count(c.n));
        auto edges = exact_edges(L1{}, std::span<const Vector>(twins.data(), c.n), c.threshold, pool, meter.get());
        ASSERT_TRUE(edges.has_value());
        EXPECT_EQ(edges->size(), c.want_edges);
        EXPECT_EQ(meter->position(), exact_edge_pair_count(c.n));
    }
}

TEST(ExactEdges, ItemCountLimitAndPairCount) {
    // Edge endpoints are 32-bit, so 0xFFFFFFFF items is the most accepted; one more is refused
    // with a Value error naming both numbers.
    EXPECT_TRUE(check_exact_edge_item_count(0xFFFF'FFFFull).has_value());
    const auto refused = check_exact_edge_item_count(0x1'0000'0000ull);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::Value);
    EXPECT_EQ(refused.error().message, "exact_edges supports at most 4294967295 items, got 4294967296");

    // Pair counts are n(n-1)/2, so 5 items give 10. For n = 0xFFFFFFFF, (n-1)/2 = 0x7FFFFFFF and
    // the count still fits, but the all-ones input would overflow and saturates at the largest
    // uint64.
    EXPECT_EQ(exact_edge_pair_count(0), 0u);
    EXPECT_EQ(exact_edge_pair_count(1), 0u);
    EXPECT_EQ(exact_edge_pair_count(5), 10u);
    EXPECT_EQ(exact_edge_pair_count(0xFFFF'FFFFull), 0xFFFF'FFFFull * 0x7FFF'FFFFull);
    EXPECT_EQ(exact_edge_pair_count(~std::uint64_t{0}), ~std::uint64_t{0});
    EXPECT_EQ(exact_knn_pair_count(3, 4), 12u);
    // 3 queries by 4 references give 12 pairs; 2^40 by 2^40 is 2^80, past 64 bits, so that count
    // saturates too.
    EXPECT_EQ(exact_knn_pair_count(1ull << 40, 1ull << 40), ~std::uint64_t{0});
}

TEST(ExactNearestNeighbors, EqualDistancesKeepReferenceOrder) {
    const auto queries = vectors({{0.0f}});
    // The L1 distances from 0 are 2, 1, 1 and 1. The three nearest all tie at 1, so they must come
    // in reference order 1, 2, 3 and index 0 is left out.
    const auto refs = vectors({{2.0f}, {1.0f}, {1.0f}, {-1.0f}});
    ThreadPool pool(1);
    const auto rows = exact_nearest_neighbors(L1{}, std::span<const Vector>(queries), std::span<const Vector>(refs), 3,
                                              pool, nullptr);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(rows[0][p].index, p + 1);
        EXPECT_EQ(rows[0][p].distance, 1.0f);
    }
}

// The sort key on its own, for rows on both sides of the insertion-sort limit.
TEST(ExactNearestNeighbors, RowsFollowTheTotalOrderOfFloats) {
    const float neg_nan = -kNaN;
    // The expected ranking puts negative NaN first and positive NaN last, -0 before 0, and a
    // subnormal just above 0.
    const std::vector<float> order = {neg_nan, -kInf, -2.0f, -0.0f, 0.0f, 1e-40f, 3.0f, kInf, kNaN};
    for (std::size_t copies : {1, 3}) {  // 9 and 27 entries
        std::vector<Neighbor> row;
        for (std::size_t c = 0; c < copies; ++c)
            for (std::size_t i = order.size(); i-- > 0;) row.push_back(Neighbor{row.size(), order[i]});
        sort_neighbor_row(row);
        for (std::size_t p = 0; p < row.size(); ++p) {
            EXPECT_EQ(bits_of(row[p].distance), bits_of(order[p / copies])) << copies << " copies, rank " << p;
            if (p % copies != 0) {
                EXPECT_LT(row[p - 1].index, row[p].index);
            }
        }
    }
}

// Streaming the nearest entries gives the head of the fully sorted row, for
// every cut, rows on both sides of the insertion-sort limit and many ties.
TEST(ExactNearestNeighbors, SelectingEqualsSortingThenCutting) {
    const float values[] = {-kNaN, -kInf, -1.0f, -0.0f, 0.0f, 0.5f, 0.5f, 2.0f, kInf, kNaN};
    // A fixed-seed 64-bit linear congruential step makes the rows repeatable; its upper bits pick
    // each value, which produces many ties.
    std::uint64_t state = 12345;
    for (std::size_t n : {0, 1, 5, 20, 21, 64, 300}) {
        std::vector<Neighbor> row;
        for (std::size_t p = 0; p < n; ++p) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            row.push_back(Neighbor{p, values[(state >> 33) % std::size(values)]});
        }
        std::vector<Neighbor> sorted = row;
        sort_neighbor_row(sorted);
        for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{3}, n / 2, n, n + 4}) {
            std::vector<float> distances;
            for (const Neighbor& x : row) distances.push_back(x.distance);
            // The keeper is reset to keep before any offer. Its sorted result must match the first
            // min(keep, n) entries of the full sort, including when keep is 0 or exceeds n.
            NearestKeeper keeper;
            keeper.reset(keep);
            for (std::size_t p = 0; p < n; ++p) keeper.offer(p, distances[p]);
            std::vector<Neighbor> streamed;
            keeper.take_sorted(streamed);
            ASSERT_EQ(streamed.size(), std::min(keep, n));
            for (std::size_t p = 0; p < std::min(keep, n); ++p) {
                EXPECT_EQ(streamed[p].index, sorted[p].index) << n << " entries, keep " << keep << ", rank " << p;
                EXPECT_EQ(bits_of(streamed[p].distance), bits_of(sorted[p].distance));
            }
        }
    }
}

TEST(ExactNearestNeighbors, EmptySidesAndCutOffs) {
    const auto items = vectors({{0.0f}, {5.0f}, {1.0f}});
    const std::span<const Vector> all(items), none;
    ThreadPool pool(2);
    // No queries give no rows, no references give one empty row per query, and a k of 0 gives
    // empty rows.
    EXPECT_TRUE(exact_nearest_neighbors(L2{}, none, all, 2, pool, nullptr).empty());
    const auto no_refs = exact_nearest_neighbors(L2{}, all, none, 2, pool, nullptr);
    ASSERT_EQ(no_refs.size(), 3u);
    for (const auto& r : no_refs) EXPECT_TRUE(r.empty());
    for (const auto& r : exact_nearest_neighbors(L2{}, all, all, 0, pool, nullptr)) EXPECT_TRUE(r.empty());
    // No self-exclusion: every item finds itself first.
    const auto full = exact_nearest_neighbors(L2{}, all, all, 10, pool, nullptr);
    // With k of 10, above the 3 references, each row holds all three, and the query's own item
    // ranks first at distance 0.
    for (std::size_t q = 0; q < 3; ++q) {
        ASSERT_EQ(full[q].size(), 3u);
        EXPECT_EQ(full[q][0].index, q);
        EXPECT_EQ(full[q][0].distance, 0.0f);
    }
}

TEST(ZipKernel, ScoresPairsInInputOrder) {
    std::mt19937_64 rng(3);
    const auto a = random_vectors(rng, 1000, 0, 8);
    const auto b = random_vectors(rng, 1000, 0, 8);
    for (std::size_t threads : {1, 2, 8}) {
        ThreadPool pool(threads);
        auto meter = quiet_meter(a.size());
        // Each result is the kernel on a[i] and b[i] at the same index. The lists have random
        // lengths from 0 to 8, and every result must match a direct call bit for bit for every
        // pool size.
        auto got = zip_kernel(Cosine{}, std::span<const Vector>(a), std::span<const Vector>(b), pool, meter.get());
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->size(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(bits_of((*got)[i]), bits_of(Cosine{}.kernel_distance(a[i], b[i]))) << i;
        // The meter advances once per pair and ends at the list length.
        EXPECT_EQ(meter->position(), a.size());
    }
    ThreadPool pool(1);
    const auto x = vectors({{0.0f, 0.0f}}), y = vectors({{3.0f, 4.0f}});
    // L2 from (0,0) to (3,4) is 5.
    auto five = zip_kernel(L2{}, std::span<const Vector>(x), std::span<const Vector>(y), pool, nullptr);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(*five, std::vector<float>{5.0f});
    // Two empty lists are a valid call and give an empty result rather than an error.
    auto empty = zip_kernel(L2{}, std::span<const Vector>(), std::span<const Vector>(), pool, nullptr);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(ZipKernel, RefusesListsOfDifferentLengths) {
    const auto three = vectors({{1.0f}, {2.0f}, {3.0f}});
    ThreadPool pool(1);
    // The second list views only the first two items, so lengths 3 and 2 are refused with a Value
    // error naming both lengths.
    auto got = zip_kernel(L1{}, std::span<const Vector>(three), std::span<const Vector>(three.data(), 2), pool, nullptr);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, ErrorKind::Value);
    EXPECT_EQ(got.error().message, "data1 and data2 must have the same length, got 3 and 2");
    // check_zip_lengths applies the same rule on its own: equal lengths pass, and 0 against 7
    // fails with the same message form.
    EXPECT_TRUE(check_zip_lengths(4, 4).has_value());
    EXPECT_EQ(check_zip_lengths(0, 7).error().message, "data1 and data2 must have the same length, got 0 and 7");
}

}  // namespace
}  // namespace kovra

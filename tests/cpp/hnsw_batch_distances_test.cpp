// The index measures many pairs at a time; every such distance must carry
// exactly the bits of the kernel's own loop for that pair, NaN payloads,
// infinities and signed zeros included.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/hnsw/batch_distances.h"
#include "core/hnsw/bit_intersection.h"
#include "core/hnsw/packed_lanes.h"
#include "core/hnsw/vector_lanes.h"
#include "exact_test_data.h"
#include "utils/ordered_float_ops.h"

namespace kovra {
namespace {

using exact_test::random_vectors;

// Comparing bit patterns rather than floats makes NaN payloads count and tells -0.0f from +0.0f,
// which float equality would hide.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

float squared_norm(const Vector& v) {
    // -0.0f is the identity of IEEE addition, so the first square passes through unchanged.
    float s = -0.0f;
    for (float x : v.values()) s = add_first(s, x * x);
    return s;
}

template <class K>
void expect_lanes_match(std::mt19937_64& rng) {
    // The lane routines are only exercised where the machine offers the wide lanes; elsewhere the
    // test is skipped rather than failed.
    if (!vector_lanes_available()) GTEST_SKIP() << "no AVX2";
    // Dimensions sit around multiples of eight, the float count of an AVX2 register, so full
    // lanes, partial tails and a lone element are all covered.
    for (std::size_t dim : {1, 7, 8, 9, 16, 19, 33}) {
        // 45 vectors are the fewest that fit the widest case: with 40 pairs, first[i] reaches
        // data[44], which is also the single row used below.
        const std::vector<Vector> data = random_vectors(rng, 45, dim, dim);
        std::vector<float> norms;
        std::vector<const float*> rows;
        for (const Vector& v : data) {
            norms.push_back(squared_norm(v));
            rows.push_back(v.data());
        }
        // Counts straddle 8 and 16 so a batch may end on a full group of pairs or leave a
        // remainder.
        for (std::size_t count : {1, 5, 8, 9, 16, 17, 40}) {
            SCOPED_TRACE(::testing::Message() << "dim " << dim << ", pairs " << count);
            // Pairs in both orders: first[i] = data[i + 5], second[i] = data[i].
            std::vector<const float*> first(rows.begin() + 5, rows.begin() + 5 + count);
            std::vector<float> out(count), from(count);
            // Norms are offset by 5 in the same way as the first rows, so each pair gets the norms
            // of its own two vectors.
            vector_lane_distances<K>(dim, first, std::span(rows).first(count), norms.data() + 5, norms.data(),
                                     out.data());
            // The one-against-many form measures data[44] against each of the first count rows,
            // with its norm passed once.
            vector_lane_distances_from<K>(dim, data[44].data(), norms[44], std::span(rows).first(count),
                                          norms.data(), from.data());
            for (std::size_t i = 0; i < count; ++i) {
                // The reference is the kernel's scalar array_distance with the arguments in the
                // same order as the batch call.
                ASSERT_EQ(bits(out[i]), bits(K::array_distance(data[i + 5].values(), data[i].values()))) << i;
                ASSERT_EQ(bits(from[i]), bits(K::array_distance(data[44].values(), data[i].values()))) << i;
            }
        }
    }
}

TEST(HnswBatchDistances, LanesGiveTheKernelsBits) {
    // One generator feeds all three kernels in turn, so each kernel sees different vectors from a
    // fixed seed.
    std::mt19937_64 rng(5);
    expect_lanes_match<L1>(rng);
    expect_lanes_match<L2>(rng);
    expect_lanes_match<Cosine>(rng);
}

// Packed members are measured as (row, member); without NaN either order
// gives these bits.
template <class K>
void expect_packed_match(std::mt19937_64& rng) {
    for (std::size_t dim : {1, 9, 32, 37}) {
        // Built with the last flag false, unlike the awkward case used further down, so the
        // symmetry check below can hold.
        const std::vector<Vector> data = random_vectors(rng, 60, dim, dim, false);
        // Member counts straddle 16 and 32 so the packed groups end both full and partial.
        for (std::size_t members : {1, 15, 16, 17, 33, 40}) {
            PackedLanes packed;
            // The packed set is reset to the dimension before any member is appended; every member
            // must have that length.
            packed.reset(dim);
            for (std::size_t m = 0; m < members; ++m) packed.append(data[m].data(), squared_norm(data[m]));
            for (std::size_t n_rows : {1, 3, 8, 11}) {
                SCOPED_TRACE(::testing::Message() << "dim " << dim << ", members " << members << ", rows " << n_rows);
                std::vector<const float*> rows;
                std::vector<float> row_norms;
                for (std::size_t r = 0; r < n_rows; ++r) {
                    rows.push_back(data[45 + r].data());
                    row_norms.push_back(squared_norm(data[45 + r]));
                }
                // Results are row-major: with 3 rows and 17 members, row 2 against member 4 lands
                // at 2*17+4 = 38.
                std::vector<float> out(n_rows * members);
                packed.distances<K>(rows, row_norms.data(), out.data());
                for (std::size_t r = 0; r < n_rows; ++r)
                    for (std::size_t m = 0; m < members; ++m) {
                        const float want = K::array_distance(data[45 + r].values(), data[m].values());
                        ASSERT_EQ(bits(out[r * members + m]), bits(want)) << r << ", " << m;
                        // Confirms that swapping the arguments gives the same bits for this data,
                        // which is what lets the packed (row, member) order stand for either
                        // order.
                        ASSERT_EQ(bits(want), bits(K::array_distance(data[m].values(), data[45 + r].values())));
                    }
            }
        }
    }
}

TEST(HnswBatchDistances, PackedLanesGiveTheKernelsBits) {
    std::mt19937_64 rng(6);
    expect_packed_match<L1>(rng);
    expect_packed_match<L2>(rng);
    expect_packed_match<Cosine>(rng);
}

TEST(HnswBatchDistances, BitIntersectionCountsEveryWord) {
    std::mt19937_64 rng(7);
    // Starting at zero words checks that an empty input counts nothing.
    for (std::size_t words = 0; words <= 40; ++words) {
        std::vector<std::uint64_t> a(words), b(words);
        for (std::size_t k = 0; k < words; ++k) {
            a[k] = rng();
            // Every fifth word of b is all ones, so a & b equals a there and whole words of set
            // bits are counted.
            b[k] = rng() | (k % 5 == 0 ? ~std::uint64_t{0} : 0);
        }
        std::uint64_t want = 0;
        for (std::size_t k = 0; k < words; ++k) want += static_cast<std::uint64_t>(std::popcount(a[k] & b[k]));
        // best_bit_intersection() returns a callable, which is then applied to both buffers and
        // the word count.
        EXPECT_EQ(best_bit_intersection()(a.data(), b.data(), words), want) << words;
    }
}

// Through the index's batch object: node pairs put the lower id first, query
// pairs the query; items with NaN keep their order on every path.
template <class K>
void expect_batches_match(const std::vector<typename K::item_type>& items, const typename K::item_type& query) {
    BatchDistances<K> batch;
    // refresh must see the items before any batch call uses them.
    batch.refresh(items);
    const K kernel{};
    const auto n = static_cast<std::uint32_t>(items.size());
    std::vector<std::uint32_t> ids;
    // Ids run downward in steps of two: with 50 items they are 49, 47, …, 1, and base is 25, so
    // pairs fall on both sides of base.
    for (std::uint32_t i = 0; i < n; i += 2) ids.push_back(n - 1 - i);
    const std::uint32_t base = n / 2;
    // The reference puts the lower id first, matching the order the node-pair paths must use.
    auto pair = [&](std::uint32_t a, std::uint32_t b) {
        return kernel.kernel_distance(items[std::min(a, b)], items[std::max(a, b)]);
    };

    std::vector<float> out(ids.size());
    // node_pairs takes an index-to-pair callback, so each output slot i holds the pair (base,
    // ids[i]).
    batch.node_pairs(kernel, items, ids.size(), [&](std::size_t i) { return std::pair(base, ids[i]); }, out.data());
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(bits(out[i]), bits(pair(base, ids[i]))) << "pair " << i;
    // The requires-expression runs this check only for kernels whose batch object offers node_row.
    if constexpr (requires { batch.node_row(kernel, items, base, ids, out.data()); }) {
        batch.node_row(kernel, items, base, ids, out.data());
        for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(bits(out[i]), bits(pair(base, ids[i]))) << "row " << i;
    }
    // The query is turned by prepare into the form query_pairs expects; each result must equal the
    // kernel's own distance with the query first.
    batch.query_pairs(kernel, items, batch.prepare(query), ids, out.data());
    for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(bits(out[i]), bits(kernel.kernel_distance(query, items[ids[i]]))) << "query " << i;
    if constexpr (requires(PackedLanes& p) { batch.rows_against_set(kernel, items, ids, ids, p, out.data()); }) {
        // Taking five rows needs at least five ids; the smallest case here, 30 ragged vectors,
        // yields 15.
        const std::vector<std::uint32_t> rows(ids.begin(), ids.begin() + 5);
        PackedLanes packed;
        std::vector<float> grid(rows.size() * ids.size());
        // Twice: the second call finds the set packed already.
        for (int round = 0; round < 2; ++round) {
            batch.rows_against_set(kernel, items, rows, ids, packed, grid.data());
            for (std::size_t r = 0; r < rows.size(); ++r)
                for (std::size_t m = 0; m < ids.size(); ++m)
                    ASSERT_EQ(bits(grid[r * ids.size() + m]), bits(pair(rows[r], ids[m]))) << r << ", " << m;
        }
    }
}

TEST(HnswBatchDistances, EveryPathOfTheIndexGivesTheKernelsBits) {
    std::mt19937_64 rng(8);
    // The same checks run on plain data and on data with awkward values, where NaNs test that the
    // argument order is kept.
    for (bool awkward : {false, true}) {
        SCOPED_TRACE(awkward);
        const std::vector<Vector> vectors = random_vectors(rng, 50, 21, 21, awkward);
        expect_batches_match<L1>(vectors, vectors[3]);
        expect_batches_match<L2>(vectors, vectors[3]);
        expect_batches_match<Cosine>(vectors, vectors[3]);
    }
    // Lengths that differ: pair by pair, each pair over its common prefix.
    const std::vector<Vector> ragged = random_vectors(rng, 30, 3, 12);
    // Only L2 is given the ragged vectors, whose lengths range from 3 to 12.
    expect_batches_match<L2>(ragged, ragged[0]);
    // Fingerprints of 100, 2048 and 700 bits give differing word counts in one batch.
    const std::vector<BitFingerprint> prints = exact_test::random_bits_of_lengths(rng, 40, {100, 2048, 700});
    expect_batches_match<TanimotoBit>(prints, prints[1]);
}

}  // namespace
}  // namespace kovra

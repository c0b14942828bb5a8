/*
 * Exercises the EdgeStore helpers: building with make_edge_store, signed lookup with edge_at,
 * selection by mask, the str and repr texts, and iteration. Most tests build stores with numbered,
 * whose edges form a chain with known weights, so each expected edge or text can be written out by
 * hand. Failures come back as errors that carry a kind and an exact message. The exception is
 * filter_by_mask, which throws on a short mask.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/edge_store.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

// Builds a chain of n edges from i to i+1, each weighted i + 0.5, over n + 1 nodes; numbered(2)
// gives (0,1,0.5) and (1,2,1.5) with node_count 3.
EdgeStore numbered(std::size_t n) {
    std::vector<Edge> edges;
    for (std::uint32_t i = 0; i < n; ++i) edges.push_back(Edge{i, i + 1, static_cast<float>(i) + 0.5f});
    return make_edge_store(std::move(edges), n + 1);
}

// Weights compare with ==, so 0 and -0 count as equal and a NaN weight never matches.
bool same(const Edge& a, const Edge& b) { return a.src == b.src && a.dst == b.dst && a.weight == b.weight; }

// Endpoints 5 and 7 exceed node_count 2, and the duplicate and the self-loop are kept as given, so
// make_edge_store neither checks endpoints nor removes repeats.
TEST(EdgeStore, KeepsEndpointsBeyondNodeCount) {
    const EdgeStore store = make_edge_store({{5, 7, 1.0f}, {5, 5, 2.0f}, {5, 7, 1.0f}}, 2);
    EXPECT_EQ(store.node_count, 2u);
    ASSERT_EQ(store.edges.size(), 3u);
    EXPECT_TRUE(same(*edge_at(store, 0), Edge{5, 7, 1.0f}));
}

TEST(EdgeStore, SignedPositions) {
    const EdgeStore store = numbered(2);
    struct Case {
        std::int64_t position;
        int expect;  // edge number, or -1 for out of range
    };
    // With two edges, -1 maps to the last edge and -2 to the first, counting from the end; 2 and
    // -3 fall one past either end. The int64 extremes must also report out of range, with the
    // position printed as passed.
    const Case cases[] = {{0, 0},  {1, 1},  {-1, 1}, {-2, 0}, {2, -1}, {-3, -1},
                          {std::numeric_limits<std::int64_t>::max(), -1},
                          {std::numeric_limits<std::int64_t>::min(), -1}};
    for (const Case& c : cases) {
        const auto got = edge_at(store, c.position);
        if (c.expect >= 0) {
            ASSERT_TRUE(got) << c.position;
            EXPECT_TRUE(same(*got, store.edges[c.expect])) << c.position;
        } else {
            ASSERT_FALSE(got) << c.position;
            EXPECT_EQ(got.error().kind, ErrorKind::Index);
            EXPECT_EQ(got.error().message,
                      "index " + std::to_string(c.position) + " out of range for EdgeStore of length 2");
        }
    }
    // A default store has no edges, so even -1 is out of range and the message reports length 0.
    const auto empty = edge_at(EdgeStore{}, -1);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "index -1 out of range for EdgeStore of length 0");
}

TEST(EdgeStore, MaskSelection) {
    const EdgeStore store = numbered(4);
    // Bytes 1 and 7 both select, so edges 0 and 2 survive in their original order.
    const std::uint8_t bytes[] = {1, 0, 7, 0};  // any non-zero byte selects
    const auto picked = select_by_mask(store, std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->node_count, store.node_count);
    ASSERT_EQ(picked->edges.size(), 2u);
    EXPECT_TRUE(same(picked->edges[0], store.edges[0]));
    EXPECT_TRUE(same(picked->edges[1], store.edges[2]));

    const bool flags[] = {false, false, false, true};
    const auto last = select_by_mask(store, std::span<const bool>(flags));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->edges.size(), 1u);
    EXPECT_TRUE(same(last->edges[0], store.edges[3]));

    // An empty mask over an empty store is valid and still carries node_count 9 into the result.
    const auto none = select_by_mask(EdgeStore{{}, 9}, std::span<const bool>());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->edges.empty());
    EXPECT_EQ(none->node_count, 9u);

    // A mask must match the edge count exactly; one flag for two edges is a Value error rather
    // than a partial selection.
    const bool short_mask[] = {true};
    const auto bad = select_by_mask(numbered(2), std::span<const bool>(short_mask));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::Value);
    EXPECT_EQ(bad.error().message, "boolean mask length 1 does not match EdgeStore length 2");

    // filter_by_mask meets the same kind of mismatch (3 bytes for 4 edges) by throwing
    // InternalFailureError instead of returning an error.
    EXPECT_THROW(filter_by_mask(store, std::span<const std::uint8_t>(bytes, 3)), InternalFailureError);
}

TEST(EdgeStore, UnusableIndexText) {
    const Error e = unusable_index_error();
    EXPECT_EQ(e.kind, ErrorKind::Value);
    EXPECT_EQ(e.message, "expected an int or a boolean mask (list, numpy bool array) for EdgeStore indexing");
}

TEST(EdgeStore, Texts) {
    // str reports the edge count, not node_count: a store with 3 nodes and no edges prints n=0.
    EXPECT_EQ(edge_store_str(EdgeStore{{}, 3}), "EdgeStore(n=0)");
    EXPECT_EQ(edge_store_str(numbered(11)), "EdgeStore(n=11)");
    EXPECT_EQ(edge_store_repr(EdgeStore{{}, 3}), "[\n]");
    EXPECT_EQ(edge_store_repr(make_edge_store({{0, 1, 0.9f}, {1, 2, 0.7f}}, 3)),
              "[ 0, 1, 0.9,\n  1, 2, 0.7,\n]");
    // Weights print in plain decimal with no exponent and no trailing zeros: 1.0 prints 1, 1e-7
    // prints 0.0000001 and -0.0 keeps its sign. Endpoints print as full unsigned 32-bit values.
    EXPECT_EQ(edge_store_repr(make_edge_store({{4294967295u, 0, 1.0f}, {1, 1, 1e-7f}, {2, 3, -0.0f}}, 0)),
              "[ 4294967295, 0, 1,\n  1, 1, 0.0000001,\n  2, 3, -0,\n]");

    // Ten edges still print in full, one per line, with every line after the first indented by two
    // spaces.
    std::string ten = "[ 0, 1, 0.5,";
    for (int i = 1; i < 10; ++i)
        ten += "\n  " + std::to_string(i) + ", " + std::to_string(i + 1) + ", " + std::to_string(i) + ".5,";
    EXPECT_EQ(edge_store_repr(numbered(10)), ten + "\n]");

    // At eleven edges the text shows the first five and the last five around a '...' line, so edge
    // 5 is left out.
    EXPECT_EQ(edge_store_repr(numbered(11)),
              "[ 0, 1, 0.5,\n  1, 2, 1.5,\n  2, 3, 2.5,\n  3, 4, 3.5,\n  4, 5, 4.5,"
              "\n   ..."
              "\n  6, 7, 6.5,\n  7, 8, 7.5,\n  8, 9, 8.5,\n  9, 10, 9.5,\n  10, 11, 10.5,\n]");
}

// Each iterator takes its own copy of the edges when it is made, so clearing the store afterwards
// affects neither one.
TEST(EdgeStore, IteratorsOwnTheirCopy) {
    EdgeStore store = numbered(2);
    EdgeStoreIter first = make_edge_store_iter(store);
    ASSERT_TRUE(next_edge(first).has_value());
    EdgeStoreIter second = make_edge_store_iter(store);
    store.edges.clear();  // neither iterator sees it

    const auto rest = next_edge(first);
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->src, 1u);
    // Once exhausted, next_edge keeps returning empty and position stays at the edge count, 2,
    // rather than advancing.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(next_edge(first).has_value());
    EXPECT_EQ(first.position, 2u);

    EXPECT_EQ(next_edge(second)->src, 0u);
    EXPECT_EQ(next_edge(second)->src, 1u);
    EXPECT_FALSE(next_edge(second).has_value());

    EdgeStoreIter empty = make_edge_store_iter(EdgeStore{{}, 3});
    EXPECT_FALSE(next_edge(empty).has_value());
}

}  // namespace
}  // namespace kovra

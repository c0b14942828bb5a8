/*
 * Checks build_csr_graph: per-type weight conversion, the offsets and rows of the adjacency,
 * per-node strengths, the edge total m, and subgraph extraction. Floats are compared through their
 * bit patterns, because sums start from -0.0 and their result depends on addition order, which
 * plain float equality would hide. Each undirected edge fills two rows, while a loop fills one and
 * counts once. Endpoints out of range and out-of-range node ids throw InternalFailureError,
 * whereas oversized node counts and duplicate subgraph ids come back as Value errors.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/leiden/csr_graph.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

// Builds a graph of the given weight type and streams the builder's error message into the test
// failure when the build fails.
CsrGraph build(std::uint64_t n, const std::vector<Edge>& edges, INWeightType type) {
    auto g = build_csr_graph(n, edges, type);
    EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message);
    return std::move(g).value();
}

// Compares floats by bit pattern, so -0.0 and 0.0, or sums that differ only in rounding, count as
// different values.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

TEST(CsrGraph, WeightConversionPerType) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        INWeightType type;
        float raw;
        float expected;
    };
    // Similarity keeps the raw weight; Distance maps w to 1 / (w + 1), so -1 gives 1 / 0 = inf and
    // -3 gives 1 / -2 = -0.5; SimilarityComplement gives 1 - w, so 2 gives -1; Unweighted always
    // gives 1, even for NaN.
    const Case cases[] = {
        {INWeightType::Similarity, 0.9f, 0.9f},
        {INWeightType::Similarity, -2.5f, -2.5f},
        {INWeightType::Similarity, nan, nan},
        {INWeightType::Distance, 0.9f, 1.0f / (0.9f + 1.0f)},
        {INWeightType::Distance, 0.0f, 1.0f},
        {INWeightType::Distance, -1.0f, inf},
        {INWeightType::Distance, -3.0f, -0.5f},
        {INWeightType::Distance, nan, nan},
        {INWeightType::SimilarityComplement, 0.25f, 0.75f},
        {INWeightType::SimilarityComplement, 1.0f, 0.0f},
        {INWeightType::SimilarityComplement, 2.0f, -1.0f},
        {INWeightType::SimilarityComplement, nan, nan},
        {INWeightType::Unweighted, 0.3f, 1.0f},
        {INWeightType::Unweighted, nan, 1.0f},
        {INWeightType::Unweighted, -1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " raw " << c.raw);
        // A single edge between two nodes puts one entry in each row, so both adjacency entries
        // must hold the converted weight.
        const CsrGraph g = build(2, {{0, 1, c.raw}}, c.type);
        ASSERT_EQ(g.adjacency.size(), 2u);
        for (const CsrNeighbor& x : g.adjacency) {
            if (std::isnan(c.expected))
                EXPECT_TRUE(std::isnan(x.weight));
            else
                EXPECT_EQ(bits(x.weight), bits(c.expected));
        }
        // m starts from -0.0, so a single edge's m is its weight exactly.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(g.m));
        else
            EXPECT_EQ(bits(g.m), bits(-0.0f + c.expected));
    }
}

// Path 0-1-2-3 has row sizes 1, 2, 2, 1, hence offsets {0, 1, 3, 5, 6}; node 1's row lists its
// neighbours in edge-list order, 0 before 2.
TEST(CsrGraph, PathRowsStrengthAndTotal) {
    const std::vector<Edge> edges = {{0, 1, 0.9f}, {1, 2, 0.8f}, {2, 3, 0.6f}};
    const CsrGraph sim = build(4, edges, INWeightType::Similarity);
    EXPECT_EQ(sim.n, 4u);
    EXPECT_EQ(sim.offsets, (std::vector<std::uint64_t>{0, 1, 3, 5, 6}));
    auto row = sim.neighbors(1);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].node_id, 0u);
    EXPECT_EQ(bits(row[0].weight), bits(0.9f));
    EXPECT_EQ(row[1].node_id, 2u);
    EXPECT_EQ(bits(row[1].weight), bits(0.8f));
    EXPECT_EQ(bits(sim.strength(1)), bits(0.9f + 0.8f));
    // m adds each edge once (0.9 + 0.8 + 0.6), whereas summing the strengths would count every
    // edge twice.
    EXPECT_EQ(bits(sim.m), bits(0.9f + 0.8f + 0.6f));

    const CsrGraph dist = build(4, edges, INWeightType::Distance);
    // Node 3's only edge has raw distance 0.6, so its stored weight is 1 / 1.6.
    EXPECT_EQ(bits(dist.neighbors(3)[0].weight), bits(1.0f / 1.6f));
    EXPECT_EQ(bits(dist.strength(1)), bits(1.0f / 1.9f + 1.0f / 1.8f));
}

// With no edges, m and every strength stay at the starting -0.0; signbit tells that apart from
// +0.0, which EXPECT_EQ against 0.0f cannot. A graph of 0 nodes still has the single offset 0.
TEST(CsrGraph, EmptyGraphHasNegativeZeroSums) {
    const CsrGraph g = build(3, {}, INWeightType::Distance);
    EXPECT_EQ(g.n, 3u);
    EXPECT_EQ(g.offsets, (std::vector<std::uint64_t>{0, 0, 0, 0}));
    EXPECT_TRUE(std::signbit(g.m));
    EXPECT_EQ(g.m, 0.0f);
    EXPECT_TRUE(g.neighbors(0).empty());
    EXPECT_TRUE(std::signbit(g.strength(0)));
    const CsrGraph none = build(0, {}, INWeightType::Similarity);
    EXPECT_EQ(none.offsets, (std::vector<std::uint64_t>{0}));
    EXPECT_TRUE(none.node_strengths().empty());
}

TEST(CsrGraph, SelfLoopsOnceAndRepeatsKept) {
    // A loop appears once in its own row and adds its weight once to both m and the node's
    // strength.
    const CsrGraph loop = build(2, {{1, 1, 0.5f}}, INWeightType::Similarity);
    ASSERT_EQ(loop.neighbors(1).size(), 1u);
    EXPECT_EQ(loop.neighbors(1)[0].node_id, 1u);
    EXPECT_EQ(loop.m, 0.5f);
    EXPECT_EQ(loop.strength(1), 0.5f);

    // Two edges between the same pair are both kept, in input order, in each endpoint's row, and m
    // adds both weights.
    const CsrGraph twice = build(2, {{0, 1, 0.25f}, {0, 1, 0.5f}}, INWeightType::Similarity);
    ASSERT_EQ(twice.neighbors(0).size(), 2u);
    ASSERT_EQ(twice.neighbors(1).size(), 2u);
    EXPECT_EQ(twice.neighbors(1)[0].weight, 0.25f);  // edge order within the row
    EXPECT_EQ(twice.neighbors(1)[1].weight, 0.5f);
    EXPECT_EQ(twice.m, 0.75f);

    // Unweighted turns every weight into 1, so node 1 (edge to 0, its loop once, edge to 2) has
    // strength 3 and the three edges make m = 3.
    const CsrGraph unweighted = build(3, {{0, 1, 7.0f}, {1, 1, 3.0f}, {1, 2, 9.0f}}, INWeightType::Unweighted);
    EXPECT_EQ(unweighted.m, 3.0f);
    EXPECT_EQ(unweighted.strength(1), 3.0f);
}

// Strength adds in row order from -0.0: a different order gives another value.
TEST(CsrGraph, StrengthAddsInRowOrder) {
    // Row 0 adds from -0.0 as 1e8, then 1, then -1e8: 1e8 + 1 rounds back to 1e8 in float, so the
    // result is 0, where adding 1 last would give 1.
    const CsrGraph g = build(4, {{0, 1, 1e8f}, {0, 2, 1.0f}, {0, 3, -1e8f}}, INWeightType::Similarity);
    EXPECT_EQ(g.strength(0), 0.0f);
    EXPECT_EQ(g.node_strengths(), (std::vector<float>{0.0f, 1e8f, 1.0f, -1e8f}));
    // The free node_strengths function must agree with the member version.
    EXPECT_EQ(node_strengths(g), g.node_strengths());
}

// Rows against a naive per-node scan of the edge list on random multigraphs.
TEST(CsrGraph, RandomGraphsMatchNaiveRows) {
    // A fixed seed keeps rounds reproducible; weights run from 0 to 9.99 in steps of 0.01 and are
    // converted as distances.
    std::mt19937_64 gen(7);
    for (int round = 0; round < 30; ++round) {
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(gen() % 20);
        std::vector<Edge> edges(gen() % 60);
        for (Edge& e : edges)
            e = {static_cast<std::uint32_t>(gen() % n), static_cast<std::uint32_t>(gen() % n),
                 static_cast<float>(gen() % 1000) / 100.0f};
        const CsrGraph g = build(n, edges, INWeightType::Distance);
        // Each loop adds one adjacency entry instead of two, so the total is twice the edge count
        // minus the loops.
        std::size_t loops = 0;
        for (const Edge& e : edges) loops += e.src == e.dst;
        EXPECT_EQ(g.adjacency.size(), 2 * edges.size() - loops);
        EXPECT_EQ(g.offsets.back(), g.adjacency.size());
        for (std::uint32_t v = 0; v < n; ++v) {
            // The naive row scans the edge list in order and takes the other endpoint; the else
            // branch makes a loop contribute once, matching the builder's rows entry by entry.
            std::vector<std::pair<std::uint32_t, float>> want;
            for (const Edge& e : edges) {
                const float w = convert_weight(e.weight, INWeightType::Distance);
                if (e.src == v) want.emplace_back(e.dst, w);
                else if (e.dst == v) want.emplace_back(e.src, w);
            }
            auto row = g.neighbors(v);
            ASSERT_EQ(row.size(), want.size());
            for (std::size_t i = 0; i < row.size(); ++i) {
                EXPECT_EQ(row[i].node_id, want[i].first);
                EXPECT_EQ(bits(row[i].weight), bits(want[i].second));
            }
        }
    }
}

TEST(CsrGraph, RefusedInputs) {
    // Endpoints at or beyond n are a broken internal check, checked per endpoint.
    EXPECT_THROW((void)build_csr_graph(2, std::vector<Edge>{{0, 2, 1.0f}}, INWeightType::Similarity),
                 InternalFailureError);
    // Both endpoints are out of range here; the previous check had only dst out of range.
    EXPECT_THROW((void)build_csr_graph(2, std::vector<Edge>{{5, 7, 1.0f}}, INWeightType::Similarity),
                 InternalFailureError);
    // With n = 0 every endpoint is out of range, including 0.
    EXPECT_THROW((void)build_csr_graph(0, std::vector<Edge>{{0, 0, 1.0f}}, INWeightType::Similarity),
                 InternalFailureError);

    // Node counts beyond 32-bit ids are refused before n + 1 is formed.
    for (std::uint64_t n : {(std::uint64_t{1} << 32) + 1, std::numeric_limits<std::uint64_t>::max()}) {
        // Both 2^32 + 1 and the largest uint64 are refused with a Value error whose message states
        // that 4294967296 nodes is the limit.
        auto g = build_csr_graph(n, {}, INWeightType::Similarity);
        ASSERT_FALSE(g.has_value());
        EXPECT_EQ(g.error().kind, ErrorKind::Value);
        EXPECT_EQ(g.error().message,
                  "node count " + std::to_string(n) + " exceeds the largest graph of 4294967296 nodes");
    }

    const CsrGraph g = build(2, {{0, 1, 1.0f}}, INWeightType::Similarity);
    // neighbors and strength both range-check the node id, so id 2 in a 2-node graph throws.
    EXPECT_THROW((void)g.neighbors(2), InternalFailureError);
    EXPECT_THROW((void)g.strength(2), InternalFailureError);
    try {
        (void)g.neighbors(9);
    } catch (const InternalFailureError& e) {
        EXPECT_EQ(e.message(), "node id 9 out of range for a graph of 2 nodes");
    }
}

TEST(CsrGraph, Subgraph) {
    // Path 0-1-2 with a loop on 1; weights already converted stay as they are.
    const CsrGraph path = build(3, {{0, 1, 0.5f}, {1, 1, 3.0f}, {1, 2, 1.0f}}, INWeightType::Distance);

    // An empty node list gives a graph of 0 nodes and an empty mapping.
    auto empty = path.subgraph({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->graph.n, 0u);
    EXPECT_TRUE(empty->mapping.empty());

    const std::vector<std::uint64_t> pair = {1, 0};
    // New ids follow position in the list (old 1 becomes 0, old 0 becomes 1), and mapping holds
    // (old, new) pairs sorted by old id.
    auto sub = path.subgraph(pair);
    ASSERT_TRUE(sub.has_value());
    using Map = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(sub->mapping, (Map{{0, 1}, {1, 0}}));
    EXPECT_EQ(sub->graph.n, 2u);
    auto row1 = sub->graph.neighbors(1);  // old node 0
    ASSERT_EQ(row1.size(), 1u);
    EXPECT_EQ(row1[0].node_id, 0u);
    // The edge 0-1 keeps its already converted Distance weight 1 / (0.5 + 1) instead of being
    // converted again.
    EXPECT_EQ(bits(row1[0].weight), bits(1.0f / 1.5f));
    auto row0 = sub->graph.neighbors(0);  // old node 1: edge to old 0, the loop once
    ASSERT_EQ(row0.size(), 2u);
    EXPECT_EQ(row0[0].node_id, 1u);
    EXPECT_EQ(row0[1].node_id, 0u);
    // The loop's stored weight 1 / (3 + 1) survives; old node 1's edge to old node 2 is dropped
    // because 2 is not in the list.
    EXPECT_EQ(bits(row0[1].weight), bits(1.0f / 4.0f));
    EXPECT_EQ(bits(sub->graph.m), bits(-0.0f + 1.0f / 4.0f + 1.0f / 1.5f));

    const CsrGraph four = build(4, {{0, 3, 1.0f}, {2, 3, 2.0f}}, INWeightType::Similarity);
    const std::vector<std::uint64_t> three = {2, 0, 3};
    // The free extract_subgraph behaves like the member; old 2, 0 and 3 become 0, 1 and 2, and
    // both edges lie inside, so m = 1 + 2.
    auto s3 = extract_subgraph(four, three);
    ASSERT_TRUE(s3.has_value());
    EXPECT_EQ(s3->mapping, (Map{{0, 1}, {2, 0}, {3, 2}}));
    EXPECT_EQ(s3->graph.n, 3u);
    EXPECT_EQ(s3->graph.m, 3.0f);

    const std::vector<std::uint64_t> repeated = {2, 0, 2};
    // A repeated id is a Value error naming that id, not an exception.
    auto dup = four.subgraph(repeated);
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().kind, ErrorKind::Value);
    EXPECT_EQ(dup.error().message, "subgraph nodes list the id 2 more than once");

    const std::vector<std::uint64_t> outside = {1, 4};
    // An id beyond the graph (4 in a 4-node graph) throws rather than returning an error.
    EXPECT_THROW((void)four.subgraph(outside), InternalFailureError);
}

}  // namespace
}  // namespace kovra

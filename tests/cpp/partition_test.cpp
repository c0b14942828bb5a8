/*
 * Tests partition, which splits the node indices of a CSR graph into train and test lists by
 * drawing whole cluster labels. The number drawn comes from test_cluster_count over the id range 0
 * .. max label, and ids that no point carries count in that range. With post filtering, train
 * points that have a neighbour in a drawn cluster are removed from train. The helpers build
 * graphs, wrap partition with a failure check and map a split back to the set of drawn labels.
 * Random-graph cases check the invariants over many graph sizes, clusterings, ratios and seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "core/connected_components.h"
#include "core/partition.h"

namespace kovra {
namespace {

using Ids = std::vector<std::uint64_t>;

// Builds a similarity-weighted CSR graph of n nodes and records a test failure if construction
// returns no value.
CsrGraph build(std::uint64_t n, const std::vector<Edge>& edges) {
    auto g = build_csr_graph(n, edges, INWeightType::Similarity);
    EXPECT_TRUE(g.has_value());
    return std::move(g).value();
}

// Endpoints are drawn modulo n, so n must be at least 1; self-loops and repeated edges can occur,
// all with weight 1.
CsrGraph random_graph(std::mt19937_64& gen, std::uint32_t n, std::size_t edge_count) {
    std::vector<Edge> edges(edge_count);
    for (Edge& e : edges)
        e = {static_cast<std::uint32_t>(gen() % n), static_cast<std::uint32_t>(gen() % n), 1.0f};
    return build(n, edges);
}

// Wraps partition, printing its error message when it fails, so later checks can use the split
// directly.
TrainTestSplit split(const Ids& clusters, const CsrGraph& g, float ratio, std::uint64_t seed,
                     bool post_filtering = false) {
    auto r = partition(clusters, g, ratio, seed, post_filtering);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return std::move(r).value();
}

// Maps the test point indices back to their labels, giving the set of clusters that were drawn.
std::set<std::uint64_t> test_clusters(const Ids& clusters, const TrainTestSplit& s) {
    std::set<std::uint64_t> out;
    for (std::uint64_t i : s.test) out.insert(clusters[i]);
    return out;
}

// All cases use one three-node graph, so label counts other than 3 trip the size check; an
// infinite ratio counts as greater than 1.
TEST(Partition, Errors) {
    const CsrGraph g3 = build(3, {});
    struct Case {
        Ids clusters;
        float ratio;
        const char* message;
    };
    const Case cases[] = {
        {{}, 0.2f, "Found no clusters because the vector is empty"},
        {{0, 1, 2}, 1.5f, "test_ratio must not be greater than 1"},
        {{0, 1, 2}, std::numeric_limits<float>::infinity(), "test_ratio must not be greater than 1"},
        {{0, 1}, 0.2f, "clusters has 2 labels but the graph has 3 nodes"},
        {{0, 1, 2, 3}, 0.2f, "clusters has 4 labels but the graph has 3 nodes"},
    };
    for (const Case& c : cases) {
        auto r = partition(c.clusters, g3, c.ratio, 1, false);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ErrorKind::Value);
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(Partition, TestClusterCount) {
    // A NaN ratio is not rejected like ratios above 1; it yields zero test clusters, as do zero
    // and negative ratios.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint64_t max_label;
        float ratio;
        std::uint64_t count;
    };
    const Case cases[] = {
        {2, 0.2f, 1},                     // ceil(0.6)
        {5, 0.5f, 3},
        {9, 0.0f, 0},
        {9, -0.5f, 0},
        {9, nan, 0},
        {0, 0.01f, 1},
        {(1u << 24), 1.0f, (1u << 24) + 1},  // every id, although 2^24 + 1 rounds down in 32 bits
        {(1u << 24) + 2, 0.5f, (1u << 23) + 2},  // ceil(0.5 * f32(2^24 + 3)) = ceil(2^23 + 2)
        {UINT64_MAX, 1.0f, UINT64_MAX},   // 2^64 ids saturate the 64-bit count
        {UINT64_MAX - 1, 0.5f, std::uint64_t{1} << 63},
    };
    // The count is ceil((max_label + 1) * ratio); for example max label 5 at 0.5 gives 6 * 0.5 = 3
    // clusters.
    for (const Case& c : cases)
        EXPECT_EQ(test_cluster_count(c.max_label, c.ratio), c.count) << c.max_label << " " << c.ratio;
}

TEST(Partition, RatioExtremes) {
    const Ids clusters = {3, 0, 3, 1, 7};
    const CsrGraph g = build(5, {{0, 1, 1.0f}, {2, 4, 1.0f}});
    for (float ratio : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        // Zero, negative and NaN ratios send every point to train, and post filtering has nothing
        // to remove because no cluster is test.
        const TrainTestSplit s = split(clusters, g, ratio, 3, true);
        EXPECT_EQ(s.train, (Ids{0, 1, 2, 3, 4}));
        EXPECT_TRUE(s.test.empty());
    }
    const TrainTestSplit all = split(clusters, g, 1.0f, 3, true);
    EXPECT_TRUE(all.train.empty());
    EXPECT_EQ(all.test, (Ids{0, 1, 2, 3, 4}));

    // Huge labels: ids nobody carries count, but no list of them is made.
    const Ids huge = {0, std::uint64_t{1} << 63, UINT64_MAX};
    const CsrGraph g3 = build(3, {});
    // At ratio 1 every id up to UINT64_MAX is drawn, so all three points are test even though the
    // labels are huge.
    EXPECT_EQ(split(huge, g3, 1.0f, 5).test, (Ids{0, 1, 2}));
    const TrainTestSplit half = split(huge, g3, 0.5f, 5);
    // At half the range only some of the three labels are drawn, but every point still lands on
    // exactly one side.
    EXPECT_EQ(half.train.size() + half.test.size(), 3u);
}

TEST(Partition, OneOfThreeClustersDrawn) {
    const Ids clusters = {0, 0, 1, 1, 2};
    const CsrGraph g = build(5, {});
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        // Labels 0 .. 2 give 3 ids, and 3 * 0.2 = 0.6 rounds up to one drawn cluster for every
        // seed.
        const TrainTestSplit s = split(clusters, g, 0.2f, seed);
        EXPECT_EQ(test_clusters(clusters, s).size(), 1u);
        EXPECT_EQ(s.train.size() + s.test.size(), 5u);
    }
}

// The test side is a uniform draw of n_test ids out of 0 .. max, uncarried
// ids included: for labels {0, 5} and three of six ids drawn, each label is
// test with probability 1/2 and both together with probability 4/20.
TEST(Partition, DrawIsUniformOverTheIdRange) {
    const Ids clusters = {0, 5};
    const CsrGraph g = build(2, {});
    const int trials = 20000;
    int zero = 0, five = 0, both = 0, none = 0;
    for (int seed = 0; seed < trials; ++seed) {
        const auto t = test_clusters(clusters, split(clusters, g, 0.5f, seed));
        zero += t.count(0);
        five += t.count(5);
        both += t.size() == 2;
        none += t.empty();
    }
    EXPECT_NEAR(zero / double(trials), 0.5, 0.02);
    EXPECT_NEAR(five / double(trials), 0.5, 0.02);
    // Neither label drawn means all three ids come from the four uncarried ones, C(4,3) = 4 of the
    // C(6,3) = 20 draws, which is also 0.2.
    EXPECT_NEAR(both / double(trials), 0.2, 0.02);
    EXPECT_NEAR(none / double(trials), 0.2, 0.02);
}

TEST(Partition, SeedReproducesSplit) {
    Ids clusters(12);
    std::iota(clusters.begin(), clusters.end(), 0);
    const CsrGraph g = build(12, {});
    // Labels equal the point indices, so 12 * 0.25 = 3 clusters means exactly three test points.
    const TrainTestSplit first = split(clusters, g, 0.25f, 2024);
    for (int run = 0; run < 3; ++run) {
        const TrainTestSplit again = split(clusters, g, 0.25f, 2024);
        EXPECT_EQ(again.train, first.train);
        EXPECT_EQ(again.test, first.test);
    }
    // Pinned: a change of generator or draw shows up here.
    EXPECT_EQ(first.test, (Ids{2, 4, 5}));

    bool differs = false;
    // At least one of the seeds 0 .. 9 must give a different test set, so the seed actually steers
    // the draw.
    for (std::uint64_t seed = 0; seed < 10 && !differs; ++seed) differs = split(clusters, g, 0.25f, seed).test != first.test;
    EXPECT_TRUE(differs);
}

TEST(Partition, PostFilteringDropsTrainPointsTouchingTest) {
    // Path 0-1-2 with labels [0, 0, 1]; find a seed that draws cluster 1.
    const Ids clusters = {0, 0, 1};
    const CsrGraph path = build(3, {{0, 1, 1.0f}, {1, 2, 1.0f}});
    bool seen = false;
    for (std::uint64_t seed = 0; seed < 100 && !seen; ++seed) {
        // Labels 0 .. 1 give 2 ids at ratio 0.5, so one cluster is drawn; the seeds that draw
        // cluster 0 are skipped.
        const TrainTestSplit s = split(clusters, path, 0.5f, seed, true);
        if (s.test != Ids{2}) continue;
        seen = true;
        // Node 1 neighbours the test node 2, so post filtering removes it from train; without
        // filtering it stays.
        EXPECT_EQ(s.train, (Ids{0}));
        const TrainTestSplit kept = split(clusters, path, 0.5f, seed, false);
        EXPECT_EQ(kept.train, (Ids{0, 1}));
        EXPECT_EQ(kept.test, (Ids{2}));
    }
    EXPECT_TRUE(seen);
}

// Components as clusters: no edge joins the two sides, and post filtering
// drops nothing since no edge leaves a component.
TEST(Partition, ComponentsSplitWithoutLeakage) {
    std::mt19937_64 gen(99);
    for (int round = 0; round < 100; ++round) {
        // The first draw gives the graph size, from 1 to 80 nodes; the second, a edge count below
        // n, possibly zero.
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(gen() % 80);
        const CsrGraph g = random_graph(gen, n, gen() % n);
        const Ids clusters = find_components(g);
        // The ratio runs from 0.0 to 1.0 in steps of 0.1, so both extremes are covered.
        const float ratio = static_cast<float>(gen() % 11) / 10.0f;
        for (bool post : {false, true}) {
            const TrainTestSplit s = split(clusters, g, ratio, gen(), post);
            // Every point is still placed, so post filtering removed nothing.
            ASSERT_EQ(s.train.size() + s.test.size(), n);
            std::vector<std::uint8_t> side(n, 0);
            for (std::uint64_t i : s.test) side[i] = 1;
            // Each edge must have both ends on the same side, since a component never spans two
            // clusters.
            for (std::uint64_t v = 0; v < n; ++v)
                for (const CsrNeighbor& x : g.neighbors(v)) ASSERT_EQ(side[v], side[x.node_id]);
        }
    }
}

// Arbitrary clusterings: clusters are never divided, and with post filtering
// no train point has a neighbour in a test cluster.
TEST(Partition, PostFilteringOnArbitraryClusters) {
    std::mt19937_64 gen(5);
    for (int round = 0; round < 100; ++round) {
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(gen() % 80);
        // Up to 2n edges, so many clusters touch each other and post filtering has work to do.
        const CsrGraph g = random_graph(gen, n, gen() % (2 * n));
        Ids clusters(n);
        const std::uint64_t spread = 1 + gen() % 20;
        // Labels are drawn from 0 .. spread - 1, so some ids in the range may be carried by no
        // point.
        for (auto& c : clusters) c = gen() % spread;
        const float ratio = static_cast<float>(gen() % 11) / 10.0f;
        const std::uint64_t seed = gen();
        const TrainTestSplit s = split(clusters, g, ratio, seed, true);
        const TrainTestSplit plain = split(clusters, g, ratio, seed, false);
        // Filtering only shrinks train: the test list is identical and the filtered train is a
        // sorted subset of the plain one.
        EXPECT_EQ(s.test, plain.test);
        EXPECT_TRUE(std::is_sorted(s.train.begin(), s.train.end()));
        EXPECT_TRUE(std::includes(plain.train.begin(), plain.train.end(), s.train.begin(), s.train.end()));

        const auto drawn = test_clusters(clusters, s);
        for (std::uint64_t i = 0; i < n; ++i)  // every point of a drawn cluster is test
            EXPECT_EQ(drawn.count(clusters[i]) == 1,
                      std::binary_search(s.test.begin(), s.test.end(), i));
        // No remaining train point may have an edge into a drawn cluster.
        for (std::uint64_t i : s.train)
            for (const CsrNeighbor& x : g.neighbors(i)) ASSERT_EQ(drawn.count(clusters[x.node_id]), 0u);
        for (std::uint64_t i : plain.train)  // dropped exactly when touching test
            if (!std::binary_search(s.train.begin(), s.train.end(), i)) {
                bool touches = false;
                for (const CsrNeighbor& x : g.neighbors(i)) touches |= drawn.count(clusters[x.node_id]) == 1;
                EXPECT_TRUE(touches);
            }
    }
}

}  // namespace
}  // namespace kovra

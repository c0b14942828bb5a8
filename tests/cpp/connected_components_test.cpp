/*
 * Checks find_components on fixed graphs and against a reference breadth-first labelling on random
 * graphs, then checks largest_cluster on plain label lists. Both sides number components densely
 * from 0, in the order of each component's lowest node, so the label vectors can be compared
 * whole. Graphs are built unweighted through the local build helper.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "core/connected_components.h"

namespace kovra {
namespace {

// Builds the unweighted CSR graph a case needs; a failed build is recorded as a test failure
// before value() is taken.
CsrGraph build(std::uint64_t n, const std::vector<Edge>& edges) {
    auto g = build_csr_graph(n, edges, INWeightType::Unweighted);
    EXPECT_TRUE(g.has_value());
    return std::move(g).value();
}

// Breadth-first search from each unlabelled node in ascending order.
std::vector<std::uint64_t> bfs_labels(const CsrGraph& g) {
    // UINT64_MAX marks unvisited nodes, so the ascending scan gives each new component the next
    // label; for n 5 with edges 4-0, 3-1 and 2-3, node 0 labels {0, 4} as 0 and node 1 labels {1,
    // 3, 2} as 1.
    const std::uint64_t unset = UINT64_MAX;
    std::vector<std::uint64_t> labels(g.n, unset);
    std::uint64_t next = 0;
    for (std::uint64_t s = 0; s < g.n; ++s) {
        if (labels[s] != unset) continue;
        labels[s] = next;
        std::deque<std::uint64_t> queue{s};
        while (!queue.empty()) {
            const std::uint64_t v = queue.front();
            queue.pop_front();
            for (const CsrNeighbor& x : g.neighbors(v))
                if (labels[x.node_id] == unset) {
                    labels[x.node_id] = next;
                    queue.push_back(x.node_id);
                }
        }
        ++next;
    }
    return labels;
}

TEST(FindComponents, FixedGraphs) {
    struct Case {
        std::uint64_t n;
        std::vector<Edge> edges;
        std::vector<std::uint64_t> labels;
    };
    // Each case pairs a node count and an edge list with the exact label vector expected.
    const Case cases[] = {
        {0, {}, {}},
        {4, {}, {0, 1, 2, 3}},
        {5, {{2, 3, 1}, {0, 1, 1}}, {0, 0, 1, 1, 2}},
        {3, {{1, 1, 1}}, {0, 1, 2}},                          // a loop joins nothing
        {5, {{4, 0, 1}, {3, 1, 1}, {2, 3, 1}}, {0, 1, 1, 1, 0}},  // labels by lowest node
        {6, {{5, 4, 1}, {4, 3, 1}, {3, 2, 1}, {2, 1, 1}}, {0, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " edges " << c.edges.size());
        EXPECT_EQ(find_components(build(c.n, c.edges)), c.labels);
    }
}

TEST(FindComponents, RandomGraphsMatchSearch) {
    std::mt19937_64 gen(11);
    for (int round = 0; round < 200; ++round) {
        // n runs from 1 to 60 and the edge count from 0 to n + 9, and endpoints may coincide, so
        // the random graphs include isolated nodes, loops and repeats.
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(gen() % 60);
        std::vector<Edge> edges(gen() % (n + 10));
        for (Edge& e : edges)
            e = {static_cast<std::uint32_t>(gen() % n), static_cast<std::uint32_t>(gen() % n), 1.0f};
        const CsrGraph g = build(n, edges);
        ASSERT_EQ(find_components(g), bfs_labels(g)) << "round " << round;
    }
}

TEST(LargestCluster, CountsAndTies) {
    struct Case {
        std::vector<std::uint64_t> labels;
        std::uint64_t label, size;
    };
    // largest_cluster returns the most frequent label and its count; for {9, 2, 9, 2, 4} both 9
    // and 2 occur twice and 9 wins as the larger label, and an empty list gives label 0 and size
    // 0.
    const Case cases[] = {
        {{}, 0, 0},
        {{3, 3, 1}, 3, 2},
        {{5, 7}, 7, 1},  // ties go to the largest label
        {{9, 2, 9, 2, 4}, 9, 2},
        {{UINT64_MAX, 0, UINT64_MAX}, UINT64_MAX, 2},
        {{1, 2, 2, 1, 1}, 1, 3},
    };
    for (const Case& c : cases) {
        const LargestCluster got = largest_cluster(c.labels);
        EXPECT_EQ(got.label, c.label);
        EXPECT_EQ(got.size, c.size);
    }
}

}  // namespace
}  // namespace kovra

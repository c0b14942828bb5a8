#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <vector>

#include "core/leiden/csr_graph.h"
#include "core/leiden/leiden.h"
#include "core/leiden/utils.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

using Labels = std::vector<std::uint64_t>;

CsrGraph graph_of(std::uint64_t n, const std::vector<Edge>& edges, INWeightType type = INWeightType::Similarity) {
    Result<CsrGraph> g = build_csr_graph(n, edges, type);
    EXPECT_TRUE(g.has_value());
    return std::move(g).value();
}

Labels run(const CsrGraph& g, LeidenObjective objective, std::uint64_t seed, double gamma = 1.0,
           std::uint64_t n_iterations = 2, double beta = 0.01) {
    LeidenRng rng(seed);
    Result<Labels> r = find_communities(g, gamma, beta, n_iterations, objective, rng);
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? *r : Labels{};
}

// Ids must be 0 .. k-1 with every id used.
void expect_compact(const Labels& labels) {
    std::set<std::uint64_t> ids(labels.begin(), labels.end());
    ASSERT_TRUE(ids.empty() || *ids.rbegin() + 1 == ids.size()) << "ids have gaps";
}

// Plain reference quality: modularity from the row sums; CPM as the internal
// edge weight minus gamma per internal node pair.
double quality(const CsrGraph& g, const Labels& c, LeidenObjective objective, double gamma) {
    double internal = 0.0;
    std::map<std::uint64_t, double> total;
    double two_m = 0.0;
    for (std::uint64_t v = 0; v < g.n; ++v) {
        double strength = 0.0;
        for (std::uint64_t i = g.offsets[v]; i < g.offsets[v + 1]; ++i) {
            const CsrNeighbor& e = g.adjacency[i];
            strength += e.weight;
            if (c[e.node_id] == c[v] && (objective == LeidenObjective::Modularity || e.node_id != v))
                internal += e.weight;
        }
        two_m += strength;
        total[c[v]] += objective == LeidenObjective::Modularity ? strength : 1.0;
    }
    double penalty = 0.0;
    if (objective == LeidenObjective::Modularity) {
        for (auto [id, k] : total) penalty += k * k;
        return internal / two_m - gamma * penalty / (two_m * two_m);
    }
    for (auto [id, size] : total) penalty += size * (size - 1) / 2;
    return internal / 2 - gamma * penalty;
}

std::vector<Edge> random_edges(std::uint64_t seed, std::uint32_t n, double p, float lo, float hi) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::uniform_real_distribution<float> weight(lo, hi);
    std::vector<Edge> edges;
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = i + 1; j < n; ++j)
            if (coin(gen) < p) edges.push_back({i, j, weight(gen)});
    return edges;
}

// `count` cliques of `size` nodes in a ring, neighbouring cliques joined by one edge.
std::vector<Edge> clique_ring(std::uint32_t count, std::uint32_t size) {
    std::vector<Edge> edges;
    for (std::uint32_t q = 0; q < count; ++q) {
        const std::uint32_t base = q * size;
        for (std::uint32_t i = 0; i < size; ++i)
            for (std::uint32_t j = i + 1; j < size; ++j) edges.push_back({base + i, base + j, 1.0f});
        edges.push_back({base + size - 1, ((q + 1) % count) * size, 1.0f});
    }
    return edges;
}

TEST(Leiden, PinnedResultOnSmallGraph) {
    // Two weighted triangles with a tail, joined by a weak edge.
    const CsrGraph g = graph_of(8, {{0, 1, 0.9f}, {1, 2, 0.8f}, {0, 2, 0.7f}, {2, 3, 0.1f}, {3, 4, 0.9f},
                                    {4, 5, 0.6f}, {3, 5, 0.8f}, {5, 6, 0.5f}, {6, 7, 0.4f}});
    EXPECT_EQ(run(g, LeidenObjective::Modularity, 42), (Labels{0, 0, 0, 1, 1, 1, 2, 2}));
    EXPECT_EQ(run(g, LeidenObjective::CPM, 42, 0.3), (Labels{0, 0, 0, 1, 1, 1, 2, 2}));
}

TEST(Leiden, QualityNeverDecreasesAcrossPasses) {
    const struct {
        LeidenObjective objective;
        double gamma;
    } cases[] = {{LeidenObjective::Modularity, 1.0}, {LeidenObjective::Modularity, 2.5},
                 {LeidenObjective::CPM, 0.05},       {LeidenObjective::CPM, 0.3}};
    for (std::uint64_t seed = 0; seed < 6; ++seed) {
        const CsrGraph g = graph_of(60, random_edges(seed, 60, 0.08, 0.05f, 1.0f));
        for (const auto& c : cases) {
            // The same seed replays the earlier passes, so a larger limit
            // only adds passes on top of the smaller one's result.
            double previous = quality(g, run(g, c.objective, seed, c.gamma, 1), c.objective, c.gamma);
            for (std::uint64_t passes = 2; passes <= 6; ++passes) {
                const double q = quality(g, run(g, c.objective, seed, c.gamma, passes), c.objective, c.gamma);
                EXPECT_GE(q, previous - 1e-9) << "seed " << seed << " passes " << passes;
                previous = q;
            }
        }
    }
}

TEST(Leiden, FindsPlantedCliques) {
    constexpr std::uint32_t kCliques = 8, kSize = 6;
    const CsrGraph g = graph_of(kCliques * kSize, clique_ring(kCliques, kSize), INWeightType::Unweighted);
    const struct {
        LeidenObjective objective;
        double gamma;
    } cases[] = {{LeidenObjective::Modularity, 1.0}, {LeidenObjective::CPM, 0.5}};
    for (const auto& c : cases) {
        for (std::uint64_t seed = 0; seed < 10; ++seed) {
            const Labels labels = run(g, c.objective, seed, c.gamma, 0);
            expect_compact(labels);
            for (std::uint32_t u = 0; u < g.n; ++u)
                for (std::uint32_t v = 0; v < g.n; ++v)
                    ASSERT_EQ(labels[u] == labels[v], u / kSize == v / kSize)
                        << "objective " << int(c.objective) << " seed " << seed << " nodes " << u << ", " << v;
        }
    }
}

TEST(Leiden, CommunitiesAreConnectedAndStayInsideComponents) {
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        // Three random blocks with no edges between them, plus isolated nodes.
        std::vector<Edge> edges;
        for (std::uint32_t block = 0; block < 3; ++block)
            for (Edge e : random_edges(seed * 3 + block, 40, 0.07, 0.1f, 1.0f)) {
                e.src += block * 40;
                e.dst += block * 40;
                edges.push_back(e);
            }
        const CsrGraph g = graph_of(124, edges);
        for (LeidenObjective objective : {LeidenObjective::Modularity, LeidenObjective::CPM}) {
            for (std::uint64_t n_iterations : {1, 0}) {
                const Labels labels = run(g, objective, seed, objective == LeidenObjective::CPM ? 0.1 : 1.0,
                                          n_iterations);
                ASSERT_EQ(labels.size(), g.n);
                expect_compact(labels);
                // Walk each community inside itself from its first node; it
                // must reach all its members.
                std::map<std::uint64_t, std::uint64_t> size;
                for (std::uint64_t id : labels) ++size[id];
                std::set<std::uint64_t> started;
                for (std::uint32_t s = 0; s < g.n; ++s) {
                    if (!started.insert(labels[s]).second) continue;
                    std::vector<bool> seen(g.n);
                    std::queue<std::uint32_t> todo;
                    todo.push(s);
                    seen[s] = true;
                    std::uint64_t reached = 0;
                    while (!todo.empty()) {
                        const std::uint32_t v = todo.front();
                        todo.pop();
                        ++reached;
                        EXPECT_EQ(v / 40, s / 40) << "community crosses components";
                        for (std::uint64_t i = g.offsets[v]; i < g.offsets[v + 1]; ++i) {
                            const std::uint32_t x = g.adjacency[i].node_id;
                            if (!seen[x] && labels[x] == labels[s]) {
                                seen[x] = true;
                                todo.push(x);
                            }
                        }
                    }
                    EXPECT_EQ(reached, size[labels[s]]) << "community " << labels[s] << " is not connected";
                }
                for (std::uint32_t v = 120; v < 124; ++v) EXPECT_EQ(size[labels[v]], 1u) << "isolated node " << v;
            }
        }
    }
}

TEST(Leiden, UnlimitedPassesTerminateWhenTheLastLevelSplitsAggregates) {
    // On this graph a higher level often splits every aggregate apart. Those
    // moves must reach the result; otherwise each pass starts over from the
    // same partition, reports a move again and never ends.
    const CsrGraph g = graph_of(
        18, {{0, 7, 0.50f},  {0, 14, 0.45f}, {0, 15, 0.19f},  {1, 5, 0.99f},   {1, 10, 0.04f},  {1, 14, 0.72f},
             {2, 4, 0.30f},  {2, 5, 0.54f},  {2, 6, 0.63f},   {2, 9, 0.93f},   {2, 15, 0.38f},  {2, 16, 0.68f},
             {3, 13, 0.45f}, {4, 5, 0.84f},  {4, 7, 0.08f},   {4, 14, 0.63f},  {5, 11, 0.11f},  {5, 15, 0.06f},
             {6, 10, 0.75f}, {7, 11, 0.19f}, {8, 12, 0.03f},  {8, 14, 0.76f},  {9, 12, 0.83f},  {11, 13, 0.50f},
             {12, 13, 0.07f}, {12, 15, 0.83f}, {13, 14, 0.52f}, {13, 16, 0.70f}, {14, 15, 0.98f}, {14, 17, 0.19f},
             {15, 16, 0.57f}});
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        const Labels unlimited = run(g, LeidenObjective::Modularity, seed, 2.0, 0);
        expect_compact(unlimited);
        // A run that stopped on its own is a fixed point: more allowed
        // passes with the same seed change nothing.
        EXPECT_EQ(run(g, LeidenObjective::Modularity, seed, 2.0, 1000), unlimited) << "seed " << seed;
        const double q = quality(g, unlimited, LeidenObjective::Modularity, 2.0);
        EXPECT_GE(q, quality(g, run(g, LeidenObjective::Modularity, seed, 2.0, 1), LeidenObjective::Modularity, 2.0));
    }
}

TEST(Leiden, UnlimitedRunsEndOnLoopsAndRepeatedEdges) {
    // Self-loops, a repeated pair and weights that do not add up exactly:
    // with aggregate weights narrowed between levels, nodes here moved back
    // and forth between two communities for ever.
    const CsrGraph fifteen = graph_of(
        15, {{2, 2, 1.0f},  {13, 4, 2.0f}, {3, 4, 1.0f},  {3, 4, 2.0f},  {1, 13, 2.0f}, {9, 1, 1.0f},
             {1, 5, 2.0f},  {10, 4, 0.5f}, {14, 12, 0.1f}, {5, 1, 0.1f}, {4, 5, 1.0f},  {7, 10, 0.1f},
             {0, 6, 1.0f},  {6, 6, 1.0f},  {14, 5, 0.5f}, {8, 4, 2.0f},  {14, 14, 0.5f}, {0, 12, 0.5f},
             {8, 6, 2.0f},  {14, 6, 2.0f}, {10, 1, 2.0f}, {10, 9, 0.1f}, {7, 1, 1.0f}});
    const CsrGraph four = graph_of(4, {{2, 1, 0.1f}, {0, 1, 0.5f}, {2, 3, 1.1f}, {2, 0, 1.0f}});
    const struct {
        const CsrGraph* graph;
        double gamma;
    } cases[] = {{&fifteen, 0.05}, {&four, 0.2}};
    // In a child process with an alarm, so a run that never ends fails the
    // test instead of stalling the suite.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(20);
        for (const auto& c : cases) {
            for (std::uint64_t seed = 0; seed < 50; ++seed) {
                const Labels first = run(*c.graph, LeidenObjective::CPM, seed, c.gamma, 0);
                // The same seed gives the same communities, and a run that
                // stopped on its own is a fixed point of further passes.
                if (run(*c.graph, LeidenObjective::CPM, seed, c.gamma, 0) != first) ::_exit(2);
                if (run(*c.graph, LeidenObjective::CPM, seed, c.gamma, 1000) != first) ::_exit(3);
            }
        }
        ::_exit(::testing::Test::HasFailure() ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "the runs did not end (signal " << WTERMSIG(status) << ")";
    if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Leiden, DegenerateGraphs) {
    for (LeidenObjective objective : {LeidenObjective::Modularity, LeidenObjective::CPM}) {
        EXPECT_EQ(run(graph_of(0, {}), objective, 1, 1.0, 0), Labels{});
        // No edges: every gain is zero (CPM) or NaN (Modularity), nobody moves.
        for (double gamma : {1.0, 0.0})
            EXPECT_EQ(run(graph_of(4, {}), objective, 1, gamma, 0), (Labels{0, 1, 2, 3}));
        // Self-loops only: still nothing to join.
        EXPECT_EQ(run(graph_of(3, {{0, 0, 1.0f}, {2, 2, 1.0f}}), objective, 1, 1.0, 0), (Labels{0, 1, 2}));
    }
}

TEST(Leiden, UnusualWeightsAndBetaDoNotBreakTheRun) {
    // Distances above 1 turn into negative weights under the complement; the
    // refinement may then find no candidate at all and must leave the node.
    const std::vector<Edge> raw = random_edges(7, 50, 0.15, 0.0f, 2.0f);
    const CsrGraph negative = graph_of(50, raw, INWeightType::SimilarityComplement);
    const CsrGraph positive = graph_of(50, raw, INWeightType::Distance);
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
        for (LeidenObjective objective : {LeidenObjective::Modularity, LeidenObjective::CPM}) {
            for (double beta : {0.01, 0.0, 1e-300, 100.0}) {
                for (const CsrGraph* g : {&negative, &positive}) {
                    const Labels labels = run(*g, objective, seed, objective == LeidenObjective::CPM ? 0.05 : 1.0,
                                              0, beta);
                    ASSERT_EQ(labels.size(), 50u);
                    expect_compact(labels);
                }
            }
        }
    }
}

TEST(Leiden, RejectsGraphsItCannotLabel) {
    CsrGraph huge;
    huge.n = std::uint64_t{1} << 32;
    LeidenRng rng(1);
    Result<Labels> r = find_communities(huge, 1.0, 0.01, 2, LeidenObjective::Modularity, rng);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Value);
    EXPECT_EQ(r.error().message, "find_communities() supports at most 4294967295 nodes, the graph has 4294967296");

    // Rows naming a node beyond the graph are a broken graph, not bad input.
    CsrGraph broken = graph_of(2, {{0, 1, 1.0f}});
    broken.adjacency[0].node_id = 5;
    EXPECT_THROW((void)find_communities(broken, 1.0, 0.01, 2, LeidenObjective::CPM, rng), InternalFailureError);
}

TEST(LeidenUtils, RenumberInOrderOfFirstAppearance) {
    std::vector<std::uint32_t> labels{7, 3, 7, 0, 3, 9};
    EXPECT_EQ(renumber_communities(labels, 10), 4u);
    EXPECT_EQ(labels, (std::vector<std::uint32_t>{0, 1, 0, 2, 1, 3}));
    std::vector<std::uint32_t> out_of_range{1, 4};
    EXPECT_THROW(renumber_communities(out_of_range, 4), InternalFailureError);
}

TEST(LeidenUtils, ShuffleIsUniform) {
    // All 24 orders of four items, each near 1/24 of the draws.
    LeidenRng rng(3);
    std::map<std::vector<int>, int> seen;
    constexpr int kDraws = 48000;
    for (int i = 0; i < kDraws; ++i) {
        std::vector<int> items{0, 1, 2, 3};
        shuffle_uniform(std::span<int>(items), rng);
        ++seen[items];
    }
    ASSERT_EQ(seen.size(), 24u);
    for (const auto& [order, count] : seen) EXPECT_NEAR(count, kDraws / 24, 200);
}

}  // namespace
}  // namespace kovra

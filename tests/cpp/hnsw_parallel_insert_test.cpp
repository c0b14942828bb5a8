// Many threads inserting into one graph: the lists stay well formed and the
// graph finds what an exhaustive scan finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "core/hnsw/hnsw_graph.h"
#include "kernels/vectors.h"
#include "utils/thread_pool.h"

namespace kovra {
namespace {

// Each point's coordinates are drawn uniformly from [-1, 1) using the shared generator. The same
// seed therefore gives the same points, and the queries drawn after them continue the same
// sequence.
std::vector<Vector> random_points(std::mt19937_64& rng, std::size_t n, std::size_t dim) {
    std::vector<Vector> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<float> v(dim);
        for (float& x : v) x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
        out.emplace_back(std::move(v));
    }
    return out;
}

// Node 0 alone, then the rest in parallel, each piece with its own scratch
// and generator.
void insert_all(HnswGraph<L2>& g, ThreadPool& pool) {
    // Node 0 goes in before the pool starts, so every parallel insert begins with an entry point
    // already set.
    SearchScratch first;
    IndexGenerator gen(99);
    g.insert(0, first, gen);
    pool.parallel_for(1, g.items().size(), [&](std::size_t lo, std::size_t hi) {
        // Each piece sizes its scratch from the item count, ef_construction and m_max0, and reuses
        // it for every id in its range [lo, hi).
        SearchScratch s(g.items().size(), g.config().ef_construction, g.config().m_max0);
        // Seeding from lo ties a piece's level draws to where the pool cuts the range.
        IndexGenerator piece_gen(lo);
        for (std::size_t id = lo; id < hi; ++id) g.insert(static_cast<std::uint32_t>(id), s, piece_gen);
    });
}

// Descent from the entry point with query-form searches, as a query would.
std::vector<std::uint32_t> nearest_k(const HnswGraph<L2>& g, const Vector& q, std::size_t k, std::uint64_t ef) {
    SearchScratch s(g.items().size());
    const ScratchRelease release(s);
    const auto entry = g.entry_point();
    // This assumes the graph is non-empty, because the entry point is dereferenced without a
    // check. The entry point seeds nearest with its own distance to the query.
    s.nearest.push({entry->node, L2{}.kernel_distance(q, g.items()[entry->node])});
    // This counts l down from the entry level to 0 inclusive: an entry level of 2 visits 2, 1, 0.
    // The post-decrement test stops before the unsigned counter wraps.
    for (std::uint64_t l = entry->level + 1; l-- > 0;) g.search_layer_for_query(q, l, ef, 0.0f, false, s);
    std::vector<Candidate> found(s.nearest.entries().begin(), s.nearest.entries().end());
    // found is sorted by ascending distance, so the first min(k, size) entries are the closest the
    // search kept.
    std::sort(found.begin(), found.end(), [](Candidate a, Candidate b) { return a.distance < b.distance; });
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < std::min(k, found.size()); ++i) ids.push_back(found[i].node);
    return ids;
}

TEST(HnswParallelInsert, ListsStayWellFormedAndSearchesFindTheNearest) {
    std::mt19937_64 rng(11);
    const std::vector<Vector> points = random_points(rng, 2000, 6);
    const std::vector<Vector> queries = random_points(rng, 50, 6);
    HNSWConfig config;
    config.m = 8;
    config.m_max = 8;
    config.m_max0 = 12;
    config.ef_construction = 40;
    config.proximity_threshold = 0.3f;
    config.cache_capacity = 20000;

    std::vector<ThreadPool> pools;
    pools.emplace_back(1);
    pools.emplace_back(8);
    for (ThreadPool& pool : pools) {
        SCOPED_TRACE(pool.size());
        HnswGraph<L2> g(points, L2{}, config);
        insert_all(g, pool);

        const std::uint32_t n = static_cast<std::uint32_t>(points.size());
        std::vector<std::uint32_t> list;
        for (std::uint64_t l = 0; l < g.layers().size(); ++l) {
            for (std::uint32_t id = 0; id < n; ++id) {
                g.layers().neighbours(l, id, list);
                if (l == 0) {
                    // Only layer 0 must give every node a neighbour; an upper-layer node that is
                    // absent there reads back as an empty list.
                    ASSERT_FALSE(list.empty()) << "node " << id;
                }
                for (std::uint32_t nb : list) {
                    ASSERT_LT(nb, n);
                    ASSERT_NE(nb, id);
                }
            }
        }
        // Every recorded pair is a real close pair.
        const std::vector<Edge> edges = g.proximity_edges().collect();
        EXPECT_GT(edges.size(), 0u);
        std::set<std::pair<std::uint32_t, std::uint32_t>> keys;
        for (const Edge& e : edges) {
            // Each close pair must appear once with the smaller id first. Its weight must equal a
            // fresh distance bit for bit and lie below the threshold.
            ASSERT_LT(e.src, e.dst);
            ASSERT_EQ(e.weight, L2{}.kernel_distance(points[e.src], points[e.dst]));
            ASSERT_LT(e.weight, config.proximity_threshold);
            ASSERT_TRUE(keys.emplace(e.src, e.dst).second);
        }

        std::size_t hits = 0;
        for (const Vector& q : queries) {
            std::vector<std::pair<float, std::uint32_t>> exact;
            for (std::uint32_t id = 0; id < n; ++id) exact.emplace_back(L2{}.kernel_distance(q, points[id]), id);
            // The pairs sort by distance, then by id, so exact[0..9] are the true ten nearest,
            // with ties going to the lower id.
            std::partial_sort(exact.begin(), exact.begin() + 10, exact.end());
            const std::vector<std::uint32_t> got = nearest_k(g, q, 10, 64);
            for (std::size_t i = 0; i < 10; ++i)
                hits += std::count(got.begin(), got.end(), exact[i].second);
        }
        // With 50 queries of 10 each, at least 450 of the 500 exact neighbours must appear in the
        // graph's answers.
        EXPECT_GE(static_cast<double>(hits) / (10.0 * queries.size()), 0.9);
    }
}

}  // namespace
}  // namespace kovra

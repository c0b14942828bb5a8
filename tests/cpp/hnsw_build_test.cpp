// Building, extending and querying a whole index: the pool, the progress
// steps, the state errors and what a failure leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hnsw_test_kernels.h"
#include "hnsw_test_points.h"
#include "kernels/vectors.h"
#include "utils/internal_failure.h"
#include "utils/progress_meter.h"

namespace kovra {
namespace {

using hnsw_test::DistanceTable;
using hnsw_test::KernelFailure;
using hnsw_test::node_items;
using hnsw_test::table_graph;
using hnsw_test::TableGraph;
using hnsw_test::TableKernel;
using Ids = std::vector<std::uint32_t>;

// Five-dimensional uniform points; the seed fixes them, so every call with the same arguments
// gives the same data.
std::vector<Vector> points(std::size_t n, std::uint64_t seed) { return hnsw_test::uniform_points(n, 5, seed); }

// A bar that never draws, to count the steps it receives.
std::unique_ptr<ProgressMeter> silent_bar(std::uint64_t n) {
    // The meter starts at 0 with a total of n, and its position counts the steps the build
    // reports.
    return new_log_progress_bar(0, n, "Building index", DrawTarget{-1, false});
}

// Collects each item's layer-0 neighbour list, so two graphs, or one graph before and after a
// refused call, can be compared whole.
std::vector<Ids> base_lists(const HnswGraph<L2>& g) {
    std::vector<Ids> lists(g.items().size());
    for (std::uint32_t i = 0; i < lists.size(); ++i) g.layers().neighbours(0, i, lists[i]);
    return lists;
}

TEST(HnswBuild, BuildsOnceAndCountsEveryItem) {
    // One item, two items and a three-worker build of 300 each need one progress step per item.
    for (std::size_t n : {1, 2, 300}) {
        SCOPED_TRACE(n);
        HNSWConfig config;
        config.n_threads = 3;
        HnswGraph<L2> g(points(n, 1), L2{}, config);
        auto bar = silent_bar(n);
        ASSERT_TRUE(g.build(bar.get()));
        EXPECT_TRUE(g.is_built());
        EXPECT_EQ(bar->position(), n);
        ASSERT_TRUE(g.entry_point());
        const std::vector<Ids> before = base_lists(g);
        // A second build is refused and must leave the lists and the progress count as they were.
        const Result<void> again = g.build(bar.get());
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, kAlreadyBuiltMessage);
        EXPECT_EQ(base_lists(g), before);
        EXPECT_EQ(bar->position(), n);
    }
}

TEST(HnswBuild, OneWorkerInOrderGivesTheSameGraphEveryTime) {
    HNSWConfig config;
    config.n_threads = 1;
    // With m_l 0 the build is expected to use item 0 on layer 0 as the entry point.
    config.m_l = 0.0;
    config.m = 4;
    config.m_max0 = 6;
    const std::vector<Vector> data = points(200, 2);
    HnswGraph<L2> first(data, L2{}, config), second(data, L2{}, config);
    ASSERT_TRUE(first.build(nullptr));
    ASSERT_TRUE(second.build(nullptr));
    // Two separate single-worker builds of the same data must give identical neighbour lists.
    EXPECT_EQ(base_lists(first), base_lists(second));
    EXPECT_EQ(first.entry_point(), (EntryPoint{0, 0}));
}

TEST(HnswBuild, ExtensionNeedsABuiltIndexAndGrowsTheLayers) {
    HNSWConfig config;
    config.m_l = 1.0;
    HnswGraph<L2> g(points(2, 3), L2{}, config);
    // With m_l 1.0 the layer count follows ceil(ln n) + 2: for 2 items, 1 + 2 = 3.
    EXPECT_EQ(g.max_layers(), 3u);
    // Extension is refused before a build even when no items are given, and the refused calls add
    // no items.
    for (std::size_t k : {0, 5}) {
        const Result<void> refused = g.extend_build(points(k, 4), nullptr);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, kNotBuiltForExtensionMessage);
    }
    EXPECT_EQ(g.items().size(), 2u);
    ASSERT_TRUE(g.build(nullptr));

    auto bar = silent_bar(0);
    // An empty extension succeeds, reports no steps and keeps the three layers.
    ASSERT_TRUE(g.extend_build({}, bar.get()));
    EXPECT_EQ(bar->position(), 0u);
    EXPECT_EQ(g.layers().size(), 3u);

    const std::vector<Vector> more = points(98, 5);
    ASSERT_TRUE(g.extend_build(more, bar.get()));
    EXPECT_EQ(bar->position(), 98u);
    EXPECT_EQ(g.items().size(), 100u);
    // ln 100 is about 4.6, so ceil gives 5, plus 2 makes 7.
    EXPECT_EQ(g.max_layers(), 7u);  // ceil(ln 100) + 2
    EXPECT_EQ(g.layers().size(), 7u);
    EXPECT_EQ(std::get<DenseLayer>(g.layers().layer(0)).row_count(), 100u);
    // Each new item finds itself.
    const Result<std::vector<QueryResult>> found = g.search(more, 1, 32, 2, nullptr);
    ASSERT_TRUE(found);
    // The new items follow the two original ones, so query i must find id 2 + i at distance 0.
    for (std::size_t i = 0; i < more.size(); ++i) EXPECT_EQ((*found)[i], (QueryResult{{std::uint32_t(2 + i), 0.0f}}));
}

TEST(HnswBuild, AnEmptyIndexIsBuiltAndAnswersNothing) {
    HnswGraph<L2> g({}, L2{}, HNSWConfig{});
    auto bar = silent_bar(0);
    ASSERT_TRUE(g.build(bar.get()));
    EXPECT_TRUE(g.is_built());
    // A built empty index has no entry point, and its searches answer each query with an empty
    // list.
    EXPECT_FALSE(g.entry_point());
    const Result<std::vector<QueryResult>> found = g.search(points(2, 6), 3, 10, 1, nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (std::vector<QueryResult>{{}, {}}));
    // Extending the empty index gives it an entry point.
    ASSERT_TRUE(g.extend_build(points(3, 7), nullptr));
    ASSERT_TRUE(g.entry_point());
}

TEST(HnswBuild, AFailingInsertionSurfacesAfterTheOthersAndLeavesTheIndexUnbuilt) {
    auto t = std::make_shared<DistanceTable>(40);
    // Marks one pair for the table kernel to throw on.
    t->failing = {7, 0};
    HNSWConfig config;
    config.m_l = 0.0;
    // With no cache, each distance reaches the kernel, so the failing pair cannot be served from
    // memory.
    config.cache_capacity = 0;
    config.n_threads = 2;
    TableGraph g = table_graph(t, config);
    EXPECT_THROW((void)g.build(nullptr), KernelFailure);
    EXPECT_FALSE(g.is_built());
    // The insertions that could finish did: node 0 is linked to others.
    Ids list;
    g.layers().neighbours(0, 0, list);
    EXPECT_FALSE(list.empty());
}

TEST(HnswBuild, APoolThatCannotBeBuiltIsAnInternalFailure) {
    HNSWConfig config;
    // A thread count this large is expected to make building the pool fail, which is reported as
    // an internal failure.
    config.n_threads = 70000;
    HnswGraph<L2> g(points(3, 8), L2{}, config);
    try {
        (void)g.build(nullptr);
        FAIL() << "no failure";
    } catch (const InternalFailureError& e) {
        // rfind with position 0 returns 0 only when the message starts with the prefix.
        EXPECT_EQ(e.message().rfind("failed to build thread pool: ", 0), 0u) << e.message();
    }
    EXPECT_FALSE(g.is_built());
}

TEST(HnswBuild, NodeIdsAreThirtyTwoBits) {
    // Ids are 32-bit: counts up to 0xFFFFFFFF pass, and 2^32 is refused with a Value error naming
    // the limit.
    EXPECT_TRUE(check_index_item_count(0));
    EXPECT_TRUE(check_index_item_count(0xFFFF'FFFFull));
    const Result<void> refused = check_index_item_count(0x1'0000'0000ull);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Value);
    EXPECT_NE(refused.error().message.find("4294967295"), std::string::npos);
}

TEST(HnswSearch, AnswersPerQueryInOrder) {
    HnswGraph<L2> unbuilt(points(4, 9), L2{}, HNSWConfig{});
    const auto refused = unbuilt.search({}, 1, 1, 1, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kNotBuiltForSearchMessage);

    HNSWConfig config;
    config.strict_ef = true;
    HnswGraph<L2> one(points(1, 10), L2{}, config);
    ASSERT_TRUE(one.build(nullptr));
    const std::vector<Vector> queries = points(3, 11);
    auto bar = new_count_progress_bar(3, "Searching", DrawTarget{-1, false});
    // With one item, each query's single result is item 0 at the kernel's distance, and the meter
    // counts one step per query.
    const auto found = one.search(queries, 5, 64, 0, bar.get());
    ASSERT_TRUE(found);
    EXPECT_EQ(bar->position(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ((*found)[i], (QueryResult{{0, L2{}.kernel_distance(queries[i], one.items()[0])}}));
    EXPECT_TRUE(one.search({}, 5, 64, 0, nullptr)->empty());

    HnswGraph<L2> many(points(300, 12), L2{}, config);
    ASSERT_TRUE(many.build(nullptr));
    // Queries answered side by side give what each gives alone.
    const std::vector<Vector> more = points(100, 13);
    for (std::uint64_t ef : {1, 7, 40}) {
        const auto together = many.search(more, 6, ef, 3, nullptr);
        // A single scratch is reused across the one-at-a-time searches, whose results must equal
        // the batched ones.
        SearchScratch alone(many.items().size());
        for (std::size_t i = 0; i < more.size(); ++i) ASSERT_EQ((*together)[i], many.search_one(more[i], 6, ef, alone));
    }
    const auto narrow = many.search(queries, 10, 1, 2, nullptr);  // ef 1, strict: one pair each
    // Asking for zero neighbours gives an empty list for each query.
    const auto none = many.search(queries, 0, 64, 2, nullptr);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*narrow)[i].size(), 1u);
        EXPECT_TRUE((*none)[i].empty());
    }
}

}  // namespace
}  // namespace kovra

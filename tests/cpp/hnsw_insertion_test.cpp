// Inserting nodes: level draw, entry point, links and the shrink.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hnsw_test_kernels.h"

namespace kovra {
namespace {

using hnsw_test::DistanceTable;
using hnsw_test::KernelFailure;
using hnsw_test::node_items;
using hnsw_test::table_graph;
using hnsw_test::TableGraph;
using hnsw_test::TableKernel;
using Ids = std::vector<std::uint32_t>;

Ids list_of(const TableGraph& g, std::uint64_t layer, std::uint32_t node) {
    Ids out;
    g.layers().neighbours(layer, node, out);
    return out;
}

HNSWConfig flat(std::uint64_t m, std::uint64_t m_max0) {
    HNSWConfig c;
    c.m_l = 0.0;  // every node on level 0
    c.m = m;
    c.m_max0 = m_max0;
    return c;
}

TEST(HnswInsertion, FirstNodeBecomesTheEntryPointAndLinksNothing) {
    auto t = std::make_shared<DistanceTable>(3);
    HNSWConfig config;
    config.m_l = 2.0;
    TableGraph g = table_graph(t, config);
    IndexGenerator gen(7);
    IndexGenerator twin = gen;
    SearchScratch s(3);
    g.insert(1, s, gen);
    const std::uint64_t level = level_from_draw(twin(), 2.0, g.max_layers());
    EXPECT_EQ(g.entry_point(), (EntryPoint{1, level}));
    EXPECT_EQ(t->calls.load(), 0u);
    for (std::uint64_t l = 0; l < g.layers().size(); ++l) EXPECT_EQ(g.layers().degree(l, 1), 0u);
    // One draw per insertion, with or without an entry point.
    EXPECT_EQ(gen, twin);
    g.insert(2, s, gen);
    twin();
    EXPECT_EQ(gen, twin);
}

TEST(HnswInsertion, EntryPointStaysWhenEveryLevelIsZero) {
    struct Case {
        const char* what;
        double m_l;
    };
    // m_l 0 draws level 0; an m_l so large that the layer count wraps to 1
    // leaves only level 0 too.
    for (const Case& c : {Case{"m_l 0", 0.0}, Case{"one layer", 1e300}}) {
        auto t = std::make_shared<DistanceTable>(6);
        HNSWConfig config;
        config.m_l = c.m_l;
        TableGraph g = table_graph(t, config);
        SearchScratch s;
        IndexGenerator gen(3);
        for (std::uint32_t id : {4, 0, 5, 1}) g.insert(id, s, gen);
        EXPECT_EQ(g.entry_point(), (EntryPoint{4, 0})) << c.what;
    }
}

TEST(HnswInsertion, NeighboursPastTheirBoundAreShrunk) {
    // Nodes 1..3 lie near node 0 and far from one another; each picks node 0.
    for (bool heuristic : {true, false}) {
        SCOPED_TRACE(heuristic);
        auto t = std::make_shared<DistanceTable>(4);
        for (std::uint32_t i = 1; i <= 3; ++i) t->set(0, i, 0.1f * static_cast<float>(i));
        HNSWConfig config = flat(1, 2);
        config.use_heuristic = heuristic;
        TableGraph g = table_graph(t, config);
        SearchScratch s;
        IndexGenerator gen(1);
        for (std::uint32_t id : {0, 1, 2}) g.insert(id, s, gen);
        EXPECT_EQ(list_of(g, 0, 0), (Ids{1, 2}));  // at its bound: left alone
        g.insert(3, s, gen);
        EXPECT_EQ(list_of(g, 0, 0), (Ids{1, 2}));  // re-selected to the bound
        EXPECT_EQ(list_of(g, 0, 3), (Ids{0}));     // the new node keeps its link
    }
}

TEST(HnswInsertion, ThresholdNeighbourhoodIsNotTrimmedByItsOwnInsertion) {
    // Nodes 0..4 form a clique 0.5 apart; node 5 lies within the threshold
    // of all of them and far enough from each that all are diverse.
    auto t = std::make_shared<DistanceTable>(6);
    for (std::uint32_t a = 0; a < 5; ++a) {
        for (std::uint32_t b = a + 1; b < 5; ++b) t->set(a, b, 0.5f);
        t->set(a, 5, 0.1f + 0.05f * static_cast<float>(a));
    }
    HNSWConfig config = flat(1, 2);
    config.threshold_based_neighbourhood = true;
    config.proximity_threshold = 0.45f;
    TableGraph g = table_graph(t, config);
    for (std::uint32_t a = 0; a < 5; ++a)
        for (std::uint32_t b = a + 1; b < 5; ++b) g.layers().connect(0, a, b);
    g.update_entry_point(0, 0);
    SearchScratch s;
    IndexGenerator gen(1);
    g.insert(5, s, gen);
    EXPECT_EQ(list_of(g, 0, 5), (Ids{0, 1, 2, 3, 4}));
    for (std::uint32_t a = 0; a < 5; ++a) EXPECT_EQ(g.layers().degree(0, a), 2u) << a;
}

TEST(HnswInsertion, UpperLayerListsHoldMUntilALaterLinkShrinksThem) {
    // Two layers and a huge m_l: every node lands on level 1.
    auto t = std::make_shared<DistanceTable>(5);
    t->set(3, 0, 0.1f);
    t->set(3, 1, 0.2f);
    t->set(3, 2, 0.3f);
    t->set(4, 3, 0.05f);
    HNSWConfig config;
    config.m_l = 1e6;
    config.m = 3;
    config.m_max = 2;
    TableGraph g(node_items(5), TableKernel{t}, config, Layers(2, 5), 2, false);
    SearchScratch s;
    IndexGenerator gen(5);
    for (std::uint32_t id = 0; id < 4; ++id) g.insert(id, s, gen);
    EXPECT_EQ(g.entry_point(), (EntryPoint{0, 1}));
    EXPECT_EQ(list_of(g, 1, 3), (Ids{0, 1, 2}));  // m of them, above m_max
    g.insert(4, s, gen);
    EXPECT_LE(g.layers().degree(1, 3), 2u);
    EXPECT_LE(g.layers().degree(1, 0), 2u);
}

TEST(HnswInsertion, AFailingKernelLeavesTheScratchClean) {
    // The same insertions with a clean record each time, and with one record
    // that lived through a failure: the graphs must come out the same.
    auto clean_table = std::make_shared<DistanceTable>(6);
    auto table = std::make_shared<DistanceTable>(6);
    for (auto* t : {&clean_table, &table})
        for (std::uint32_t a = 0; a < 6; ++a)
            for (std::uint32_t b = a + 1; b < 6; ++b) (*t)->set(a, b, 0.1f * static_cast<float>((a * 7 + b * 3) % 10));
    HNSWConfig config = flat(2, 3);
    config.cache_capacity = 0;
    TableGraph clean = table_graph(clean_table, config);
    TableGraph g = table_graph(table, config);
    IndexGenerator gen(1);
    SearchScratch reused(6);
    for (std::uint32_t id = 0; id < 4; ++id) {
        SearchScratch fresh(6);
        clean.insert(id, fresh, gen);
        g.insert(id, reused, gen);
    }
    table->failing = {4, 3};
    EXPECT_THROW(g.insert(4, reused, gen), KernelFailure);
    EXPECT_TRUE(reused.nearest.empty() && reused.candidates.empty() && reused.queue.empty() &&
                reused.pruned.empty());
    EXPECT_TRUE(reused.selected.empty() && reused.candidate_ids.empty() && reused.neighbour_buffer.empty());
    table->failing = {~0u, ~0u};
    for (std::uint32_t id : {4, 5}) {
        SearchScratch fresh(6);
        clean.insert(id, fresh, gen);
        g.insert(id, reused, gen);
    }
    for (std::uint32_t id = 0; id < 6; ++id) EXPECT_EQ(list_of(g, 0, id), list_of(clean, 0, id)) << id;
}

}  // namespace
}  // namespace kovra

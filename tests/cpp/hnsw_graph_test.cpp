// Pair distances, layer search and neighbour selection on small graphs whose
// distances the test sets pair by pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "hnsw_test_kernels.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

using hnsw_test::DistanceTable;
using hnsw_test::KernelFailure;
using hnsw_test::kInf;
using hnsw_test::kNaN;
using hnsw_test::table_graph;
using hnsw_test::TableGraph;
using Ids = std::vector<std::uint32_t>;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr float kMaxFinite = std::numeric_limits<float>::max();

std::vector<std::tuple<std::uint32_t, std::uint32_t, float>> edge_triples(const TableGraph& g) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, float>> out;
    for (const Edge& e : g.proximity_edges().collect()) out.emplace_back(e.src, e.dst, e.weight);
    std::sort(out.begin(), out.end());
    return out;
}

// Result set as sorted (node, distance) pairs.
std::vector<std::pair<std::uint32_t, float>> result_set(const SearchScratch& s) {
    std::vector<std::pair<std::uint32_t, float>> out;
    for (const Candidate& c : s.nearest.entries()) out.emplace_back(c.node, c.distance);
    std::sort(out.begin(), out.end(), [](auto a, auto b) { return a.first < b.first; });
    return out;
}

TEST(HnswPairDistance, CachesRecordsAndPutsTheLowerIdFirst) {
    struct Case {
        const char* what;
        std::uint64_t cache_capacity;
        bool keep_all_edges;
        std::uint64_t kernel_calls;  // for the seven look-ups below
        bool records;
    };
    const Case cases[] = {
        {"cached", 100, true, 5, true},
        {"no cache: computed every time, still recorded", 0, true, 7, true},
        {"recording off", 100, false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = std::make_shared<DistanceTable>(5);
        t->set(1, 2, 0.25f);
        t->set(0, 3, 0.5f);  // equal to the threshold: not recorded
        t->set(2, 4, kNaN);  // never recorded
        t->set(3, 4, -1.0f);
        t->record = true;
        HNSWConfig config;
        config.cache_capacity = c.cache_capacity;
        config.keep_all_edges = c.keep_all_edges;
        config.proximity_threshold = 0.5f;
        TableGraph g = table_graph(t, config);

        EXPECT_EQ(g.pair_distance(2, 1), 0.25f);
        EXPECT_EQ(g.pair_distance(1, 2), 0.25f);  // the same key
        EXPECT_EQ(g.pair_distance(3, 0), 0.5f);
        EXPECT_TRUE(std::isnan(g.pair_distance(4, 2)));
        EXPECT_EQ(g.pair_distance(4, 3), -1.0f);
        EXPECT_EQ(g.pair_distance(3, 4), -1.0f);
        EXPECT_EQ(g.pair_distance(2, 2), 0.0f);  // below the threshold, yet no pair
        EXPECT_EQ(t->calls.load(), c.kernel_calls);
        for (auto [a, b] : t->seen) EXPECT_LE(a, b);
        using Triples = std::vector<std::tuple<std::uint32_t, std::uint32_t, float>>;
        const Triples recorded{{1, 2, 0.25f}, {3, 4, -1.0f}};
        EXPECT_EQ(edge_triples(g), c.records ? recorded : Triples{});
    }
}

TEST(HnswPairDistance, FailuresCacheAndRecordNothing) {
    auto t = std::make_shared<DistanceTable>(3);
    t->set(0, 1, 0.1f);
    t->failing = {1, 0};
    HNSWConfig config;
    config.proximity_threshold = 1.0f;
    TableGraph g = table_graph(t, config);
    EXPECT_THROW(g.pair_distance(0, 1), KernelFailure);
    EXPECT_EQ(g.distance_cache().size(), 0u);
    EXPECT_TRUE(g.proximity_edges().collect().empty());
    t->failing = {~0u, ~0u};
    EXPECT_EQ(g.pair_distance(1, 0), 0.1f);

    // An id past the items fails before the kernel is called.
    const std::uint64_t calls = t->calls.load();
    EXPECT_THROW(g.pair_distance(0, 3), InternalFailureError);
    EXPECT_EQ(t->calls.load(), calls);
}

TEST(HnswCandidate, TotalOrderOfDistances) {
    const float ascending[] = {-kNaN, -kInf, -kMaxFinite, -1.0f, -0.0f, 0.0f, 1e-45f, 1.0f, kMaxFinite, kInf, kNaN};
    for (std::size_t i = 1; i < std::size(ascending); ++i)
        EXPECT_LT(total_order_key(ascending[i - 1]), total_order_key(ascending[i])) << i;

    NearestFirstHeap near;
    FurthestFirstHeap far;
    for (std::size_t i : {7, 0, 10, 3, 5, 4, 9, 1, 8, 2, 6}) {
        near.push({static_cast<std::uint32_t>(i), ascending[i]});
        far.push({static_cast<std::uint32_t>(i), ascending[i]});
    }
    for (std::uint32_t i = 0; i < std::size(ascending); ++i) {
        EXPECT_EQ(near.pop().node, i);
        EXPECT_EQ(far.pop().node, std::size(ascending) - 1 - i);
    }
}

TEST(HnswSearchScratch, EpochsMarksAndRelease) {
    SearchScratch s(3);
    EXPECT_EQ(s.epoch(), 1);
    EXPECT_TRUE(s.visit(1));
    EXPECT_FALSE(s.visit(1));
    // Around the clock: the 65535th change clears every mark, so node 1's
    // old mark (epoch 1) cannot pass for a visit in the new epoch 1.
    for (int i = 0; i < 65534; ++i) s.next_epoch();
    EXPECT_EQ(s.epoch(), 65535);
    EXPECT_TRUE(s.visit(2));
    s.next_epoch();
    EXPECT_EQ(s.epoch(), 1);
    for (std::uint32_t node : {0, 1, 2}) EXPECT_TRUE(s.visit(node)) << node;

    // Growing keeps the marks; it never shrinks.
    s.reset(5);
    EXPECT_FALSE(s.visit(1));
    EXPECT_TRUE(s.visit(4));
    s.reset(2);
    EXPECT_EQ(s.capacity(), 5u);
    EXPECT_THROW(s.visit(5), InternalFailureError);

    s.candidates.push({1, 0.5f});
    s.nearest.push({1, 0.5f});
    s.queue.push({1, 0.5f});
    s.pruned.push({1, 0.5f});
    s.selected = {1};
    s.candidate_ids = {2};
    s.neighbour_buffer = {3};
    s.extension_buffer = {4};
    s.release();
    EXPECT_TRUE(s.candidates.empty() && s.nearest.empty() && s.queue.empty() && s.pruned.empty());
    EXPECT_TRUE(s.selected.empty() && s.candidate_ids.empty());
    EXPECT_TRUE(s.neighbour_buffer.empty() && s.extension_buffer.empty());
    EXPECT_TRUE(s.visit(4));

    // Outsized ef and m are reservations only.
    SearchScratch big(10, std::uint64_t{1} << 63, ~std::uint64_t{0});
    EXPECT_EQ(big.capacity(), 10u);
}

// Layer 0 is a path 0 - 1 - 2 - 3; node 4 is the query.
struct PathSearch {
    explicit PathSearch(float d0, float d1, float d2, float d3) : table(std::make_shared<DistanceTable>(5)) {
        const float d[] = {d0, d1, d2, d3};
        for (std::uint32_t i = 0; i < 4; ++i) table->set(i, 4, d[i]);
    }
    std::vector<std::pair<std::uint32_t, float>> run(std::vector<Candidate> seeds, std::uint64_t ef, float threshold,
                                                     bool strict, std::uint64_t layer = 0) {
        TableGraph g = table_graph(table, HNSWConfig{});
        for (std::uint32_t i = 0; i < 3; ++i) g.layers().connect(0, i, i + 1);
        SearchScratch s(5);
        for (const Candidate& c : seeds) s.nearest.push(c);
        g.search_layer(4, layer, ef, threshold, strict, s);
        EXPECT_TRUE(s.candidates.empty());
        return result_set(s);
    }
    std::shared_ptr<DistanceTable> table;
};

TEST(HnswSearchLayer, ResultSetSizeAndTrim) {
    using R = std::vector<std::pair<std::uint32_t, float>>;
    PathSearch p(0.9f, 0.5f, 0.3f, 0.6f);
    // Strict, ef 1, one seed: exactly the nearest node reached.
    EXPECT_EQ(p.run({{0, 0.9f}}, 1, 0.0f, true), (R{{2, 0.3f}}));
    EXPECT_EQ(p.run({{0, 0.9f}}, 1, 0.0f, false), (R{{2, 0.3f}}));
    // Several seeds: as many entries as it started with.
    EXPECT_EQ(p.run({{0, 0.9f}, {3, 0.6f}}, 1, 0.0f, true), (R{{1, 0.5f}, {2, 0.3f}}));
    // Not strict, every distance below the threshold: nothing is ever popped.
    EXPECT_EQ(p.run({{0, 0.9f}}, 1, 0.95f, false), (R{{0, 0.9f}, {1, 0.5f}, {2, 0.3f}, {3, 0.6f}}));
    // ... but strict trims whatever the threshold.
    EXPECT_EQ(p.run({{0, 0.9f}}, 1, 0.95f, true), (R{{2, 0.3f}}));
    // ef 0 takes only strictly closer nodes and keeps the size.
    EXPECT_EQ(p.run({{0, 0.9f}}, 0, 0.0f, true), (R{{2, 0.3f}}));
    // A layer where the seed has no neighbours leaves the set as it was.
    EXPECT_EQ(p.run({{0, 0.9f}}, 4, 0.0f, true, 1), (R{{0, 0.9f}}));
    // Unseeded: nothing happens.
    EXPECT_EQ(p.run({}, 4, 0.0f, true), R{});
}

TEST(HnswSearchLayer, EqualAndNaNDistances) {
    using R = std::vector<std::pair<std::uint32_t, float>>;
    // Node 1 lies exactly as far as the seed, node 2 behind it is closer.
    PathSearch equal(0.5f, 0.5f, 0.1f, 0.9f);
    // ef 1: a neighbour at the furthest distance is not pushed into a full set.
    EXPECT_EQ(equal.run({{0, 0.5f}}, 1, 0.0f, true), (R{{0, 0.5f}}));
    // ef 2: it is pushed, and popping it does not stop the search (equal is
    // not beyond), so node 2 is found.
    const R found = equal.run({{0, 0.5f}}, 2, 0.0f, true);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1], std::make_pair(2u, 0.1f));

    // Node 1 at NaN: pushed while the set is short of ef, it sits on top;
    // popping it never stops the search, so node 2's distance is taken, but
    // nothing can beat a NaN on top.
    PathSearch nan(0.4f, kNaN, 0.1f, 0.9f);
    nan.table->record = true;
    const R with_nan = nan.run({{0, 0.4f}}, 2, 0.0f, true);
    ASSERT_EQ(with_nan.size(), 2u);
    EXPECT_EQ(with_nan[0], std::make_pair(0u, 0.4f));
    EXPECT_EQ(with_nan[1].first, 1u);
    EXPECT_EQ(nan.table->seen, (Pairs{{1, 4}, {2, 4}}));
    // ef 1: a NaN never enters a full set.
    EXPECT_EQ(nan.run({{0, 0.4f}}, 1, 0.0f, true), (R{{0, 0.4f}}));
}

TEST(HnswSearchLayer, TheQueryNodeIsNeverItsOwnCandidate) {
    // Node 2 is being inserted and another insertion has already linked it
    // to node 1 on this layer.
    auto t = std::make_shared<DistanceTable>(3);
    t->set(0, 2, 0.9f);
    t->set(1, 2, 0.4f);
    HNSWConfig config;
    config.proximity_threshold = 1.0f;
    TableGraph g = table_graph(t, config);
    g.layers().connect(0, 0, 1);
    g.layers().connect(0, 1, 2);
    SearchScratch s(3);
    s.nearest.push({0, 0.9f});
    g.search_layer(2, 0, 4, config.proximity_threshold, false, s);
    EXPECT_EQ(result_set(s), (std::vector<std::pair<std::uint32_t, float>>{{0, 0.9f}, {1, 0.4f}}));
    EXPECT_EQ(edge_triples(g), (std::vector<std::tuple<std::uint32_t, std::uint32_t, float>>{{1, 2, 0.4f}}));
}

TEST(HnswSearchLayer, QueryFormMeasuresTheItemDirectly) {
    auto t = std::make_shared<DistanceTable>(5);
    t->set(0, 4, 0.9f);
    t->set(1, 4, 0.2f);
    t->record = true;
    TableGraph g = table_graph(t, HNSWConfig{});
    g.layers().connect(0, 0, 1);
    SearchScratch s(5);
    s.nearest.push({0, 0.9f});
    g.search_layer_for_query(4, 0, 1, 0.0f, true, s);
    EXPECT_EQ(result_set(s), (std::vector<std::pair<std::uint32_t, float>>{{1, 0.2f}}));
    EXPECT_EQ(t->seen, (Pairs{{4, 1}}));  // the query first
    EXPECT_EQ(g.distance_cache().size(), 0u);
}

struct Selection {
    explicit Selection(std::uint32_t n) : table(std::make_shared<DistanceTable>(n)) {}
    // Runs one selector for base 0; returns the selection.
    Ids run(int form, std::uint64_t m, Ids ids, HNSWConfig config = {}, float threshold = 0.0f) {
        TableGraph g = table_graph(table, config);
        for (auto [a, b] : links) g.layers().connect(0, a, b);
        SearchScratch s(table->n);
        if (form == 0) g.select_neighbours_simple(0, m, ids, s);
        if (form == 1) g.select_neighbours_heuristic(0, 0, m, ids, s);
        if (form == 2) g.select_neighbours_threshold(0, m, threshold, ids, s);
        EXPECT_TRUE(s.queue.empty() && s.pruned.empty());
        return s.selected;
    }
    std::shared_ptr<DistanceTable> table;
    Pairs links;
};

TEST(HnswSelection, DiversityAndRefill) {
    // Candidates at 0.1 .. 0.4 from base 0; node 2 lies nearer node 1 than
    // the base, node 3 exactly as near (equal is not nearer).
    Selection sel(5);
    for (std::uint32_t i = 1; i <= 4; ++i) sel.table->set(0, i, 0.1f * static_cast<float>(i));
    sel.table->set(1, 2, 0.05f);
    sel.table->set(1, 3, 0.3f);
    HNSWConfig no_refill;
    no_refill.keep_pruned_connections = false;
    const Ids all{4, 2, 1, 3};
    struct Case {
        int form;
        std::uint64_t m;
        HNSWConfig config;
        Ids expected;
    };
    const Case cases[] = {
        {0, 2, {}, {1, 2}},                    // simple: the nearest two
        {0, 9, {}, {1, 2, 3, 4}},
        {1, 9, no_refill, {1, 4}},
        {1, 9, {}, {1, 4, 2, 3}},              // rejected ones come back nearest first
        {1, 3, {}, {1, 4, 2}},
        {1, 1, {}, {1}},
        {1, 0, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(sel.run(c.form, c.m, all, c.config), c.expected) << c.form << " " << c.m;
    for (int form : {0, 1, 2}) EXPECT_EQ(sel.run(form, 4, {}), Ids{}) << form;
}

TEST(HnswSelection, BaseIsNeverItsOwnCandidate) {
    // Node 1 links back to the base; extension must not bring the base in.
    Selection sel(4);
    sel.table->set(0, 1, 0.1f);
    sel.table->set(0, 2, 0.2f);
    sel.table->set(0, 3, 0.3f);
    sel.links = {{1, 0}, {1, 3}};
    sel.table->record = true;
    HNSWConfig extend;
    extend.extend_candidates = true;
    const Ids got = sel.run(1, 9, {0, 1, 2}, extend);
    EXPECT_EQ(got, (Ids{1, 2, 3}));  // 3 came from node 1's list
    for (auto [a, b] : sel.table->seen) EXPECT_NE(a, b);
}

TEST(HnswSelection, NaNDistancesToSelectedNodes) {
    // Every distance among the candidates is NaN: dmin stays at the largest
    // finite float, so only finite distances below it pass.
    Selection sel(5);
    sel.table->set(0, 1, 0.1f);
    sel.table->set(0, 2, kMaxFinite);
    sel.table->set(0, 3, kInf);
    sel.table->set(0, 4, 0.5f);
    for (std::uint32_t a = 1; a <= 4; ++a)
        for (std::uint32_t b = a + 1; b <= 4; ++b) sel.table->set(a, b, kNaN);
    HNSWConfig no_refill;
    no_refill.keep_pruned_connections = false;
    EXPECT_EQ(sel.run(1, 9, {1, 2, 3, 4}, no_refill), (Ids{1, 4}));
}

TEST(HnswSelection, ThresholdFormAcceptsPastM) {
    // All diverse: candidates at 0.1 .. 0.4, threshold 0.3, M 2.
    Selection diverse(5);
    for (std::uint32_t i = 1; i <= 4; ++i) diverse.table->set(0, i, 0.1f * static_cast<float>(i));
    EXPECT_EQ(diverse.run(2, 2, {1, 2, 3, 4}, {}, 0.3f), (Ids{1, 2, 3}));
    EXPECT_EQ(diverse.run(2, 2, {1, 2, 3, 4}, {}, kNaN), (Ids{1, 2, 3, 4}));  // a NaN threshold never stops

    // Refill past M takes pruned candidates strictly below the threshold:
    // node 1 accepted, 2 (0.1) and 3 (0.3) pruned as too near node 1.
    Selection refill(4);
    refill.table->set(0, 1, 0.05f);
    refill.table->set(0, 2, 0.1f);
    refill.table->set(0, 3, 0.3f);
    refill.table->set(1, 2, 0.01f);
    refill.table->set(1, 3, 0.01f);
    EXPECT_EQ(refill.run(2, 1, {1, 2, 3}, {}, 0.3f), (Ids{1, 2}));
}

}  // namespace
}  // namespace kovra

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/hnsw/hnsw_graph.h"
#include "core/hnsw/layers.h"
#include "core/hnsw/levels.h"
#include "kernels/vectors.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

using Ids = std::vector<std::uint32_t>;
constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr double kNaND = std::numeric_limits<double>::quiet_NaN();

template <class F>
std::string failure_text(F&& f) {
    try {
        f();
    } catch (const InternalFailureError& e) {
        return e.message();
    }
    return "(no failure)";
}

TEST(HnswLevels, MaxLayersFor) {
    struct Case {
        std::uint64_t n;
        double m_l;
        std::uint64_t layers;
    };
    const Case cases[] = {
        {0, 0.36, 2},      {1, 0.36, 2},      {2, 0.36, 3},  {100, 0.36, 4},      {1000, 0.36, 5},
        {1000000, 0.36, 7}, {10, -1.0, 2},    {10, 0.0, 2},  {10, kNaND, 2},      {10, 1e300, 1},
        {1, kInfD, 2},     {2, kInfD, 1},
        // Past the layer bound: a large but finite count is capped.
        {1000, 1e6, kMaxLayerCount},
    };
    for (const Case& c : cases)
        EXPECT_EQ(max_layers_for(c.n, c.m_l), c.layers) << "n=" << c.n << " m_l=" << c.m_l;
}

TEST(HnswLevels, LevelFromDraw) {
    struct Case {
        std::uint64_t x;
        double m_l;
        std::uint64_t max_layers;
        std::uint64_t level;
    };
    const std::uint64_t all = ~std::uint64_t{0};
    const Case cases[] = {
        // U = 0 is raised to the smallest normal double: -ln U = 708.396...
        {0, 0.36, 1000, 255},
        {0, 1.0, 1000, 708},
        {0, 0.36, 7, 6},
        {0, 5.0, 1, 0},     // one layer: always level 0
        {all, 0.36, 7, 0},  // U just below 1
        {0, 0.0, 7, 0},
        {0, -1.0, 7, 0},
        {0, kNaND, 7, 0},
        {0, 1e300, all, all - 1},  // saturates, then the top layer bounds it
        {std::uint64_t{1} << 63, 1.0, 7, 0},  // U = 0.5: floor(0.693)
        {std::uint64_t{1} << 62, 1.0, 7, 1},  // U = 0.25: floor(1.386)
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_from_draw(c.x, c.m_l, c.max_layers), c.level) << "x=" << c.x << " m_l=" << c.m_l;
}

TEST(HnswLayers, EmptyDatasetGivesTwoLayersAndNoEntryPoint) {
    HnswGraph<L2> g({}, L2{}, HNSWConfig{});
    EXPECT_EQ(g.max_layers(), 2u);
    ASSERT_EQ(g.layers().size(), 2u);
    EXPECT_EQ(std::get<DenseLayer>(g.layers().layer(0)).row_count(), 0u);
    EXPECT_FALSE(g.entry_point().has_value());
    EXPECT_FALSE(g.is_built());
}

TEST(HnswLayers, ListOperationsOnBothKinds) {
    Layers layers(3, 5);
    for (std::uint64_t l : {0, 1}) {
        SCOPED_TRACE(l);
        // A self-link is ignored, before any check of the layer.
        layers.connect(l, 2, 2);
        layers.connect(99, 2, 2);
        EXPECT_EQ(layers.degree(l, 2), 0u);

        // No duplicate check.
        layers.connect(l, 1, 3);
        layers.connect(l, 3, 1);
        Ids buffer{7, 7, 7};
        layers.neighbours(l, 1, buffer);
        EXPECT_EQ(buffer, (Ids{3, 3}));
        layers.neighbours(l, 3, buffer);
        EXPECT_EQ(buffer, (Ids{1, 1}));

        layers.set_neighbours(l, 3, Ids{4, 0});
        EXPECT_EQ(layers.degree(l, 3), 2u);
        layers.neighbours(l, 3, buffer);
        EXPECT_EQ(buffer, (Ids{4, 0}));
    }
    // An absent upper-layer node has no neighbours; a stale buffer is cleared.
    Ids buffer{9};
    layers.neighbours(2, 4, buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(layers.degree(2, 4), 0u);
    // An empty list written for an absent node creates its entry.
    const auto& top = std::get<SparseLayer>(layers.layer(2));
    EXPECT_EQ(top.entry_count(), 0u);
    layers.set_neighbours(2, 4, Ids{});
    EXPECT_EQ(top.entry_count(), 1u);
    EXPECT_EQ(layers.degree(2, 4), 0u);
    // Upper layers take any id.
    layers.connect(2, 4'000'000'000u, 7);
    EXPECT_EQ(layers.degree(2, 4'000'000'000u), 1u);
}

TEST(HnswLayers, BrokenChecksFailAndLeaveTheListsAlone) {
    Layers layers(2, 4);
    layers.connect(0, 0, 1);
    Ids buffer{5, 6};
    EXPECT_EQ(failure_text([&] { layers.neighbours(0, 4, buffer); }), "node 4 out of range: layer 0 has 4 rows");
    EXPECT_EQ(buffer, (Ids{5, 6}));
    EXPECT_NE(failure_text([&] { layers.degree(0, 4); }), "(no failure)");
    EXPECT_NE(failure_text([&] { layers.set_neighbours(0, 4, Ids{1}); }), "(no failure)");
    EXPECT_EQ(failure_text([&] { layers.degree(2, 0); }), "layer 2 out of range: the index has 2 layers");
    // The low row was locked when the high one failed: it must be free again.
    EXPECT_NE(failure_text([&] { layers.connect(0, 1, 9); }), "(no failure)");
    layers.connect(0, 1, 2);
    layers.neighbours(0, 1, buffer);
    EXPECT_EQ(buffer, (Ids{0, 2}));

    layers.add_layers(2);  // the current count: nothing
    layers.resize(4);      // the current length: nothing
    EXPECT_EQ(layers.size(), 2u);
    EXPECT_EQ(failure_text([&] { layers.add_layers(1); }),
              "add_layers: total_layers (1) must be >= current layer count (2)");
    EXPECT_EQ(failure_text([&] { layers.resize(3); }), "resize: new_length (3) must be >= current length (4)");
    layers.add_layers(4);
    layers.resize(6);
    EXPECT_EQ(layers.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<SparseLayer>(layers.layer(3)));
    EXPECT_EQ(layers.degree(0, 5), 0u);
    layers.neighbours(0, 1, buffer);
    EXPECT_EQ(buffer, (Ids{0, 2}));

    Layers none(0, 0);
    EXPECT_NE(failure_text([&] { none.resize(1); }), "(no failure)");
    std::vector<Layer> upside_down;
    upside_down.emplace_back(std::in_place_type<SparseLayer>);
    Layers sparse_base(std::move(upside_down));
    EXPECT_EQ(failure_text([&] { sparse_base.resize(1); }),
              "internal error: entered unreachable code: layer 0 is always Dense");
}

TEST(HnswLayers, EntryPointRisesOnlyToAStrictlyHigherLevel) {
    HnswGraph<L2> g({}, L2{}, HNSWConfig{});
    struct Step {
        std::uint64_t level;
        std::uint32_t node;
        EntryPoint after;
    };
    const Step steps[] = {
        {0, 5, {5, 0}},  // none yet: any level is stored
        {0, 6, {5, 0}},  // equal level keeps the holder
        {2, 7, {7, 2}},
        {1, 8, {7, 2}},
        {3, 9, {9, 3}},
    };
    for (const Step& s : steps) {
        g.update_entry_point(s.level, s.node);
        EXPECT_EQ(g.entry_point(), s.after) << "node " << s.node;
    }
}

TEST(HnswLayers, RewriteKeepsWhatWasAppendedSinceTheRead) {
    struct Case {
        const char* what;
        Ids list, read, selection, expected;
    };
    const Case cases[] = {
        {"nothing appended", {1, 2, 3}, {1, 2, 3}, {3, 1}, {3, 1}},
        {"appended after the read", {1, 2, 3, 8, 9}, {1, 2, 3}, {2}, {2, 8, 9}},
        {"a longer selection", {1, 9}, {1}, {1, 4, 5}, {1, 4, 5, 9}},
        {"rewritten in between", {3, 9, 1}, {1, 2, 3}, {2}, {2, 9}},
        {"duplicates count one by one", {5, 5, 5}, {5, 5}, {5}, {5, 5}},
        {"emptied in between", {7}, {1, 2}, {1}, {1, 7}},
    };
    for (const Case& c : cases) {
        Ids list = c.list;
        rewrite_keeping_appends(list, c.read, c.selection);
        EXPECT_EQ(list, c.expected) << c.what;
    }
}

// Writers append fresh ids to node 0 while shrinkers read its list, drop the
// odd ids they saw and write back. Every even id must survive: a shrink that
// overwrote the list with a stale selection would lose the ones appended
// during its selection.
TEST(HnswLayers, ConcurrentShrinksLoseNoAppendedLink) {
    constexpr std::uint32_t kWriters = 4, kPerWriter = 500, kShrinkers = 4;
    for (std::uint64_t layer : {0, 1}) {
        SCOPED_TRACE(layer);
        Layers layers(2, 1 + kWriters * kPerWriter);
        std::atomic<int> writing{kWriters};
        std::vector<std::thread> threads;
        for (std::uint32_t w = 0; w < kWriters; ++w)
            threads.emplace_back([&, w] {
                for (std::uint32_t i = 0; i < kPerWriter; ++i) layers.connect(layer, 0, 1 + w * kPerWriter + i);
                writing.fetch_sub(1);
            });
        for (std::uint32_t s = 0; s < kShrinkers; ++s)
            threads.emplace_back([&] {
                Ids read, kept;
                while (writing.load() > 0) {
                    layers.neighbours(layer, 0, read);
                    kept.clear();
                    for (std::uint32_t id : read)
                        if (id % 2 == 0) kept.push_back(id);
                    std::this_thread::yield();
                    layers.rewrite_neighbours(layer, 0, read, kept);
                }
            });
        for (auto& t : threads) t.join();
        Ids final_list;
        layers.neighbours(layer, 0, final_list);
        std::vector<int> count(1 + kWriters * kPerWriter, 0);
        for (std::uint32_t id : final_list) ++count[id];
        for (std::uint32_t id = 2; id <= kWriters * kPerWriter; id += 2) ASSERT_EQ(count[id], 1) << "id " << id;
    }
}

// Lists longer than a row's room live in a side table and come back inline
// when they shrink; growing the layer keeps both kinds.
TEST(HnswLayers, DenseRowsOverflowAndReturn) {
    DenseLayer layer(6, 2);
    Ids out;
    for (std::uint32_t b : {1, 2, 3, 4}) layer.connect(0, b);
    layer.copy(0, out);
    EXPECT_EQ(out, (Ids{1, 2, 3, 4}));
    EXPECT_EQ(layer.degree(0), 4u);
    layer.copy(3, out);
    EXPECT_EQ(out, (Ids{0}));

    layer.grow(9);
    layer.copy(0, out);
    EXPECT_EQ(out, (Ids{1, 2, 3, 4}));
    layer.connect(0, 8);
    layer.copy(0, out);
    EXPECT_EQ(out, (Ids{1, 2, 3, 4, 8}));

    // Read as {1, 2, 3, 4, 8}; 7 linked meanwhile; the selection {2} keeps it.
    layer.connect(0, 7);
    const Ids read{1, 2, 3, 4, 8};
    layer.rewrite(0, read, Ids{2});
    layer.copy(0, out);
    EXPECT_EQ(out, (Ids{2, 7}));
    EXPECT_EQ(layer.degree(0), 2u);
    layer.set(0, Ids{5, 6, 1});
    layer.copy(0, out);
    EXPECT_EQ(out, (Ids{5, 6, 1}));
    layer.set(0, Ids{});
    EXPECT_EQ(layer.degree(0), 0u);

    DenseLayer loaded({{1, 2, 3}, {0}, {}}, 2);
    loaded.copy(0, out);
    EXPECT_EQ(out, (Ids{1, 2, 3}));
    loaded.copy(2, out);
    EXPECT_TRUE(out.empty());
}

TEST(HnswLayers, QueryReadsMatchTheLiveListsAndFollowLaterWrites) {
    Layers layers(4, 6);
    layers.set_neighbours(0, 0, Ids{1, 2});
    layers.set_neighbours(1, 1, Ids{2, 3});
    layers.set_neighbours(1, 4, Ids{1});
    layers.set_neighbours(2, 1, Ids{4});
    layers.set_neighbours(2, 2, Ids{5, 5});  // absent from layer 1 below it
    layers.set_neighbours(3, 5, Ids{});      // an entry with an empty list, on the top layer only
    auto reads = [&] {
        std::vector<Ids> all;
        for (std::uint64_t l = 0; l < 4; ++l)
            for (std::uint32_t node = 0; node < 6; ++node) {
                const auto list = layers.view_unlocked(l, node);
                all.emplace_back(list.begin(), list.end());
            }
        return all;
    };
    const std::vector<Ids> live = reads();
    EXPECT_EQ(live[1 * 6 + 1], (Ids{2, 3}));
    const std::uint32_t* live_list = layers.view_unlocked(1, 1).data();
    layers.prepare_queries();
    EXPECT_NE(layers.view_unlocked(1, 1).data(), live_list);  // read from the prepared copy
    EXPECT_EQ(reads(), live);
    EXPECT_EQ(failure_text([&] { layers.view_unlocked(4, 1); }),
              "layer 4 out of range: the index has 4 layers");

    // A write after the queries were prepared is seen at once.
    layers.connect(1, 1, 5);
    const auto after = layers.view_unlocked(1, 1);
    EXPECT_EQ(Ids(after.begin(), after.end()), (Ids{2, 3, 5}));
    layers.prepare_queries();
    EXPECT_EQ(Ids(layers.view_unlocked(1, 5).begin(), layers.view_unlocked(1, 5).end()), (Ids{1}));

    // An upper-layer id beyond layer 0's rows: the live lists keep serving.
    layers.connect(2, 4'000'000'000u, 3);
    layers.prepare_queries();
    EXPECT_EQ(Ids(layers.view_unlocked(2, 4'000'000'000u).begin(), layers.view_unlocked(2, 4'000'000'000u).end()),
              (Ids{3}));
    EXPECT_EQ(Ids(layers.view_unlocked(2, 3).begin(), layers.view_unlocked(2, 3).end()), (Ids{4'000'000'000u}));
}

}  // namespace
}  // namespace kovra

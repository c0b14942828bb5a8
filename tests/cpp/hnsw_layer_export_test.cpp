// Export of one layer's links as edges, and the snapshot of a graph into an
// index image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/hnsw/hnsw_index.h"
#include "hnsw_test_kernels.h"

namespace kovra {
namespace {

using hnsw_test::DistanceTable;
using hnsw_test::KernelFailure;
using hnsw_test::TableGraph;
using hnsw_test::TableKernel;

using Triple = std::tuple<std::uint32_t, std::uint32_t, float>;

// Tuples let gtest compare src, dst and weight together, and let std::sort order by all three.
std::vector<Triple> triples(const std::vector<Edge>& edges) {
    std::vector<Triple> out;
    for (const Edge& e : edges) out.emplace_back(e.src, e.dst, e.weight);
    return out;
}

// Used wherever the order of exported edges is not part of what is tested.
std::vector<Triple> sorted(std::vector<Triple> t) {
    std::sort(t.begin(), t.end());
    return t;
}

// Six nodes on three layers. Layer 0: 0-1 linked both ways, 2 -> 3 held one
// way only, 4 lists 5 twice and 5 lists 4 once. Layer 1: 1-4 both ways and
// 3 present with no neighbours. Layer 2 empty.
struct ExportFixture {
    // The table holds distances for the four linked pairs only.
    std::shared_ptr<DistanceTable> table = std::make_shared<DistanceTable>(6);
    HNSWConfig config;
    TableGraph graph;

    explicit ExportFixture(HNSWConfig c = {})
        : config(c), graph(hnsw_test::node_items(6), TableKernel{table}, c, Layers(3, 6), 3, false) {
        table->set(0, 1, 0.25f);
        table->set(2, 3, 0.5f);
        table->set(4, 5, 0.75f);
        table->set(1, 4, 0.125f);
        Layers& layers = graph.layers();
        // connect links both ways; set_neighbours writes one node's list only, so the one-way and
        // duplicate entries can be built.
        layers.connect(0, 0, 1);
        // Node 4 lists 5 twice; the duplicate is kept and shows up in directed export and in the
        // snapshot.
        const std::uint32_t two[] = {3}, four[] = {5, 5}, five[] = {4};
        layers.set_neighbours(0, 2, two);
        layers.set_neighbours(0, 4, four);
        layers.set_neighbours(0, 5, five);
        layers.connect(1, 1, 4);
        // An empty list still puts node 3 on layer 1, so it appears in the sparse snapshot with no
        // neighbours.
        layers.set_neighbours(1, 3, {});
    }
};

struct ExportCase {
    const char* name;
    std::uint64_t layer;
    bool directed;
    bool weights;
    // Only directed export of the dense base layer has a fixed order, row by row; every other case
    // is compared as a sorted multiset.
    std::vector<Triple> expected;  // in order when directed on layer 0, else as a set
};

class LayerExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(LayerExport, GivesTheStoredLinks) {
    const ExportCase& c = GetParam();
    ExportFixture f;
    auto edges = f.graph.layer_edges(c.layer, c.directed, c.weights, nullptr);
    ASSERT_TRUE(edges) << edges.error().message;
    if (c.directed && c.layer == 0)
        EXPECT_EQ(triples(*edges), c.expected);
    else
        EXPECT_EQ(sorted(triples(*edges)), sorted(c.expected));
}

// Unweighted edges carry 1.0. Directed export keeps each stored entry, including 4->5 twice and
// the one-way 2->3. Undirected export gives each pair once with the lower id as src, even when
// only one side holds the link, so 4 and 5 yield one edge. An empty layer yields no edges.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerExport,
    ::testing::Values(
        ExportCase{"DenseDirectedUnweighted", 0, true, false,
                   {{0, 1, 1.0f}, {1, 0, 1.0f}, {2, 3, 1.0f}, {4, 5, 1.0f}, {4, 5, 1.0f}, {5, 4, 1.0f}}},
        ExportCase{"DenseDirectedWeighted", 0, true, true,
                   {{0, 1, 0.25f}, {1, 0, 0.25f}, {2, 3, 0.5f}, {4, 5, 0.75f}, {4, 5, 0.75f}, {5, 4, 0.75f}}},
        ExportCase{"DenseUndirectedUnweighted", 0, false, false, {{0, 1, 1.0f}, {2, 3, 1.0f}, {4, 5, 1.0f}}},
        ExportCase{"DenseUndirectedWeighted", 0, false, true, {{0, 1, 0.25f}, {2, 3, 0.5f}, {4, 5, 0.75f}}},
        ExportCase{"SparseDirected", 1, true, true, {{1, 4, 0.125f}, {4, 1, 0.125f}}},
        ExportCase{"SparseUndirected", 1, false, false, {{1, 4, 1.0f}}},
        ExportCase{"EmptyUpperLayer", 2, true, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayerExportRange, LayerAtTheCountIsAnIndexErrorNamingIt) {
    const auto table = std::make_shared<DistanceTable>(3);
    TableGraph g(hnsw_test::node_items(3), TableKernel{table}, HNSWConfig{}, Layers(5, 3), 5, false);
    // Layer 4 is the last of five and still valid; layer 5 equals the count and is refused with an
    // Index error rather than a Runtime one.
    EXPECT_TRUE(g.layer_edges(4, false, true, nullptr));
    auto out = g.layer_edges(5, false, true, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, ErrorKind::Index);
    EXPECT_EQ(out.error().message, "layer index 5 out of range: index has 5 layers (0..4)");
}

TEST(LayerExportRange, AnUnbuiltGraphHasNoLinksOnAnyLayer) {
    // An unbuilt graph of 40 items exports nothing on any layer in either mode, and asking for
    // weights then calls the kernel zero times.
    const auto table = std::make_shared<DistanceTable>(40);
    TableGraph g = hnsw_test::table_graph(table, HNSWConfig{});
    for (std::uint64_t l = 0; l < g.layers().size(); ++l)
        for (bool directed : {false, true}) EXPECT_TRUE(g.layer_edges(l, directed, true, nullptr)->empty());
    EXPECT_EQ(table->calls.load(), 0u);
}

TEST(LayerExportMeter, WeightsSetTheTotalAndCountEveryPair) {
    ExportFixture f;
    auto meter = new_count_progress_bar(0, "Computing edge weights");
    ASSERT_TRUE(f.graph.layer_edges(0, true, true, meter.get()));
    // Six directed entries on layer 0 (both 0-1 directions, 2->3, 4->5 twice, 5->4) set the total
    // and each advances the meter once.
    EXPECT_EQ(meter->length(), 6u);
    EXPECT_EQ(meter->position(), 6u);

    auto untouched = new_count_progress_bar(0, "Computing edge weights");
    // Without weights the meter is neither given a total nor advanced.
    ASSERT_TRUE(f.graph.layer_edges(0, true, false, untouched.get()));
    EXPECT_EQ(untouched->length(), 0u);
    EXPECT_EQ(untouched->position(), 0u);
}

TEST(LayerExportWeights, GoThroughTheCacheAndRecordCloseLinks) {
    HNSWConfig config;
    // At 0.6 the pairs at 0.25 and 0.5 are recorded as proximity edges and the pair at 0.75 is
    // not.
    config.proximity_threshold = 0.6f;
    config.n_threads = 1;  // two workers could both miss the cache on one pair
    ExportFixture f(config);
    ASSERT_TRUE(f.graph.layer_edges(0, true, true, nullptr));
    // Three distinct pairs, each computed once.
    EXPECT_EQ(f.table->calls.load(), 3u);
    // collect returns the store's pairs in its own order, hence the sort.
    std::vector<Triple> recorded = triples(f.graph.proximity_edges().collect());
    EXPECT_EQ(sorted(recorded), (std::vector<Triple>{{0, 1, 0.25f}, {2, 3, 0.5f}}));
}

TEST(LayerExportWeights, AnOwnPoolGivesTheSameEdges) {
    HNSWConfig own;
    own.n_threads = 3;
    // n_threads 3 gives the second graph its own pool; the default graph uses the shared one, and
    // both must export the same weighted edges.
    ExportFixture shared, separate(own);
    for (bool directed : {false, true})
        EXPECT_EQ(sorted(triples(*separate.graph.layer_edges(0, directed, true, nullptr))),
                  sorted(triples(*shared.graph.layer_edges(0, directed, true, nullptr))));
}

TEST(LayerExportWeights, AKernelFailureReachesTheCaller) {
    HNSWConfig no_cache;
    // With no cache every pair goes to the kernel, so the failing pair (5, 4) is always reached.
    no_cache.cache_capacity = 0;
    ExportFixture f(no_cache);
    f.table->failing = {5, 4};
    // The kernel's exception propagates out of layer_edges instead of becoming an error result.
    EXPECT_THROW((void)f.graph.layer_edges(0, false, true, nullptr), KernelFailure);
}

TEST(LayerExportLarge, DirectedKeepsRowOrderAcrossBlocksAndUndirectedDropsTheTwin) {
    // Enough rows for several parallel blocks: i links i + 1 both ways.
    const std::uint32_t n = 5000;
    const auto table = std::make_shared<DistanceTable>(2);
    // All 5000 items are 0 and no weights are asked for, so the two-entry table is never
    // consulted.
    TableGraph g(std::vector<std::uint32_t>(n, 0), TableKernel{table}, HNSWConfig{}, Layers(2, n), 2, false);
    for (std::uint32_t i = 0; i + 1 < n; ++i) g.layers().connect(0, i, i + 1);
    auto directed = g.layer_edges(0, true, false, nullptr);
    // Each of the 4999 links is held both ways, giving 9998 directed edges, still in row order
    // after parallel blocks.
    ASSERT_EQ(directed->size(), 2u * (n - 1));
    EXPECT_TRUE(std::is_sorted(directed->begin(), directed->end(),
                               [](const Edge& a, const Edge& b) { return a.src < b.src; }));
    auto undirected = g.layer_edges(0, false, false, nullptr);
    ASSERT_EQ(undirected->size(), n - 1u);
    // Undirected export keeps only the lower-id side of each twin, so every edge runs from i to i
    // + 1.
    for (const Edge& e : *undirected) EXPECT_EQ(e.dst, e.src + 1);
}

// ---- snapshot ----

TEST(IndexSnapshot, OfAnUnbuiltGraphHoldsEmptyListsOnly) {
    const auto table = std::make_shared<DistanceTable>(7);
    const TableGraph g = hnsw_test::table_graph(table, HNSWConfig{});
    const HNSWIndex index = g.to_index();
    EXPECT_EQ(index.version, package_version());
    EXPECT_EQ(index.dataset_size, 7u);
    ASSERT_EQ(index.layers.size(), g.max_layers());
    // An unbuilt graph still snapshots a dense base layer of one empty row per item and an empty
    // sparse list on every upper layer.
    EXPECT_EQ(index.layers[0].lists, decltype(index.layers[0].lists)(LayerData::Dense(7)));
    for (std::size_t l = 1; l < index.layers.size(); ++l)
        EXPECT_EQ(index.layers[l].lists, decltype(index.layers[l].lists)(LayerData::Sparse{}));
    EXPECT_FALSE(index.entry_point);
    EXPECT_TRUE(index.proximity_edges.empty());
    EXPECT_FALSE(index.is_built);
    EXPECT_EQ(index.max_layers, g.max_layers());
}

TEST(IndexSnapshot, CopiesEveryListEntryEdgeAndTheEntryPoint) {
    ExportFixture f;
    // Called with level 1 and node 4, giving EntryPoint{4, 1}: node first, level second.
    f.graph.update_entry_point(1, 4);
    // Inserting straight into the store shows the snapshot copies recorded edges as they are.
    f.graph.proximity_edges().insert(0, 1, 0.25f);
    const HNSWIndex index = f.graph.to_index();
    // The dense rows are copied as stored, with the one-way link and the duplicate 5 left in
    // place.
    EXPECT_EQ(std::get<LayerData::Dense>(index.layers[0].lists),
              (LayerData::Dense{{1}, {0}, {3}, {}, {5, 5}, {4}}));
    // Sparse entries come out in map order, so they are sorted before comparison.
    LayerData::Sparse upper = std::get<LayerData::Sparse>(index.layers[1].lists);
    std::sort(upper.begin(), upper.end());
    // Node 3 is on the layer with no neighbours.
    EXPECT_EQ(upper, (LayerData::Sparse{{1, {4}}, {3, {}}, {4, {1}}}));
    EXPECT_EQ(index.entry_point, (EntryPoint{4, 1}));
    ASSERT_EQ(index.proximity_edges.size(), 1u);
    EXPECT_EQ(triples(index.proximity_edges), (std::vector<Triple>{{0, 1, 0.25f}}));
    // An unchanged graph gives the same image, orders included.
    EXPECT_EQ(f.graph.to_index(), index);
}

// ---- texts of an image ----

HNSWIndex text_fixture() {
    HNSWIndex index;
    index.dataset_size = 1000;
    // A base layer of 1000 rows, each listing node 1; layer 1 has 60 nodes with no neighbours,
    // layer 2 has three nodes, and layer 3 is empty.
    index.layers.push_back(LayerData{LayerData::Dense(1000, std::vector<std::uint32_t>{1})});
    LayerData::Sparse sixty, three;
    for (std::uint32_t i = 0; i < 60; ++i) sixty.emplace_back(i, std::vector<std::uint32_t>{});
    for (std::uint32_t i = 0; i < 3; ++i) three.emplace_back(i, std::vector<std::uint32_t>{0});
    index.layers.push_back(LayerData{sixty});
    index.layers.push_back(LayerData{three});
    index.layers.push_back(LayerData{LayerData::Sparse{}});
    index.entry_point = EntryPoint{7, 2};
    index.max_layers = 4;
    index.proximity_edges = {Edge{0, 1, 0.5f}, Edge{2, 3, 0.25f}};
    index.is_built = true;
    return index;
}

TEST(IndexTexts, NameEveryCountAndLeaveEmptyLayersOut) {
    const HNSWIndex index = text_fixture();
    // layers lists the nodes on each layer and omits the empty layer 3; the layer of 60 nodes
    // without neighbours is still counted, and the config part shows a default config.
    EXPECT_EQ(index.describe(),
              "HNSWIndex(\n"
              "  dataset_size=1000,\n"
              "  has_been_built=true,\n"
              "  entry_point=(7, 2),\n"
              "  max_layers=4,\n"
              "  n_edges=2,\n"
              "  layers=[1000, 60, 3],\n"
              "  config=HNSWConfig(threshold=0, ef_c=64)\n"
              ")");
    // The summary gives only the item count, the count of layers shown in describe, and the edge
    // count.
    EXPECT_EQ(index.summary(), "HNSWIndex(dataset_size=1000, non_empty_layers=3, n_edges=2)");
}

TEST(IndexTexts, AnImageWithoutLinksShowsNoLayersAndNoEntryPoint) {
    HNSWIndex index;
    index.dataset_size = 1;
    // A base layer whose single row is empty is left out, unlike the sparse layer of 60 nodes
    // without neighbours in the fixture above, so nothing is listed and non_empty_layers is 0.
    index.layers = {LayerData{LayerData::Dense(1)}, LayerData{LayerData::Sparse{}}};
    index.max_layers = 2;
    EXPECT_NE(index.describe().find("  entry_point=None,\n"), std::string::npos);
    EXPECT_NE(index.describe().find("  layers=[],\n"), std::string::npos);
    EXPECT_EQ(index.summary(), "HNSWIndex(dataset_size=1, non_empty_layers=0, n_edges=0)");
}

}  // namespace
}  // namespace kovra

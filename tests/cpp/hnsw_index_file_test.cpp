// The index file: its bytes, the round trip through a live graph, the
// checks that refuse damaged files, and saves that fail without harming
// the file they would replace.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "core/hnsw/hnsw_graph.h"
#include "core/hnsw/index_file.h"
#include "core/hnsw/index_records.h"
#include "kernels/vectors.h"
#include "hnsw_test_points.h"
#include "temp_dir.h"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns n four-dimensional points from the shared uniform helper; a given seed and count always
// give the same points, so a load can pass the same items the saved graph was built on.
std::vector<Vector> random_points(std::uint64_t seed, std::size_t n) { return hnsw_test::uniform_points(n, 4, seed); }

// A built graph with several layers and some proximity edges.
HnswGraph<L2> built_graph(std::size_t n = 300) {
    // Small lists (m 6, m_max0 12) and a proximity threshold of 0.3 make the build record some
    // proximity edges, which the load test requires before it compares images.
    HNSWConfig config;
    config.m = 6;
    config.m_max = 6;
    config.m_max0 = 12;
    config.proximity_threshold = 0.3f;
    HnswGraph<L2> g(random_points(5, n), L2{}, config);
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; a failed build is reported and the graph is still returned.
    EXPECT_TRUE(g.build(nullptr));
    return g;
}

// Reads the whole file as raw bytes, so tests can compare files exactly.
Bytes file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shorter image fully replaces a longer one at the same path; the cut test
// depends on this when it rewrites one file at every prefix length, and an empty vector leaves an
// empty file.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same graph whatever the map orders: sparse entries and edges sorted.
HNSWIndex canonical(HNSWIndex index) {
    for (LayerData& layer : index.layers)
        if (auto* entries = std::get_if<LayerData::Sparse>(&layer.lists)) std::sort(entries->begin(), entries->end());
    // Edges are ordered by (src, dst) alone; the weight takes no part in the order.
    std::sort(index.proximity_edges.begin(), index.proximity_edges.end(), [](const Edge& a, const Edge& b) {
        return std::tie(a.src, a.dst) < std::tie(b.src, b.dst);
    });
    return index;
}

// Each test writes its files under the directory dir_ supplied by TempDirTest; path() joins a file
// name onto it.
class IndexFile : public TempDirTest {
protected:
    std::string path(const char* name) const { return (dir_ / name).string(); }
};

TEST_F(IndexFile, SavingTheGraphAndSavingItsImageGiveTheSameBytes) {
    const HnswGraph<L2> g = built_graph();
    // Three routes to the same bytes are compared: the streaming save_index, write_index_file on
    // the graph's snapshot, and the in-memory hnsw_index_to_bytes.
    ASSERT_TRUE(save_index(g, path("state.hnsw")));
    ASSERT_TRUE(write_index_file(g.to_index(), path("image.hnsw")));
    const Bytes state = file_bytes(path("state.hnsw"));
    EXPECT_EQ(state, file_bytes(path("image.hnsw")));
    EXPECT_EQ(state, hnsw_index_to_bytes(g.to_index()));
    // A second save of the same graph must give identical bytes, so nothing in the file depends on
    // the order in which containers are visited.
    ASSERT_TRUE(save_index(g, path("again.hnsw")));
    EXPECT_EQ(file_bytes(path("again.hnsw")), state);
    // The file opens with the package version's three bytes.
    EXPECT_EQ(Bytes(state.begin(), state.begin() + 3), (Bytes{0, 0, 3}));
}

TEST_F(IndexFile, LoadingRestoresTheGraphAroundTheGivenItems) {
    const HnswGraph<L2> g = built_graph();
    const HNSWIndex before = g.to_index();
    // These guards make sure the round trip really covers proximity edges and more than two
    // layers; without them those parts of the comparison could hold trivially.
    ASSERT_GT(before.proximity_edges.size(), 0u);
    ASSERT_GT(before.layers.size(), 2u);
    ASSERT_TRUE(save_index(g, path("g.hnsw")));

    // The loader is given the path, the items regenerated with the seed and count built_graph
    // used, and the kernel; on failure the result carries an error with a message.
    auto loaded = load_index<L2>(path("g.hnsw"), random_points(5, 300), L2{});
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(canonical(loaded->to_index()), canonical(before));
    EXPECT_EQ(loaded->config(), g.config());
    EXPECT_TRUE(loaded->is_built());
    // The base layer's rows hold as many ids in place as a new graph's.
    EXPECT_EQ(std::get<DenseLayer>(loaded->layers().layer(0)).inline_capacity(),
              std::get<DenseLayer>(g.layers().layer(0)).inline_capacity());
    // Nothing is computed while loading, so the distance cache starts empty.
    EXPECT_EQ(loaded->distance_cache().size(), 0u);

    // Weights of a loaded graph are computed afresh; pairs already recorded
    // keep their keys, so the edge store does not grow.
    ASSERT_TRUE(loaded->layer_edges(0, false, true, nullptr));
    // The loaded graph's edge count is taken after its own weights pass and compared with the
    // original's count after the same pass.
    const std::uint64_t recorded = loaded->proximity_edges().size();
    ASSERT_TRUE(g.layer_edges(0, false, true, nullptr));
    EXPECT_EQ(recorded, g.proximity_edges().size());

    // A loaded graph saves and loads again.
    ASSERT_TRUE(save_index(*loaded, path("again.hnsw")));
    // A file written from a loaded graph loads to the same image, so a round trip does not drift
    // over repeated saves.
    auto twice = load_index<L2>(path("again.hnsw"), random_points(5, 300), L2{});
    ASSERT_TRUE(twice);
    EXPECT_EQ(canonical(twice->to_index()), canonical(loaded->to_index()));
}

TEST_F(IndexFile, AnUnbuiltGraphSavesAndLoadsUnbuilt) {
    // Default config and no build() call: the graph has layers but no links and no entry point.
    const HnswGraph<L2> g(random_points(1, 10), L2{}, HNSWConfig{});
    ASSERT_TRUE(save_index(g, path("empty.hnsw")));
    auto loaded = load_index<L2>(path("empty.hnsw"), random_points(1, 10), L2{});
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->is_built());
    // The entry point is optional and stays empty when the graph was never built.
    EXPECT_FALSE(loaded->entry_point());
    EXPECT_EQ(loaded->to_index(), g.to_index());
}

// Every field of a tiny image, byte by byte.
TEST(IndexBytes, FollowTheFileLayout) {
    // A hand-built two-layer image: a dense base layer in which nodes 0 and 1 list each other, a
    // sparse layer 1 holding node 1 with no neighbours, and node 1 at level 1 as the entry point.
    HNSWIndex index;
    index.version = PackageVersion{0, 0, 3};
    index.dataset_size = 2;
    index.layers = {LayerData{LayerData::Dense{{1}, {0}}}, LayerData{LayerData::Sparse{{1, {}}}}};
    index.entry_point = EntryPoint{1, 1};
    index.max_layers = 2;
    index.proximity_edges = {Edge{0, 1, 0.5f}};
    index.is_built = true;
    // The config is encoded through the codec rather than written out by hand, so this test fixes
    // where the config sits in the image but not its own bytes.
    const Bytes config = codec::encode_to_bytes(HNSWConfig{});
    // The bytes before the config are spelled out, so any change to field order or integer
    // encoding breaks this equality.
    Bytes expected = {0, 0, 3, 2, 2, 0, 2, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1};
    expected.insert(expected.end(), config.begin(), config.end());
    for (std::uint8_t b : {2, 1, 0, 1, 0x00, 0x00, 0x00, 0x3F, 1}) expected.push_back(b);
    EXPECT_EQ(hnsw_index_to_bytes(index), expected);

    // Decoding the expected bytes must give back the same image, so the layout is checked in both
    // directions.
    auto back = hnsw_index_from_bytes(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, index);
    // Trailing bytes are not read.
    expected.push_back(0xFF);
    // The result is dereferenced without a check; decoding must still succeed with the extra byte
    // present.
    EXPECT_EQ(*hnsw_index_from_bytes(expected), index);
}

TEST(IndexBytes, ARowCountOfThreeHundredTakesAMarkerAndTwoBytes) {
    // A dense layer of 300 empty rows; only the start of its encoding is checked.
    const Bytes bytes = codec::encode_to_bytes(LayerData{LayerData::Dense(300)});
    // A count of 300 does not fit in one byte, so a marker byte precedes its two bytes.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0, 0xFB, 0x2C, 0x01}));
}

TEST(IndexBytes, AnImageMayHoldEitherKindAtAnyLayerButNoSparseNodePastTheItems) {
    HNSWIndex index;
    index.dataset_size = 3;
    index.layers = {LayerData{LayerData::Sparse{{2, {0}}}}, LayerData{LayerData::Dense{{}, {}}}};
    // The in-memory decoder accepts a sparse base layer and a dense upper layer; the kind of each
    // layer is checked only when loading a graph.
    EXPECT_TRUE(hnsw_index_from_bytes(hnsw_index_to_bytes(index)));
    // Node 3 equals the dataset size 3, so the bound is strict: the first id past the items is
    // refused even by the decoder.
    index.layers[0] = LayerData{LayerData::Sparse{{3, {}}}};
    auto refused = hnsw_index_from_bytes(hnsw_index_to_bytes(index));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Runtime);
    EXPECT_EQ(refused.error().message, "malformed index file: layer 0: node 3 is not below the dataset size 3");
}

TEST(IndexBytes, AHostileCountFailsAtTheEndOfTheInput) {
    // Version, dataset size, then a layer count of 2^40 and ten bytes.
    Bytes bytes = {0, 0, 3, 1, 0xFD, 0, 0, 0, 0, 1, 0, 0, 0};
    // The claimed count far exceeds the ten zero bytes that follow, so decoding runs out of input.
    bytes.resize(bytes.size() + 10, 0);
    auto refused = hnsw_index_from_bytes(bytes);
    ASSERT_FALSE(refused);
    // rfind with position 0 only matches at the start, so this is a prefix test on the message.
    EXPECT_EQ(refused.error().message.rfind("UnexpectedEnd", 0), 0u) << refused.error().message;
}

// ---- the loader's checks ----

// A valid image of four items; each case breaks one thing.
HNSWIndex valid_image() {
    // Four items; the base layer is dense with one row per item, layer 1 is sparse and holds node
    // 2, which is also the entry point at level 1, and max_layers equals the two layers stored.
    HNSWIndex index;
    index.version = package_version();
    index.dataset_size = 4;
    index.layers = {LayerData{LayerData::Dense{{1, 2}, {0}, {0, 3}, {2}}}, LayerData{LayerData::Sparse{{2, {}}}}};
    index.entry_point = EntryPoint{2, 1};
    index.max_layers = 2;
    index.proximity_edges = {Edge{0, 1, 0.5f}};
    index.is_built = true;
    return index;
}

// One refusal: name becomes the test name's suffix, damage breaks one part of the valid image, and
// message is the exact text the loader must give.
struct RefusalCase {
    const char* name;
    std::function<void(HNSWIndex&)> damage;
    std::string message;
};

class IndexFileRefusal : public TempDirTest, public ::testing::WithParamInterface<RefusalCase> {};

// The damaged image goes through the encoder, so the file always decodes and the refusal comes
// from the loader's checks, not from the codec.
TEST_P(IndexFileRefusal, NamesWhatIsWrong) {
    HNSWIndex index = valid_image();
    GetParam().damage(index);
    const std::string file = (dir_ / "bad.hnsw").string();
    write_bytes(file, hnsw_index_to_bytes(index));
    // Four items, matching the valid image's dataset_size, so only the damage can cause the
    // refusal.
    auto loaded = load_index<L2>(file, random_points(3, 4), L2{});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::Runtime);
    EXPECT_EQ(loaded.error().message, GetParam().message);
}

const std::string kMalformed = "malformed index file: ";

// Worked bounds: 1025 layers is one past the limit of 1024; pop_back leaves 3 rows for 4 items;
// 0xFFFFFFFF prints as 4294967295; node 4 and level 2 equal the item and layer counts, so each
// bound is strict; max_layers 3 differs from the 2 layers stored. The version and dataset-size
// refusals carry their own texts without the malformed prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexFileRefusal,
    ::testing::Values(
        RefusalCase{"OtherVersion", [](HNSWIndex& i) { i.version = {0, 0, 2}; },
                    "index format mismatch: saved with kovra v0.0.2, running v0.0.3 \u2014 one of them predates "
                    "the stable index format. Rebuild the index."},
        RefusalCase{"OtherDatasetSize", [](HNSWIndex& i) { i.dataset_size = 5; },
                    "dataset size mismatch: index was built on 5 points, got 4. Considerdeleting the current index "
                    "to refresh it, or changing the index filepath."},
        RefusalCase{"NoLayer", [](HNSWIndex& i) { i.layers.clear(); }, kMalformed + "it holds no layer"},
        RefusalCase{"TooManyLayers", [](HNSWIndex& i) { i.layers.resize(1025, LayerData{LayerData::Sparse{}}); },
                    kMalformed + "1025 layers, more than the 1024 an index can have"},
        RefusalCase{"SparseBaseLayer", [](HNSWIndex& i) { i.layers[0] = LayerData{LayerData::Sparse{}}; },
                    kMalformed + "layer 0 is stored sparse; it must hold one row per item"},
        RefusalCase{"ShortBaseLayer",
                    [](HNSWIndex& i) { std::get<LayerData::Dense>(i.layers[0].lists).pop_back(); },
                    kMalformed + "layer 0 has 3 rows for 4 items"},
        RefusalCase{"DenseUpperLayer", [](HNSWIndex& i) { i.layers[1] = LayerData{LayerData::Dense(4)}; },
                    kMalformed + "layer 1 is stored dense; only layer 0 may be"},
        RefusalCase{"BaseNeighbourPastTheItems",
                    [](HNSWIndex& i) { std::get<LayerData::Dense>(i.layers[0].lists)[3] = {4}; },
                    kMalformed + "layer 0: node 3 lists neighbour 4, not below the dataset size 4"},
        RefusalCase{"SparseNodePastTheItems",
                    [](HNSWIndex& i) { i.layers[1] = LayerData{LayerData::Sparse{{9, {}}}}; },
                    kMalformed + "layer 1: node 9 is not below the dataset size 4"},
        RefusalCase{"SparseNeighbourPastTheItems",
                    [](HNSWIndex& i) { i.layers[1] = LayerData{LayerData::Sparse{{2, {0xFFFFFFFF}}}}; },
                    kMalformed + "layer 1: node 2 lists neighbour 4294967295, not below the dataset size 4"},
        RefusalCase{"EntryPastTheItems", [](HNSWIndex& i) { i.entry_point->node = 4; },
                    kMalformed + "the entry point 4 is not below the dataset size 4"},
        RefusalCase{"EntryAboveTheLayers", [](HNSWIndex& i) { i.entry_point->level = 2; },
                    kMalformed + "the entry point's level 2 is not below the layer count 2"},
        RefusalCase{"MaxLayersDiffer", [](HNSWIndex& i) { i.max_layers = 3; },
                    kMalformed + "2 layers stored, but max_layers is 3"},
        RefusalCase{"EdgePastTheItems", [](HNSWIndex& i) { i.proximity_edges.push_back(Edge{1, 7, 0.1f}); },
                    kMalformed + "the proximity edge (1, 7) names a node not below the dataset size 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexFile, TheValidImageLoadsAndReadingFailuresCarryTheirTexts) {
    const std::string file = path("ok.hnsw");
    Bytes bytes = hnsw_index_to_bytes(valid_image());
    write_bytes(file, bytes);
    // The undamaged image loads with the same four items and keeps its entry point (node 2, level
    // 1).
    auto loaded = load_index<L2>(file, random_points(3, 4), L2{});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->is_built());
    EXPECT_EQ(loaded->entry_point(), (EntryPoint{2, 1}));

    auto missing = load_index<L2>(path("absent.hnsw"), random_points(3, 4), L2{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::Runtime);
    // A missing file reports the platform's text with its OS error number.
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

    // An empty file fails while reading the first field, before the empty item list could matter.
    write_bytes(file, {});
    EXPECT_EQ(load_index<L2>(file, {}, L2{}).error().message,
              "Io { inner: Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }, additional: 1 }");

    // A layer tag of 2.
    bytes[5] = 2;
    write_bytes(file, bytes);
    // Decoding stops at the out-of-range tag, before any of the loader's structural checks run.
    EXPECT_EQ(load_index<L2>(file, random_points(3, 4), L2{}).error().message,
              "UnexpectedVariant { type_name: \"LayerData\", allowed: Range { min: 0, max: 1 }, found: 2 }");
}

// Every prefix shorter than the full file, including the empty one, must fail as an unexpected end
// of the stream; the in-memory decoder must refuse each prefix too.
TEST_F(IndexFile, EveryCutOfAFileFailsAtItsEndAndTrailingBytesAreIgnored) {
    const HnswGraph<L2> g = built_graph(60);
    ASSERT_TRUE(save_index(g, path("g.hnsw")));
    Bytes bytes = file_bytes(path("g.hnsw"));
    const std::string cut = path("cut.hnsw");
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        write_bytes(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
        auto loaded = load_index<L2>(cut, random_points(5, 60), L2{});
        ASSERT_FALSE(loaded) << size;
        EXPECT_EQ(loaded.error().message.rfind("Io { inner: Error { kind: UnexpectedEof", 0), 0u)
            << size << ": " << loaded.error().message;
        EXPECT_FALSE(hnsw_index_from_bytes(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))));
    }
    // Three extra bytes after a complete image do not stop it from loading.
    bytes.insert(bytes.end(), {1, 2, 3});
    write_bytes(cut, bytes);
    EXPECT_TRUE(load_index<L2>(cut, random_points(5, 60), L2{}));
}

// Mutated files: each load either refuses with a text or gives a graph
// that exports and snapshots without failing.
TEST_F(IndexFile, MutatedFilesAreRefusedOrUsable) {
    const HnswGraph<L2> g = built_graph(40);
    ASSERT_TRUE(save_index(g, path("g.hnsw")));
    const Bytes original = file_bytes(path("g.hnsw"));
    const std::string file = path("mutant.hnsw");
    // A fixed seed makes the 1000 rounds repeatable.
    std::mt19937_64 rng(2024);
    // Nine bytes, matching the 9 used at the insert edit; the high values include the count
    // markers seen in the other tests (0xFB, 0xFD).
    const std::uint8_t markers[] = {0, 1, 2, 250, 251, 252, 253, 254, 255};
    int usable = 0;
    for (int round = 0; round < 1000; ++round) {
        Bytes bytes = original;
        // Each round makes one to three edits to a fresh copy of the file.
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // The position is drawn from the current size, which inserts and erases change between
            // edits.
            const std::size_t at = rng() % bytes.size();
            switch (rng() % 4) {
                case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                case 1: bytes[at] = markers[rng() % std::size(markers)]; break;
                case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), markers[rng() % 9]); break;
                default: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
            }
        }
        write_bytes(file, bytes);
        auto loaded = load_index<L2>(file, random_points(5, 40), L2{});
        if (loaded) {
            ++usable;
            // A mutant that loads must still export every layer with weights and take a snapshot
            // without failing.
            for (std::uint64_t l = 0; l < loaded->layers().size(); ++l) ASSERT_TRUE(loaded->layer_edges(l, false, true, nullptr));
            (void)loaded->to_index();
        } else {
            EXPECT_FALSE(loaded.error().message.empty());
        }
        // Decoding without loading must also give an image whose text can be built, even when the
        // loader would refuse it.
        if (auto image = hnsw_index_from_bytes(bytes)) (void)image->describe();
    }
    // At least one mutant must load, so the usable branch is not left untested.
    EXPECT_GT(usable, 0);
}

// ---- saves that fail ----

// The file-size limit of this process, lowered for one test; writes past
// it fail with EFBIG instead of a signal.
struct FileSizeLimit {
    // Saves the current limits, ignores SIGXFSZ, and lowers only the soft limit; the destructor
    // puts back both the limit and the previous handler.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // The previous handler is kept so the destructor can restore it.
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restoring raises the soft limit back within the unchanged hard limit, which needs no
    // privilege.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

TEST_F(IndexFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    // A graph of 1000 items gives an image of more than two file buffers, so the streaming writer
    // must write before it has finished encoding.
    const HnswGraph<L2> g = built_graph(1000);
    ASSERT_GT(hnsw_index_to_bytes(g.to_index()).size(), 2 * codec::file_buffer_size);
    const std::string target = path("keep.hnsw");
    // The existing file's three bytes must survive both failed saves.
    write_bytes(target, {1, 2, 3});
    Result<void> streamed = {}, whole = {};
    {
        // The scope ends the limit before the checks, so reading the files back is not
        // constrained.
        const FileSizeLimit limit(4096);
        streamed = save_index(g, target);
        whole = write_index_file(g.to_index(), target);
    }
    // The streaming writer fails inside a field, the whole-image writer on
    // its one write.
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().kind, ErrorKind::Runtime);
    EXPECT_EQ(streamed.error().message.rfind("Io { inner: Os { code: 27, message: \"File too large\" }, index: ", 0),
              0u)
        << streamed.error().message;
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message, "File too large (os error 27)");
    EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3}));
    // Only the old file remains in the directory: neither writer leaves a temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator{}), 1);
}

TEST_F(IndexFile, AFailingFinalFlushIsReportedWithThePlatformText) {
    // A three-item unbuilt graph with an 8-byte limit, small enough that the failure comes on the
    // final flush, which reports the plain platform text rather than the streaming writer's Io
    // wrapper.
    const HnswGraph<L2> g(random_points(1, 3), L2{}, HNSWConfig{});
    const std::string target = path("keep.hnsw");
    write_bytes(target, {9});
    Result<void> saved = {};
    {
        const FileSizeLimit limit(8);
        saved = save_index(g, target);
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "File too large (os error 27)");
    // The old one-byte file is still intact after the failed save.
    EXPECT_EQ(file_bytes(target), (Bytes{9}));
}

TEST_F(IndexFile, SavingIntoAMissingDirectoryFailsWithThePlatformText) {
    const HnswGraph<L2> g(random_points(1, 3), L2{}, HNSWConfig{});
    // The parent directories do not exist, and the save reports the platform's text.
    auto saved = save_index(g, path("no/such/dir.hnsw"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kovra

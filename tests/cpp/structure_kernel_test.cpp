/*
 * Checks how structure results reach the index. structure_distance turns an engine status and two
 * TM-scores into one distance, using the norm mode. StructureHandle loads a shipped PDB entry and
 * shares one counted record among its copies, including copies made on many threads at once.
 * USAlignKernel and HnswGraph then measure and keep those handles. Most tests read
 * StructureHandle::live_records() at the start and compare it again at the end, so a record that
 * is never freed, or freed twice, shows up as a count that does not return.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/hnsw/hnsw_graph_impl.h"
#include "kernels/structure_kernel.h"
#include "temp_dir.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

using structure::kAlignFailed;
using structure::kAlignMissingInput;
using structure::kAlignOk;

// A NaN score stands in the cases for one side of the pair having no usable TM-score.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// KOVRA_STRUCTURE_DATA_DIR is a macro supplied to the build; the entry name gets ".pdb" appended,
// so "1a8o" becomes "<data dir>/1a8o.pdb".
std::string shipped_path(const char* name) { return std::string(KOVRA_STRUCTURE_DATA_DIR) + "/" + name + ".pdb"; }

StructureHandle shipped(const char* name) {
    Result<StructureHandle> handle = StructureHandle::load(shipped_path(name));
    // ADD_FAILURE marks the test as failed but does not stop it, and the loader's message is
    // printed with the failure.
    if (!handle) ADD_FAILURE() << handle.error().message;
    return std::move(*handle);
}

// Compares raw float bits instead of values, so the expected distance must be produced by exactly
// the same single-precision arithmetic, down to the last bit and the sign of zero.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Min takes the smaller score and ignores a NaN on one side; it gives NaN only when both sides are
// NaN. Query always takes tm1 and Target always takes tm2, passing a NaN through. For example, tm1
// 0.3 and tm2 0.7 under Min pick 0.3, so the distance is 1.0f - 0.3f.
TEST(StructureDistance, PicksTheScoreAndSubtractsInSinglePrecision) {
    struct Case {
        float tm1, tm2;
        NormMode mode;
        float score;  // the score the mode must pick
    };
    const Case cases[] = {
        {0.3f, 0.7f, NormMode::Min, 0.3f},     {0.7f, 0.3f, NormMode::Min, 0.3f},
        {kNaN, 0.4f, NormMode::Min, 0.4f},     {0.4f, kNaN, NormMode::Min, 0.4f},
        {kNaN, kNaN, NormMode::Min, kNaN},     {0.3f, 0.7f, NormMode::Query, 0.3f},
        {0.3f, 0.7f, NormMode::Target, 0.7f},  {kNaN, 0.7f, NormMode::Query, kNaN},
        {0.3f, kNaN, NormMode::Target, kNaN},  {0.1f, 0.1f, NormMode::Min, 0.1f},
    };
    for (const Case& c : cases) {
        const float got = structure_distance(kAlignOk, c.tm1, c.tm2, c.mode);
        // NaN never compares equal, not even bitwise across payloads, so NaN results are checked
        // with isnan alone.
        if (std::isnan(c.score)) {
            EXPECT_TRUE(std::isnan(got)) << c.tm1 << " " << c.tm2 << " mode " << int(c.mode);
        } else {
            EXPECT_TRUE(same_bits(got, 1.0f - c.score)) << c.tm1 << " " << c.tm2 << " mode " << int(c.mode);
        }
    }
}

// With a missing-input status the distance is 1, the largest distance, even though the scores are
// NaN and 0. A failed alignment throws for every mode, even when its scores look good.
TEST(StructureDistance, AMissingRecordIsFarAndAnEngineFailureRaises) {
    for (NormMode mode : {NormMode::Min, NormMode::Query, NormMode::Target}) {
        EXPECT_EQ(structure_distance(kAlignMissingInput, kNaN, 0.0f, mode), 1.0f);
        EXPECT_THROW(structure_distance(kAlignFailed, 0.9f, 0.9f, mode), InternalFailureError);
    }
}

class StructureHandleLoad : public TempDirTest {};

// Four refusals: a missing file, a file with only two CA residues, an empty path, and a path with
// a NUL inside. Each returns a Runtime error naming the whole path, and none of them leaves a
// record counted as live.
TEST_F(StructureHandleLoad, RefusalsNameThePathAndLeaveNothingLoaded) {
    const std::string two_residues = (dir_ / "two.pdb").string();
    std::ofstream(two_residues) << "ATOM      1  CA  GLY A   1       0.000   0.000   0.000  1.00  0.00           C\n"
                                   "ATOM      2  CA  ALA A   2       3.800   0.000   0.000  1.00  0.00           C\n";
    const std::string missing = (dir_ / "missing.pdb").string();
    // The part before the NUL is a real entry, so the load must refuse the whole string rather
    // than cut it at the NUL.
    const std::string with_nul = shipped_path("1a8o") + std::string(1, '\0') + "x";
    const std::uint64_t before = StructureHandle::live_records();
    struct Case {
        std::string path, message;
    };
    for (const Case& c : {Case{missing, "failed to load PDB: " + missing},
                          Case{two_residues, "failed to load PDB: " + two_residues},
                          Case{"", "failed to load PDB: "},
                          Case{with_nul, "path contains null byte: " + with_nul}}) {
        Result<StructureHandle> got = StructureHandle::load(c.path);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, ErrorKind::Runtime);
        EXPECT_EQ(got.error().message, c.message);
    }
    EXPECT_EQ(StructureHandle::live_records(), before);
}

// The record pointer stays the same across copies, and holders() counts every handle that points
// to it.
TEST(StructureHandle, CopiesShareOneRecordFreedByTheLastHolder) {
    const std::uint64_t before = StructureHandle::live_records();
    {
        StructureHandle a = shipped("1a8o");
        const structure::StructureRecord* record = a.record();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->length, 66);
        EXPECT_EQ(StructureHandle::live_records(), before + 1);
        EXPECT_EQ(a.holders(), 1u);
        {
            // Three copies of a, plus a itself, make four holders.
            std::vector<StructureHandle> items(3, a);
            EXPECT_EQ(a.holders(), 4u);
            for (const StructureHandle& item : items) EXPECT_EQ(item.record(), record);
            // A move takes the holder over instead of adding one, so the count stays at 4 and the
            // source handle is left empty.
            StructureHandle moved = std::move(items[0]);
            EXPECT_EQ(items[0].record(), nullptr);
            EXPECT_EQ(a.holders(), 4u);
            items[1] = shipped("1lcd");  // the replaced holder goes
            EXPECT_EQ(a.holders(), 3u);
            EXPECT_EQ(StructureHandle::live_records(), before + 2);
        }
        // When the inner scope ends, the two remaining copies and the moved handle are released
        // together with the 1lcd record.
        EXPECT_EQ(a.holders(), 1u);
        EXPECT_EQ(StructureHandle::live_records(), before + 1);
    }
    EXPECT_EQ(StructureHandle::live_records(), before);
}

// Eight threads each create and drop 50 copies, 200 times over. If any increment or decrement of
// the shared count were lost, holders() would not come back to exactly 1 after the joins.
TEST(StructureHandle, HoldersComeAndGoOnManyThreadsAtOnce) {
    const StructureHandle a = shipped("1lcd");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                std::vector<StructureHandle> held(50, a);
                StructureHandle moved = std::move(held.back());
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(a.holders(), 1u);
}

// The kernel's distances are checked against a direct structure_align call on the same pair, in
// both fast and normal mode.
TEST(StructureKernel, ScoresAreTheEnginesFirstChainAgainstTheSecond) {
    // Chains of different lengths: Query is normalised by b, Target by a.
    const StructureHandle a = shipped("1tii_A"), b = shipped("1tii_D");
    for (bool fast : {true, false}) {
        float tm1 = 0, tm2 = 0, rmsd = 0;
        std::int32_t count = 0;
        ASSERT_EQ(structure::structure_align(a.record(), b.record(), &tm1, &tm2, &rmsd, &count, fast ? 1 : 0),
                  kAlignOk);
        // The two scores must differ; otherwise a kernel that swapped tm1 and tm2 would still
        // pass.
        ASSERT_NE(tm1, tm2);
        const float query = USAlignKernel(fast, NormMode::Query).kernel_distance(a, b);
        const float target = USAlignKernel(fast, NormMode::Target).kernel_distance(a, b);
        EXPECT_TRUE(same_bits(query, 1.0f - tm1));
        EXPECT_TRUE(same_bits(target, 1.0f - tm2));
        // Min gives the larger of the two distances, that is, the distance from the smaller score.
        EXPECT_EQ(USAlignKernel(fast, NormMode::Min).kernel_distance(a, b), std::max(query, target));
        // A chain against itself scores 1 in every mode, so its distance is 0 within float
        // rounding.
        for (NormMode mode : {NormMode::Min, NormMode::Query, NormMode::Target})
            EXPECT_NEAR(USAlignKernel(fast, mode).kernel_distance(a, a), 0.0f, 1e-6f);
    }
}

// The graph's items share the loaders' records instead of copying them. Once the loaders are
// cleared, the graph is the only holder of all five records, and destroying the graph frees them.
TEST(StructureKernel, AnIndexKeepsItsRecordsAfterTheirLoadersGo) {
    const std::uint64_t before = StructureHandle::live_records();
    const USAlignKernel kernel;
    std::vector<StructureHandle> loaders;
    // The last four entries are there so the graph has more than the pair under test to insert.
    for (const char* name : {"1hpv_A", "1hpv_B", "1tii_D", "1tii_E", "1a8o"}) loaders.push_back(shipped(name));
    const float expected = kernel.kernel_distance(loaders[0], loaders[1]);
    {
        HNSWConfig config;
        config.m = 2;
        // A pair counts as close when its distance is under 0.5; the two 1hpv chains are expected
        // to fall below this.
        config.proximity_threshold = 0.5f;
        HnswGraph<USAlignKernel> graph(loaders, kernel, config);  // the items share, never copy
        EXPECT_EQ(graph.items()[0].record(), loaders[0].record());
        loaders.clear();
        EXPECT_EQ(StructureHandle::live_records(), before + 5);
        EXPECT_EQ(graph.items()[0].holders(), 1u);

        SearchScratch scratch;
        // The generator is seeded with a fixed value, so the graph built here comes out the same
        // on every run.
        IndexGenerator generator(7);
        for (std::uint32_t id = 0; id < graph.items().size(); ++id) graph.insert(id, scratch, generator);
        // The distance the graph stores for items 0 and 1 must be bit-for-bit the kernel's
        // distance, computed before the graph existed.
        EXPECT_TRUE(same_bits(graph.pair_distance(0, 1), expected));
        bool recorded = false;
        for (const Edge& e : graph.proximity_edges().collect()) recorded |= e.src == 0 && e.dst == 1;
        EXPECT_TRUE(recorded);  // the two chains of one protein are close
    }
    // After the graph goes out of scope, the live count returns to its starting value, which shows
    // that the last holders released all five records.
    EXPECT_EQ(StructureHandle::live_records(), before);
}

}  // namespace
}  // namespace kovra

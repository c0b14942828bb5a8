#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "structure_engine/structure_operations.h"
#include "structure_engine/tm_score_alignment.h"
#include "temp_dir.h"

namespace kovra::structure {
namespace {

std::string shipped_path(const char* name) { return std::string(KOVRA_STRUCTURE_DATA_DIR) + "/" + name + ".pdb"; }

// Closes a record when the test is done with it.
struct Loaded {
    StructureRecord* record;
    explicit Loaded(const std::string& path) : record(structure_load(path.c_str())) {}
    ~Loaded() { structure_free(record); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
};

// n alpha-carbon lines of residues GLY, ALA, SER, ... in chain A.
std::string ca_lines(int n) {
    static const char* names[] = {"GLY", "ALA", "SER", "TRP"};
    std::string out;
    for (int i = 0; i < n; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "ATOM  %5d  CA  %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n",
                      i + 1, names[i % 4], i + 1, 3.8 * i, 0.5 * (i % 2), 0.0);
        out += text;
    }
    return out;
}

// The four outputs of structure_align, first set to a mark no alignment writes.
struct Outputs {
    float tm1 = -5.0f, tm2 = -5.0f, rmsd = -5.0f;
    std::int32_t count = -5;

    std::int32_t align(const StructureRecord* a, const StructureRecord* b, std::int32_t fast) {
        return structure_align(a, b, &tm1, &tm2, &rmsd, &count, fast);
    }
    bool untouched() const { return *this == Outputs{}; }
    bool operator==(const Outputs&) const = default;
};

class StructureLoad : public TempDirTest {
protected:
    std::string write(const std::string& text) const {
        const std::string p = (dir_ / "entry.pdb").string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

TEST_F(StructureLoad, ShortestChainAndRefusals) {
    {
        const Loaded three(write(ca_lines(3) + "END\n"));
        ASSERT_NE(three.record, nullptr);
        EXPECT_EQ(three.record->length, 3);
        EXPECT_EQ(std::string(three.record->sequence.get()), "GAS");
        EXPECT_EQ(std::string(three.record->secondary.get()), "CCC");
        EXPECT_EQ(three.record->molecule_type, -3);
        EXPECT_EQ(three.record->coords[2], (Coord{7.6, 0.0, 0.0}));
    }
    for (const std::string& path : {write(ca_lines(2)), write(""), write("HEADER    NOTHING\n"),
                                    (dir_ / "missing.pdb").string(), dir_.string()})
        EXPECT_EQ(Loaded(path).record, nullptr) << path;
    EXPECT_EQ(structure_load(nullptr), nullptr);
    structure_free(nullptr);
}

// A kept alpha carbon with a coordinate that is not finite makes no record;
// the same text on a line the reader does not keep changes nothing.
TEST_F(StructureLoad, NonFiniteCoordinatesAreRefused) {
    const std::string good = ca_lines(4);
    const std::size_t second_line = good.find('\n') + 1;
    for (const char* field : {"     nan", "     NaN", "     inf", "    -inf", "Infinity", "   1e400"})
        for (const std::size_t column : {30u, 38u, 46u}) {
            std::string text = good;
            text.replace(second_line + column, 8, field);
            EXPECT_EQ(Loaded(write(text)).record, nullptr) << field << " at column " << column + 1;
        }
    // A CB line, a second alternate location of a CA and a second model are never converted.
    const std::string ignored = "ATOM      9  CB  GLY A   1         nan     inf    -inf  1.00  0.00           C\n"
                                "ATOM     10  CA BGLY A   1         nan     nan     nan  1.00  0.00           C\n";
    for (const std::string& text :
         {good.substr(0, second_line) + ignored + good.substr(second_line), good + "ENDMDL\n" + ignored}) {
        const Loaded loaded(write(text));
        ASSERT_NE(loaded.record, nullptr) << text;
        EXPECT_EQ(loaded.record->length, 4);
    }
}

// A kept coordinate of magnitude 1e8 or more makes no record, however it is
// written. Every plain number the 8 columns hold loads as written and leaves
// this chain's score against itself at exactly 1.
TEST_F(StructureLoad, CoordinatesOf1e8OrMoreAreRefused) {
    struct Case {
        const char* field;
        bool kept;
    };
    const Case cases[] = {{"9999.999", true},  {"-999.999", true},  {"99999.99", true},  {"-9999999", true},
                          {"99999999", true},  {"     1e8", false}, {"    -1e8", false}, {"1.0000e8", false},
                          {"    1e15", false}, {"   -1e30", false}, {"   1e300", false}};
    const std::string good = ca_lines(12);
    const std::size_t second_line = good.find('\n') + 1;
    for (const Case& c : cases)
        for (const std::size_t column : {30u, 38u, 46u}) {
            std::string text = good;
            text.replace(second_line + column, 8, c.field);
            const Loaded loaded(write(text));
            if (!c.kept) {
                EXPECT_EQ(loaded.record, nullptr) << c.field << " at column " << column + 1;
                continue;
            }
            ASSERT_NE(loaded.record, nullptr) << c.field << " at column " << column + 1;
            EXPECT_EQ(loaded.record->coords[1][(column - 30) / 8], std::strtod(c.field, nullptr)) << c.field;
            for (const std::int32_t fast : {0, 1}) {
                Outputs out;
                ASSERT_EQ(out.align(loaded.record, loaded.record, fast), kAlignOk);
                EXPECT_EQ(out.tm1, 1.0f) << c.field << " at column " << column + 1 << ", fast " << fast;
                EXPECT_EQ(out.tm2, 1.0f) << c.field << " at column " << column + 1 << ", fast " << fast;
            }
        }
}

TEST(StructureRecordFromEntries, TextsAreOneCodePerResidue) {
    for (const char* name : {"1hpv_A", "2xhe_B", "2n0n"}) {
        const Loaded r(shipped_path(name));
        ASSERT_NE(r.record, nullptr) << name;
        EXPECT_EQ(std::string(r.record->sequence.get()).size(), static_cast<std::size_t>(r.record->length));
        EXPECT_EQ(std::string(r.record->secondary.get()).find_first_not_of("HETC"), std::string::npos);
        EXPECT_EQ(std::string(r.record->secondary.get()).size(), static_cast<std::size_t>(r.record->length));
    }
}

TEST(StructureAlign, StatusAndOutputs) {
    const Loaded a(shipped_path("1hpv_A")), b(shipped_path("1a8o"));
    ASSERT_NE(a.record, nullptr);
    ASSERT_NE(b.record, nullptr);

    // Missing input: status 1, nothing written.
    Outputs out;
    EXPECT_EQ(out.align(nullptr, b.record, 1), kAlignMissingInput);
    EXPECT_EQ(out.align(a.record, nullptr, 1), kAlignMissingInput);
    EXPECT_EQ(structure_align(a.record, b.record, nullptr, &out.tm2, &out.rmsd, &out.count, 1), kAlignMissingInput);
    EXPECT_TRUE(out.untouched());

    // tm1 is normalised by the second record's length, tm2 by the first's;
    // the driver's scores come back rounded to 32 bits.
    for (const std::int32_t fast : {0, 1}) {
        ASSERT_EQ(out.align(a.record, b.record, fast), kAlignOk);
        const auto chain = [](const StructureRecord* r) {
            return AlignedChain{{r->coords.get(), static_cast<std::size_t>(r->length)},
                                {r->secondary.get(), static_cast<std::size_t>(r->length)}};
        };
        const StructureAlignment direct = align_structures_tm(chain(a.record), chain(b.record), fast != 0,
                                                       a.record->molecule_type + b.record->molecule_type);
        EXPECT_EQ(out.tm1, static_cast<float>(direct.tm1));
        EXPECT_EQ(out.tm2, static_cast<float>(direct.tm2));
        EXPECT_EQ(out.rmsd, static_cast<float>(direct.rmsd));
        EXPECT_EQ(out.count, direct.aligned_count);
        EXPECT_NE(out.tm1, out.tm2);
    }

    // The same record on both sides.
    ASSERT_EQ(out.align(a.record, a.record, 0), kAlignOk);
    EXPECT_FLOAT_EQ(out.tm1, 1.0f);
    EXPECT_FLOAT_EQ(out.tm2, 1.0f);
    EXPECT_EQ(out.count, a.record->length);
}

// Two chains whose tables cannot be allocated: the failure is caught and
// reported, the outputs stay as they were.
TEST(StructureAlign, FailureInsideIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer aborts on an impossible allocation instead of throwing";
#endif
    const Loaded real(shipped_path("2beg"));
    StructureRecord huge;
    huge.coords.reset(real.record->coords.get());
    huge.secondary.reset(real.record->secondary.get());
    huge.length = std::numeric_limits<std::int32_t>::max();
    Outputs out;
    EXPECT_EQ(out.align(&huge, &huge, 1), kAlignFailed);
    huge.coords.release();
    huge.secondary.release();
    EXPECT_TRUE(out.untouched());
}

TEST(StructureAlign, FastModeForcedFromBothLengthsOver1500) {
    struct Case {
        std::int32_t a, b;
        bool requested, fast;
    };
    const Case cases[] = {{1501, 1501, false, true},  {1501, 1500, false, false}, {1500, 1501, false, false},
                          {3, 40000, false, false},   {3, 3, true, true},         {2000, 1600, false, true}};
    for (const Case& c : cases) EXPECT_EQ(uses_fast_mode(c.a, c.b, c.requested), c.fast) << c.a << " " << c.b;
}

// Same pair, same bits: twice in a row and on two threads at once.
TEST(StructureAlign, SameBitsOnEveryRunAndThread) {
    const Loaded a(shipped_path("7ddo_C")), b(shipped_path("2xhe_B"));
    const auto run = [&](Outputs& o) { ASSERT_EQ(o.align(a.record, b.record, 0), kAlignOk); };
    Outputs first, second, threads[2];
    run(first);
    run(second);
    std::thread t0(run, std::ref(threads[0])), t1(run, std::ref(threads[1]));
    t0.join();
    t1.join();
    EXPECT_EQ(second, first);
    EXPECT_EQ(threads[0], first);
    EXPECT_EQ(threads[1], first);
}

}  // namespace
}  // namespace kovra::structure

/*
 * Tests the TM-score structure aligner end to end: the length-dependent scales, self and prefix
 * alignments, invariance under a rigid motion, dropping one displaced residue, separating related
 * from unrelated chains, the molecule-type switch and a chain with no finite coordinates. Chain
 * wraps alpha-carbon coordinates with the secondary codes computed from them, shipped builds one
 * from a PDB file in the data directory, and turned moves a copy rigidly. Most property tests run
 * twice, once with the fast flag set and once without, so both search modes must satisfy each
 * expectation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "structure_engine/secondary_structure.h"
#include "structure_engine/structure_operations.h"
#include "structure_engine/tm_score_alignment.h"

namespace kovra::structure {
namespace {

// Alpha carbons and secondary structure of one chain, as the aligner reads them.
struct Chain {
    std::vector<Coord> coords;
    std::string secondary;

    explicit Chain(std::vector<Coord> c) : coords(std::move(c)) {
        // The code buffer has one slot beyond the chain length; only the first coords.size()
        // characters become the secondary string.
        std::vector<char> codes(coords.size() + 1);
        assign_ca_secondary_structure(coords, codes);
        secondary.assign(codes.data(), coords.size());
    }
    AlignedChain view() const { return {coords, secondary}; }
};

// On a load failure the expectation fails but an empty chain is returned, so the calling test
// still runs to its end rather than dereferencing null.
Chain shipped(const std::string& name) {
    const std::string path = std::string(KOVRA_STRUCTURE_DATA_DIR) + "/" + name + ".pdb";
    StructureRecord* r = structure_load(path.c_str());
    EXPECT_NE(r, nullptr) << path;
    if (r == nullptr) return Chain({});
    Chain c(std::vector<Coord>(r->coords.get(), r->coords.get() + r->length));
    // Checks that the loader's secondary codes equal the ones assign_ca_secondary_structure
    // derives here from the same coordinates.
    EXPECT_EQ(c.secondary, std::string(r->secondary.get()));
    // The coordinates were copied into the Chain above, so the record can be freed before
    // returning.
    structure_free(r);
    return c;
}

StructureAlignment align(const Chain& x, const Chain& y, bool fast) {
    // A negative molecule-type sum selects the protein distance scales for the final scores.
    return align_structures_tm(x.view(), y.view(), fast, -1);
}

std::vector<Coord> turned(const std::vector<Coord>& in) {
    // A proper rotation about an oblique axis, then a long shift.
    const double a = 0.9, b = -2.1, c = 0.4;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    Superposition s;
    s.rotation = {{{cb * cc, -cb * sc, sb},
                   {sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb},
                   {-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb}}};
    s.translation = {-41.5, 17.25, 260.0};
    std::vector<Coord> out;
    for (const Coord& p : in) out.push_back(structure::apply(s, p));
    return out;
}

// The lengths sit on both sides of the boundaries the table shows: refine_ratio rises from 0.1 to
// 0.4 between 40 and 41, pair_cutoff stays at 4.5 for short chains, equals search_scale at 300 and
// is capped at 8.0 at 1000, and refine_iterations is 2 in fast mode and 30 otherwise.
TEST(AlignmentScales, LengthBoundaries) {
    struct Case {
        std::size_t min_length;
        bool fast;
        double search_scale, pair_cutoff, close_cut, refine_ratio;
        int refine_iterations;
    };
    const Case cases[] = {
        {19, false, 0.9680000000000001, 4.5, 7.1284, 0.1, 30},
        {20, false, 1.1204, 4.5, 7.1847, 0.1, 30},
        {40, true, 2.6258, 4.5, 8.0364, 0.1, 2},
        {41, false, 2.6735, 4.5, 8.0701, 0.4, 30},
        {300, false, 7.1602, 7.1602, 11.8029, 0.4, 30},
        {1000, true, 11.3377, 8.0, 15.4149, 0.4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min_length);
        const AlignmentScales s = alignment_scales(c.min_length, c.fast);
        EXPECT_NEAR(s.search_scale, c.search_scale, 1e-4);
        EXPECT_NEAR(s.pair_cutoff, c.pair_cutoff, 1e-4);
        EXPECT_NEAR(s.close_cut, c.close_cut, 1e-4);
        EXPECT_EQ(s.refine_ratio, c.refine_ratio);
        EXPECT_EQ(s.refine_iterations, c.refine_iterations);
    }
    // Exact equality pins the value for 19 to the double sum 0.168 + 0.8, which is why the table
    // above spells it 0.9680000000000001.
    EXPECT_EQ(alignment_scales(19, false).search_scale, 0.168 + 0.8);

    struct Scale {
        std::size_t length;
        bool nucleotide;
        double d0;
    };
    // d0 has a floor: 0.5 for proteins up to 21 residues, and for nucleotides it climbs in steps
    // from 0.3 to 0.7, holding 0.7 from 24 through 29 before the formula takes over at 30.
    const Scale scales[] = {{3, false, 0.5},   {21, false, 0.5},   {22, false, 0.5720}, {100, false, 3.6521},
                            {11, true, 0.3},   {12, true, 0.4},    {15, true, 0.4},     {16, true, 0.5},
                            {20, true, 0.6},   {24, true, 0.7},    {29, true, 0.7},     {30, true, 0.7588},
                            {100, true, 3.4850}};
    for (const Scale& c : scales) EXPECT_NEAR(tm_scale(c.length, c.nucleotide), c.d0, 1e-4) << c.length;
}

// The boolean parameter is the fast flag passed to every alignment in these tests.
class AlignmentProperties : public ::testing::TestWithParam<bool> {};

TEST_P(AlignmentProperties, ChainAgainstItself) {
    for (const char* name : {"1hpv_A", "1a8o", "1lcd", "2beg", "2n0n", "7ddo_C"}) {
        SCOPED_TRACE(name);
        const Chain c = shipped(name);
        const StructureAlignment r = align(c, c, GetParam());
        EXPECT_NEAR(r.tm1, 1.0, 1e-12);
        EXPECT_NEAR(r.tm2, 1.0, 1e-12);
        EXPECT_NEAR(r.rmsd, 0.0, 1e-6);
        // Every residue must pair with itself, so the count equals the chain length.
        EXPECT_EQ(r.aligned_count, static_cast<std::int32_t>(c.coords.size()));
    }
}

TEST_P(AlignmentProperties, RotatedAndTranslatedCopiesScoreAlike) {
    struct Case {
        const char* x;
        const char* y;
    };
    for (const Case& p : {Case{"1hpv_A", "1hpv_B"}, Case{"1tii_A", "1hpv_A"}, Case{"1lcd", "1a8o"}}) {
        SCOPED_TRACE(std::string(p.x) + " against " + p.y);
        const Chain x = shipped(p.x), y = shipped(p.y);
        const StructureAlignment plain = align(x, y, GetParam());
        for (const StructureAlignment& r : {align(Chain(turned(x.coords)), y, GetParam()),
                                     align(x, Chain(turned(y.coords)), GetParam())}) {
            EXPECT_NEAR(r.tm1, plain.tm1, 1e-6);
            EXPECT_NEAR(r.tm2, plain.tm2, 1e-6);
            EXPECT_NEAR(r.rmsd, plain.rmsd, 1e-6);
            EXPECT_EQ(r.aligned_count, plain.aligned_count);
        }
    }
}

TEST_P(AlignmentProperties, PrefixAgainstItsChain) {
    const Chain whole = shipped("1hpv_A");
    // The first 60 of the chain's 99 residues, each lying exactly on its twin in the whole chain.
    const Chain prefix(std::vector<Coord>(whole.coords.begin(), whole.coords.begin() + 60));
    const StructureAlignment r = align(prefix, whole, GetParam());
    EXPECT_NEAR(r.tm2, 1.0, 1e-9);
    // The score divided by the whole chain's 99 residues comes to 60/99; in this argument order
    // that is tm1, and swapping the chains below swaps the two scores.
    EXPECT_NEAR(r.tm1, 60.0 / 99.0, 1e-9);
    EXPECT_EQ(r.aligned_count, 60);
    const StructureAlignment swapped = align(whole, prefix, GetParam());
    EXPECT_NEAR(swapped.tm1, 1.0, 1e-9);
    EXPECT_NEAR(swapped.tm2, 60.0 / 99.0, 1e-9);
}

TEST_P(AlignmentProperties, MovedResidueLeavesTheAlignment) {
    const Chain c = shipped("1hpv_A");
    // The first, a middle and the last residue of the 99, so both chain ends are covered.
    for (const std::size_t moved : {std::size_t{0}, std::size_t{50}, std::size_t{98}}) {
        SCOPED_TRACE(moved);
        std::vector<Coord> coords = c.coords;
        // 30 Å straight away from the chain's centre.
        Coord centre{0.0, 0.0, 0.0};
        for (const Coord& p : coords)
            for (int k = 0; k < 3; ++k) centre[k] += p[k] / static_cast<double>(coords.size());
        Coord& p = coords[moved];
        const double len = std::sqrt(squared_distance(p, centre));
        // Moves the residue 30 Å further along the line from the centre through it, leaving the
        // other 98 untouched.
        for (int k = 0; k < 3; ++k) p[k] += 30.0 * (p[k] - centre[k]) / len;
        const StructureAlignment r = align(Chain(coords), c, GetParam());
        // Every other pair superposes exactly, so none but the moved one drops.
        EXPECT_EQ(r.aligned_count, 98);
        EXPECT_NEAR(r.rmsd, 0.0, 1e-6);
        EXPECT_NEAR(r.tm1, 98.0 / 99.0, 1e-3);
    }
}

TEST_P(AlignmentProperties, SameProteinHighUnrelatedLow) {
    struct Case {
        const char* x;
        const char* y;
        bool related;
    };
    // Related pairs must score above 0.9 on both normalisations and unrelated ones below 0.4, with
    // at least one aligned pair either way.
    const Case cases[] = {{"1hpv_A", "1hpv_B", true},  {"1tii_D", "1tii_E", true},  {"1hpv_A", "1a8o", false},
                          {"1tii_A", "1hpv_A", false}, {"7ddo_C", "2xhe_B", false}, {"1lcd", "1tii_D", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " against " + c.y);
        const StructureAlignment r = align(shipped(c.x), shipped(c.y), GetParam());
        if (c.related) {
            EXPECT_GT(r.tm1, 0.9);
            EXPECT_GT(r.tm2, 0.9);
        } else {
            EXPECT_LT(r.tm1, 0.4);
            EXPECT_LT(r.tm2, 0.4);
        }
        EXPECT_GT(r.aligned_count, 0);
    }
}

// Only the sign of the molecule-type sum matters: positive picks the
// nucleotide distance scales of the final scores.
TEST(StructureAlignment, MoleculeTypeChoosesTheFinalScales) {
    const Chain x = shipped("1hpv_A"), y = shipped("1a8o");
    const StructureAlignment protein = align_structures_tm(x.view(), y.view(), true, -165);
    // Zero and -165 are both non-positive, so they must give bit-identical scores, while 1 must
    // change both.
    const StructureAlignment zero = align_structures_tm(x.view(), y.view(), true, 0);
    const StructureAlignment nucleotide = align_structures_tm(x.view(), y.view(), true, 1);
    EXPECT_EQ(zero.tm1, protein.tm1);
    EXPECT_EQ(zero.tm2, protein.tm2);
    EXPECT_NE(nucleotide.tm1, protein.tm1);
    EXPECT_NE(nucleotide.tm2, protein.tm2);
}

// A chain without finite coordinates: the local superposition seed finds
// nothing and says so, the other seeds still run, and no pair stays close.
TEST(StructureAlignment, ChainWithoutCoordinates) {
    // Thirty residues whose x coordinate is NaN, so no distance involving them is finite.
    const Chain lost(std::vector<Coord>(30, Coord{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0}));
    const Chain c = shipped("1a8o");
    // The coordinate-less chain is tried as x, as y and as both.
    for (const auto& [x, y] : {std::pair{&lost, &c}, std::pair{&c, &lost}, std::pair{&lost, &lost}}) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const StructureAlignment r = align(*x, *y, false);
        // Flushes C stdio buffers so anything the aligner wrote through them has reached the
        // captured streams before they are read.
        std::fflush(nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "\n\nWarning: initial alignment from local superposition fail!\n\n\n");
        EXPECT_EQ(r.tm1, 0.0);
        EXPECT_EQ(r.tm2, 0.0);
        EXPECT_EQ(r.aligned_count, 0);
        // With no aligned pair both scores are exactly zero and the RMSD is NaN rather than a
        // number.
        EXPECT_TRUE(std::isnan(r.rmsd));
    }
}

// Names the two instances Fast and Normal after the flag they pass.
INSTANTIATE_TEST_SUITE_P(FastAndNormal, AlignmentProperties, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fast" : "Normal"; });

}  // namespace
}  // namespace kovra::structure

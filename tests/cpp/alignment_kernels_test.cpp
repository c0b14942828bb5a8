/*
 * Tests the sequence aligners end to end. The file checks how routine names are built and that
 * every mode, layout and width resolves in the library. It checks that every width and layout
 * gives bit-identical distances, including on inputs that overflow narrow scores, and that gapped
 * alignments survive equal gap penalties. It also checks the global and local identity formulas
 * and coverage filters, the order of construction failures, matrix sharing between copies, refusal
 * of bad input texts, and that exact_edges reproduces a plain pair loop with one and four threads.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/exact/exact_edges.h"
#include "kernels/alignments/parasail/aligner_config.h"
#include "kernels/alignments/parasail/global.h"
#include "kernels/alignments/parasail/local.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

// Deterministic for a given seed, so every run and every aligner sees the same sequences; each
// residue is one of the twenty letters chosen by rng() % 20.
std::string random_protein(std::size_t n, unsigned seed) {
    static const char* letters = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 rng(seed);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += letters[rng() % 20];
    return s;
}

// A copy with about one residue in `every` changed and a few deleted, so the
// pair aligns with gaps.
std::string mutated(std::string s, unsigned seed, std::size_t every) {
    // Each residue draws a roll in [0, every): roll 0 drops it, roll 1 replaces it with W, and any
    // other roll keeps it. With every = 6, about one residue in six is dropped and one in six
    // becomes W. `every` must be nonzero.
    std::mt19937 rng(seed);
    std::string out;
    for (char c : s) {
        const unsigned roll = rng() % every;
        if (roll == 0) continue;
        out += roll == 1 ? 'W' : c;
    }
    return out;
}

// Returns the message of an InternalFailureError thrown by f, or "(no failure)" when f returns
// normally; any other exception propagates out of the test.
template <class F>
std::string internal_failure_text(F&& f) {
    try {
        f();
    } catch (const InternalFailureError& e) {
        return e.message();
    }
    return "(no failure)";
}

TEST(AlignmentRoutines, NamesFollowTheOptionsAndAllResolve) {
    struct Case {
        AlignmentMode mode;
        VectorizationStrategy layout;
        DatatypeWidth width;
        const char* name;
    };
    const Case cases[] = {
        {AlignmentMode::Global, VectorizationStrategy::Scan, DatatypeWidth::Sat, "nw_stats_scan_sat"},
        {AlignmentMode::Local, VectorizationStrategy::Striped, DatatypeWidth::Sat, "sw_stats_striped_sat"},
        {AlignmentMode::Local, VectorizationStrategy::Diag, DatatypeWidth::Short, "sw_stats_diag_8"},
        {AlignmentMode::Global, VectorizationStrategy::Striped, DatatypeWidth::Long, "nw_stats_striped_64"},
        {AlignmentMode::Global, VectorizationStrategy::Diag, DatatypeWidth::Half, "nw_stats_diag_16"},
        {AlignmentMode::Local, VectorizationStrategy::Scan, DatatypeWidth::Full, "sw_stats_scan_32"},
    };
    // The expected names show the scheme: nw or sw for global or local, then stats, the layout,
    // and the width as 8, 16, 32, 64 or sat.
    for (const Case& c : cases) EXPECT_EQ(alignment_routine_name(c.mode, c.layout, c.width), c.name);

    // All 2 × 3 × 5 = 30 combinations must exist in the library under the built name and must
    // produce a handle with a routine.
    for (AlignmentMode mode : {AlignmentMode::Global, AlignmentMode::Local})
        for (auto layout : {VectorizationStrategy::Striped, VectorizationStrategy::Scan, VectorizationStrategy::Diag})
            for (auto width : {DatatypeWidth::Short, DatatypeWidth::Half, DatatypeWidth::Full, DatatypeWidth::Long,
                               DatatypeWidth::Sat}) {
                const std::string name = alignment_routine_name(mode, layout, width);
                EXPECT_NE(parasail_lookup_function(name.c_str()), nullptr) << name;
                const AlignmentHandle h = build_alignment_handle({ScoringMatrix::Blosum62, 11, 1, mode, width, layout});
                EXPECT_NE(h.routine, nullptr) << name;
                // Only a fixed width needs a wider routine to fall back on.
                EXPECT_EQ(h.widening == nullptr, width == DatatypeWidth::Sat) << name;
            }
}

TEST(AlignmentRoutines, EveryWidthAndLayoutGivesTheSameAnswer) {
    // 8 bits saturate on nearly every pair; a long run of W (11 a match)
    // overflows 16-bit global scores at 3,100 residues and 16-bit local ones
    // (unsigned) at 6,000. A one-letter query against a long ref_sample sinks
    // the global score far below 8 bits, and a query that scores nothing
    // against the ref_sample leaves an empty local alignment (NaN with no
    // coverage asked). The answer must not change with the width or the
    // layout.
    struct Pair {
        std::string ref_sample, query;
        bool global;  // also aligned globally (the long runs of W only locally)
    };
    const std::string base = random_protein(300, 7);
    const std::vector<Pair> pairs = {
        {base, base, true},
        {base, mutated(base, 1, 6), true},
        {random_protein(120, 2), random_protein(90, 3), true},
        {std::string(3100, 'W'), std::string(3100, 'W'), true},
        {std::string(6000, 'W'), std::string(6000, 'W'), false},
        {random_protein(300, 11), "W", true},
        {std::string(50, 'A'), "W", true},
    };
    auto local = [](VectorizationStrategy layout, DatatypeWidth width) {
        return LocalAligner::create(11, 1, 0.0f, CoverageMode::BothQueryTarget, ScoringMatrix::Blosum62,
                                    LocalIdentityMode::AlignmentLength, layout, width);
    };
    // The references are the default global aligner and the local aligner with the striped
    // saturating routine; every other combination must reproduce them.
    const auto g_ref = GlobalAligner::create();
    const auto l_ref = local(VectorizationStrategy::Striped, DatatypeWidth::Sat);
    std::vector<float> g_expected, l_expected;
    for (const Pair& p : pairs) {
        // Pairs not aligned globally get a placeholder of 0 that is never compared, because the
        // loop below skips them.
        g_expected.push_back(p.global ? g_ref.distance(p.ref_sample, p.query) : 0.0f);
        l_expected.push_back(l_ref.distance(p.ref_sample, p.query));
    }
    // These confirm that the hard cases really reach their edge: identical sequences give distance
    // 0 even in the long W runs, and the one-letter query against a run of A gives NaN.
    EXPECT_EQ(g_expected[0], 0.0f);
    EXPECT_EQ(g_expected[3], 0.0f);
    EXPECT_EQ(l_expected[4], 0.0f);
    EXPECT_TRUE(std::isnan(l_expected[6]));
    // All 15 width and layout combinations are compared bit for bit through bit_cast, so a NaN
    // must match the reference NaN exactly, where a plain float comparison would always fail.
    for (auto width : {DatatypeWidth::Short, DatatypeWidth::Half, DatatypeWidth::Full, DatatypeWidth::Long,
                       DatatypeWidth::Sat})
        for (auto layout : {VectorizationStrategy::Striped, VectorizationStrategy::Scan, VectorizationStrategy::Diag}) {
            const auto g = GlobalAligner::create(11, 1, ScoringMatrix::Blosum62, GlobalIdentityMode::MaxLength, layout,
                                                 width);
            const auto l = local(layout, width);
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                const Pair& p = pairs[k];
                if (p.global) {
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(g.distance(p.ref_sample, p.query)),
                              std::bit_cast<std::uint32_t>(g_expected[k]))
                        << alignment_routine_name(AlignmentMode::Global, layout, width) << " pair " << k;
                }
                EXPECT_EQ(std::bit_cast<std::uint32_t>(l.distance(p.ref_sample, p.query)),
                          std::bit_cast<std::uint32_t>(l_expected[k]))
                    << alignment_routine_name(AlignmentMode::Local, layout, width) << " pair " << k;
            }
        }
}

// Every penalty tested keeps the gapped alignment; the expected 0.5 is 1 - 2 / 4, two matches over
// four columns.
TEST(AlignmentRoutines, EqualGapPenaltiesKeepTheGappedAlignment) {
    // WGGW against WW aligns W--W (2 matches over 4 columns) while a gap of
    // two costs less than W scores; every layout and width must find it.
    for (std::int32_t penalty : {1, 2, 5})
        for (auto width : {DatatypeWidth::Short, DatatypeWidth::Half, DatatypeWidth::Full, DatatypeWidth::Long,
                           DatatypeWidth::Sat})
            for (auto layout :
                 {VectorizationStrategy::Striped, VectorizationStrategy::Scan, VectorizationStrategy::Diag}) {
                const auto g = GlobalAligner::create(penalty, penalty, ScoringMatrix::Blosum62,
                                                     GlobalIdentityMode::MaxLength, layout, width);
                const auto l = LocalAligner::create(penalty, penalty, 0.0f, CoverageMode::BothQueryTarget,
                                                    ScoringMatrix::Blosum62, LocalIdentityMode::AlignmentLength,
                                                    layout, width);
                EXPECT_EQ(g.distance("WW", "WGGW"), 0.5f)
                    << alignment_routine_name(AlignmentMode::Global, layout, width) << " gaps " << penalty;
                EXPECT_EQ(l.distance("WW", "WGGW"), 0.5f)
                    << alignment_routine_name(AlignmentMode::Local, layout, width) << " gaps " << penalty;
            }
}

// Each expected value is 1 - matches / denominator, with the stats given as {matches, alignment
// length}. With alignment length 12 and sequence lengths 10 and 9, MaxLength and AlignmentLength
// divide by 12, MaxSeqLength by 10 and MinSeqLength by 9.
TEST(AlignmentIdentity, GlobalDenominators) {
    struct Case {
        AlignmentStats stats;
        std::size_t ref_length, query_length;
        GlobalIdentityMode mode;
        float expected;
    };
    const Case cases[] = {
        {{8, 10}, 10, 8, GlobalIdentityMode::MaxLength, 1.0f - 8.0f / 10.0f},
        {{8, 12}, 10, 9, GlobalIdentityMode::MaxLength, 1.0f - 8.0f / 12.0f},
        {{8, 12}, 10, 9, GlobalIdentityMode::AlignmentLength, 1.0f - 8.0f / 12.0f},
        {{8, 12}, 10, 9, GlobalIdentityMode::MaxSeqLength, 1.0f - 8.0f / 10.0f},
        {{8, 12}, 10, 9, GlobalIdentityMode::MinSeqLength, 1.0f - 8.0f / 9.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(global_identity_distance(c.stats, c.ref_length, c.query_length, c.mode), c.expected);
    // Divided once in 32-bit floats, not in doubles.
    EXPECT_EQ(static_cast<double>(global_identity_distance({8, 10}, 10, 8, GlobalIdentityMode::MaxLength)),
              0.19999998807907104);
}

// A pair that fails its coverage test scores 1.0f, while one that passes scores 1 - matches /
// denominator. The swapped rows show that the target's length is the first of the two lengths.
TEST(AlignmentIdentity, LocalCoverageAndDenominators) {
    using C = CoverageMode;
    using I = LocalIdentityMode;
    struct Case {
        AlignmentStats stats;
        std::size_t ref_length, query_length;
        float c;
        CoverageMode cov;
        LocalIdentityMode id;
        float expected;
    };
    // As a worked case, LengthRatio compares the lengths themselves: 10 / 13 ≈ 0.77 is below 0.8
    // and gives 1, while 10 / 12 ≈ 0.83 passes and gives 1 - 6 / 8 = 0.25.
    const Case cases[] = {
        {{7, 7}, 11, 7, 0.8f, C::BothQueryTarget, I::AlignmentLength, 1.0f},  // 7/11 of the target
        {{7, 7}, 11, 7, 0.5f, C::Query, I::AlignmentLength, 0.0f},
        {{7, 7}, 11, 7, 0.5f, C::Target, I::AlignmentLength, 0.0f},
        {{7, 7}, 7, 11, 0.8f, C::Target, I::AlignmentLength, 0.0f},  // swapped: the target is covered
        {{7, 7}, 7, 11, 0.8f, C::Query, I::AlignmentLength, 1.0f},
        {{6, 8}, 10, 10, 0.8f, C::BothQueryTarget, I::AlignmentLength, 1.0f - 6.0f / 8.0f},  // 8/10 == 0.8f passes
        {{6, 8}, 10, 12, 0.8f, C::ShorterSeq, I::MinSeqLength, 1.0f - 6.0f / 10.0f},
        {{6, 8}, 10, 13, 0.8f, C::LengthRatio, I::AlignmentLength, 1.0f},  // 10/13 < 0.8
        {{6, 8}, 10, 12, 0.8f, C::LengthRatio, I::AlignmentLength, 1.0f - 6.0f / 8.0f},
        {{9, 12}, 10, 10, 1.0f, C::BothQueryTarget, I::AlignmentLength, 1.0f - 9.0f / 12.0f},  // L over 1 passes
    };
    for (const Case& c : cases)
        EXPECT_EQ(local_identity_distance(c.stats, c.ref_length, c.query_length, c.c, c.cov, c.id), c.expected)
            << c.stats.matches << "/" << c.stats.length << " " << static_cast<int>(c.cov);
    // An empty local alignment that passes the filter is 0 / 0.
    EXPECT_TRUE(std::isnan(local_identity_distance({0, 0}, 5, 5, 0.8f, C::LengthRatio, I::AlignmentLength)));
    // With min coverage 0 the Query filter passes even an empty alignment, so the 0 / 0 identity
    // comes through as NaN.
    EXPECT_TRUE(std::isnan(local_identity_distance({0, 0}, 5, 5, 0.0f, C::Query, I::AlignmentLength)));
}

// Several rows break more than one rule at once, for example gap open 0, extend 0, coverage 2 and
// an unknown matrix. Only the first check in the order gap open, gap extend, min_coverage, matrix
// may be reported. A NaN coverage must be refused by the range check.
TEST(AlignerConstruction, FailuresInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::int32_t gap_open, gap_extend;
        float min_coverage;
        ScoringMatrix matrix;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, 2.0f, ScoringMatrix::Blosum95, "Gap open must be greater than zero"},
        {-3, 1, 0.5f, ScoringMatrix::Blosum62, "Gap open must be greater than zero"},
        {11, 0, nan, ScoringMatrix::Blosum95, "Gap extend must be greater than zero"},
        {11, 1, -0.1f, ScoringMatrix::Blosum95, "min_coverage must be between 0 and 1"},
        {11, 1, 1.5f, ScoringMatrix::Blosum62, "min_coverage must be between 0 and 1"},
        {11, 1, nan, ScoringMatrix::Blosum62, "min_coverage must be between 0 and 1"},
        {11, 1, 1.0f, ScoringMatrix::Blosum95,
         "Invalid matrix name: the alignment library has no built-in matrix named \"blosum95\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(internal_failure_text([&] {
                      (void)LocalAligner::create(c.gap_open, c.gap_extend, c.min_coverage, CoverageMode::Query, c.matrix);
                  }),
                  c.message);
    // The default matrix is known to the library, so a valid penalty and a coverage of 0 construct
    // without failure.
    EXPECT_EQ(internal_failure_text([] { (void)LocalAligner::create(11, 1, 0.0f); }), "(no failure)");
    // The global aligner applies the same matrix check as the local one.
    EXPECT_EQ(internal_failure_text([] { (void)GlobalAligner::create(11, 1, ScoringMatrix::Blosum95); }),
              "Invalid matrix name: the alignment library has no built-in matrix named \"blosum95\"");
}

TEST(AlignerConstruction, CopiesShareTheMatrix) {
    // Identity keeps the matrix the aligner made; every other matrix is the
    // library's own.
    const auto named = GlobalAligner::create(11, 1, ScoringMatrix::Pam250);
    // A named matrix comes from the library's lookup table, so its pointer equals what
    // parasail_matrix_lookup returns for that name.
    EXPECT_TRUE(named.handle().matrix.is_built_in());
    EXPECT_EQ(named.handle().matrix.get(), parasail_matrix_lookup("pam250"));

    auto original = std::make_unique<GlobalAligner>(GlobalAligner::create(11, 1, ScoringMatrix::Identity));
    EXPECT_FALSE(original->handle().matrix.is_built_in());
    const float expected = original->distance("ACGTACGT", "ACGAACGT");
    {
        const GlobalAligner copy = *original;
        EXPECT_EQ(copy.handle().matrix.get(), original->handle().matrix.get());
        // holders counts the aligners sharing the built matrix: 2 while the copy lives, back to 1
        // when it leaves scope.
        EXPECT_EQ(original->handle().matrix.holders(), 2u);
    }
    EXPECT_EQ(original->handle().matrix.holders(), 1u);
    const GlobalAligner survivor = *original;
    original.reset();  // the copy outlives the aligner it came from
    EXPECT_EQ(survivor.handle().matrix.holders(), 1u);
    // The survivor still computes the same distance after the aligner it was copied from is
    // destroyed, so the shared matrix lives as long as any holder.
    EXPECT_EQ(survivor.distance("ACGTACGT", "ACGAACGT"), expected);
}

TEST(AlignerConstruction, IdentityMatrixCountsOtherLettersAlike) {
    // Letters other than A, C, G and T share one symbol that scores 0 and
    // counts as identical.
    const auto g = GlobalAligner::create(11, 1, ScoringMatrix::Identity);
    // Two texts made only of letters outside A, C, G and T therefore align as fully identical and
    // give distance 0.
    EXPECT_EQ(g.distance("MKLWEQ", "HYRPSD"), 0.0f);
    EXPECT_EQ(g.distance("ACGT", "ACGT"), 0.0f);
    // Mismatching nucleotides still count as different, so this distance must be above 0.
    EXPECT_GT(g.distance("AAAA", "CCCC"), 0.0f);
}

TEST(AlignmentInput, RefusedTextsAreInternalFailures) {
    const auto g = GlobalAligner::create();
    const auto l = LocalAligner::create();
    const std::string prefix = "Failed to align, there must be a configuration problem: ";
    // Empty texts and texts with NUL bytes are refused with the prefix below, and the message
    // names which side is at fault.
    EXPECT_EQ(internal_failure_text([&] { (void)g.distance("MKT", ""); }), prefix + "the query sequence is empty");
    EXPECT_EQ(internal_failure_text([&] { (void)l.distance("", "MKT"); }), prefix + "the ref_sample sequence is empty");
    // The NUL sits at zero-based byte 2, after M and K.
    EXPECT_EQ(internal_failure_text([&] { (void)g.distance(std::string("MK\0T", 4), "MKT"); }),
              prefix + "the ref_sample sequence contains a NUL character at byte 2");

    // The length is refused before a byte is read, so a view of a short
    // buffer can stand for a text of 2^31 bytes.
    const char buffer[4] = {'M', 'K', 'T', 'L'};
    EXPECT_EQ(alignment_input_fault(std::string_view(buffer, kMaxAlignableBytes + 1)),
              "has 2147483648 bytes, more than the 2147483647 the alignment library takes");
    // A text within the limit gives no fault, which is what nullopt stands for.
    EXPECT_EQ(alignment_input_fault(std::string_view(buffer, 4)), std::nullopt);
}

TEST(AlignmentKernels, ExactEdgesMatchesThePairLoop) {
    std::vector<std::string> data;
    // Twelve random proteins of lengths 40 to 183, plus a mutated copy of the fourth and a
    // duplicate of the sixth, so the data includes near and identical pairs.
    for (unsigned i = 0; i < 12; ++i) data.push_back(random_protein(40 + 13 * i, i));
    data.push_back(mutated(data[3], 99, 8));
    data.push_back(data[5]);
    const auto l = LocalAligner::create(11, 1, 0.3f);
    for (std::size_t threads : {1u, 4u}) {
        ThreadPool pool(threads);
        // The same edges must come out with one and with four threads.
        auto edges = exact_edges(l, std::span<const std::string>(data), 0.9f, pool, nullptr);
        ASSERT_TRUE(edges);
        std::vector<Edge> expected;
        // The reference keeps each pair i < j whose kernel distance is below the 0.9 threshold, in
        // increasing i and then j.
        for (std::uint32_t i = 0; i < data.size(); ++i)
            for (std::uint32_t j = i + 1; j < data.size(); ++j)
                if (float d = l.kernel_distance(data[i], data[j]); d < 0.9f) expected.push_back({i, j, d});
        // Edges are compared in order and weights exactly, so exact_edges must emit them in this
        // same order with the same float distances.
        ASSERT_EQ(edges->size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ((*edges)[k].src, expected[k].src);
            EXPECT_EQ((*edges)[k].dst, expected[k].dst);
            EXPECT_EQ((*edges)[k].weight, expected[k].weight);
        }
    }
}

}  // namespace
}  // namespace kovra

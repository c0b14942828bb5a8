#include <gtest/gtest.h>
#include <parasail.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "kernels/protspam.h"
#include "sw_pattern_fixtures.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

SWSequence seq(const std::string& text, const SWPatternSet& set) {
    Result<SWSequence> s = SWSequence::build(text, set.patterns);
    EXPECT_TRUE(s) << text;
    return s ? *s : SWSequence{};
}

struct Both {
    float rate;
    float evolutionary;
};

Both distances(const SWPatternSet& set, const std::string& a, const std::string& b, std::int32_t threshold = 0) {
    const SWSequence sa = seq(a, set), sb = seq(b, set);
    return {ProtSpamKernel(set.patterns, threshold, ProtSpamDistance::MismatchRate).kernel_distance(sa, sb),
            ProtSpamKernel(set.patterns, threshold, ProtSpamDistance::Evolutionary).kernel_distance(sa, sb)};
}

TEST(ProtSpam, SubstitutionTableIsTheLibrarys) {
    const parasail_matrix_t* m = parasail_matrix_lookup("blosum62");
    ASSERT_NE(m, nullptr);
    const std::string order = "ARNDCQEGHILKMFPSTWYVBZX*";
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = 0; j < order.size(); ++j) {
            const int theirs = m->matrix[m->mapper[static_cast<unsigned char>(order[i])] * m->size +
                                         m->mapper[static_cast<unsigned char>(order[j])]];
            EXPECT_EQ(kBlosum62[i][j], theirs) << order[i] << order[j];
        }
    // J (24) and larger codes score as X.
    EXPECT_EQ(blosum62(24, 0), kBlosum62[22][0]);
    EXPECT_EQ(blosum62(3, 200), kBlosum62[3][22]);
    EXPECT_EQ(blosum62(24, 24), -1);
}

TEST(ProtSpam, Report) {
    const struct {
        std::uint64_t m, n;
        float rate, evolutionary;
    } cases[] = {
        {0, 0, 1.0f, kInf},
        {0, 20, 0.0f, -0.0f},
        {9, 10, 0.9f, kInf},      // d = 1 - 0.9 - 0.162 < 0
        {1, 4, 0.25f, 0.304489f},  // -ln 0.7375
        {10, 10, 1.0f, kInf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(protspam_report(c.m, c.n, ProtSpamDistance::MismatchRate), c.rate) << c.m << "/" << c.n;
        const float e = protspam_report(c.m, c.n, ProtSpamDistance::Evolutionary);
        if (std::isinf(c.evolutionary) || c.evolutionary == 0.0f)
            EXPECT_EQ(e, c.evolutionary) << c.m << "/" << c.n;
        else
            EXPECT_NEAR(e, c.evolutionary, 1e-6) << c.m << "/" << c.n;
    }
    EXPECT_TRUE(std::signbit(protspam_report(0, 20, ProtSpamDistance::Evolutionary)));
    // Just below and above the rate where (1 - p) - 0.2 p^2 reaches 0.
    EXPECT_TRUE(std::isfinite(protspam_report(854, 1000, ProtSpamDistance::Evolutionary)));
    EXPECT_EQ(protspam_report(855, 1000, ProtSpamDistance::Evolutionary), kInf);
}

TEST(ProtSpam, SelfDistanceWithoutRepeatedWords) {
    const SWPatternSet set = set_of({"1101", "10011"});
    const Both d = distances(set, "ACDEFGHIKLMNPQRSTVWY", "ACDEFGHIKLMNPQRSTVWY");
    EXPECT_EQ(d.rate, 0.0f);
    EXPECT_EQ(d.evolutionary, 0.0f);
    EXPECT_TRUE(std::signbit(d.evolutionary));
}

TEST(ProtSpam, NothingComparedGivesOneAndInfinity) {
    const struct {
        const char* name;
        SWPatternSet set;
        std::string a, b;
        std::int32_t threshold;
    } cases[] = {
        {"no common key", set_of({"101"}), "ACDEFG", "HIKLMN", 0},
        {"no don't-care position", set_of({"11", "111"}), "ACDEFG", "ACDEFG", 0},
        // 11 times the don't-care count is the highest score there is.
        {"threshold above every score", set_of({"10001"}), "WWWWWWW", "WWWWWWW", 34},
        {"no patterns", set_of({}), "ACDEFG", "ACDEFG", 0},
        {"empty sequences", set_of({"101"}), "", "", 0},
    };
    for (const auto& c : cases) {
        const Both d = distances(c.set, c.a, c.b, c.threshold);
        EXPECT_EQ(d.rate, 1.0f) << c.name;
        EXPECT_EQ(d.evolutionary, kInf) << c.name;
    }
    EXPECT_EQ(distances(set_of({"10001"}), "WWWWWWW", "WWWWWWW", 33).rate, 0.0f);
}

TEST(ProtSpam, MismatchRateOverTheEvolutionaryLimit) {
    // One word each, key A..A; nine of the ten don't-care residues differ.
    const Both d = distances(set_of({"100000000001"}), "ACDEFGHIKLMA", "ACWWWWWWWWWA", -1000);
    EXPECT_EQ(d.rate, 0.9f);
    EXPECT_EQ(d.evolutionary, kInf);
}

TEST(ProtSpam, ABlockCountsOnceWithItsBestPair) {
    // Under 101: key AA has three words in the first sequence and two in the
    // second and adds 0 of 1; key AC adds 1 of 1 (A against T scores 0); key
    // CC scores G against W, -2, under the threshold.
    const Both d = distances(set_of({"101"}), "AAAAACGC", "AAAATCWC");
    EXPECT_EQ(d.rate, 0.5f);
}

TEST(ProtSpam, TiesGoToTheFirstPairMet) {
    // Under 101 the key AA of ABADA has the don't-care residues B (window 0)
    // and D (window 2); against B both score 4, and only D is a mismatch.
    const SWPatternSet set = set_of({"101"});
    EXPECT_EQ(distances(set, "ABA", "ABADA").rate, 0.0f);
    EXPECT_EQ(distances(set, "ABA", "ADABA").rate, 1.0f);
    EXPECT_EQ(distances(set, "ADABA", "ABA").rate, 1.0f);
    // J and X both score as X but differ as codes.
    EXPECT_EQ(distances(set, "AJA", "AXA", -10).rate, 1.0f);
}

TEST(ProtSpam, ExtraWordListsAreIgnored) {
    const SWPatternSet both = set_of({"101", "11"});
    const SWSequence a = seq("AAAAACGC", both), b = seq("AAAATCWC", both);
    const ProtSpamKernel first_only({both.patterns[0]}, 0, ProtSpamDistance::MismatchRate);
    EXPECT_EQ(first_only.kernel_distance(a, b), 0.5f);
}

// A sequence decoded from bytes: residues and word lists as given.
SWSequence decoded(const std::vector<std::uint8_t>& residues,
                   const std::vector<std::vector<std::pair<std::uint32_t, std::uint16_t>>>& lists) {
    Result<SWSequence> s = decode_sw_sequence(codec::encode_to_bytes(std::make_tuple(residues, lists)));
    EXPECT_TRUE(s);
    return s ? *s : SWSequence{};
}

void expect_internal_failure(const ProtSpamKernel& kernel, const SWSequence& a, const SWSequence& b,
                             const std::string& message) {
    try {
        (void)kernel.kernel_distance(a, b);
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const InternalFailureError& e) {
        EXPECT_EQ(e.message(), message);
    }
}

TEST(ProtSpam, SequencesThatDoNotFitTheKernelAreRefused) {
    const SWPatternSet set = set_of({"101", "11"});
    const ProtSpamKernel kernel(set.patterns);
    const SWSequence good = seq("ACDEF", set);
    const SWSequence one_list = seq("ACDEF", set_of({"101"}));
    const std::string few =
        "a sequence holds word lists for 1 patterns, the ProtSpam kernel has 2; sequences must be built with the "
        "kernel's pattern set";
    expect_internal_failure(kernel, one_list, good, few);
    expect_internal_failure(kernel, good, one_list, few);

    // Key 3 (A, D) is shared; the decoded word's window 3..5 ends past its
    // 5 residues.
    const SWSequence past_end = decoded({0, 4, 3, 0, 3}, {{{3, 3}}, {}});
    expect_internal_failure(kernel, good, past_end,
                            "a spaced word of pattern 0 (length 3) at position 3 runs past the end of a 5-residue "
                            "sequence; sequences must be built with the kernel's pattern set");
    // A pattern longer than any sequence has no window anywhere.
    const ProtSpamKernel long_pattern({SWPattern{{0, 70000}, 70001}});
    const SWSequence word = decoded({0, 0}, {{{0, 0}}});
    expect_internal_failure(long_pattern, word, word,
                            "a spaced word of pattern 0 (length 70001) at position 0 runs past the end of a "
                            "2-residue sequence; sequences must be built with the kernel's pattern set");
}

TEST(ProtSpam, CodesOfDecodedSequencesBeyondTheTableScoreAsX) {
    // Window 0 of 101 over (A, 200, A) against (A, 201, A): X against X, -1,
    // a mismatch; over (A, 200, A) against itself, no mismatch.
    const SWSequence a = decoded({0, 200, 0}, {{{0, 0}}}), b = decoded({0, 201, 0}, {{{0, 0}}});
    const ProtSpamKernel kernel(set_of({"101"}).patterns, -1, ProtSpamDistance::MismatchRate);
    EXPECT_EQ(kernel.kernel_distance(a, b), 1.0f);
    EXPECT_EQ(kernel.kernel_distance(a, a), 0.0f);
    EXPECT_EQ(ProtSpamKernel(set_of({"101"}).patterns, 0, ProtSpamDistance::MismatchRate).kernel_distance(a, a), 1.0f);
}

// Random proteins and mutated copies of them, so that pairs range from
// unrelated to nearly equal.
std::vector<std::string> family(std::size_t n, std::uint32_t seed) {
    const std::string amino = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 rng(seed);
    auto pick = [&] { return amino[std::uniform_int_distribution<std::size_t>(0, 19)(rng)]; };
    std::vector<std::string> out;
    while (out.size() < n) {
        std::string base(std::uniform_int_distribution<std::size_t>(20, 400)(rng), 'A');
        for (char& c : base) c = pick();
        out.push_back(base);
        for (int copy = 0; copy < 3 && out.size() < n; ++copy) {
            std::string mutated = base;
            for (int m = std::uniform_int_distribution<int>(0, 40)(rng); m > 0; --m)
                mutated[std::uniform_int_distribution<std::size_t>(0, base.size() - 1)(rng)] = pick();
            out.push_back(mutated);
        }
    }
    return out;
}

TEST(ProtSpam, FastWalkGivesThePlainBits) {
    // Weight 2 makes long blocks, weight 6 almost none.
    const SWPatternSet set = set_of({"1101", "1000111", "100000000001", "1100100011"});
    std::vector<SWSequence> seqs;
    for (const std::string& text : family(48, 5)) seqs.push_back(seq(text, set));
    for (std::int32_t threshold : {-20, 0, 12})
        for (ProtSpamDistance mode : {ProtSpamDistance::MismatchRate, ProtSpamDistance::Evolutionary}) {
            const ProtSpamKernel kernel(set.patterns, threshold, mode);
            for (const SWSequence& a : seqs)
                for (const SWSequence& b : seqs) {
                    const float fast = kernel.kernel_distance(a, b), plain = kernel.kernel_distance_plain(a, b);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(plain));
                }
        }
}

TEST(ProtSpam, ListsOutOfKeyOrderTakeThePlainWalk) {
    // Keys a fast walk would skip past (see the merge tests); every window of
    // the eleven A residues scores 4 without a mismatch under 101.
    const std::vector<std::uint8_t> residues(11, 0);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> a, b;
    const std::uint32_t ka[] = {100, 0, 0, 0, 0, 0, 0, 0, 200}, kb[] = {1, 2, 3, 4, 5, 6, 7, 8, 100};
    for (std::uint16_t i = 0; i < 9; ++i) a.emplace_back(ka[i], i), b.emplace_back(kb[i], i);
    const SWSequence sa = decoded(residues, {a}), sb = decoded(residues, {b});
    EXPECT_FALSE(sa.keys_ascending());
    EXPECT_TRUE(sb.keys_ascending());
    const ProtSpamKernel kernel(set_of({"101"}).patterns, 0, ProtSpamDistance::MismatchRate);
    EXPECT_EQ(kernel.kernel_distance_plain(sa, sb), 0.0f);
    EXPECT_EQ(kernel.kernel_distance(sa, sb), 0.0f);
}

}  // namespace
}  // namespace kovra

/*
 * Checks the two Tanimoto distance kernels against plain references that compute 1 −
 * intersection/union, comparing results as raw bit patterns so a differing signed zero or NaN
 * payload fails. TanimotoBit is run on random bool vectors of mixed lengths and on a table of edge
 * cases in both argument orders. TanimotoReal is run on random value lists with and without NaN,
 * infinities and zeros, on a case table, and on which of two NaNs comes out.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kernels/tanimoto.h"
#include "utils/fingerprints.h"

namespace kovra {
namespace {

// Compares floats by their bits, so 0.0f and -0.0f differ and a NaN matches a NaN of the same
// bits, which float EXPECT_EQ would not allow.
std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

// Unwraps from_bools's result with .value(); every call here passes only 0 and 1 bytes.
BitFingerprint from_bools(std::vector<std::uint8_t> b) { return BitFingerprint::from_bools(b).value(); }

// Reference over positions rather than words: a set comparison over the union.
float ref_tanimoto_bit(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Each side is counted over its full length but the intersection only over the shared prefix,
    // so the union is ca + cb − inter. For {1,0,1,1} vs {1,1,1,0}: ca 3, cb 3, inter 2, u 4,
    // distance 1 − 2/4 = 0.5.
    std::uint32_t inter = 0, ca = 0, cb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) ca += a[i] != 0;
    for (std::size_t i = 0; i < b.size(); ++i) cb += b[i] != 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) inter += a[i] != 0 && b[i] != 0;
    const std::uint32_t u = ca + cb - inter;
    // An empty union, from no on bits on either side including two empty vectors, is defined as
    // distance 0 rather than 0/0.
    if (u == 0) return 0.0f;
    return 1.0f - static_cast<float>(inter) / static_cast<float>(u);
}

float ref_tanimoto_real(const std::vector<float>& a, const std::vector<float>& b) {
    // Sums start at -0.0f and add in index order, the fixed order the kernel must match bit for
    // bit; an empty sum stays negative zero.
    float na = -0.0f, nb = -0.0f, dot = -0.0f;
    for (float x : a) na = na + x * x;
    for (float x : b) nb = nb + x * x;
    // The norms cover full lengths but dot only the shared prefix: {1,1} vs {1,1,5} gives na 2, nb
    // 27, dot 2, u 27, so 1 − 2/27.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) dot = dot + a[i] * b[i];
    const float u = (na + nb) - dot;
    // u == 0.0f also holds for -0.0f; a NaN u fails the comparison and flows through to a NaN
    // result.
    if (u == 0.0f) return 0.0f;
    return 1.0f - dot / u;
}

TEST(TanimotoBit, MatchesSetReferenceAcrossLengthsAndStorage) {
    std::mt19937 gen(99);
    // Lengths around the word and inline boundaries, often unequal.
    const std::uint64_t lens[] = {0, 1, 63, 64, 65, 200, 2047, 2048, 2049, 4100};
    // Each side draws one of the ten lengths independently, so unequal pairs are common.
    std::uniform_int_distribution<int> pick(0, std::size(lens) - 1);
    // Density d sets each position with chance d/5: 0 gives all-zero vectors, 4 about 80% on.
    std::uniform_int_distribution<int> density(0, 4);
    for (int round = 0; round < 600; ++round) {
        std::vector<std::uint8_t> a(lens[pick(gen)]), b(lens[pick(gen)]);
        const int da = density(gen), db = density(gen);
        for (auto& x : a) x = static_cast<std::uint8_t>(da > 0 && gen() % 5 < static_cast<unsigned>(da));
        for (auto& x : b) x = static_cast<std::uint8_t>(db > 0 && gen() % 5 < static_cast<unsigned>(db));
        const float got = TanimotoBit{}.kernel_distance(from_bools(a), from_bools(b));
        ASSERT_EQ(bits_of(got), bits_of(ref_tanimoto_bit(a, b))) << a.size() << " vs " << b.size();
    }
}

TEST(TanimotoBit, SpecialCases) {
    struct Case {
        const char* what;
        BitFingerprint a, b;
        float expected;
    };
    // In "different word counts" one bit is on in both and one more only in the 128-bit
    // fingerprint, giving union 2, intersection 1, distance 0.5.
    const Case cases[] = {
        {"worked example", from_bools({1, 0, 1, 1}), from_bools({1, 1, 1, 0}), 0.5f},
        {"identical", from_bools({1, 0, 1}), from_bools({1, 0, 1}), 0.0f},
        {"both empty", BitFingerprint{}, from_bools({}), 0.0f},
        {"both all-zero, different lengths", from_bools({0, 0}), from_bools(std::vector<std::uint8_t>(3000, 0)), 0.0f},
        {"all-zero vs some", from_bools({0, 0, 0}), from_bools({0, 1}), 1.0f},
        {"empty vs some", BitFingerprint{}, from_bools({1}), 1.0f},
        {"different word counts",
         BitFingerprint::from_on_bits(64, std::vector<std::uint64_t>{0}).value(),
         BitFingerprint::from_on_bits(128, std::vector<std::uint64_t>{0, 100}).value(), 0.5f},
        {"disjoint", from_bools({1, 0}), from_bools({0, 1}), 1.0f},
    };
    for (const Case& c : cases) {
        // Each case also runs with arguments swapped, since the distance must be symmetric.
        EXPECT_EQ(bits_of(TanimotoBit{}.kernel_distance(c.a, c.b)), bits_of(c.expected)) << c.what;
        EXPECT_EQ(bits_of(TanimotoBit{}.kernel_distance(c.b, c.a)), bits_of(c.expected)) << c.what;
    }
}

TEST(TanimotoReal, MatchesInOrderReferenceBitForBit) {
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> len(0, 30);
    // kind 0–6 picks a special value (NaN, ±inf, −0, +0) about 7 times in 30; anything else
    // becomes an integer in [−50, 50].
    std::uniform_int_distribution<int> kind(0, 29);
    std::uniform_real_distribution<float> val(-50.0f, 50.0f);
    const float inf = std::numeric_limits<float>::infinity();
    auto make = [&](bool specials) {
        std::vector<float> v(static_cast<std::size_t>(len(gen)));
        for (float& x : v) {
            switch (specials ? kind(gen) : 29) {
                case 0: x = std::numeric_limits<float>::quiet_NaN(); break;
                case 1: x = inf; break;
                case 2: x = -inf; break;
                case 3: x = -0.0f; break;
                case 4: case 5: case 6: x = 0.0f; break;
                // Integers keep every square or product at most 2500 and any sum of at most 30
                // terms far below 2^24, so finite sums are exact and a mismatch can only come from
                // NaN, infinity, zero sign or operand order.
                default: x = std::round(val(gen));
            }
        }
        return v;
    };
    for (int round = 0; round < 3000; ++round) {
        // Even rounds mix in specials; odd rounds use integers only.
        const bool specials = round % 2 == 0;
        const std::vector<float> a = make(specials), b = make(specials);
        const float got = TanimotoReal{}.kernel_distance(RealFingerprint::from_values(a), RealFingerprint::from_values(b));
        ASSERT_EQ(bits_of(got), bits_of(ref_tanimoto_real(a, b))) << round;
    }
}

TEST(TanimotoReal, SpecialCases) {
    using V = std::vector<float>;
    struct Case {
        const char* what;
        V a, b;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The worked example {1,0,1} vs {0,1,1} gives na 2, nb 2, dot 1, u 3, so 1 − 1/3; "nan beyond
    // prefix" shows a NaN in b's tail still reaches nb and so the result.
    const Case cases[] = {
        {"worked example", {1, 0, 1}, {0, 1, 1}, 1.0f - 1.0f / 3.0f},
        {"norms over full lengths", {1, 1}, {1, 1, 5}, 1.0f - 2.0f / 27.0f},
        {"both all-zero", {0, 0}, {0, 0, 0}, 0.0f},
        {"both empty", {}, {}, 0.0f},
        {"zero vs some", {0, 0}, {2}, 1.0f},
        {"identical", {3, 4}, {3, 4}, 0.0f},
        {"nan", {nan, 1}, {1, 1}, nan},
        {"nan beyond prefix", {1}, {1, nan}, nan},
    };
    for (const Case& c : cases) {
        const float got =
            TanimotoReal{}.kernel_distance(RealFingerprint::from_values(c.a), RealFingerprint::from_values(c.b));
        // A NaN result need not carry the literal's payload, so NaN cases check only isnan; the
        // payload is pinned in the next test.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_EQ(bits_of(got), bits_of(c.expected)) << c.what << ": " << got;
    }
}

TEST(TanimotoReal, WhichNaNComesOutIsPinned) {
    // Two NaNs told apart by sign and payload. The sum, then a's side, is
    // the first operand of every add and multiply, so the NaN that comes out
    // is the same under any build: a's at a shared position, else the first
    // in index order.
    const float na = std::bit_cast<float>(0xFFC0'0001u), nb = std::bit_cast<float>(0x7FC0'0002u);
    using V = std::vector<float>;
    // {na, nb} vs {1, 1} gives na, the first NaN by index; {1, 1} vs {nb, na} gives nb; {1} vs {1,
    // na} shows a NaN past the shared prefix still comes out.
    const struct {
        V a, b;
        std::uint32_t expected;
    } cases[] = {
        {{na}, {nb}, 0xFFC0'0001u},         {{nb}, {na}, 0x7FC0'0002u},
        {{na, nb}, {1, 1}, 0xFFC0'0001u},   {{1, 1}, {nb, na}, 0x7FC0'0002u},
        {{1}, {1, na}, 0xFFC0'0001u},       {{nb, 1}, {1, 1, na}, 0x7FC0'0002u},
    };
    for (const auto& c : cases) {
        const float got =
            TanimotoReal{}.kernel_distance(RealFingerprint::from_values(c.a), RealFingerprint::from_values(c.b));
        EXPECT_EQ(bits_of(got), c.expected) << std::hex << bits_of(got);
    }
}

}  // namespace
}  // namespace kovra

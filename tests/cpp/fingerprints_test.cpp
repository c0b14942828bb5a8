/*
 * Tests BitFingerprint, its BitWords storage and RealFingerprint through small fixed cases and a
 * few random sweeps. Bad input comes back as a Result carrying a kind and an exact message.
 * Positions beyond the word array throw InternalFailureError instead of returning an error. The
 * real-valued cases compare floats by raw bits, so signed zeros, rounding and summation order are
 * checked exactly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "utils/fingerprints.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

// Raw bits tell -0.0f from 0.0f, which compare equal as floats.
std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

// A failed construction is recorded by EXPECT_TRUE rather than ending the test, so callers must
// pass positions below len.
BitFingerprint make_bits(std::uint64_t len, std::vector<std::uint64_t> on) {
    Result<BitFingerprint> fp = BitFingerprint::from_on_bits(len, on);
    EXPECT_TRUE(fp.has_value());
    return std::move(fp).value();
}

TEST(BitFingerprint, FromBoolsCountsAndListsBack) {
    const std::vector<std::uint8_t> in{1, 0, 1, 1};
    Result<BitFingerprint> fp = BitFingerprint::from_bools(in);
    ASSERT_TRUE(fp.has_value());
    EXPECT_EQ(fp->len(), 4u);
    EXPECT_EQ(fp->count(), 3u);
    EXPECT_EQ(fp->to_bools(), in);
    // Any nonzero byte is a set bit (uint8 array buffers).
    Result<BitFingerprint> bytes = BitFingerprint::from_bools(std::vector<std::uint8_t>{0, 2, 255});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->on_bits(), (std::vector<std::uint64_t>{1, 2}));
}

// Words are (len + 63) / 64, e.g. 65 bits need 2 and 5000 need 79. Storage is inline up to 2048
// bits (32 words) and not inline from 2049. Every new word must start at zero.
TEST(BitFingerprint, WordCountsAndInlineStorage) {
    struct Case {
        std::uint64_t len;
        std::size_t words;
        bool inline_words;
    };
    const Case cases[] = {{0, 0, true},     {1, 1, true},      {64, 1, true},     {65, 2, true},
                          {2048, 32, true}, {2049, 33, false}, {5000, 79, false}};
    for (const Case& c : cases) {
        Result<BitWords> w = BitWords::with_len(c.len);
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(w->word_count(), c.words) << c.len;
        EXPECT_EQ(w->is_inline(), c.inline_words) << c.len;
        for (std::uint64_t word : w->words()) EXPECT_EQ(word, 0u);
    }
}

// Copies and moves keep every word and the cached count, and a copy never
// shares storage with its source, for both storage forms.
TEST(BitFingerprint, CopyAndMoveBothStorageForms) {
    // 100 and 2048 fall in the inline form, 2049 and 9000 in the other. Bits 0, 63, 64 and len - 1
    // straddle the first word boundary and reach the last bit.
    for (std::uint64_t len : {std::uint64_t{100}, std::uint64_t{2048}, std::uint64_t{2049}, std::uint64_t{9000}}) {
        const BitFingerprint fp = make_bits(len, {0, 63, 64, len - 1});
        BitFingerprint copy = fp;
        EXPECT_EQ(copy.bits(), fp.bits());
        EXPECT_EQ(copy.count(), 4u);
        // Different data pointers show the copy owns its own words.
        EXPECT_NE(copy.words().data(), fp.words().data());
        const BitFingerprint moved = std::move(copy);
        EXPECT_EQ(moved.bits(), fp.bits());
        EXPECT_EQ(moved.on_bits(), (std::vector<std::uint64_t>{0, 63, 64, len - 1}));

        // Assignment across storage forms in both directions.
        BitFingerprint small = make_bits(10, {3});
        BitFingerprint target = make_bits(3000, {2999});
        target = fp;
        EXPECT_EQ(target.bits(), fp.bits());
        small = fp;
        EXPECT_EQ(small.bits(), fp.bits());
        // Assigning from a temporary must replace the cached count as well, so count drops to 1.
        small = make_bits(7, {6});
        EXPECT_EQ(small.on_bits(), (std::vector<std::uint64_t>{6}));
        EXPECT_EQ(small.count(), 1u);
    }
}

// Position 5 given twice still yields count 3, so duplicates set one bit. on_bits comes back
// ascending whatever the input order.
TEST(BitFingerprint, FromOnBits) {
    // Order given, duplicates harmless, u32 positions too.
    const BitFingerprint fp = make_bits(3000, {2999, 5, 1, 5});
    EXPECT_EQ(fp.count(), 3u);
    EXPECT_EQ(fp.on_bits(), (std::vector<std::uint64_t>{1, 5, 2999}));
    Result<BitFingerprint> small = BitFingerprint::from_on_bits(10, std::vector<std::uint32_t>{9, 0});
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->to_bools(), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// Positions 10 and 63 both sit in the single word of a 10-bit fingerprint and are refused with a
// Value error. Positions past the word array throw instead: 64 with len 10, anything with len 0,
// and the largest u64.
TEST(BitFingerprint, OnBitsOutsideTheLengthAreRefused) {
    // Inside the last word but past len: would count in distances while every
    // export hides it.
    for (std::uint64_t pos : {std::uint64_t{10}, std::uint64_t{63}}) {
        Result<BitFingerprint> fp = BitFingerprint::from_on_bits(10, std::vector<std::uint64_t>{1, pos});
        ASSERT_FALSE(fp.has_value());
        EXPECT_EQ(fp.error().kind, ErrorKind::Value);
        EXPECT_EQ(fp.error().message, "on-bit " + std::to_string(pos) + " is not below the fingerprint length 10");
    }
    // Past the word array: never written.
    EXPECT_THROW((void)BitFingerprint::from_on_bits(10, std::vector<std::uint64_t>{64}), InternalFailureError);
    EXPECT_THROW((void)BitFingerprint::from_on_bits(0, std::vector<std::uint64_t>{0}), InternalFailureError);
    EXPECT_THROW((void)BitFingerprint::from_on_bits(3000, std::vector<std::uint64_t>{~std::uint64_t{0}}),
                 InternalFailureError);
}

// For 70 bits the second word holds bits 64..69, so 0b100000 there is bit 69 and 1 << 6 would be
// bit 70, which is refused. Fewer than 2 words gives a message naming both counts.
TEST(BitFingerprint, FromWords) {
    Result<BitFingerprint> fp = BitFingerprint::from_words(70, std::vector<std::uint64_t>{0b101, 0b100000});
    ASSERT_TRUE(fp.has_value());
    EXPECT_EQ(fp->on_bits(), (std::vector<std::uint64_t>{0, 2, 69}));
    EXPECT_EQ(fp->count(), 3u);

    Result<BitFingerprint> short_words = BitFingerprint::from_words(70, std::vector<std::uint64_t>{1});
    ASSERT_FALSE(short_words.has_value());
    EXPECT_EQ(short_words.error().message, "a fingerprint of 70 bits needs 2 words, got 1");
    Result<BitFingerprint> spare = BitFingerprint::from_words(70, std::vector<std::uint64_t>{0, 1u << 6});
    ASSERT_FALSE(spare.has_value());
    EXPECT_EQ(spare.error().kind, ErrorKind::Value);
    EXPECT_EQ(spare.error().message, "bits at or beyond the fingerprint length 70 are set");
    // A full last word has no spare bits.
    EXPECT_TRUE(BitFingerprint::from_words(64, std::vector<std::uint64_t>{~std::uint64_t{0}}).has_value());
}

// The largest length is 4294967295 bits. One more is refused by every constructor, even random
// with count 0.
TEST(BitFingerprint, LengthsWhoseCountCannotBeHeldAreRefused) {
    const std::uint64_t too_long = std::uint64_t{1} << 32;
    const std::string text = "fingerprint length 4294967296 exceeds the largest supported length of 4294967295 bits";
    Result<BitWords> w = BitWords::with_len(too_long);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().kind, ErrorKind::Value);
    EXPECT_EQ(w.error().message, text);
    for (Result<BitFingerprint> r :
         {BitFingerprint::from_on_bits(too_long, std::span<const std::uint64_t>{}),
          BitFingerprint::from_words(too_long, std::span<const std::uint64_t>{}),
          BitFingerprint::random(too_long, 3), BitFingerprint::random(~std::uint64_t{0}, 0)}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ErrorKind::Value);
    }
    EXPECT_EQ(BitFingerprint::random(~std::uint64_t{0}, 0).error().message,
              "fingerprint length 18446744073709551615 exceeds the largest supported length of 4294967295 bits");
}

// Reading from position 1 of a 3-bit fingerprint with bits 0 and 2 gives 0 then 1. Each later slot
// is written 0, replacing the fill value 7.
TEST(BitFingerprint, BitsToBoolsPastTheLengthAreFalse) {
    const BitFingerprint fp = make_bits(3, {0, 2});
    std::vector<std::uint8_t> out(6, 7);
    fp.bits().bits_to_bools(1, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0}));
}

// A count equal to len sets every bit, while a count above len is a Value error. on_bits having
// exactly len / 3 entries shows no drawn bit lands past len, including in the non-inline lengths.
TEST(BitFingerprintRandom, BoundsAndCounts) {
    Result<BitFingerprint> all = BitFingerprint::random(10, 10);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->to_bools(), std::vector<std::uint8_t>(10, 1));
    Result<BitFingerprint> empty = BitFingerprint::random(0, 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->len(), 0u);
    EXPECT_EQ(empty->count(), 0u);

    Result<BitFingerprint> bad = BitFingerprint::random(3, 4);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, ErrorKind::Value);
    EXPECT_EQ(bad.error().message, "count (4) must be <= len (3)");

    for (std::uint64_t len : {std::uint64_t{64}, std::uint64_t{2049}, std::uint64_t{10000}}) {
        Result<BitFingerprint> fp = BitFingerprint::random(len, len / 3);
        ASSERT_TRUE(fp.has_value());
        EXPECT_EQ(fp->count(), len / 3);
        EXPECT_EQ(fp->on_bits().size(), len / 3);  // nothing past len
    }
}

// Each subset expects 1000 with a standard deviation near 29, so the 850..1150 band is about five
// deviations wide. A uniform sampler almost never fails it, while a missing or favoured subset
// does.
TEST(BitFingerprintRandom, EverySubsetEquallyLikely) {
    // 6 subsets of size 2 from 4 positions, 6000 draws: each near 1000.
    std::map<std::vector<std::uint64_t>, int> seen;
    for (int i = 0; i < 6000; ++i) ++seen[BitFingerprint::random(4, 2)->on_bits()];
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [subset, n] : seen) {
        EXPECT_GT(n, 850);
        EXPECT_LT(n, 1150);
    }
}

// norm_sq adds x * x left to right starting from -0.0f. An empty vector therefore gives -0.0f,
// while {-0.0f} gives -0.0 + 0.0 = +0.0.
TEST(RealFingerprint, NormIsInOrderSumFromNegativeZero) {
    const RealFingerprint fp = RealFingerprint::from_values({1.0f, 0.0f, 1.0f});
    EXPECT_EQ(fp.norm_sq(), 2.0f);
    const RealFingerprint empty = RealFingerprint::from_values({});
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(bits_of(empty.norm_sq()), bits_of(-0.0f));
    EXPECT_EQ(bits_of(RealFingerprint{}.norm_sq()), bits_of(-0.0f));
    EXPECT_EQ(bits_of(RealFingerprint::from_values({-0.0f}).norm_sq()), bits_of(0.0f));

    std::mt19937 gen(3);
    std::uniform_real_distribution<float> val(-1e3f, 1e3f);
    // The reference repeats the same order in float. Since float addition is not associative, a
    // reordered or wider accumulator would change the bits.
    for (int round = 0; round < 200; ++round) {
        std::vector<float> v(static_cast<std::size_t>(round % 50));
        for (float& x : v) x = val(gen);
        float ref = -0.0f;
        for (float x : v) ref = ref + x * x;
        EXPECT_EQ(bits_of(RealFingerprint::from_values(v).norm_sq()), bits_of(ref));
    }
    // A NaN input must reach the norm rather than be skipped.
    const RealFingerprint nan = RealFingerprint::from_doubles(std::vector<double>{1.0, std::nan("")});
    EXPECT_TRUE(std::isnan(nan.norm_sq()));
}

// Doubles narrow to float: 0.1 becomes the nearest float and 1e300 overflows to infinity. to_list
// widens back, so the first entry is the widened float, not 0.1.
TEST(RealFingerprint, FromDoublesAndListBack) {
    const RealFingerprint fp = RealFingerprint::from_doubles(std::vector<double>{0.1, 3.0, 1e300});
    EXPECT_EQ(fp.values()[0], 0.1f);
    EXPECT_EQ(fp.values()[2], std::numeric_limits<float>::infinity());
    EXPECT_EQ(fp.to_list(), (std::vector<double>{static_cast<double>(0.1f), 3.0,
                                                 std::numeric_limits<double>::infinity()}));
}

// 16777217 is 2^24 + 1, which float cannot hold, so it rounds to 16777216. Negative counts are
// kept, and untouched slots are +0.0.
TEST(RealFingerprint, FromSparseCounts) {
    const std::vector<SparseCount> entries{{5, 3}, {4000, 1}, {0, 16777217}, {7, -2}};
    Result<RealFingerprint> fp = RealFingerprint::from_sparse(2048, entries);
    ASSERT_TRUE(fp.has_value());
    ASSERT_EQ(fp->size(), 2048u);
    EXPECT_EQ(fp->values()[5], 3.0f);
    EXPECT_EQ(fp->values()[0], 16777216.0f);  // nearest float
    EXPECT_EQ(fp->values()[7], -2.0f);
    EXPECT_EQ(bits_of(fp->values()[1]), bits_of(0.0f));
    EXPECT_EQ(fp->norm_sq(), 16777216.0f * 16777216.0f + 9.0f + 4.0f);

    // 2^24 is the largest accepted sparse length. Anything longer is a Type error with the fixed
    // explanation text.
    EXPECT_TRUE(RealFingerprint::check_sparse_length(16777216).has_value());
    const std::string text =
        "Fingerprint length 16777217 looks like a ULongSparseIntVect from GetSparseCountFingerprint, which uses "
        "the full 64-bit hash space and cannot be stored as a dense vector. Use GetCountFingerprint so the "
        "length equals fpSize.";
    for (Result<void> r : {RealFingerprint::check_sparse_length(16777217),
                           Result<void>(RealFingerprint::check_sparse_length(~std::uint64_t{0}))}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ErrorKind::Type);
    }
    EXPECT_EQ(RealFingerprint::check_sparse_length(16777217).error().message, text);
    Result<RealFingerprint> too_long = RealFingerprint::from_sparse(16777217, entries);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().message, text);
}

// nonzero_counts lists every index whose value is not zero, including NaN and values below 1,
// while -0.0 at index 3 is skipped. Each count comes from saturating_count, so 2.7 gives 2 and
// -1.0 gives 0.
TEST(RealFingerprint, NonzeroCountsSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RealFingerprint fp = RealFingerprint::from_values({0.0f, 2.7f, -1.0f, -0.0f, nan, 0.5f});
    const std::vector<IndexedCount> got = fp.nonzero_counts();
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected{{1, 2}, {2, 0}, {4, 0}, {5, 0}};
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].index, expected[i].first);
        EXPECT_EQ(got[i].count, expected[i].second);
    }
    struct Case {
        float x;
        std::uint32_t c;
    };
    // Counts truncate toward zero, and negatives and NaN give 0. 4294967040 is the largest float
    // below 2^32 and passes unchanged, while 2^32 and above clamp to 4294967295.
    const Case cases[] = {{0.5f, 0},
                          {1.0f, 1},
                          {-3.0f, 0},
                          {4294967040.0f, 4294967040u},
                          {4294967296.0f, 4294967295u},
                          {1e30f, 4294967295u},
                          {std::numeric_limits<float>::infinity(), 4294967295u},
                          {-std::numeric_limits<float>::infinity(), 0},
                          {nan, 0}};
    for (const Case& c : cases) EXPECT_EQ(saturating_count(c.x), c.c) << c.x;
}

}  // namespace
}  // namespace kovra

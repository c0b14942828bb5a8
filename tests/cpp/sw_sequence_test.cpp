/*
 * Tests spaced-word sequences: residue letters mapped to codes, the sorted (key, position) word
 * list built for each pattern, the length limit, and the pickle byte form. A key packs the residue
 * codes at a pattern's match positions, 5 bits each, with the first match in the high bits; "101"
 * over ACDE reads A,D as 0<<5|3 = 3 at position 0. Each list is sorted by key, and equal keys stay
 * in window order. The byte form is checked against a record spelt with the codec's generic tuple
 * encoding, and decoding is shown to refuse malformed bytes and to accept well-formed bytes
 * without validating their content.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "sw_pattern_fixtures.h"
#include "utils/internal_failure.h"
#include "utils/sw_sequence.h"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lists = std::vector<std::vector<SWWord>>;

// A failed build reports its error message and yields a default sequence, so the test goes on
// running.
SWSequence built(const std::string& text, const SWPatternSet& set) {
    Result<SWSequence> s = SWSequence::build(text, set.patterns);
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return s ? *s : SWSequence{};
}

Lists lists_of(const SWSequence& s) {
    Lists lists;
    // Index i is always below pattern_count, so the Result can be dereferenced.
    for (std::size_t i = 0; i < s.pattern_count(); ++i) lists.push_back(*s.sorted_words(i));
    return lists;
}

// The pickle record spelt with the codec's generic pieces (a byte sequence,
// then sequences of (u32, u16) pairs), independently of the sequence's own
// description.
Bytes record_bytes(const Bytes& residues, const Lists& lists) {
    // Each SWWord becomes a (key, pos) pair, in list order.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint16_t>>> words;
    for (const auto& list : lists) {
        words.emplace_back();
        for (const SWWord& w : list) words.back().emplace_back(w.key, w.pos);
    }
    return codec::encode_to_bytes(std::make_tuple(residues, words));
}

TEST(SWSequence, ResidueCodes) {
    const std::string letters = "ARNDCQEGHILKMFPSTWYVBZX*J";
    for (std::size_t code = 0; code < letters.size(); ++code) {
        // Each code is the letter's index in the string, from A = 0 through J = 24.
        EXPECT_EQ(residue_code(letters[code]), code) << letters[code];
        // Lower case maps to the same code, except for '*', which has no lower-case form.
        if (letters[code] != '*') {
            EXPECT_EQ(residue_code(letters[code] - 'A' + 'a'), code) << letters[code];
        }
    }
    EXPECT_EQ(*encode_residues("acde"), (Bytes{0, 4, 3, 6}));
    EXPECT_EQ(*encode_residues("ACDE"), (Bytes{0, 4, 3, 6}));
}

TEST(SWSequence, InvalidCharactersNameTheFirstBadByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"ACO", "O"}, {"MKU", "U"}, {"AC\n", "\n"}, {"A-C", "-"}, {"A C", " "}, {"A1", "1"},
        // é is C3 A9: the first byte shown as U+00C3.
        {"A\xC3\xA9", "\xC3\x83"},
    };
    for (const auto& [text, shown] : cases) {
        Result<std::vector<std::uint8_t>> r = encode_residues(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, "invalid amino acid character '" + shown + "'");
        EXPECT_EQ(r.error().kind, ErrorKind::Value);
    }
}

TEST(SWSequence, WordsOfTheWorkedExample) {
    const SWSequence s = built("ACDE", set_of({"101"}));
    EXPECT_EQ(Bytes(s.residues().begin(), s.residues().end()), (Bytes{0, 4, 3, 6}));
    // C,E under "101" gives 4<<5|6 = 134 at position 1, after key 3 from A,D at position 0.
    EXPECT_EQ(lists_of(s), (Lists{{{3, 0}, {134, 1}}}));
}

TEST(SWSequence, ListsPerPatternAndShortSequences) {
    const SWPatternSet set = set_of({"11", "1001", "1000000001"});
    const SWSequence empty = built("", set);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(lists_of(empty), (Lists{{}, {}, {}}));

    // Shorter than the third pattern: its list is empty.
    const SWSequence s = built("MKTA", set);
    // With M=12, K=11, T=16 and A=0, the "11" windows MK, KT, TA give keys 395, 368, 512, sorted
    // as 368, 395, 512. "1001" reads M and A, which gives 384.
    EXPECT_EQ(lists_of(s), (Lists{{{11 << 5 | 16, 1}, {12 << 5 | 11, 0}, {16 << 5 | 0, 2}}, {{12 << 5 | 0, 0}}, {}}));

    // Equal keys keep window order.
    const SWSequence same = built("AAAAAAAA", set);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto words = *same.sorted_words(i);
        for (std::size_t w = 0; w < words.size(); ++w) EXPECT_EQ(words[w], (SWWord{0, static_cast<std::uint16_t>(w)}));
    }
}

TEST(SWSequence, LengthLimit) {
    const SWPatternSet set = set_of({"11"});
    // MAX_SW_SEQUENCE_LENGTH is 65535, which makes 65534 windows for "11", the last one at
    // position 65533.
    const SWSequence longest = built(std::string(MAX_SW_SEQUENCE_LENGTH, 'W'), set);
    EXPECT_EQ(longest.length(), 65535u);
    EXPECT_EQ(longest.keys(0).size(), 65534u);
    EXPECT_EQ(longest.positions(0).back(), 65533u);

    // The length is checked before the characters.
    for (const std::string& text : {std::string(65536, 'W'), std::string(65536, '!')}) {
        Result<SWSequence> r = SWSequence::build(text, set.patterns);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  "sequence is 65536 residues long, over the 65535-residue maximum (spaced-word positions are packed "
                  "into a u16)");
    }
}

TEST(SWSequence, HeavyPatternsFailOnlyWithAWindow) {
    const SWPatternSet set = set_of({"11", "1111111"});
    // Six residues leave no window for the weight-7 pattern, so the key width is never checked.
    EXPECT_EQ(built("ACDEFG", set).keys(1).size(), 0u);
    EXPECT_THROW(
        {
            try {
                (void)SWSequence::build("ACDEFGH", set.patterns);
            } catch (const InternalFailureError& e) {
                // Seven 5-bit codes take 35 bits, more than a u32 key can hold.
                EXPECT_STREQ(e.what(), "SWPartialWord weight must be between 1 and 6 to fit a u32 key, got 7");
                throw;
            }
        },
        InternalFailureError);
}

TEST(SWSequence, SortedWordsIndexError) {
    const SWSequence s = built("ACDE", set_of({"11", "101", "1001"}));
    // Only indices 0 to 2 exist for three patterns, so index 3 is an Index error.
    Result<std::vector<SWWord>> r = s.sorted_words(3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Index);
    EXPECT_EQ(r.error().message, "pattern_idx 3 out of range for 3 patterns");
}

TEST(SWSequencePickleBytes, WorkedExample) {
    const SWSequence s = built("ACDE", set_of({"101"}));
    const Bytes expected = {0x04, 0x00, 0x04, 0x03, 0x06, 0x01, 0x02, 0x03, 0x00, 0x86, 0x01};
    EXPECT_EQ(encode_sw_sequence(s), expected);
    // Decoding the bytes gives back a sequence equal to the one encoded.
    EXPECT_EQ(*decode_sw_sequence(expected), s);
}

TEST(SWSequencePickleBytes, AgreeWithTheGenericRecord) {
    // Keys 300 (I M under 11) and 70000 (N C K T under 1111) take their
    // longer forms; a 302-residue sequence has windows at 300 and beyond.
    const SWPatternSet set = set_of({"11", "1111", "101"});
    for (const std::string& text : {std::string("IM"), std::string("NCKT"), std::string(302, 'L') + "IMNCKT", std::string()}) {
        // Each text must encode exactly like the generic record and decode to an equal sequence;
        // the empty text covers empty residues and lists.
        const SWSequence s = built(text, set);
        const Bytes bytes = encode_sw_sequence(s);
        EXPECT_EQ(bytes, record_bytes(Bytes(s.residues().begin(), s.residues().end()), lists_of(s))) << text;
        Result<SWSequence> back = decode_sw_sequence(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s);
    }
    // Spells out the longer byte forms the generic codec uses for a key and position of 300 and
    // for a key of 70000.
    EXPECT_EQ(record_bytes({}, {{{300, 300}}}), (Bytes{0x00, 0x01, 0x01, 0xFB, 0x2C, 0x01, 0xFB, 0x2C, 0x01}));
    EXPECT_EQ(record_bytes({}, {{{70000, 0}}}), (Bytes{0x00, 0x01, 0x01, 0xFC, 0x70, 0x11, 0x01, 0x00, 0x00}));
}

TEST(SWSequencePickleBytes, DecodingTakesWhatTheBytesSay) {
    // Two counts of zero: no residues, no lists.
    const SWSequence empty = *decode_sw_sequence(Bytes{0x00, 0x00});
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.pattern_count(), 0u);

    // Trailing bytes are ignored; codes, key order and windows are not checked.
    const Lists odd = {{{900, 7}, {5, 0}}, {}, {{1, 65535}}};
    Bytes bytes = record_bytes({200, 24, 3}, odd);
    const Bytes exact = bytes;
    bytes.insert(bytes.end(), {0xFF, 0x00, 0x17});
    const SWSequence s = *decode_sw_sequence(bytes);
    EXPECT_EQ(lists_of(s), odd);
    EXPECT_EQ(Bytes(s.residues().begin(), s.residues().end()), (Bytes{200, 24, 3}));
    // Re-encoding leaves out the trailing bytes, which shows they were never read.
    EXPECT_EQ(encode_sw_sequence(s), exact);
}

TEST(SWSequencePickleBytes, MalformedBytesAreRefused) {
    const std::pair<Bytes, std::string> cases[] = {
        {{}, "UnexpectedEnd { additional: 1 }"},
        {{0x05, 0x00, 0x01, 0x02}, "UnexpectedEnd { additional: 2 }"},
        {{0x00}, "UnexpectedEnd { additional: 1 }"},
        {{0x00, 0x01, 0x02, 0x03}, "UnexpectedEnd { additional: 1 }"},
        {{0x00, 0x01, 0x01, 0x03, 0xFB, 0x01}, "UnexpectedEnd { additional: 1 }"},
        {{0xFE}, "InvalidIntegerType { expected: U64, found: U128 }"},
        {{0x00, 0xFF}, "InvalidIntegerType { expected: U64, found: Reserved }"},
        {{0x00, 0x01, 0x01, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, "InvalidIntegerType { expected: U32, found: U64 }"},
        {{0x00, 0x01, 0x01, 0x03, 0xFC, 0, 0, 0, 0}, "InvalidIntegerType { expected: U16, found: U32 }"},
        // Counts far beyond the input end in truncation, nothing reserved for them.
        {{0x00, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00}, "UnexpectedEnd { additional: 1 }"},
        {{0x00, 0x01, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x03, 0x00}, "UnexpectedEnd { additional: 1 }"},
        {{0xFD, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00}, "UnexpectedEnd { additional: 4611686018427387903 }"},
    };
    for (const auto& [bytes, message] : cases) {
        Result<SWSequence> r = decode_sw_sequence(bytes);
        ASSERT_FALSE(r) << message;
        EXPECT_EQ(r.error().kind, ErrorKind::Value);
        EXPECT_EQ(r.error().message, message);
    }
}

TEST(SWSequencePickleBytes, MoreResiduesThanAnySequenceHoldsAreRefused) {
    // 65536 residues with no lists are refused by the same length rule that build applies.
    Result<SWSequence> r = decode_sw_sequence(record_bytes(Bytes(65536, 0), {}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "sequence is 65536 residues long, over the 65535-residue maximum (spaced-word positions are packed into "
              "a u16)");
    // 65535 residues, the maximum, decode without error.
    EXPECT_TRUE(decode_sw_sequence(record_bytes(Bytes(65535, 0), {})));
}

}  // namespace
}  // namespace kovra

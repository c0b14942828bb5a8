/*
 * Tests the byte encoding of pattern sets and the file functions built on it. encode_pattern_set
 * and decode_pattern_set must round-trip, and decoding reports byte-level problems as IO errors
 * with a descriptive message. Patterns that decode but break the pattern invariants are reported
 * as Value errors naming the pattern index. Every truncated prefix must fail, and randomly mutated
 * encodings must either fail cleanly or load usable sets. write_pattern_set_file and
 * read_pattern_set_file are checked inside a temporary directory for a round trip and for OS error
 * messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sw_pattern_fixtures.h"
#include "temp_dir.h"
#include "utils/overlap_complexity.h"
#include "utils/pattern_set_file.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One pattern of length 300 that matches at its first and last position, large enough that its
// encoding needs more than one byte for some values.
SWPatternSet long_pattern_set() {
    SWPatternSet set;
    set.patterns.push_back(SWPattern{{0, 299}, 300});
    return set;
}

// The exact byte sequences are pinned, so any change to the format fails here; a random set drawn
// with seed 15 must encode to 41 bytes.
TEST(PatternSetFile, WorkedBytes) {
    EXPECT_EQ(encode_pattern_set({}), (Bytes{0x00}));
    EXPECT_EQ(encode_pattern_set(set_of({"101"})), (Bytes{0x01, 0x03, 0x02, 0x00, 0x02}));
    EXPECT_EQ(encode_pattern_set(long_pattern_set()), (Bytes{0x01, 0xFB, 0x2C, 0x01, 0x02, 0x00, 0xFB, 0x2B, 0x01}));
    ThreadRng rng(15);
    EXPECT_EQ(encode_pattern_set(*SWPatternSet::random(5, 6, 20, rng)).size(), 41u);
}

TEST(PatternSetFile, Decoding) {
    struct Case {
        Bytes bytes;
        // Used when message is empty; kind defaults to IO, so only the invariant cases set it.
        std::vector<std::string> patterns;  // when it loads
        ErrorKind kind = ErrorKind::IO;
        std::string message;  // when it fails
    };
    const std::string unordered = "pattern 0 of the pattern-set file is invalid: ";
    // The empty set loads even when further bytes follow it, so bytes after a complete set are not
    // rejected.
    const Case cases[] = {
        {{0x00}, {}},
        {{0x00, 0xFF, 0x17}, {}},
        {{0x01, 0x03, 0x02, 0x00, 0x02}, {"101"}},
        {{0xFB, 0x01, 0x00, 0x03, 0x02, 0x00, 0x02}, {"101"}},
        {{0x02, 0x01, 0x01, 0x00, 0x02, 0x02, 0x00, 0x01, 0x09}, {"1", "11"}},
        {{}, {}, ErrorKind::IO, "UnexpectedEnd { additional: 1 }"},
        {{0x01, 0x03, 0x02, 0x00}, {}, ErrorKind::IO, "UnexpectedEnd { additional: 1 }"},
        {{0xFE, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, ErrorKind::IO, "InvalidIntegerType { expected: U64, found: U128 }"},
        {{0x01, 0xFF}, {}, ErrorKind::IO, "InvalidIntegerType { expected: Usize, found: Reserved }"},
        {{0x01, 0x03, 0xFF}, {}, ErrorKind::IO, "InvalidIntegerType { expected: U64, found: Reserved }"},
        {{0x01, 0x03, 0x02, 0x00, 0xFE}, {}, ErrorKind::IO, "InvalidIntegerType { expected: Usize, found: U128 }"},
        {{0xFD, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2}, {}, ErrorKind::IO, "UnexpectedEnd { additional: 1 }"},
        // Decodes, but the pattern breaks the invariants.
        {{0x01, 0x02, 0x03, 0x00, 0x01, 0x05}, {}, ErrorKind::Value,
         unordered + "pattern match position 5 is not below its length 2"},
        {{0x01, 0x03, 0x02, 0x02, 0x00}, {}, ErrorKind::Value,
         unordered + "pattern match positions are not strictly ascending"},
        {{0x01, 0x03, 0x00}, {}, ErrorKind::Value, unordered + "pattern has no match position"},
        {{0x02, 0x01, 0x01, 0x00, 0x03, 0x02, 0x00, 0x01}, {}, ErrorKind::Value,
         "pattern 1 of the pattern-set file is invalid: pattern must start and end with a match position ('1')"},
    };
    for (const Case& c : cases) {
        Result<SWPatternSet> set = decode_pattern_set(c.bytes);
        // An empty message marks a case that must load; any other case must fail with that exact
        // kind and message.
        if (c.message.empty()) {
            ASSERT_TRUE(set) << set.error().message;
            EXPECT_EQ(texts_of(*set), c.patterns);
        } else {
            ASSERT_FALSE(set) << c.message;
            EXPECT_EQ(set.error().kind, c.kind);
            EXPECT_EQ(set.error().message, c.message);
        }
    }
}

TEST(PatternSetFile, EveryTruncationFails) {
    struct Case {
        SWPatternSet set;
        // The extra byte count the decoder must report when the input is cut after that many
        // bytes.
        std::vector<std::uint64_t> missing;  // bytes missing after each cut
    };
    ThreadRng rng(16);
    const SWPatternSet random = *SWPatternSet::random(4, 5, 9, rng);
    const Case cases[] = {
        {long_pattern_set(), {1, 1, 2, 1, 1, 1, 1, 2, 1}},
        {random, std::vector<std::uint64_t>(encode_pattern_set(random).size(), 1)},
    };
    for (const Case& c : cases) {
        const Bytes bytes = encode_pattern_set(c.set);
        ASSERT_EQ(bytes.size(), c.missing.size());
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            // Every prefix shorter than the full encoding, including the empty one, must fail with
            // UnexpectedEnd.
            Result<SWPatternSet> set = decode_pattern_set(std::span(bytes).first(cut));
            ASSERT_FALSE(set) << cut;
            EXPECT_EQ(set.error().message, "UnexpectedEnd { additional: " + std::to_string(c.missing[cut]) + " }");
        }
        Result<SWPatternSet> whole = decode_pattern_set(bytes);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->patterns, c.set.patterns);
    }
}

// Mutated encodings either load as sets of sound patterns or fail with a
// value; nothing crashes, and each decode is bounded by the bytes given.
TEST(PatternSetFile, MutatedBytesNeverCrash) {
    ThreadRng rng(17);
    std::vector<Bytes> seeds;
    // Seeds of growing pattern counts and lengths, plus the long pattern, give a range of
    // encodings to mutate.
    for (int i = 0; i < 4; ++i) seeds.push_back(encode_pattern_set(*SWPatternSet::random(1 + i, 3 + i, 4 * i, rng)));
    seeds.push_back(encode_pattern_set(long_pattern_set()));
    int loaded = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes = seeds[uniform_below(rng, seeds.size())];
        // Each round applies one to four edits and stops early once the bytes are empty, since an
        // edit needs a position.
        for (std::uint64_t edits = 1 + uniform_below(rng, 4); edits > 0 && !bytes.empty(); --edits) {
            const std::size_t at = uniform_below(rng, bytes.size());
            switch (uniform_below(rng, 5)) {
                case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                case 1: bytes[at] ^= static_cast<std::uint8_t>(1u << uniform_below(rng, 8)); break;
                case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
                case 3: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
                // The fifth choice truncates at the drawn position.
                default: bytes.resize(at); break;
            }
        }
        Result<SWPatternSet> set = decode_pattern_set(bytes);
        if (!set) {
            // A failed decode must be one of the two kinds decoding is allowed to report.
            EXPECT_TRUE(set.error().kind == ErrorKind::IO || set.error().kind == ErrorKind::Value);
            continue;
        }
        ++loaded;
        for (const SWPattern& p : set->patterns) ASSERT_TRUE(check_pattern_invariants(p));
        // What loads can be used: scored, optimised and written back unchanged.
        ASSERT_TRUE(set->optimize(3, rng));
        const Bytes again = encode_pattern_set(*set);
        ASSERT_TRUE(decode_pattern_set(again));
    }
    // At least one mutation must load, or the checks after decoding would never have run.
    EXPECT_GT(loaded, 0);
}

using PatternSetFiles = TempDirTest;

// The TempDirTest fixture supplies dir_, a fresh directory for the files written here.
TEST_F(PatternSetFiles, SaveLoadAndFileErrors) {
    ThreadRng rng(18);
    const SWPatternSet set = *SWPatternSet::random(5, 6, 20, rng);
    const std::string path = (dir_ / "set").string();
    ASSERT_TRUE(write_pattern_set_file(set, path));
    // The file holds exactly the encoded bytes, so its size equals the encoding length.
    EXPECT_EQ(fs::file_size(path), 41u);
    Result<SWPatternSet> back = read_pattern_set_file(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->patterns, set.patterns);

    struct Case {
        std::string path;
        const char* message;
    };
    // The messages are the operating system's error texts with their errno values, reported as IO
    // errors.
    const Case cases[] = {
        {(dir_ / "missing").string(), "No such file or directory (os error 2)"},
        {dir_.string(), "Is a directory (os error 21)"},
        {(dir_ / "no" / "set").string(), "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        Result<SWPatternSet> read = read_pattern_set_file(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().kind, ErrorKind::IO);
        EXPECT_EQ(read.error().message, c.message);
    }
    // Writing into a directory that does not exist fails rather than creating the directory.
    Result<void> written = write_pattern_set_file(set, (dir_ / "no" / "set").string());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kovra

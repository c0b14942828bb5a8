/*
 * Tests the codec's wire format and its memory and file paths by checking exact encodings, round
 * trips and error texts. A fixture creates a private temporary directory and writes byte vectors
 * into numbered files there. Its `outcomes` helper decodes the same bytes twice, once from memory
 * and once through `FileReader`, so each case can compare the two error texts. Varints use one
 * byte up to 250; otherwise a marker is followed by a little-endian payload: FB for two bytes, FC
 * for four, FD for eight. FE and FF are markers the readers reject. Random records, truncated
 * encodings and writes to `/dev/full` cover the failure paths.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "codec/codec.h"
#include "codec/shared_records.h"

namespace kovra {

// A record in the shape of the formats built on the codec: sizes, a
// variant per layer, an optional pair, raw bytes, nested word lists.
struct Word {
    // Compared with `==` after a round trip, so both fields must come back unchanged.
    std::uint32_t key = 0;
    std::uint16_t pos = 0;
    friend bool operator==(const Word&, const Word&) = default;
};

using Rows = std::vector<std::vector<std::uint32_t>>;
using Entries = std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>;
using Layer = std::variant<Rows, Entries>;

// Covers each wire shape the tests need in one record: varint sizes, a two-way variant, an
// optional pair, raw bytes, nested records, tuples with a float, and a bool.
struct Sample {
    PackageVersion version;
    std::uint64_t size = 0;
    std::vector<Layer> layers;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> entry;
    HNSWConfig config;
    std::vector<std::uint8_t> residues;
    std::vector<std::vector<Word>> words;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, float>> edges;
    bool built = false;
    friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace kovra

namespace kovra::codec {

// A `Record` lists a type's fields in wire order, so `Word` encodes as its key and then its pos.
template <>
struct Describe<Word> {
    using wire = Record<Word, Field<&Word::key>, Field<&Word::pos>>;
};

using LayerWire = Enumeration<"LayerData", Sequence<Sequence<U32>>, Sequence<Pair<U32, Sequence<U32>>>>;

// Fields go on the wire in this order. `Usize` overrides the default integer width for `size` and
// for the entry's second value, and it gives the layer list a `Usize` count. The name "EntryPoint"
// appears in the text of an optional's bad-tag error. Fields with no wire type, such as `residues`
// and `words`, use their type's default description, and `words` reaches `Word` through the
// specialization above.
template <>
struct Describe<Sample> {
    using wire = Record<Sample, Field<&Sample::version>, Field<&Sample::size, Usize>,
                        Field<&Sample::layers, Sequence<LayerWire, Usize>>,
                        Field<&Sample::entry, Optional<Pair<U32, Usize>, "EntryPoint">>, Field<&Sample::config>,
                        Field<&Sample::residues>, Field<&Sample::words>, Field<&Sample::edges>,
                        Field<&Sample::built>>;
};

namespace {

namespace fs = std::filesystem;

// Parses whitespace-separated hex tokens such as "FB 2C 01" into bytes; `std::stoul` throws on a
// token that is not hex.
std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// Produces the same uppercase, space-separated form that `hex` reads, so expected encodings can be
// written as literal strings.
std::string hex_text(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The inner error text a file reader reports when a read finds too few bytes.
const std::string eof_inner = R"(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" })";

// Builds a file reader's end-of-input error; `additional` is how many bytes that read asked for.
std::string eof_text(std::uint64_t additional) {
    return "Io { inner: " + eof_inner + ", additional: " + std::to_string(additional) + " }";
}

// Each test gets a fresh directory from `mkdtemp`, so file names cannot clash between tests.
class Codec : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "codecXXXXXX").string();
        // `mkdtemp` rewrites the XXXXXX in place, so `pattern` holds the real directory name once
        // the call succeeds.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Uses the `error_code` overload, so a failed cleanup does not throw from `TearDown`.
        fs::remove_all(dir_, ec);
    }

    std::string file_with(const std::vector<std::uint8_t>& bytes) {
        // The counter gives each call a new name (f0, f1, ...), so earlier files stay intact.
        const std::string p = (dir_ / ("f" + std::to_string(files_++))).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    static std::vector<std::uint8_t> content_of(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Decodes `bytes` as X from memory and from a file; the text of the
    // failure, or "" on success (the value then goes to `check`).
    template <typename X>
    std::pair<std::string, std::string> outcomes(const std::vector<std::uint8_t>& bytes,
                                                 const std::function<void(const value_of<X>&)>& check = {}) {
        std::pair<std::string, std::string> out;
        // Without a `check`, a successful decode still leaves "" in its slot, so the test sees
        // only that it succeeded.
        auto from_bytes = decode_from_bytes<X>(bytes);
        if (from_bytes) {
            if (check) check(from_bytes->value);
        } else {
            out.first = to_string(from_bytes.error());
        }
        auto reader = FileReader::open(file_with(bytes));
        EXPECT_TRUE(reader);
        auto from_file = decode_from_reader<X>(*reader);
        if (from_file) {
            if (check) check(*from_file);
        } else {
            out.second = to_string(from_file.error());
        }
        return out;
    }

    fs::path dir_;
    int files_ = 0;
};

// Each boundary value and its neighbour checks that the encoder picks the shortest marker, that
// `encoded_length` matches, and that a `Usize` reader accepts what `U64` wrote.
TEST_F(Codec, VarintsTakeTheShortestFormAndReadBack) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "00"},
        {250, "FA"},
        {251, "FB FB 00"},
        {65535, "FB FF FF"},
        {65536, "FC 00 00 01 00"},
        {4294967295u, "FC FF FF FF FF"},
        {4294967296u, "FD 00 00 00 00 01 00 00 00"},
        {std::numeric_limits<std::uint64_t>::max(), "FD FF FF FF FF FF FF FF FF"},
    };
    for (const auto& [value, text] : cases) {
        const auto bytes = encode_to_bytes<U64>(value);
        EXPECT_EQ(hex_text(bytes), text) << value;
        EXPECT_EQ(encoded_length<Usize>(value), bytes.size());
        const auto read = outcomes<Usize>(bytes, [&](std::uint64_t got) { EXPECT_EQ(got, value); });
        // An empty pair means the decode succeeded both from memory and from the file.
        EXPECT_EQ(read, (std::pair<std::string, std::string>{})) << text;
    }
    // 300 is 0x012C, so it becomes FB and then 2C 01 little-endian; 70000 is 0x011170, so it
    // becomes FC 70 11 01 00.
    EXPECT_EQ(hex_text(encode_to_bytes<U16>(std::uint16_t{300})), "FB 2C 01");
    EXPECT_EQ(hex_text(encode_to_bytes<U32>(std::uint32_t{70000})), "FC 70 11 01 00");
}

TEST_F(Codec, FloatsAreTheirLittleEndianBitPatterns) {
    EXPECT_EQ(hex_text(encode_to_bytes(0.5f)), "00 00 00 3F");
    EXPECT_EQ(hex_text(encode_to_bytes(0.36)), "0A D7 A3 70 3D 0A D7 3F");
    // A NaN with payload bits, negative zero, infinity and the smallest denormal are compared as
    // raw bits, because `==` cannot tell them apart from other values or from themselves.
    const float odd_nan = std::bit_cast<float>(std::uint32_t{0xFFC01234});
    for (float f : {odd_nan, -0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()}) {
        auto back = decode_from_bytes<F32>(encode_to_bytes(f));
        ASSERT_TRUE(back);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->value), std::bit_cast<std::uint32_t>(f));
    }
    auto back = decode_from_bytes<F64>(encode_to_bytes(-0.0));
    ASSERT_TRUE(back);
    // -0.0 compares equal to 0.0, so the sign bit is checked directly.
    EXPECT_TRUE(std::signbit(back->value));
}

TEST_F(Codec, DefaultConfigurationAndVersionEncodeAsStored) {
    EXPECT_EQ(hex_text(encode_to_bytes(HNSWConfig{})),
              "10 10 20 0A D7 A3 70 3D 0A D7 3F 01 40 00 01 01 FC 80 84 1E 00 40 00 00 00 00 00 00 01 00 00");
    // The expected bytes are fixed literals, so any change to the defaults or to the version
    // changes this test's result.
    EXPECT_EQ(hex_text(encode_to_bytes(package_version())), "00 00 03");
}

// Each case decodes the same bytes from memory and from a file: the two
// differ only where the input runs out.
TEST_F(Codec, ReadersAcceptLongFormsAndRefuseWhatDoesNotFit) {
    using Outcome = std::pair<std::string, std::string>;
    // Builds the outcome for a case where memory and file give the same text.
    const auto same = [](const std::string& text) { return Outcome{text, text}; };
    const std::string end1 = "UnexpectedEnd { additional: 1 }";

    // Longer forms than needed are accepted: FB 05 00 reads as 5 even though 5 fits in one byte.
    EXPECT_EQ(outcomes<U32>(hex("FB 05 00"), [](std::uint32_t v) { EXPECT_EQ(v, 5u); }), same(""));
    EXPECT_EQ(outcomes<U64>(hex("FC 07 00 00 00"), [](std::uint64_t v) { EXPECT_EQ(v, 7u); }), same(""));
    EXPECT_EQ(outcomes<U16>(hex("FB FF FF"), [](std::uint16_t v) { EXPECT_EQ(v, 65535u); }), same(""));

    // The marker alone decides the error: FC announces a four-byte payload that a U16 cannot hold,
    // so the reader fails before it needs any payload byte.
    EXPECT_EQ(outcomes<U16>(hex("FC")), same("InvalidIntegerType { expected: U16, found: U32 }"));
    EXPECT_EQ(outcomes<U16>(hex("FD 00 00 00 00 00 00 00 00")), same("InvalidIntegerType { expected: U16, found: U64 }"));
    EXPECT_EQ(outcomes<U32>(hex("FD")), same("InvalidIntegerType { expected: U32, found: U64 }"));
    EXPECT_EQ(outcomes<U64>(hex("FE")), same("InvalidIntegerType { expected: U64, found: U128 }"));
    // Ten payload bytes are present, and the error is still the type error rather than a shortage.
    EXPECT_EQ(outcomes<U64>(hex("FE 01 02 03 04 05 06 07 08 09 0A")),
              same("InvalidIntegerType { expected: U64, found: U128 }"));
    EXPECT_EQ(outcomes<Usize>(hex("FF")), same("InvalidIntegerType { expected: Usize, found: Reserved }"));
    EXPECT_EQ(outcomes<U32>(hex("FF 00 00 00 00 00 00 00 00 00")),
              same("InvalidIntegerType { expected: U32, found: Reserved }"));
    // The error names U64, so a sequence's count defaults to U64 width unless a second argument
    // such as `Usize` is given, as in `Counted`.
    EXPECT_EQ(outcomes<Sequence<U8>>(hex("FE")), same("InvalidIntegerType { expected: U64, found: U128 }"));
    using Counted = Sequence<U8, Usize>;
    EXPECT_EQ(outcomes<Counted>(hex("FF")), same("InvalidIntegerType { expected: Usize, found: Reserved }"));

    // Only 00 and 01 are valid bools; any other byte is reported with its value.
    EXPECT_EQ(outcomes<bool>(hex("02")), same("InvalidBooleanValue(2)"));
    EXPECT_EQ(outcomes<bool>(hex("01")), same(""));

    EXPECT_EQ(outcomes<LayerWire>(hex("02")),
              same(R"(UnexpectedVariant { type_name: "LayerData", allowed: Range { min: 0, max: 1 }, found: 2 })"));
    // The variant tag is itself a varint: FB 01 00 is tag 1, which selects `Entries`, and the
    // trailing 00 is an empty entry list.
    EXPECT_EQ(outcomes<LayerWire>(hex("FB 01 00 00"), [](const Layer& l) { EXPECT_EQ(l.index(), 1u); }), same(""));
    // The tag is read at U32 width, which is why FE is reported against U32.
    EXPECT_EQ(outcomes<LayerWire>(hex("FE")), same("InvalidIntegerType { expected: U32, found: U128 }"));
    using EntryPoint = Optional<U32, "EntryPoint">;
    // An optional's tag is a single byte, not a varint, so FB is reported as 251 instead of being
    // read as a longer form.
    EXPECT_EQ(outcomes<EntryPoint>(hex("FB 01 00")),
              same(R"(UnexpectedVariant { type_name: "EntryPoint", allowed: Range { min: 0, max: 1 }, found: 251 })"));
    EXPECT_EQ(outcomes<Optional<U32>>(hex("01 07"), [](const std::optional<std::uint32_t>& v) { EXPECT_EQ(v, 7u); }),
              same(""));

    // Running out: a missing marker or byte, then payloads of each size.
    for (const auto& empty : {outcomes<U8>({}), outcomes<bool>({}), outcomes<U16>({}),
                              outcomes<Sequence<U8>>({}), outcomes<LayerWire>({}), outcomes<HNSWConfig>({})})
        EXPECT_EQ(empty, (Outcome{end1, eof_text(1)}));
    // FB needs two payload bytes and only one is present: memory reports the one still missing,
    // while the file reader asked for both.
    EXPECT_EQ(outcomes<U32>(hex("FB 05")), (Outcome{end1, eof_text(2)}));
    // FC needs four payload bytes; one is present, so memory says 3 are missing while the file
    // reader's four-byte read fails.
    EXPECT_EQ(outcomes<U64>(hex("FC 05")), (Outcome{"UnexpectedEnd { additional: 3 }", eof_text(4)}));
    EXPECT_EQ(outcomes<U64>(hex("FD")), (Outcome{"UnexpectedEnd { additional: 8 }", eof_text(8)}));
    EXPECT_EQ(outcomes<F64>({}), (Outcome{"UnexpectedEnd { additional: 8 }", eof_text(8)}));
    // Two of a float's four bytes are present: memory reports the 2 missing, and the file asks for
    // all 4.
    EXPECT_EQ(outcomes<F32>(hex("00 00")), (Outcome{"UnexpectedEnd { additional: 2 }", eof_text(4)}));
    // A byte sequence is one primitive of its count.
    EXPECT_EQ(outcomes<Sequence<U8>>(hex("05 01 02 03")), (Outcome{"UnexpectedEnd { additional: 2 }", eof_text(5)}));
}

// A count of 2^40 with ten bytes behind it ends like any other truncation;
// reserving for the whole count would throw instead (a terabyte or more).
TEST_F(Codec, HugeCountsFailWithoutReserving) {
    // The count is 2^40 written as FD and eight little-endian bytes, with 01 at the byte worth
    // 2^40.
    std::vector<std::uint8_t> bytes = hex("FD 00 00 00 00 00 01 00 00");
    bytes.resize(bytes.size() + 10, 0x00);
    EXPECT_EQ(outcomes<Sequence<U8>>(bytes), (std::pair<std::string, std::string>{
                                                 "UnexpectedEnd { additional: 1099511627766 }", eof_text(1099511627776)}));
    // Each zero byte decodes as a one-byte element, whether a zero U32, an empty inner sequence or
    // a tag-0 layer with an empty row list. The tail is used up element by element, and the next
    // element then finds one byte missing.
    EXPECT_EQ(outcomes<Sequence<U32>>(bytes),
              (std::pair<std::string, std::string>{"UnexpectedEnd { additional: 1 }", eof_text(1)}));
    EXPECT_EQ(outcomes<Sequence<Sequence<std::uint64_t>>>(bytes),
              (std::pair<std::string, std::string>{"UnexpectedEnd { additional: 1 }", eof_text(1)}));
    EXPECT_EQ(outcomes<Sequence<LayerWire>>(bytes),
              (std::pair<std::string, std::string>{"UnexpectedEnd { additional: 1 }", eof_text(1)}));
}

// Checks that a decode consumes exactly one value and that a reader continues from where the
// previous decode stopped.
TEST_F(Codec, ReadersStopRightAfterTheValue) {
    const auto bytes = hex("03 0A 0B 0C FB 2C 01 99");
    auto first = decode_from_bytes<Sequence<U8>>(bytes);
    ASSERT_TRUE(first);
    // One count byte plus three data bytes; FB 2C 01 and 99 are left for later values.
    EXPECT_EQ(first->consumed, 4u);
    EXPECT_EQ(first->value, hex("0A 0B 0C"));

    auto reader = FileReader::open(file_with(bytes));
    ASSERT_TRUE(reader);
    auto a = decode_from_reader<Sequence<U8>>(*reader);
    auto b = decode_from_reader<Usize>(*reader);
    auto c = decode_from_reader<U8>(*reader);
    auto d = decode_from_reader<U8>(*reader);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, hex("0A 0B 0C"));
    EXPECT_EQ(*b, 300u);
    EXPECT_EQ(*c, 0x99);
    // After the last byte, the reader reports a plain one-byte end of input.
    ASSERT_FALSE(d);
    EXPECT_EQ(to_string(d.error()), eof_text(1));
}

// The unchecked varint path must agree with the checked one wherever it may
// run: on every prefix of every form, padded to a whole longest varint.
TEST(CodecVarint, UncheckedPathAgreesWithCheckedPath) {
    // Each shortest encoding from the boundary cases, plus long forms and the two rejected
    // markers.
    std::vector<std::vector<std::uint8_t>> encodings;
    for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{250}, std::uint64_t{251}, std::uint64_t{65535},
                            std::uint64_t{65536}, std::uint64_t{4294967295u}, std::uint64_t{4294967296u},
                            std::numeric_limits<std::uint64_t>::max()})
        encodings.push_back(encode_to_bytes<U64>(v));
    for (const char* text : {"FB 05 00", "FC 07 00 00 00", "FD 01 00 00 00 00 00 00 00", "FE", "FF"})
        encodings.push_back(hex(text));

    for (const auto& encoding : encodings) {
        for (std::size_t length = 0; length <= encoding.size(); ++length) {
            for (IntegerWidth width : {IntegerWidth::U16, IntegerWidth::U32, IntegerWidth::U64, IntegerWidth::Usize}) {
                std::vector<std::uint8_t> prefix(encoding.begin(), encoding.begin() + static_cast<std::ptrdiff_t>(length));
                for (std::uint8_t filler : {0x00, 0xAB, 0xFF}) {
                    std::vector<std::uint8_t> padded = prefix;
                    // The prefix is padded so that at least `longest_varint` bytes follow the
                    // start, which lets the unchecked reader read its widest form. The fillers 00,
                    // AB and FF vary what lies past the prefix.
                    padded.resize(length + longest_varint, filler);
                    // Both readers see the same padded buffer, so any difference comes from the
                    // unchecked path alone.
                    EXPECT_EQ(read_varint_unchecked(padded.data(), width),
                              read_varint_checked(padded.data(), padded.size(), width))
                        << hex_text(padded);
                }
                // Through a source, which picks its path by what remains.
                ByteSource short_source(prefix);
                std::uint64_t value = 0;
                const bool ok = short_source.varint(width, value);
                const VarintRead expected = read_varint_checked(prefix.data(), prefix.size(), width);
                // The source reports only success or failure, so its result is compared with
                // whether the checked read produced a value.
                EXPECT_EQ(ok, expected.outcome == VarintRead::Outcome::Value);
                if (ok) {
                    EXPECT_EQ(value, expected.value);
                }
            }
        }
    }
}

// Draws a `Sample` whose counts are 0 to 3 and whose numbers land in all varint lengths, using
// only the generator passed in, so a fixed seed reproduces it.
Sample random_sample(std::mt19937_64& rng) {
    // Magnitudes spread over every varint length.
    const auto number = [&](std::uint64_t limit) -> std::uint64_t {
        static constexpr std::uint64_t tops[] = {250, 65535, 4294967295u, std::numeric_limits<std::uint64_t>::max()};
        // A random top picks the length range, and the extra 0 or 1 lets draws reach the top
        // itself. `min` then clamps to the field's limit, so a 16-bit field drawn from a wider
        // range becomes 0xFFFF.
        return std::min(limit, rng() % (tops[rng() % 4] + 0) + (rng() % 2));
    };
    const auto count = [&] { return static_cast<std::size_t>(rng() % 4); };
    const auto ids = [&] {
        std::vector<std::uint32_t> list(count());
        for (auto& id : list) id = static_cast<std::uint32_t>(number(0xFFFFFFFF));
        return list;
    };

    Sample s;
    s.version = {static_cast<std::uint16_t>(number(0xFFFF)), static_cast<std::uint16_t>(number(0xFFFF)),
                 static_cast<std::uint16_t>(number(0xFFFF))};
    s.size = number(~std::uint64_t{0});
    for (std::size_t i = count(); i > 0; --i) {
        if (rng() % 2) {
            Rows rows(count());
            for (auto& row : rows) row = ids();
            s.layers.emplace_back(std::move(rows));
        } else {
            Entries entries(count());
            for (auto& [node, list] : entries) node = static_cast<std::uint32_t>(number(0xFFFFFFFF)), list = ids();
            s.layers.emplace_back(std::move(entries));
        }
    }
    if (rng() % 2) s.entry = {{static_cast<std::uint32_t>(number(0xFFFFFFFF)), number(~std::uint64_t{0})}};
    s.config.m = number(~std::uint64_t{0});
    // An integer from -500 to 499 scaled by a power of two from 2^0 to 2^-19 is exact in a double,
    // so equality after a round trip is exact.
    s.config.m_l = std::ldexp(static_cast<double>(rng() % 1000) - 500.0, -static_cast<int>(rng() % 20));
    s.config.proximity_threshold = static_cast<float>(rng() % 1000) / 7.0f;
    s.config.shuffle = rng() % 2;
    s.config.cache_capacity = number(~std::uint64_t{0});
    s.residues.resize(count() * 3);
    for (auto& r : s.residues) r = static_cast<std::uint8_t>(rng());
    s.words.resize(count());
    for (auto& list : s.words) {
        list.resize(count());
        for (auto& w : list) w = {static_cast<std::uint32_t>(number(0xFFFFFFFF)), static_cast<std::uint16_t>(number(0xFFFF))};
    }
    s.edges.resize(count());
    for (auto& [a, b, d] : s.edges)
        a = static_cast<std::uint32_t>(number(0xFFFFFFFF)), b = static_cast<std::uint32_t>(rng()),
        d = static_cast<float>(rng() % 100) / 3.0f;
    s.built = rng() % 2;
    return s;
}

// Random records go through memory and files and come back equal; every
// truncation of every encoding fails cleanly, as a truncation.
TEST_F(Codec, RandomRecordsRoundTripAndEveryTruncationFails) {
    // A fixed seed makes each failing round reproducible.
    std::mt19937_64 rng(20240613);
    for (int round = 0; round < 60; ++round) {
        const Sample sample = random_sample(rng);
        const auto bytes = encode_to_bytes(sample);
        ASSERT_EQ(encoded_length(sample), bytes.size());

        // The extra FF after the record checks that decoding stops at the record's end and that
        // `consumed` leaves the FF out.
        auto with_tail = bytes;
        with_tail.push_back(0xFF);
        auto back = decode_from_bytes<Sample>(with_tail);
        ASSERT_TRUE(back) << to_string(back.error());
        EXPECT_EQ(back->value, sample);
        EXPECT_EQ(back->consumed, bytes.size());

        // Starts from an empty file at a fresh path; `FileWriter::create` then writes the record
        // to it.
        const std::string p = file_with({});
        {
            auto writer = FileWriter::create(p);
            ASSERT_TRUE(writer);
            ASSERT_TRUE(encode_into_writer(sample, *writer));
            // The writer buffers, so the content is compared only after `finish` has succeeded.
            ASSERT_TRUE(writer->finish());
        }
        EXPECT_EQ(content_of(p), bytes);
        auto reader = FileReader::open(p);
        ASSERT_TRUE(reader);
        auto read = decode_from_reader<Sample>(*reader);
        ASSERT_TRUE(read) << to_string(read.error());
        EXPECT_EQ(*read, sample);

        // Every cut is strictly shorter than the encoding, so each prefix must fail, and from
        // memory it must fail as `UnexpectedEnd`, never as a type or variant error.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            auto from_bytes = decode_from_bytes<Sample>(prefix);
            ASSERT_FALSE(from_bytes);
            EXPECT_TRUE(std::holds_alternative<UnexpectedEnd>(from_bytes.error().kind)) << to_string(from_bytes.error());
            // The file check runs only in every sixth round, which limits the number of files
            // created.
            if (round % 6 == 0) {
                auto cut_reader = FileReader::open(file_with(prefix));
                ASSERT_TRUE(cut_reader);
                auto from_file = decode_from_reader<Sample>(*cut_reader);
                ASSERT_FALSE(from_file);
                const auto* io = std::get_if<IoFailure>(&from_file.error().kind);
                ASSERT_NE(io, nullptr) << to_string(from_file.error());
                EXPECT_EQ(io->inner, IoError::unexpected_eof());
            }
        }
    }
}

// Values larger than the file buffers cross many refills and direct reads.
TEST_F(Codec, LargeValuesCrossTheFileBuffers) {
    // Thousands of multi-byte varints and a 50000-byte block make the encoded data far larger than
    // the file buffers, so writes and reads have to cross buffer edges.
    std::vector<std::uint32_t> ids(30000);
    // The product wraps to 32 bits, which gives ids of mixed sizes.
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint32_t>(i * 2654435761u);
    std::vector<std::uint8_t> raw(50000);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7);

    const std::string p = file_with({});
    {
        auto writer = FileWriter::create(p);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(encode_into_writer(ids, *writer));
        ASSERT_TRUE(encode_into_writer(raw, *writer));
        ASSERT_TRUE(encode_into_writer(ids, *writer));
        ASSERT_TRUE(writer->finish());
    }
    // `encode_into_buffer` appends, so the three values line up in memory the way the writer put
    // them in the file.
    std::vector<std::uint8_t> expected = encode_to_bytes(ids);
    encode_into_buffer(raw, expected);
    encode_into_buffer(ids, expected);
    EXPECT_EQ(content_of(p), expected);

    auto reader = FileReader::open(p);
    ASSERT_TRUE(reader);
    auto a = decode_from_reader<std::vector<std::uint32_t>>(*reader);
    auto b = decode_from_reader<std::vector<std::uint8_t>>(*reader);
    auto c = decode_from_reader<std::vector<std::uint32_t>>(*reader);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, ids);
    EXPECT_EQ(*b, raw);
    EXPECT_EQ(*c, ids);
}

// A file that refuses writes: the failure counts the bytes this call handed
// to the writer before the failing primitive (marker and payload are two).
TEST_F(Codec, WriteFailuresReportHowFarTheCallGot) {
    struct Case {
        std::function<Expected<void, EncodeFailure>(FileWriter&)> encode;
        std::uint64_t index;
    };
    const std::vector<std::uint32_t> wide(5000, 70000);  // 5 bytes each: FC and four
    const std::vector<std::uint8_t> block(10000, 1);
    const Case cases[] = {
        // 3 + 5 * 1637 = 8188 bytes, one more marker fits, its payload does not.
        {[&](FileWriter& w) { return encode_into_writer(wide, w); }, 8189},
        // The count is buffered; the block, larger than the buffer, flushes it.
        {[&](FileWriter& w) { return encode_into_writer(block, w); }, 3},
    };
    for (const Case& c : cases) {
        // Writes to `/dev/full` fail with ENOSPC, which the codec reports as code 28, "No space
        // left on device".
        auto writer = FileWriter::create("/dev/full");
        ASSERT_TRUE(writer);
        auto written = c.encode(*writer);
        ASSERT_FALSE(written);
        // `index` is the number of bytes this call had handed to the writer before the failing
        // primitive.
        EXPECT_EQ(written.error().index, c.index);
        EXPECT_EQ(to_string(written.error()),
                  R"(Io { inner: Os { code: 28, message: "No space left on device" }, index: )" +
                      std::to_string(c.index) + " }");
    }
    // A default config fits in the buffer, so encoding succeeds and the failure shows up only when
    // `finish` flushes, reported as plain system text with no index.
    auto writer = FileWriter::create("/dev/full");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(encode_into_writer(HNSWConfig{}, *writer));
    auto finished = writer->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(to_string(finished.error()), "No space left on device");
}

TEST_F(Codec, OpenAndReadErrorsCarryTheSystemsText) {
    auto missing = FileReader::open((dir_ / "absent").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(to_string(missing.error()), "No such file or directory");
    // The missing parent directory makes creating a writer and writing a whole file fail.
    EXPECT_FALSE(FileWriter::create((dir_ / "no" / "such").string()));
    EXPECT_FALSE(write_file((dir_ / "no" / "such").string(), hex("00")));
    EXPECT_FALSE(read_file((dir_ / "absent").string()));

    // A name cut short by a NUL byte would reach another file.
    const std::string cut = file_with(hex("00")) + std::string(1, '\0') + "x";
    // Each of the four ways to open a file rejects the embedded NUL before reaching the system.
    for (const auto& error : {FileReader::open(cut).error(), FileWriter::create(cut).error(),
                              write_file(cut, hex("00")).error(), read_file(cut).error()})
        EXPECT_EQ(to_string(error), "file name contains a NUL byte");

    // A directory opens but cannot be read.
    auto directory = FileReader::open(dir_.string());
    ASSERT_TRUE(directory);
    // `additional: 1` shows that the failure came on the first one-byte read of the marker, with
    // the system's EISDIR text.
    auto read = decode_from_reader<U32>(*directory);
    ASSERT_FALSE(read);
    EXPECT_EQ(to_string(read.error()), R"(Io { inner: Os { code: 21, message: "Is a directory" }, additional: 1 })");
}

TEST_F(Codec, WholeFilesRoundTrip) {
    std::vector<std::uint8_t> bytes(20000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    const std::string p = (dir_ / "whole").string();
    // Sizes 0, 1 and 20000 cover an empty file, a single byte and data larger than the file
    // buffers.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, bytes.size()}) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_TRUE(write_file(p, part));
        auto back = read_file(p);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, part);
    }
}

}  // namespace
}  // namespace kovra::codec

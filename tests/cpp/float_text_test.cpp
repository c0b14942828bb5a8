/*
 * Tests format_float for float and double, and parse_float32. Formatting writes positional
 * decimals with no exponent, using the shortest digits that read back at the argument's own width.
 * Parsing accepts a strict decimal grammar plus inf, infinity and nan in any case. A seeded sweep
 * over raw bit patterns checks round trips through strtof, strtod and parse_float32.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

#include "utils/float_text.h"

namespace kovra {
namespace {

// Both NaN signs print "NaN", while zero keeps its sign. The largest float prints 8 significant
// digits followed by zeros, and the smallest denormal prints a 1 at the 45th decimal place.
TEST(FloatText, FloatTable) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.1f, "0.1"},
        {0.5f, "0.5"},
        {1.0f, "1"},
        {100.0f, "100"},
        {-2.5f, "-2.5"},
        {1e-7f, "0.0000001"},
        {0.9f, "0.9"},
        {123456.79f, "123456.79"},
        {16777216.0f, "16777216"},
        {1e10f, "10000000000"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {3.4028235e38f, "340282350000000000000000000000000000000"},
        {-3.4028235e38f, "-340282350000000000000000000000000000000"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
        {1.1754944e-38f, "0.000000000000000000000000000000000000011754944"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

// A float widened to double prints 17 significant digits because digits are chosen for double. The
// largest double prints as 309 integer digits.
TEST(FloatText, DoubleUsesItsOwnWidth) {
    EXPECT_EQ(format_float(0.1), "0.1");
    EXPECT_EQ(format_float(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(format_float(1e22), "10000000000000000000000");
    EXPECT_EQ(format_float(-0.0), "-0");
    EXPECT_EQ(format_float(5e-324), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(format_float(std::numeric_limits<double>::max()).size(), 309u);
}

// Every finite value's text must be positional and read back to the same bits.
TEST(FloatText, ReadsBackBitExactly) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        // Random bit patterns reach denormals, negatives and extreme exponents. Non-finite
        // patterns are skipped, and only every 4th iteration also tests a double.
        const auto bits32 = static_cast<std::uint32_t>(rng());
        const float f = std::bit_cast<float>(bits32);
        if (std::isfinite(f)) {
            const std::string text = format_float(f);
            ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr)), bits32) << text;
            const auto parsed = parse_float32(text);
            ASSERT_TRUE(parsed.has_value()) << text;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(*parsed), bits32) << text;
        }
        const std::uint64_t bits64 = rng();
        const double d = std::bit_cast<double>(bits64);
        if (std::isfinite(d) && i % 4 == 0) {
            const std::string text = format_float(d);
            ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)), bits64) << text;
        }
    }
}

TEST(FloatText, ParseTable) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float value;
    };
    // An optional sign, digits on either side of an optional point and an optional exponent are
    // accepted. Overflow goes to infinity and underflow to signed zero. The long integer lies just
    // below the midpoint between the largest float and 2^128, so it rounds down to the largest
    // float.
    const Case accepted[] = {
        {"1", 1.0f},        {"+1.5", 1.5f},     {"-0.25", -0.25f},   {"1.", 1.0f},
        {".5", 0.5f},       {"1e3", 1000.0f},   {"1E+3", 1000.0f},   {"2.5e-1", 0.25f},
        {"1.e1", 10.0f},    {"0.9", 0.9f},      {"inf", inf},        {"-Infinity", -inf},
        {"INF", inf},       {"1e39", inf},      {"-1e999999999999", -inf},
        {"1e-50", 0.0f},    {"000.000", 0.0f},  {"1e-45", std::numeric_limits<float>::denorm_min()},
        {"340282356779733661637539395458142568447", 3.4028235e38f},
    };
    for (const Case& c : accepted) {
        const auto parsed = parse_float32(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*parsed), std::bit_cast<std::uint32_t>(c.value)) << c.text;
    }
    EXPECT_TRUE(std::signbit(*parse_float32("-0")));
    EXPECT_TRUE(std::signbit(*parse_float32("-1e-60")));
    EXPECT_TRUE(std::isnan(*parse_float32("NaN")));
    EXPECT_TRUE(std::isnan(*parse_float32("nAn")));

    // Refused forms include empty or sign-only text, exponents without digits, surrounding spaces,
    // hex, digit separators, nan payloads, doubled signs or points, and partial words.
    const char* refused[] = {"",   "+",    "-",     ".",     "e5",   "1e",  "1e+", "1.5x", "0x10",
                             "1_0", " 1",  "1 ",    "nan(1)", "infinit", "--1", "1..2", "1e5.5", "i"};
    for (const char* text : refused) EXPECT_FALSE(parse_float32(text).has_value()) << '"' << text << '"';
}

}  // namespace
}  // namespace kovra

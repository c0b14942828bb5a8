/*
 * Formats floats and doubles as the shortest decimal that reads back to the same value, always
 * written positionally, and parses a whole token back into a float. format_positional takes the
 * digits and exponent from to_chars' shortest scientific form and rebuilds them around a decimal
 * point. parse_float32 handles the sign and the words itself, tries from_chars on the whole token,
 * and otherwise checks the grammar by hand before settling out-of-range values as infinity or
 * zero.
 */
#include "utils/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace kovra {
namespace {

// to_chars in plain (shortest) mode picks the digits; fixed mode with no
// precision is not shortest, so the point is placed here by hand.
template <typename F>
std::string format_positional(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";

    // 64 bytes holds the longest shortest scientific double, which is about two dozen characters.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    std::string out;
    std::size_t i = 0;
    if (sci[i] == '-') {
        out.push_back('-');
        ++i;
    }
    std::string digits;
    for (; i < sci.size() && sci[i] != 'e'; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    int exponent = 0;
    // A leading '+' in the exponent is skipped because from_chars for integers does not accept a
    // plus sign.
    std::from_chars(sci.data() + i + 1 + (sci[i + 1] == '+'), sci.data() + sci.size(), exponent);

    // Number of digits before the decimal point.
    const long point = static_cast<long>(exponent) + 1;
    const long n = static_cast<long>(digits.size());
    // For 1.5e-3 the digits are "15" and point is -2, giving "0." then two zeros then "15", so
    // "0.0015".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

// Only ASCII letters are folded, so lower_word must already be lowercase.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string format_float(float value) { return format_positional(value); }
std::string format_float(double value) { return format_positional(value); }

std::optional<float> parse_float32(std::string_view token) {
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    // This is decided after the sign is removed; a token that starts with a digit or '.' can never
    // be one of the words.
    const bool starts_with_digit = !token.empty() && (is_digit(token[0]) || token[0] == '.');
    if (!starts_with_digit && (equals_ignoring_case(token, "inf") || equals_ignoring_case(token, "infinity")))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    if (!starts_with_digit && equals_ignoring_case(token, "nan")) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Negating sets the NaN's sign bit, so "-nan" keeps its sign.
        return negative ? -nan : nan;
    }

    if (starts_with_digit) {
        // The common case: a plain decimal that from_chars takes whole.
        float value = 0.0f;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        // An out-of-range value, trailing text or a failed parse falls through to the full check
        // below.
        if (ec == std::errc() && end == token.data() + token.size()) return negative ? -value : value;
    }

    // Check the whole syntax first: from_chars alone would accept a prefix
    // and forms such as "nan(...)".
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    // Decimal exponent of the first non-zero digit, to tell overflow from
    // underflow when the value is out of range.
    long long lead = 0;
    bool seen_nonzero = false;
    // lead counts the integer digits from the first non-zero one. "00123" gives lead 3, read as
    // 0.123 x 10^3.
    while (i < token.size() && is_digit(token[i])) {
        if (!seen_nonzero && token[i] != '0') {
            seen_nonzero = true;
            lead = 0;
        }
        if (seen_nonzero) ++lead;
        ++mantissa_digits;
        ++i;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        long long zeros_after_point = 0;
        while (i < token.size() && is_digit(token[i])) {
            if (!seen_nonzero) {
                if (token[i] != '0') {
                    seen_nonzero = true;
                    // "0.005" has two zeros after the point before the 5, so lead is -2, read as
                    // 0.5 x 10^-2.
                    lead = -zeros_after_point;
                } else {
                    ++zeros_after_point;
                }
            }
            ++mantissa_digits;
            ++i;
        }
    }
    // This refuses an empty token, a lone ".", and "e5".
    if (mantissa_digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            exp_negative = token[i] == '-';
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < token.size() && is_digit(token[i])) {
            // Saturate: anything this large is out of range either way.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
            ++exp_digits;
            ++i;
        }
        // "1e" and "1e+" are refused.
        if (exp_digits == 0) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != token.size()) return std::nullopt;

    // A mantissa of only zeros is zero whatever its exponent, such as "0e999999", and keeps its
    // sign.
    if (!seen_nonzero) return negative ? -0.0f : 0.0f;

    float value = 0.0f;
    const auto res = std::from_chars(token.data(), token.data() + token.size(), value,
                                     std::chars_format::general);
    // from_chars leaves value untouched when out of range, so it is set here. "1e39" gives 1 + 39
    // > 0, which is infinity; "1e-50" gives 1 - 50, which is zero.
    if (res.ec == std::errc::result_out_of_range) {
        // Value = 0.d... x 10^(lead + exponent).
        value = lead + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (res.ec != std::errc() || res.ptr != token.data() + token.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace kovra

// Float text for str/repr texts and the edge-list text format: the shortest
// decimal that reads back to the same value at the float's own width, always
// positional, so every written number parses back bit for bit (NaN aside).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// "0.1", "100", "-0", "0.000001", "NaN", "inf", "-inf". Every NaN is "NaN".
std::string format_float(float value);
std::string format_float(double value);

// Parses a whole token as a 32-bit float: an optional sign, then digits with
// an optional "." and fraction (at least one digit in all) and an optional
// exponent ("e" or "E", optional sign, digits), or one of the words "inf",
// "infinity", "nan" in any letter case. Rounds to nearest; magnitudes beyond
// the float range become infinity, ones below half the smallest subnormal
// become zero (keeping the sign). Anything else is nullopt.
std::optional<float> parse_float32(std::string_view token);

}  // namespace kovra

// The version stamp of the binary file formats, parsed from the package
// version text. Files load only under the exact version that wrote them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kovra {

inline constexpr std::string_view package_version_text = "0.0.3";

struct PackageVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;

    friend bool operator==(const PackageVersion&, const PackageVersion&) = default;
};

// The running version: (0, 0, 3).
PackageVersion package_version();

// Parses the next "."-separated piece of `text` from `cursor` (advanced past
// it): an optional "+", then decimal digits, at most 65535. Anything else is
// an internal failure: the text is a constant of the program.
std::uint16_t parse_version_component(std::string_view text, std::size_t& cursor);

// "v0.0.3"
std::string to_string(const PackageVersion& version);

}  // namespace kovra

/*
 * Turns the constant package version text into three 16-bit components and formats a version back
 * as text. package_version makes three calls to parse_version_component over one shared cursor,
 * and each call consumes one dot-separated piece.
 */
#include "utils/package_version.h"

#include "utils/internal_failure.h"

namespace kovra {

std::uint16_t parse_version_component(std::string_view text, std::size_t& cursor) {
    // A cursor past the end means the previous piece already ended at the end of the text. For
    // "0.0.3" the cursor goes 0, 2, 4, then 6, so only a fourth call would fail here. A shorter
    // text like "0.0" fails on the third call.
    if (cursor > text.size()) internal_failure("the package version has fewer than three components");
    std::size_t end = text.find('.', cursor);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(cursor, end - cursor);
    cursor = end + 1;

    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) internal_failure("invalid digit in a package version component");
    std::uint32_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') internal_failure("invalid digit in a package version component");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after every digit keeps `value` far below the 32-bit limit, so it never wraps
        // before the check fires.
        if (value > 65535) internal_failure("package version component too large for 16 bits");
    }
    return static_cast<std::uint16_t>(value);
}

PackageVersion package_version() {
    std::size_t cursor = 0;
    PackageVersion v;
    // The call order sets which piece lands in which field, because the cursor is shared. Pieces
    // after the third are never read.
    v.major = parse_version_component(package_version_text, cursor);
    v.minor = parse_version_component(package_version_text, cursor);
    v.patch = parse_version_component(package_version_text, cursor);
    return v;
}

std::string to_string(const PackageVersion& v) {
    return "v" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

}  // namespace kovra

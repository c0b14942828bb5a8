/*
 * Checks that package_version() returns the same version 0.0.3 on every call and prints as
 * "v0.0.3", and that parse_version_component accepts an optional leading plus sign and decimal
 * digits up to 65535. It throws InternalFailureError for empty text, a bare sign, a minus sign,
 * trailing letters or a value above 16 bits.
 */
#include <gtest/gtest.h>

#include "utils/internal_failure.h"
#include "utils/package_version.h"

namespace kovra {
namespace {

TEST(PackageVersion, RunningVersionIsStableAcrossCalls) {
    for (int i = 0; i < 3; ++i) {
        PackageVersion v = package_version();
        EXPECT_EQ(v, (PackageVersion{0, 0, 3}));
    }
    EXPECT_EQ(to_string(package_version()), "v0.0.3");
}

TEST(PackageVersion, ComponentParse) {
    struct Case {
        std::string_view text;
        bool ok;
        std::uint16_t value;
    };
    const Case cases[] = {
        {"+7", true, 7}, {"65535", true, 65535}, {"0", true, 0},
        {"", false, 0},  {"-1", false, 0},       {"7a", false, 0},
        {"65536", false, 0}, {"+", false, 0},    {"-", false, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh cursor, so every text is parsed from its first character.
        std::size_t cursor = 0;
        if (c.ok) {
            EXPECT_EQ(parse_version_component(c.text, cursor), c.value) << c.text;
        } else {
            EXPECT_THROW(parse_version_component(c.text, cursor), InternalFailureError) << c.text;
        }
    }
}

}  // namespace
}  // namespace kovra

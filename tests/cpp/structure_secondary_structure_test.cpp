#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "structure_engine/secondary_structure.h"

namespace kovra::structure {
namespace {

// Alpha carbons on a helix of radius 2.3 rising 1.5 and turning 100 degrees
// per residue: residues two, three and four apart are about 5.43, 5.05 and
// 6.20 apart.
std::vector<Coord> ideal_helix(int n) {
    std::vector<Coord> out;
    for (int i = 0; i < n; ++i) {
        const double angle = i * 100.0 * std::numbers::pi / 180.0;
        out.push_back({2.3 * std::cos(angle), 2.3 * std::sin(angle), 1.5 * i});
    }
    return out;
}

std::vector<Coord> line_spaced(int n, double spacing) {
    std::vector<Coord> out;
    for (int i = 0; i < n; ++i) out.push_back({spacing * i, 0.0, 0.0});
    return out;
}

std::string codes_of(const std::vector<Coord>& coords) {
    std::vector<char> codes(coords.size() + 1, '?');
    assign_ca_secondary_structure(coords, codes);
    EXPECT_EQ(codes.back(), '\0');
    return std::string(codes.data(), coords.size());
}

TEST(SecondaryStructure, HandComputedChains) {
    std::vector<Coord> helix_with_nan = ideal_helix(12);
    helix_with_nan[5][1] = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Coord> coords;
        const char* codes;
    };
    const Case cases[] = {
        {"empty", {}, ""},
        {"three residues", ideal_helix(3), "CCC"},
        {"four residues", ideal_helix(4), "CCCC"},
        {"five residues test only the middle one", ideal_helix(5), "CCHCC"},
        {"ideal helix", ideal_helix(10), "CCHHHHHHCC"},
        // Distances 6.6, 9.9, 13.2: a strand.
        {"line spaced 3.3", line_spaced(8, 3.3), "CCEEEECC"},
        // Distances 7.6 (1.5 off the strand's 6.1), 11.4, 15.2 (not below 8).
        {"line spaced 3.8", line_spaced(8, 3.8), "CCCCCCCC"},
        // Every distance 0: no helix, no strand, but a turn.
        {"identical points", std::vector<Coord>(6, Coord{1.0, 2.0, 3.0}), "CCTTCC"},
        // A NaN distance fails every test it takes part in: residues 3 to 7
        // lose their helix, and only 4 to 6 keep a finite end-to-end
        // distance for the turn test.
        {"NaN coordinate", helix_with_nan, "CCHCTTTCHHCC"},
    };
    for (const Case& c : cases) EXPECT_EQ(codes_of(c.coords), c.codes) << c.name;
}

}  // namespace
}  // namespace kovra::structure

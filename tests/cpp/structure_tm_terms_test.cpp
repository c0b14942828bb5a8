// Every instruction-set level of the batched distances and terms must give
// the plain loop's bits, tails and special values included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "runnable_simd_levels.h"
#include "structure_engine/tm_terms.h"

namespace kovra::structure {
namespace {

// Compares by raw bits so that NaN matches NaN and -0.0 differs from 0.0, neither of which == on
// doubles would do.
std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (double d : v) out.push_back(std::bit_cast<std::uint64_t>(d));
    return out;
}

// Coordinates of every kind the engine may meet: ordinary, far, tiny,
// signed zeros and non-finite.
double coordinate(std::mt19937_64& rng) {
    // 1e300 squares to infinity, -1e-310 is subnormal, and infinity and NaN spread non-finite
    // results through every sum.
    const double special[] = {0.0, -0.0, 1e300, -1e-310, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    // About one draw in ten takes a special value; the rest are ordinary values in [-60, 60).
    if (rng() % 10 == 0) return special[rng() % 6];
    return std::uniform_real_distribution<double>(-60.0, 60.0)(rng);
}

TEST(TmTerms, EveryLevelGivesThePlainBits) {
    std::mt19937_64 rng(23);
    for (int round = 0; round < 300; ++round) {
        // n runs from 0 to 13, so empty input and tails of every length after the full vector
        // blocks are covered.
        const std::size_t n = rng() % 14;
        std::vector<Coord> x(n), y(n);
        for (std::size_t k = 0; k < n; ++k)
            for (int a = 0; a < 3; ++a) {
                x[k][a] = coordinate(rng);
                y[k][a] = coordinate(rng);
            }
        Superposition motion;
        for (auto& row : motion.rotation)
            for (double& u : row) u = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
        motion.translation = {coordinate(rng), 3.0, -7.5};
        // Every seventh round uses d02 of zero, so the terms divide by zero and the levels must
        // agree on those results too.
        const double d02 = round % 7 == 0 ? 0.0 : std::uniform_real_distribution<double>(0.25, 64.0)(rng);
        const Coord p{coordinate(rng), coordinate(rng), coordinate(rng)};
        const CoordColumns columns(y);

        std::vector<double> plain_d2(n), plain_terms(n), plain_row(n);
        // The Portable level is the reference that every other level is held to.
        moved_squared_distances(x, y, motion, plain_d2, SimdLevel::Portable);
        tm_terms(plain_d2, d02, plain_terms, SimdLevel::Portable);
        superposed_terms(p, columns, d02, plain_row, SimdLevel::Portable);
        for (std::size_t k = 0; k < n; ++k) {
            // Pins the Portable distances to the scalar squared_distance of each moved point.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(plain_d2[k]),
                      std::bit_cast<std::uint64_t>(squared_distance(structure::apply(motion, x[k]), y[k])));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(plain_row[k]),
                      std::bit_cast<std::uint64_t>(1.0 / (1.0 + squared_distance(p, y[k]) / d02)));
        }
        for (const SimdLevel level : runnable_simd_levels()) {
            SCOPED_TRACE(simd_level_name(level));
            std::vector<double> d2(n), terms(n), row(n);
            moved_squared_distances(x, y, motion, d2, level);
            // Takes plain_d2 rather than this level's d2, so a mismatch in terms shows up even
            // when the distances also differ.
            tm_terms(plain_d2, d02, terms, level);
            superposed_terms(p, columns, d02, row, level);
            ASSERT_EQ(bits(d2), bits(plain_d2)) << round;
            ASSERT_EQ(bits(terms), bits(plain_terms)) << round;
            ASSERT_EQ(bits(row), bits(plain_row)) << round;
        }
    }
}

}  // namespace
}  // namespace kovra::structure

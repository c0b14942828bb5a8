/*
 * Classifies residues from alpha-carbon positions alone. For each residue with two neighbours on
 * each side, it measures six distances in the five-residue window and tests them against fixed
 * helix and strand templates, then a turn limit. assign_ca_secondary_structure calls residue_code
 * for each inner position and ends the codes with a NUL.
 */
#include "structure_engine/secondary_structure.h"

#include <cmath>
#include <cstdlib>

namespace kovra::structure {
namespace {

// Distances (i-2, i+2), (i-2, i+1), (i-1, i+2), (i-2, i), (i-1, i+1),
// (i, i+2), as offsets from i - 2.
struct Span {
    std::size_t from, to;
};
// Entry 0 is the (i-2, i+2) span, the only one the turn test reads.
constexpr Span kSpans[6] = {{0, 4}, {0, 3}, {1, 4}, {0, 2}, {1, 3}, {2, 4}};
constexpr double kHelix[6] = {6.37, 5.18, 5.18, 5.45, 5.45, 5.45};
constexpr double kStrand[6] = {13.0, 10.4, 10.4, 6.1, 6.1, 6.1};
constexpr double kHelixTolerance = 2.1;
constexpr double kStrandTolerance = 1.42;
constexpr double kTurnLimit = 8.0;

// The test is written as !(x < tol) so that a NaN difference fails it; the bound is strict, so a
// difference exactly equal to the tolerance also fails.
bool all_within(const double (&d)[6], const double (&target)[6], double tolerance) {
    for (int k = 0; k < 6; ++k)
        if (!(std::fabs(d[k] - target[k]) < tolerance)) return false;
    return true;
}

char residue_code(std::span<const Coord> c, std::size_t i) {
    // The caller guarantees 2 <= i and i + 2 < c.size(), so first + 4 stays in range.
    const std::size_t first = i - 2;
    double d[6];
    for (int k = 0; k < 6; ++k)
        d[k] = std::sqrt(squared_distance(c[first + kSpans[k].from], c[first + kSpans[k].to]));
    if (all_within(d, kHelix, kHelixTolerance)) return 'H';
    if (all_within(d, kStrand, kStrandTolerance)) return 'E';
    // Only the i-2 to i+2 distance decides a turn: 7.9 gives 'T', while 8.0 or NaN gives 'C'.
    if (d[0] < kTurnLimit) return 'T';
    return 'C';
}

}  // namespace

void assign_ca_secondary_structure(std::span<const Coord> coords, std::span<char> codes) {
    const std::size_t n = coords.size();
    // Windows that would run off either end get 'C', as does every residue of a chain shorter than
    // five.
    for (std::size_t i = 0; i < n; ++i) codes[i] = i < 2 || i + 2 >= n ? 'C' : residue_code(coords, i);
    // codes must hold n + 1 bytes, even when n is 0.
    codes[n] = '\0';
}

}  // namespace kovra::structure

// The squared distances and the terms 1 / (1 + d^2 / d0^2) of the TM-score,
// many at once. Every instruction-set level computes each value with the
// same operations in the same order, so all levels give the same bits; they
// differ only in speed.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/exact/simd_level.h"
#include "structure_engine/coordinates.h"

namespace kovra::structure {

// out[k] = 1 / (1 + d2[k] / d02) for every k < d2.size(); out may be d2.
void tm_terms(std::span<const double> d2, double d02, std::span<double> out, SimdLevel level);

// out[k] = squared_distance(apply(motion, x[k]), y[k]) for every k < x.size().
void moved_squared_distances(std::span<const Coord> x, std::span<const Coord> y, const Superposition& motion,
                             std::span<double> out, SimdLevel level);

// A chain's coordinates axis by axis, so that a whole row of distances is
// computed in one sweep.
struct CoordColumns {
    explicit CoordColumns(std::span<const Coord> chain);
    std::size_t size() const { return x.size(); }

    std::vector<double> x, y, z;
};

// out[j] = 1 / (1 + d^2 / d02), d^2 = squared_distance(p, y[j]), for every
// j < y.size().
void superposed_terms(const Coord& p, const CoordColumns& y, double d02, std::span<double> out, SimdLevel level);

}  // namespace kovra::structure

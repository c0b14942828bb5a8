// The rigid motion that best superposes one point list onto another in the
// least-squares sense, and the squared deviation left over.
#pragma once

#include <cstdint>
#include <span>

#include "structure_engine/coordinates.h"

namespace kovra::structure {

enum class SuperpositionMode : std::uint8_t {
    ResidualOnly = 0,  // only the residual; the motion is left as the identity
    MotionOnly = 1,    // only the motion; the residual is set to 0
    Both = 2,
};

// Moves x onto y (the same number of points): motion minimises
// sum_k |motion(x_k) - y_k|^2 over proper rotations and translations, and
// residual is that minimum (a sum, not a mean; never negative). The rotation
// is never a reflection. Points without spread (one pair, coincident points)
// give the identity rotation with the centroid shift. An empty list gives
// the identity, residual 0 and false. Allocates nothing.
bool superpose_least_squares(std::span<const Coord> x, std::span<const Coord> y, SuperpositionMode mode,
                             Superposition& motion, double& residual);

}  // namespace kovra::structure

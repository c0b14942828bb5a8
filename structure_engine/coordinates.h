// Alpha-carbon coordinates and rigid motions of the structure engine. Every
// formula here is written out in one fixed order (the build never contracts
// or reassociates), so the same inputs give the same bits on every run.
#pragma once

#include <array>

namespace kovra::structure {

// x, y, z of one residue, in ångström.
using Coord = std::array<double, 3>;

// A point p moves to rotation·p + translation; rotation is row-major.
struct Superposition {
    std::array<std::array<double, 3>, 3> rotation{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    Coord translation{0.0, 0.0, 0.0};
};

inline Coord apply(const Superposition& s, const Coord& p) {
    const auto& u = s.rotation;
    return {u[0][0] * p[0] + u[0][1] * p[1] + u[0][2] * p[2] + s.translation[0],
            u[1][0] * p[0] + u[1][1] * p[1] + u[1][2] * p[2] + s.translation[1],
            u[2][0] * p[0] + u[2][1] * p[1] + u[2][2] * p[2] + s.translation[2]};
}

inline double squared_distance(const Coord& a, const Coord& b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace kovra::structure

// Kabsch's method: the eigenvectors a_i of r^T r (r the cross-covariance of
// the centred lists) and b_i = r a_i give the rotation sum_i b_i a_i^T. The
// eigenvalues come from the closed form of the characteristic cubic; b3 is
// taken as b1 x b2 rather than from r a3, which makes every rotation proper
// (for mirror images too).
#include "structure_engine/superposition.h"

#include <algorithm>
#include <cmath>

namespace kovra::structure {
namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

constexpr double kSqrt3 = 1.73205080756888;
// A vector that keeps at most this squared length after being made
// orthogonal to its predecessor is replaced by a chosen perpendicular.
constexpr double kDegenerateSquaredLength = 0.01;

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// False (and v untouched) when v has no usable length.
bool normalize(Vec& v) {
    const double len2 = dot(v, v);
    if (!(len2 > 0.0) || !std::isfinite(len2)) return false;
    const double inverse = 1.0 / std::sqrt(len2);
    v = {v[0] * inverse, v[1] * inverse, v[2] * inverse};
    return true;
}

// A unit vector perpendicular to the unit vector v, made from v's two
// larger components; false when v has no length to speak of.
bool perpendicular(const Vec& v, Vec& out) {
    const double m0 = std::fabs(v[0]), m1 = std::fabs(v[1]), m2 = std::fabs(v[2]);
    const int smallest = m0 <= m1 && m0 <= m2 ? 0 : (m1 <= m2 ? 1 : 2);
    const int i = smallest == 0 ? 1 : 0;
    const int j = smallest == 2 ? 1 : 2;
    Vec w{0.0, 0.0, 0.0};
    w[i] = -v[j];
    w[j] = v[i];
    if (!(dot(w, w) > kDegenerateSquaredLength)) return false;
    out = w;
    return normalize(out);
}

// v made orthogonal to the unit vector prev and normalised; replaced by a
// perpendicular of prev when too little of it is left.
bool orthonormalize_after(const Vec& prev, Vec& v) {
    const double p = dot(prev, v);
    Vec w{v[0] - p * prev[0], v[1] - p * prev[1], v[2] - p * prev[2]};
    if (dot(w, w) > kDegenerateSquaredLength && normalize(w)) {
        v = w;
        return true;
    }
    return perpendicular(prev, v);
}

// A unit eigenvector of the symmetric m for eigenvalue lambda: the longest
// cross product of two rows of (m - lambda I), scaled to entries of at most
// 1 so the tolerance does not depend on the units. False when every cross
// product vanishes (lambda belongs to an eigenspace of dimension 2 or 3).
bool eigenvector(const Mat& m, double lambda, Vec& out) {
    Mat a = m;
    for (int i = 0; i < 3; ++i) a[i][i] -= lambda;
    double scale = 0.0;
    for (const Vec& row : a)
        for (double e : row) scale = std::max(scale, std::fabs(e));
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    const double inverse = 1.0 / scale;
    for (Vec& row : a)
        for (double& e : row) e *= inverse;
    const Vec candidates[3] = {cross(a[1], a[2]), cross(a[2], a[0]), cross(a[0], a[1])};
    int best = 0;
    double best_len2 = dot(candidates[0], candidates[0]);
    for (int k = 1; k < 3; ++k) {
        const double len2 = dot(candidates[k], candidates[k]);
        if (len2 > best_len2) {
            best = k;
            best_len2 = len2;
        }
    }
    if (!(best_len2 > 1e-20)) return false;
    out = candidates[best];
    return normalize(out);
}

// The orthonormal right-handed a1, a2, a3 for eigenvalues e1 >= e3.
bool eigenbasis(const Mat& rr, double e1, double e3, bool all_equal, Vec (&a)[3]) {
    if (all_equal) {
        a[0] = {1.0, 0.0, 0.0};
        a[2] = {0.0, 0.0, 1.0};
    } else {
        const bool have1 = eigenvector(rr, e1, a[0]);
        const bool have3 = eigenvector(rr, e3, a[2]);
        // A missing one lies anywhere perpendicular to the other.
        if (!have1 && !have3) return false;
        if (!have1 && !perpendicular(a[2], a[0])) return false;
        if (!have3) a[2] = a[0];
        if (!orthonormalize_after(a[0], a[2])) return false;
    }
    a[1] = cross(a[2], a[0]);
    return true;
}

}  // namespace

bool superpose_least_squares(std::span<const Coord> x, std::span<const Coord> y, SuperpositionMode mode,
                             Superposition& motion, double& residual) {
    motion = Superposition{};
    residual = 0.0;
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 1) return false;
    const bool want_residual = mode != SuperpositionMode::MotionOnly;
    const bool want_motion = mode != SuperpositionMode::ResidualOnly;

    // The sums are spelled out so that they stay in registers.
    double sx0 = 0.0, sx1 = 0.0, sx2 = 0.0, sy0 = 0.0, sy1 = 0.0, sy2 = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        sx0 += x[k][0], sx1 += x[k][1], sx2 += x[k][2];
        sy0 += y[k][0], sy1 += y[k][1], sy2 += y[k][2];
    }
    const double count = static_cast<double>(n);
    const Vec xc{sx0 / count, sx1 / count, sx2 / count};
    const Vec yc{sy0 / count, sy1 / count, sy2 / count};

    // r_ij = sum_k (y_k - yc)_i (x_k - xc)_j, and the spread of both lists.
    double r00 = 0.0, r01 = 0.0, r02 = 0.0, r10 = 0.0, r11 = 0.0, r12 = 0.0, r20 = 0.0, r21 = 0.0, r22 = 0.0;
    double x_spread = 0.0, y_spread = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double dx0 = x[k][0] - xc[0], dx1 = x[k][1] - xc[1], dx2 = x[k][2] - xc[2];
        const double dy0 = y[k][0] - yc[0], dy1 = y[k][1] - yc[1], dy2 = y[k][2] - yc[2];
        r00 += dy0 * dx0, r01 += dy0 * dx1, r02 += dy0 * dx2;
        r10 += dy1 * dx0, r11 += dy1 * dx1, r12 += dy1 * dx2;
        r20 += dy2 * dx0, r21 += dy2 * dx1, r22 += dy2 * dx2;
        if (want_residual) {
            x_spread += dx0 * dx0 + dx1 * dx1 + dx2 * dx2;
            y_spread += dy0 * dy0 + dy1 * dy1 + dy2 * dy2;
        }
    }
    const Mat r{{{r00, r01, r02}, {r10, r11, r12}, {r20, r21, r22}}};
    const double det_r = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                         r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    Mat rr{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rr[i][j] = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j];

    double e[3] = {0.0, 0.0, 0.0};
    const double spur = (rr[0][0] + rr[1][1] + rr[2][2]) / 3.0;
    if (!(spur > 0.0)) {
        // No spread to orient by: only the centroids are matched.
        for (int i = 0; i < 3; ++i) motion.translation[i] = yc[i] - xc[i];
    } else {
        const double cof = (rr[1][1] * rr[2][2] - rr[1][2] * rr[2][1] + rr[0][0] * rr[2][2] -
                            rr[0][2] * rr[2][0] + rr[0][0] * rr[1][1] - rr[0][1] * rr[1][0]) /
                           3.0;
        const double h = spur * spur - cof;
        const bool all_equal = !(h > 0.0);
        if (all_equal) {
            e[0] = e[1] = e[2] = spur;
        } else {
            const double g = (spur * cof - det_r * det_r) / 2.0 - spur * h;
            const double sqrt_h = std::sqrt(h);
            const double angle = std::atan2(std::sqrt(std::max(0.0, h * h * h - g * g)), -g) / 3.0;
            const double c = sqrt_h * std::cos(angle);
            const double s = sqrt_h * kSqrt3 * std::sin(angle);
            e[0] = spur + 2.0 * c;
            e[1] = spur - c + s;
            e[2] = spur - c - s;
        }

        Vec a[3], b[3];
        if (want_motion && eigenbasis(rr, e[0], e[2], all_equal, a)) {
            for (int i = 0; i < 2; ++i)
                b[i] = {dot(r[0], a[i]), dot(r[1], a[i]), dot(r[2], a[i])};
            normalize(b[1]);  // a zero b2 (collinear points) gets a perpendicular below
            if (normalize(b[0]) && orthonormalize_after(b[0], b[1])) {
                b[2] = cross(b[0], b[1]);
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        motion.rotation[i][j] = b[0][i] * a[0][j] + b[1][i] * a[1][j] + b[2][i] * a[2][j];
            }
        }
        if (want_motion) {
            const Coord moved_centre = apply(Superposition{motion.rotation, {0.0, 0.0, 0.0}}, xc);
            for (int i = 0; i < 3; ++i) motion.translation[i] = yc[i] - moved_centre[i];
        }
    }

    if (want_residual) {
        const double sign = det_r < 0.0 ? -1.0 : 1.0;
        const double sum_sqrt = std::sqrt(std::max(0.0, e[0])) + std::sqrt(std::max(0.0, e[1])) +
                                sign * std::sqrt(std::max(0.0, e[2]));
        residual = x_spread + y_spread - 2.0 * sum_sqrt;
        if (residual < 0.0) residual = 0.0;
    }
    if (!want_motion) motion = Superposition{};
    return true;
}

}  // namespace kovra::structure

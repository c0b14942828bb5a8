/*
 * Checks superpose_least_squares, which fits a rotation and translation carrying the first point
 * list onto the second and reports the summed squared deviation that remains. Helpers build the
 * inputs: axis-angle rotations and uniform clouds from seeded generators, so every run sees the
 * same points. Other helpers judge the results by moving points through apply, summing squared
 * deviations and checking that a matrix is a proper rotation. Every test calls the fit through
 * fit, which gathers the success flag, motion and residual into one value, and one test compares
 * the three modes against each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "structure_engine/superposition.h"

namespace kovra::structure {
namespace {

using Rotation = std::array<std::array<double, 3>, 3>;

// The rotation by `angle` about the unit axis (x, y, z).
Rotation rotation_about(double x, double y, double z, double angle) {
    // Rodrigues' formula; the axis is scaled to unit length first, so (0, 1, 1) or (1, -2, 0.5)
    // may be passed as they stand. For example, (0, 0, 1, pi/2) sends (1, 0, 0) to (0, 1, 0).
    const double len = std::sqrt(x * x + y * y + z * z);
    x /= len, y /= len, z /= len;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
             {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
             {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
}

// out[k] is x[k] carried through s, so it stays paired with y[k].
std::vector<Coord> moved(const std::vector<Coord>& x, const Superposition& s) {
    std::vector<Coord> out;
    for (const Coord& p : x) out.push_back(apply(s, p));
    return out;
}

// Sums |s(x[k]) - y[k]|^2 over x's length only, so y must hold at least as many points; this is
// the value the reported residual is checked against.
double sum_squared_deviation(const std::vector<Coord>& x, const std::vector<Coord>& y, const Superposition& s) {
    double sum = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) sum += squared_distance(apply(s, x[k]), y[k]);
    return sum;
}

// Cofactor expansion along the first row: a proper rotation gives +1 and a reflection gives -1.
double determinant(const Rotation& u) {
    return u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) - u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
           u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
}

// Column i is u[0][i], u[1][i], u[2][i], so dot is the product of columns i and j, which must be 1
// on the diagonal and 0 elsewhere, together with a determinant of +1.
void expect_proper_rotation(const Rotation& u) {
    EXPECT_NEAR(determinant(u), 1.0, 1e-12);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double dot = u[0][i] * u[0][j] + u[1][i] * u[1][j] + u[2][i] * u[2][j];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << i << j;
        }
}

// Each point takes three uniform draws within plus or minus spread of centre, in x, y, z order, so
// a fixed seed and call order give the same cloud.
std::vector<Coord> random_cloud(std::mt19937_64& rng, int n, double spread, Coord centre) {
    std::uniform_real_distribution<double> u(-spread, spread);
    std::vector<Coord> out;
    for (int i = 0; i < n; ++i) out.push_back({centre[0] + u(rng), centre[1] + u(rng), centre[2] + u(rng)});
    return out;
}

// Fit f{} starts with ok false and residual 0, so any output a call leaves untouched reads as
// zero.
struct Fit {
    bool ok;
    Superposition motion;
    double residual;
};

// Mode defaults to Both, so most tests get motion and residual from one call.
Fit fit(const std::vector<Coord>& x, const std::vector<Coord>& y, SuperpositionMode mode = SuperpositionMode::Both) {
    Fit f{};
    f.ok = superpose_least_squares(x, y, mode, f.motion, f.residual);
    return f;
}

TEST(Superposition, NoPairsAndOnePair) {
    for (SuperpositionMode mode :
         {SuperpositionMode::ResidualOnly, SuperpositionMode::MotionOnly, SuperpositionMode::Both}) {
        // With no pairs, every mode must report failure, the identity motion and a zero residual.
        const Fit none = fit({}, {}, mode);
        EXPECT_FALSE(none.ok);
        EXPECT_EQ(none.motion.rotation, Superposition{}.rotation);
        EXPECT_EQ(none.motion.translation, (Coord{0.0, 0.0, 0.0}));
        EXPECT_EQ(none.residual, 0.0);
    }
    // A single pair is matched by translation alone: (-4 - 1, 0.5 - 2, 10 - 3) = (-5, -1.5, 7),
    // with nothing left over.
    const Fit one = fit({{1.0, 2.0, 3.0}}, {{-4.0, 0.5, 10.0}});
    EXPECT_TRUE(one.ok);
    EXPECT_EQ(one.motion.rotation, Superposition{}.rotation);
    EXPECT_EQ(one.motion.translation, (Coord{-5.0, -1.5, 7.0}));
    EXPECT_EQ(one.residual, 0.0);
}

// y = R x + c is recovered to 1e-9 for point sets of every shape; a line
// leaves the turn about itself free, so there only the moved points count.
TEST(Superposition, RecoversRotationAndTranslation) {
    std::mt19937_64 rng(7);
    // Ten points flattened onto z = 0, so their spread is zero along z.
    std::vector<Coord> planar = random_cloud(rng, 10, 15.0, {3.0, -2.0, 0.0});
    for (Coord& p : planar) p[2] = 0.0;
    std::vector<Coord> cube;  // centred corners: all three eigenvalues equal
    // Bits 0, 1 and 2 of i choose x (9 or 11), y (-1 or 1) and z (-1 or 1), giving the corners of
    // a 2 by 2 by 2 box centred on (10, 0, 0).
    for (int i = 0; i < 8; ++i) cube.push_back({i & 1 ? 11.0 : 9.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    struct Shape {
        const char* name;
        std::vector<Coord> points;
        bool line;
    };
    const Shape shapes[] = {
        {"cloud", random_cloud(rng, 25, 20.0, {30.0, -40.0, 12.0}), false},
        {"three points", {{0.0, 0.0, 0.0}, {3.8, 0.0, 0.0}, {5.0, 3.5, 0.0}}, false},
        {"plane", planar, false},
        {"cube", cube, false},
        {"line along x", {{0.0, 0.0, 0.0}, {3.8, 0.0, 0.0}, {7.6, 0.0, 0.0}, {11.4, 0.0, 0.0}}, true},
        {"line along a diagonal", {{1.0, 1.0, 1.0}, {2.0, 2.0, 2.0}, {5.0, 5.0, 5.0}}, true},
        {"two points", {{1.0, -2.0, 0.5}, {4.0, 2.0, 0.5}}, true},
    };
    // The identity, a quarter turn, half turns about x and about the (0, 1, 1) diagonal, and two
    // general turns; the axes need not be of unit length.
    const Rotation rotations[] = {
        Superposition{}.rotation,
        rotation_about(0, 0, 1, std::numbers::pi / 2),
        rotation_about(1, 0, 0, std::numbers::pi),
        rotation_about(0, 1, 1, std::numbers::pi),
        rotation_about(1, -2, 0.5, 2.0),
        rotation_about(-0.3, 0.2, 0.9, -0.7),
    };
    for (const Shape& shape : shapes)
        for (std::size_t r = 0; r < std::size(rotations); ++r) {
            SCOPED_TRACE(::testing::Message() << shape.name << ", rotation " << r);
            // One translation for every case; y is the shape carried exactly through truth, so the
            // best fit leaves no residual.
            const Superposition truth{rotations[r], {-7.5, 120.25, 3.0}};
            const std::vector<Coord> y = moved(shape.points, truth);
            const Fit f = fit(shape.points, y);
            expect_proper_rotation(f.motion.rotation);
            EXPECT_LE(f.residual, 1e-9);
            if (!shape.line) {
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.motion.rotation[i][j], truth.rotation[i][j], 1e-9);
                    EXPECT_NEAR(f.motion.translation[i], truth.translation[i], 1e-9);
                }
            }
            // Whatever turn is chosen about a line, the fitted motion must still land the points
            // on y within 1e-9.
            const std::vector<Coord> back = moved(shape.points, f.motion);
            for (std::size_t k = 0; k < y.size(); ++k)
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[k][i], y[k][i], 1e-9);
        }
}

TEST(Superposition, IdenticalListsGiveTheIdentity) {
    std::mt19937_64 rng(11);
    const std::vector<Coord> x = random_cloud(rng, 40, 25.0, {10.0, 20.0, 30.0});
    // A cloud fitted onto itself must give the identity rotation within 1e-12 and a zero shift.
    const Fit f = fit(x, x);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.motion.rotation[i][j], i == j ? 1.0 : 0.0, 1e-12);
        EXPECT_NEAR(f.motion.translation[i], 0.0, 1e-10);
    }
    EXPECT_LE(f.residual, 1e-9);
}

// Mirror images, noisy copies and degenerate lists: the rotation is proper,
// the residual is what the motion leaves, and no small turn or shift of the
// motion leaves less.
TEST(Superposition, ProperOptimalAndConsistent) {
    std::mt19937_64 rng(3);
    // Noise with standard deviation 0.8 perturbs the copies and is reused later to draw random
    // nudge axes.
    std::normal_distribution<double> noise(0.0, 0.8);
    struct Case {
        const char* name;
        std::vector<Coord> x, y;
    };
    std::vector<Case> cases;
    for (int round = 0; round < 4; ++round) {
        // The clouds hold 12, 17, 22 and 27 points; each round adds a mirror image and a noisy
        // turned copy.
        std::vector<Coord> x = random_cloud(rng, 12 + 5 * round, 10.0, {5.0, 5.0, 5.0});
        std::vector<Coord> mirror, noisy;
        const Superposition turn{rotation_about(1, 2, 3, 0.4 + round), {1.0, 2.0, 3.0}};
        for (const Coord& p : x) {
            // Reflection in z = 0: no proper rotation maps x onto it, so the fit must still return
            // determinant +1 and not the reflection.
            mirror.push_back({p[0], p[1], -p[2]});
            const Coord q = apply(turn, p);
            noisy.push_back({q[0] + noise(rng), q[1] + noise(rng), q[2] + noise(rng)});
        }
        cases.push_back({"mirror image", x, mirror});
        cases.push_back({"noisy copy", x, noisy});
    }
    // All five points on one spot give one list zero spread, so the data do not fix the turn, yet
    // the rotation must still be proper.
    cases.push_back({"coincident points onto a cloud", std::vector<Coord>(5, Coord{1.0, 1.0, 1.0}),
                     random_cloud(rng, 5, 4.0, {0.0, 0.0, 0.0})});
    cases.push_back({"a cloud onto coincident points", random_cloud(rng, 5, 4.0, {0.0, 0.0, 0.0}),
                     std::vector<Coord>(5, Coord{1.0, 1.0, 1.0})});
    // x runs up the z axis while y runs down the y axis from (5, 5, 5).
    cases.push_back({"a line onto a reversed, turned line", {{0, 0, 0}, {0, 0, 3.8}, {0, 0, 7.6}},
                     {{5, 5, 5}, {5, 5 - 3.8, 5}, {5, 5 - 7.6, 5}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fit f = fit(c.x, c.y);
        expect_proper_rotation(f.motion.rotation);
        const double left = sum_squared_deviation(c.x, c.y, f.motion);
        // The reported residual must match what the motion actually leaves, relative to its size
        // once that passes 1.
        EXPECT_NEAR(f.residual, left, 1e-9 * std::max(1.0, left));
        for (int trial = 0; trial < 20; ++trial) {
            // A 1e-3 radian turn about a random axis is left-multiplied onto the fitted rotation,
            // and translation component trial % 3 is shifted by 1e-3, cycling through x, y and z.
            // No such nudge may lower the sum by more than 1e-9.
            const Rotation nudge = rotation_about(noise(rng), noise(rng), noise(rng), 1e-3);
            Superposition other = f.motion;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    other.rotation[i][j] = nudge[i][0] * f.motion.rotation[0][j] +
                                           nudge[i][1] * f.motion.rotation[1][j] +
                                           nudge[i][2] * f.motion.rotation[2][j];
            other.translation[trial % 3] += 1e-3;
            EXPECT_GE(sum_squared_deviation(c.x, c.y, other), left - 1e-9);
        }
        // The modes share one computation.
        const Fit motion_only = fit(c.x, c.y, SuperpositionMode::MotionOnly);
        // EXPECT_EQ, not NEAR: the motion must be bit-identical across modes, while MotionOnly
        // reports a residual of 0.
        EXPECT_EQ(motion_only.motion.rotation, f.motion.rotation);
        EXPECT_EQ(motion_only.motion.translation, f.motion.translation);
        EXPECT_EQ(motion_only.residual, 0.0);
        const Fit residual_only = fit(c.x, c.y, SuperpositionMode::ResidualOnly);
        EXPECT_EQ(residual_only.residual, f.residual);
    }
    // cases[0] is the round-0 mirror image of 12 points spread over plus or minus 10.
    EXPECT_GT(fit(cases[0].x, cases[0].y).residual, 1.0);  // a mirror image cannot be turned onto its original
}

TEST(Superposition, NonFiniteInputStillGivesAProperRotation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN in x[2] and infinity in y[1] reach every sum; the call must still return true and a
    // proper rotation, and nothing is required of the residual.
    const std::vector<Coord> x = {{0, 0, 0}, {3.8, 0, 0}, {nan, 1, 0}, {5, 5, 5}};
    const std::vector<Coord> y = {{1, 0, 0}, {0, inf, 0}, {2, 2, 2}, {5, 4, 5}};
    const Fit f = fit(x, y);
    EXPECT_TRUE(f.ok);
    expect_proper_rotation(f.motion.rotation);
}

}  // namespace
}  // namespace kovra::structure

/*
 * Pins the L1, L2 and Cosine vector kernels to references that fold one accumulator from -0.0f in
 * index order, comparing raw bits over random pairs with NaN, infinities, signed zeros and
 * subnormals. A case table covers empty, unequal-length and zero-norm inputs, and another pins
 * which NaN's sign and payload come out. One test checks that the cosine denominator is the
 * product of two rounded square roots. The last tests check that Vector rounds doubles to the
 * nearest float and owns a copy of its values.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "kernels/vectors.h"
#include "utils/f32.h"
#include "utils/vector.h"

namespace kovra {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

// References built from std::inner_product, which folds left to right from the
// initial value: one accumulator from -0.0f in index order.
float ref_l1(const std::vector<float>& a, const std::vector<float>& b) {
    // Only the first min(|a|, |b|) positions count; an empty overlap returns the initial -0.0f,
    // which is why "l1 empty vs some" expects -0.0f.
    const std::size_t n = std::min(a.size(), b.size());
    return std::inner_product(a.begin(), a.begin() + n, b.begin(), -0.0f, std::plus<float>(),
                              [](float x, float y) { return std::fabs(x - y); });
}
float ref_l2(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    // sqrt(-0.0f) is -0.0f, so an empty overlap keeps its sign through the root, as "l2 some vs
    // empty" expects.
    return std::sqrt(std::inner_product(a.begin(), a.begin() + n, b.begin(), -0.0f, std::plus<float>(),
                                        [](float x, float y) { return (x - y) * (x - y); }));
}
float ref_cosine(const std::vector<float>& a, const std::vector<float>& b) {
    // Norms run over each vector's full length and the dot product only over the shared prefix:
    // {1,0} vs {1,0,5} gives na 1, nb 26, dot 1, distance 1 − 1/(√26·1).
    const float na = std::inner_product(a.begin(), a.end(), a.begin(), -0.0f, std::plus<float>(), std::multiplies<float>());
    if (b.empty()) return 1.0f;
    const float nb = std::inner_product(b.begin(), b.end(), b.begin(), -0.0f, std::plus<float>(), std::multiplies<float>());
    // Any zero norm, including -0.0f from an empty vector, yields 1; a NaN norm fails both
    // comparisons and carries NaN into the result.
    if (na == 0.0f || nb == 0.0f) return 1.0f;
    const std::size_t n = std::min(a.size(), b.size());
    const float dot = std::inner_product(a.begin(), a.begin() + n, b.begin(), -0.0f, std::plus<float>(),
                                         std::multiplies<float>());
    // sqrt(nb) is the left operand, matching the kernel's operand order, which decides which NaN
    // survives.
    return 1.0f - dot / (std::sqrt(nb) * std::sqrt(na));
}

// Mostly ordinary values, with NaN, infinities, signed zeros and subnormals
// mixed in; lengths vary so pairs are often unequal.
std::vector<float> random_values(std::mt19937& gen, bool specials) {
    std::uniform_int_distribution<int> len(0, 40);
    std::uniform_real_distribution<float> val(-1000.0f, 1000.0f);
    std::uniform_int_distribution<int> kind(0, 49);
    std::vector<float> out(static_cast<std::size_t>(len(gen)));
    for (float& x : out) {
        // kind 0–5 gives a special value about 6 times in 50; odd rounds skip them entirely.
        switch (specials ? kind(gen) : 49) {
            case 0: x = kNaN; break;
            case 1: x = kInf; break;
            case 2: x = -kInf; break;
            case 3: x = -0.0f; break;
            case 4: x = 0.0f; break;
            case 5: x = std::numeric_limits<float>::denorm_min(); break;
            default: x = val(gen);
        }
    }
    return out;
}

TEST(VectorKernels, MatchInOrderReferenceBitForBit) {
    std::mt19937 gen(12345);
    for (int round = 0; round < 3000; ++round) {
        const bool specials = round % 2 == 0;
        const Vector a(random_values(gen, specials));
        const Vector b(random_values(gen, specials));
        // The references read back the values the Vector holds, so the check covers the kernels
        // alone.
        const std::vector<float> va(a.values().begin(), a.values().end());
        const std::vector<float> vb(b.values().begin(), b.values().end());
        ASSERT_EQ(bits_of(L1{}.kernel_distance(a, b)), bits_of(ref_l1(va, vb))) << round;
        ASSERT_EQ(bits_of(L2{}.kernel_distance(a, b)), bits_of(ref_l2(va, vb))) << round;
        ASSERT_EQ(bits_of(Cosine{}.kernel_distance(a, b)), bits_of(ref_cosine(va, vb))) << round;
    }
}

TEST(VectorKernels, SpecialCases) {
    using V = std::vector<float>;
    struct Case {
        const char* what;
        float (*fn)(std::span<const float>, std::span<const float>);
        V a, b;
        float expected;
    };
    // In "l1 inf-inf" |inf − inf| is NaN; in "cos zero b" a norm of zero from {0, -0} still counts
    // as zero.
    const Case cases[] = {
        {"l2 3-4-5", L2::array_distance, {0, 0}, {3, 4}, 5.0f},
        {"l1", L1::array_distance, {1, 2, 3}, {4, 0, 3}, 5.0f},
        {"l1 over shorter", L1::array_distance, {1, 2, 3}, {1, 2}, 0.0f},
        {"l1 empty", L1::array_distance, {}, {}, -0.0f},
        {"l1 empty vs some", L1::array_distance, {}, {1, 2}, -0.0f},
        {"l2 empty", L2::array_distance, {}, {}, -0.0f},
        {"l2 some vs empty", L2::array_distance, {3}, {}, -0.0f},
        {"l1 equal", L1::array_distance, {1, -2}, {1, -2}, 0.0f},
        {"l1 inf-inf", L1::array_distance, {kInf}, {kInf}, kNaN},
        {"l2 nan", L2::array_distance, {kNaN, 1}, {0, 1}, kNaN},
        {"cos orthogonal", Cosine::array_distance, {1, 0}, {0, 1}, 1.0f},
        {"cos parallel", Cosine::array_distance, {1, 0}, {2, 0}, 0.0f},
        {"cos b norm over all of b", Cosine::array_distance, {1, 0}, {1, 0, 5},
         1.0f - 1.0f / (std::sqrt(26.0f) * 1.0f)},
        {"cos zero a", Cosine::array_distance, {0, 0}, {1, 2}, 1.0f},
        {"cos zero b", Cosine::array_distance, {1, 2}, {0, -0.0f}, 1.0f},
        {"cos both zero", Cosine::array_distance, {0, 0}, {0, 0}, 1.0f},
        {"cos empty b", Cosine::array_distance, {1, 2}, {}, 1.0f},
        {"cos empty a", Cosine::array_distance, {}, {1, 2}, 1.0f},
        {"cos both empty", Cosine::array_distance, {}, {}, 1.0f},
        {"cos nan norm", Cosine::array_distance, {kNaN, 1}, {1, 1}, kNaN},
        {"cos nan beyond prefix", Cosine::array_distance, {1, 1}, {1, 1, kNaN}, kNaN},
    };
    for (const Case& c : cases) {
        const float got = c.fn(c.a, c.b);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_EQ(bits_of(got), bits_of(c.expected)) << c.what << ": " << got;
    }
}

TEST(VectorKernels, WhichNaNComesOutIsPinned) {
    // The running sum, then a's side, is the first operand of every add and
    // multiply, as in the fast loops, so a NaN result keeps its sign and
    // payload under any build.
    const float na = std::bit_cast<float>(0xFFC0'0001u), nb = std::bit_cast<float>(0x7FC0'0002u);
    // L2 {1, na} vs {nb, 1}: the first term (1 − nb)² already carries nb's NaN, and as the sum it
    // stays the left operand when na's term is added, so nb comes out. Cosine {na} vs {nb}: dot is
    // na·nb, which keeps na.
    const struct {
        float (*fn)(std::span<const float>, std::span<const float>);
        std::vector<float> a, b;
        std::uint32_t expected;
    } cases[] = {
        {L1::array_distance, {na}, {nb}, 0x7FC0'0001u},  // |a - b| clears the sign
        {L1::array_distance, {na, 1}, {1, nb}, 0x7FC0'0001u},
        {L2::array_distance, {1, na}, {nb, 1}, 0x7FC0'0002u},
        {Cosine::array_distance, {na}, {nb}, 0xFFC0'0001u},
        {Cosine::array_distance, {nb, 1}, {1, na}, 0x7FC0'0002u},
    };
    for (const auto& c : cases) EXPECT_EQ(bits_of(c.fn(c.a, c.b)), c.expected) << std::hex << bits_of(c.fn(c.a, c.b));
}

TEST(VectorKernels, CosineDenominatorIsProductOfRoundedRoots) {
    // For these norms sqrt(nb) * sqrt(na) and sqrt(nb * na) round differently.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> val(0.1f, 10.0f);
    int differing = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::vector<float> a{val(gen), val(gen), val(gen)};
        const std::vector<float> b{val(gen), val(gen)};
        // These mirror the kernel's order exactly: each sum starts at -0.0f and adds left to
        // right.
        const float na = ((-0.0f + a[0] * a[0]) + a[1] * a[1]) + a[2] * a[2];
        const float nb = (-0.0f + b[0] * b[0]) + b[1] * b[1];
        const float dot = (-0.0f + a[0] * b[0]) + a[1] * b[1];
        const float expected = 1.0f - dot / (std::sqrt(nb) * std::sqrt(na));
        // joint is only used to count how often the single-root formula would round differently.
        const float joint = 1.0f - dot / std::sqrt(nb * na);
        differing += bits_of(expected) != bits_of(joint);
        ASSERT_EQ(bits_of(Cosine::array_distance(a, b)), bits_of(expected));
    }
    // At least one differing pair shows the assertion above can actually tell the two formulas
    // apart.
    EXPECT_GT(differing, 0);
}

TEST(Vector, FromDoublesRoundsToNearestFloat) {
    // Under round-to-nearest-even this tie goes to 2^128, because FLT_MAX has an odd significand,
    // and that overflows to infinity; one step below rounds down to FLT_MAX.
    const double big = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128
    const std::vector<double> in{1.0, 2.0, 0.1, -0.0, 1e300, -1e300, big, std::nextafter(big, 0.0),
                                 std::numeric_limits<double>::quiet_NaN(), 1e-50};
    const Vector v = Vector::from_doubles(in);
    ASSERT_EQ(v.size(), in.size());
    // 1e300 and -1e300 overflow to ±infinity, and 1e-50 underflows to 0.
    const float expected[] = {1.0f, 2.0f, 0.1f, -0.0f, kInf, -kInf, kInf, std::numeric_limits<float>::max(),
                              kNaN, 0.0f};
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(v.values()[i]));
        else
            EXPECT_EQ(bits_of(v.values()[i]), bits_of(expected[i])) << i;
    }
    EXPECT_EQ(narrow_to_f32(-big), -kInf);
}

TEST(Vector, CopiesItsValuesAndListsThemWidened) {
    std::vector<float> source{1.5f, -0.0f, 3.25f};
    const Vector v = Vector::from_values(source);
    // Changing the source after from_values must not reach v, so the Vector holds its own copy.
    source[0] = 99.0f;
    EXPECT_EQ(v.values()[0], 1.5f);
    const Vector copy = v;
    // A copied Vector has separate storage rather than sharing its data pointer.
    EXPECT_NE(copy.data(), v.data());
    const std::vector<double> list = v.to_list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], 1.5);
    // Widening to double keeps the sign of -0.0.
    EXPECT_TRUE(std::signbit(list[1]));
    EXPECT_EQ(Vector::from_values({}).size(), 0u);
}

}  // namespace
}  // namespace kovra

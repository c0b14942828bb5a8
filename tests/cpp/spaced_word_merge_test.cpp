#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "kernels/spaced_word_merge.h"

namespace kovra {
namespace {

using Keys = std::vector<std::uint32_t>;
using Stops = std::vector<std::pair<std::size_t, std::size_t>>;

// Every pair of equal keys a walk stops at, stepping past each block found.
// Where a walk ends once no pair is left does not matter.
Stops stops(AdvanceToCommonKey advance, const Keys& a, const Keys& b) {
    Stops out;
    std::size_t i = 0, j = 0;
    while (true) {
        advance(a.data(), a.size(), b.data(), b.size(), i, j);
        if (i == a.size() || j == b.size()) return out;
        out.emplace_back(i, j);
        const std::uint32_t k = a[i];
        while (i < a.size() && a[i] == k) ++i;
        while (j < b.size() && b[j] == k) ++j;
    }
}

Keys ascending(std::mt19937& rng, std::size_t n, std::uint32_t range) {
    Keys k(n);
    std::uniform_int_distribution<std::uint32_t> draw(0, range);
    for (auto& x : k) x = draw(rng);
    std::sort(k.begin(), k.end());
    return k;
}

TEST(SpacedWordMerge, FastWalkStopsWhereThePlainOneDoes) {
    if (!simd_level_supported(SimdLevel::Avx2)) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(11);
    // Lengths around the tile size, key ranges from crowded (long blocks) to
    // sparse (few common keys).
    for (std::size_t na : {0, 1, 7, 8, 9, 16, 63, 300})
        for (std::size_t nb : {0, 5, 8, 17, 64, 280})
            for (std::uint32_t range : {3u, 40u, 1000u, 1u << 30}) {
                const Keys a = ascending(rng, na, range), b = ascending(rng, nb, range);
                EXPECT_EQ(stops(&advance_to_common_key_avx2, a, b), stops(&advance_to_common_key, a, b))
                    << na << " " << nb << " " << range;
            }
    // A common key at every place of a tile.
    for (std::size_t at = 0; at < 24; ++at) {
        Keys a(24), b(24);
        for (std::size_t i = 0; i < 24; ++i) a[i] = 2 * static_cast<std::uint32_t>(i), b[i] = 2 * static_cast<std::uint32_t>(i) + 1;
        b[at] = a[at];
        std::sort(b.begin(), b.end());
        EXPECT_EQ(stops(&advance_to_common_key_avx2, a, b), stops(&advance_to_common_key, a, b)) << at;
        EXPECT_EQ(stops(&advance_to_common_key_avx2, b, a), stops(&advance_to_common_key, b, a)) << at;
    }
}

TEST(SpacedWordMerge, FastWalkNeedsAscendingLists) {
    if (!simd_level_supported(SimdLevel::Avx2)) GTEST_SKIP() << "no AVX2";
    // The plain walk meets 100 in b's second tile; the fast one lets a skip
    // its first tile, whose last key is the smaller, and so misses it.
    const Keys a = {100, 0, 0, 0, 0, 0, 0, 0, 200};
    const Keys b = {1, 2, 3, 4, 5, 6, 7, 8, 100};
    EXPECT_EQ(stops(&advance_to_common_key, a, b), (Stops{{0, 8}}));
    EXPECT_EQ(stops(&advance_to_common_key_avx2, a, b), Stops{});
}

}  // namespace
}  // namespace kovra

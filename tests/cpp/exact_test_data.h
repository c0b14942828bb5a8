// Random datasets for the exact-search tests, seeded so failures repeat.
// Values lean on the awkward cases: NaN, infinities, signed zeros, values
// whose squares overflow or underflow, all-zero items.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "utils/fingerprints.h"
#include "utils/vector.h"

namespace kovra::exact_test {

inline float awkward_value(std::mt19937_64& rng, int zero_percent) {
    std::uniform_int_distribution<int> pick(0, 99);
    const int p = pick(rng);
    if (p < zero_percent) return (rng() & 1) ? 0.0f : -0.0f;
    switch (pick(rng)) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return 3.0e30f;
        case 4: return -1.0e-30f;
        case 5: return -std::numeric_limits<float>::quiet_NaN();
        default: break;
    }
    return std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng);
}

// `clean` items draw plain values only; every 7th item is all zeros.
inline std::vector<Vector> random_vectors(std::mt19937_64& rng, std::size_t n, std::size_t min_dim,
                                          std::size_t max_dim, bool awkward = true) {
    std::vector<Vector> out;
    std::uniform_int_distribution<std::size_t> dim(min_dim, max_dim);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<float> v(dim(rng));
        for (float& x : v)
            x = (i % 7 == 3) ? 0.0f
                : awkward    ? awkward_value(rng, 10)
                             : std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
        out.emplace_back(std::move(v));
    }
    return out;
}

// Fingerprints of len bits with roughly `percent` of them set; some all
// zeros and some all ones.
inline std::vector<BitFingerprint> random_bits(std::mt19937_64& rng, std::size_t n, std::uint64_t len, int percent) {
    std::vector<BitFingerprint> out;
    const std::size_t words = static_cast<std::size_t>((len + 63) / 64);
    std::uniform_int_distribution<int> pick(0, 99);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::uint64_t> w(words, 0);
        for (std::uint64_t b = 0; b < len; ++b) {
            const bool on = (i % 11 == 5) ? false : (i % 11 == 6) ? true : pick(rng) < percent;
            if (on) w[b / 64] |= std::uint64_t{1} << (b % 64);
        }
        out.push_back(BitFingerprint::from_words(len, w).value());
    }
    return out;
}

// Fingerprints whose lengths cycle through `lens`.
inline std::vector<BitFingerprint> random_bits_of_lengths(std::mt19937_64& rng, std::size_t n,
                                                          std::initializer_list<std::uint64_t> lens) {
    std::vector<BitFingerprint> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(random_bits(rng, 1, lens.begin()[i % lens.size()], 30)[0]);
    return out;
}

// Mostly-zero count vectors of lengths min_len .. max_len; with `awkward`
// some values are NaN, inf, negative or signed zeros.
inline std::vector<RealFingerprint> random_counts(std::mt19937_64& rng, std::size_t n, std::size_t min_len,
                                                  std::size_t max_len, bool awkward) {
    std::vector<RealFingerprint> out;
    std::uniform_int_distribution<std::size_t> len(min_len, max_len);
    std::uniform_int_distribution<int> pick(0, 99);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<float> v(len(rng), 0.0f);
        for (float& x : v) {
            const int p = pick(rng);
            if (p < 80) x = (awkward && p < 5) ? -0.0f : 0.0f;
            else if (awkward && p < 83) x = awkward_value(rng, 0);
            else x = static_cast<float>(pick(rng) % 9 + 1);
        }
        out.push_back(RealFingerprint::from_values(std::move(v)));
    }
    return out;
}

}  // namespace kovra::exact_test

// Points for the index tests: uniform in [-1, 1] in every dimension,
// reproducible from the seed.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/vectors.h"

namespace kovra::hnsw_test {

inline std::vector<Vector> uniform_points(std::size_t n, std::size_t dim, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<Vector> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<float> v(dim);
        for (float& x : v) x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
        out.emplace_back(std::move(v));
    }
    return out;
}

}  // namespace kovra::hnsw_test

// The calling thread's random generator, seeded once from the operating
// system, and the two draws the spaced-seed patterns need from it. Engines
// take the generator by reference so tests can seed their own.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kovra {

using ThreadRng = std::mt19937_64;

ThreadRng& thread_rng();

// Uniform integer in [0, bound); bound must be positive. Multiply-and-shift
// with rejection, so there is no modulo bias.
inline std::uint64_t uniform_below(ThreadRng& rng, std::uint64_t bound) {
    unsigned __int128 product = static_cast<unsigned __int128>(rng()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(rng()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

// k distinct integers from [0, m), every k-subset equally likely (Floyd's
// method: k draws whatever m is); k must not exceed m. Unordered.
std::vector<std::uint64_t> distinct_below(ThreadRng& rng, std::uint64_t k, std::uint64_t m);

}  // namespace kovra

// Small pieces the community search is built from: its random source,
// uniform draws and shuffles, and compact relabelling of community ids.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "utils/thread_rng.h"

namespace kovra {

// The generator community detection draws from. Tests seed their own; the
// Python face passes the calling thread's generator.
using LeidenRng = ThreadRng;

inline LeidenRng& leiden_thread_rng() { return thread_rng(); }

// Uniform double in [0, 1) with 53 random bits.
inline double uniform_unit(LeidenRng& rng) {
    return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

// Fisher-Yates: every order equally likely.
template <typename T>
void shuffle_uniform(std::span<T> items, LeidenRng& rng) {
    for (std::size_t i = items.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(uniform_below(rng, i));
        std::swap(items[i - 1], items[j]);
    }
}

// Replaces the labels by 0 .. k-1 in order of first appearance along the
// array and returns k. Every label must be below `bound`.
std::uint64_t renumber_communities(std::span<std::uint32_t> labels, std::uint64_t bound);

}  // namespace kovra

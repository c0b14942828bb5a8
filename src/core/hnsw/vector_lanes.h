// Many vector distances at once, each bit for bit the kernel's own loop.
//
// The kernels sum one pair in a single accumulator in index order, so one
// pair cannot be split. Instead eight pairs run side by side, one per SIMD
// lane: each lane's accumulator receives exactly the terms of its pair, in
// index order, from -0.0f, with the same float operations as the scalar
// loop. The terms of eight pairs are formed from contiguous loads and
// transposed, eight values at a time, so that lane j of the k-th vector holds
// pair j's k-th term. Searches in the index ask for the distances from one
// item to a node's unvisited neighbours together, which is where this pays.
#pragma once

#include <cstddef>
#include <span>

namespace kovra {

// Whether this machine runs the lane kernels (AVX2); without them callers
// compute pair by pair.
bool vector_lanes_available() noexcept;

// out[i] = K::array_distance of (first[i], second[i]) for K = L1, L2 or
// Cosine, every vector holding `dim` > 0 values. Cosine takes the squared
// norm of each vector as the kernel sums it, beside the pointers. Needs
// vector_lanes_available().
template <class K>
void vector_lane_distances(std::size_t dim, std::span<const float* const> first, std::span<const float* const> second,
                           const float* first_norms, const float* second_norms, float* out) noexcept;
// out[i] = K::array_distance of (query, rows[i]), as above with the query
// the first vector of every pair.
template <class K>
void vector_lane_distances_from(std::size_t dim, const float* query, float query_norm,
                                std::span<const float* const> rows, const float* row_norms, float* out) noexcept;

}  // namespace kovra

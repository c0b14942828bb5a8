// The order in which a build or an extension inserts its ids.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/hnsw/levels.h"

namespace kovra {

// Fisher-Yates: every permutation equally likely, one draw per position
// from the second on.
void shuffle_ids(std::span<std::uint32_t> ids, IndexGenerator& generator);

// The ids from, from + 1, ..., to - 1, shuffled with the calling thread's
// index generator when `shuffle` is set and there are at least two.
std::vector<std::uint32_t> insertion_order(std::uint32_t from, std::uint32_t to, bool shuffle);

}  // namespace kovra

// Node pairs as the distance cache, the proximity edges and layer export key
// them: (lower id, higher id), hashed without a per-process key so the same
// pair lands in the same place in every run.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kovra {

struct PairKey {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    friend bool operator==(PairKey, PairKey) = default;
};

inline PairKey canonical_pair(std::uint32_t a, std::uint32_t b) noexcept { return {std::min(a, b), std::max(a, b)}; }

inline std::uint64_t pair_hash(std::uint32_t lo, std::uint32_t hi) noexcept {
    const std::uint64_t d = ((std::uint64_t{lo} << 32) | hi) * 0x9E3779B97F4A7C15ull;
    return d ^ (d >> 32);
}

// More shards than this buy no parallelism (a shard is picked by the low id,
// so each holds the pairs of many nodes anyway) and would only cost memory:
// a cache_shards of 2^64 - 1 must not ask for 2^64 shard records.
inline constexpr std::uint64_t kMaxShardCount = 4096;

// The smallest power of two at least `cache_shards`, 1 for 0 and 1, at most
// kMaxShardCount.
inline std::uint64_t shard_count_for(std::uint64_t cache_shards) noexcept {
    if (cache_shards <= 1) return 1;
    if (cache_shards >= kMaxShardCount) return kMaxShardCount;
    return std::bit_ceil(cache_shards);
}

}  // namespace kovra

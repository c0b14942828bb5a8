// Bounded cache of pair distances, sharded by the low id. Building the index
// asks for the same pairs again and again across layers, selections and
// shrinks, and some kernels cost an alignment per pair.
//
// Each shard is a set-associative table: a pair hashes to a set of up to
// eight slots and, when the set is full, replaces the set's oldest entry. A
// hit changes nothing, so look-ups take no lock at all; a look-up that meets
// a set while it is being written counts as a miss. Tables start small and
// double as they fill, up to the shard's capacity, so memory follows the
// pairs actually computed rather than the configured bound (outgrown tables
// stay until the cache dies, less than the current one together).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>


namespace kovra {

class DistanceCache {
public:
    // capacity 0: no shards, nothing is ever cached. Otherwise
    // shard_count_for(cache_shards) shards of max(capacity / S, 1) entries.
    DistanceCache(std::uint64_t capacity, std::uint64_t cache_shards);
    DistanceCache(DistanceCache&&) noexcept;
    ~DistanceCache();

    bool enabled() const noexcept { return !shards_.empty(); }
    std::uint64_t shard_count() const noexcept { return shards_.size(); }
    std::uint64_t shard_capacity() const noexcept { return shard_capacity_; }

    // The pair must be canonical (lo <= hi).
    std::optional<float> find(std::uint32_t lo, std::uint32_t hi) const;
    void insert(std::uint32_t lo, std::uint32_t hi, float distance);
    // Starts loading the pair's set, for a look-up coming shortly.
    void prefetch(std::uint32_t lo, std::uint32_t hi) const noexcept;

    // Entries held and slots of the current tables, over all shards.
    std::uint64_t size() const;
    std::uint64_t allocated_slots() const;

private:
    class Shard;
    std::vector<std::unique_ptr<Shard>> shards_;
    std::uint32_t shard_mask_ = 0;
    std::uint64_t shard_capacity_ = 0;
};

}  // namespace kovra

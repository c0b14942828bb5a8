#include "core/hnsw/distance_cache.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "core/hnsw/pair_key.h"

namespace kovra {

namespace {

// Sets first allocated: 16 sets of 8 slots.
constexpr std::uint64_t kInitialSets = 16;
constexpr std::uint32_t kMaxWays = 8;

}  // namespace

class DistanceCache::Shard {
public:
    explicit Shard(std::uint64_t capacity)
        : ways_(static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, kMaxWays))),
          max_sets_(std::max<std::uint64_t>(capacity / ways_, 1)) {}

    std::optional<float> find(std::uint32_t lo, std::uint32_t hi) const {
        std::shared_lock lock(lock_);
        if (sets_ == 0) return std::nullopt;
        const Entry* set = &slots_[set_of(lo, hi, sets_) * ways_];
        for (std::uint32_t w = 0; w < ways_; ++w)
            if (set[w].lo == lo && set[w].hi == hi) return set[w].distance;
        return std::nullopt;
    }

    void insert(std::uint32_t lo, std::uint32_t hi, float distance) {
        std::unique_lock lock(lock_);
        if (sets_ == 0) resize(std::min(kInitialSets, max_sets_));
        for (;;) {
            const std::uint64_t s = set_of(lo, hi, sets_);
            Entry* set = &slots_[s * ways_];
            for (std::uint32_t w = 0; w < ways_; ++w) {
                if (set[w].lo == lo && set[w].hi == hi) {
                    set[w].distance = distance;
                    return;
                }
                if (set[w].empty()) {
                    set[w] = Entry{lo, hi, distance};
                    ++count_;
                    return;
                }
            }
            // A full set in a table at least half full doubles the table while
            // the bound allows; otherwise the set's oldest entry goes.
            if (sets_ < max_sets_ && count_ * 2 >= sets_ * ways_) {
                resize(std::min(sets_ * 2, max_sets_));
                continue;
            }
            std::uint8_t& h = hand_[s];
            set[h] = Entry{lo, hi, distance};
            h = static_cast<std::uint8_t>((h + 1) % ways_);
            return;
        }
    }

    std::uint64_t size() const {
        std::shared_lock lock(lock_);
        return count_;
    }
    std::uint64_t allocated_slots() const {
        std::shared_lock lock(lock_);
        return slots_.size();
    }

private:
    // Canonical keys have lo <= hi, so lo > hi marks an empty slot.
    struct Entry {
        std::uint32_t lo = 1;
        std::uint32_t hi = 0;
        float distance = 0.0f;
        bool empty() const noexcept { return lo > hi; }
    };

    static std::uint64_t set_of(std::uint32_t lo, std::uint32_t hi, std::uint64_t sets) noexcept {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(pair_hash(lo, hi)) * sets) >> 64);
    }

    // Rehashes into `sets` sets; an entry whose new set is full is dropped.
    void resize(std::uint64_t sets) {
        std::vector<Entry> old(sets * ways_);
        old.swap(slots_);
        hand_.assign(sets, 0);
        sets_ = sets;
        count_ = 0;
        for (const Entry& e : old) {
            if (e.empty()) continue;
            Entry* set = &slots_[set_of(e.lo, e.hi, sets_) * ways_];
            for (std::uint32_t w = 0; w < ways_; ++w) {
                if (set[w].empty()) {
                    set[w] = e;
                    ++count_;
                    break;
                }
            }
        }
    }

    mutable RwSpinLock lock_;
    const std::uint32_t ways_;
    const std::uint64_t max_sets_;
    std::uint64_t sets_ = 0;
    std::uint64_t count_ = 0;
    std::vector<Entry> slots_;
    std::vector<std::uint8_t> hand_;
};

DistanceCache::DistanceCache(std::uint64_t capacity, std::uint64_t cache_shards) {
    if (capacity == 0) return;
    const std::uint64_t s = shard_count_for(cache_shards);
    shard_capacity_ = std::max<std::uint64_t>(capacity / s, 1);
    shards_.reserve(s);
    for (std::uint64_t i = 0; i < s; ++i) shards_.push_back(std::make_unique<Shard>(shard_capacity_));
    shard_mask_ = static_cast<std::uint32_t>(s - 1);
}

DistanceCache::DistanceCache(DistanceCache&&) noexcept = default;
DistanceCache::~DistanceCache() = default;

std::optional<float> DistanceCache::find(std::uint32_t lo, std::uint32_t hi) const {
    return shards_[lo & shard_mask_]->find(lo, hi);
}

void DistanceCache::insert(std::uint32_t lo, std::uint32_t hi, float distance) {
    shards_[lo & shard_mask_]->insert(lo, hi, distance);
}

std::uint64_t DistanceCache::size() const {
    std::uint64_t n = 0;
    for (const auto& s : shards_) n += s->size();
    return n;
}

std::uint64_t DistanceCache::allocated_slots() const {
    std::uint64_t n = 0;
    for (const auto& s : shards_) n += s->allocated_slots();
    return n;
}

}  // namespace kovra

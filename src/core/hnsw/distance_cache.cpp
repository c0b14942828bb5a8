#include "core/hnsw/distance_cache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>

#include "core/hnsw/pair_key.h"

namespace kovra {

namespace {

// Sets first allocated: 16 sets of 8 slots.
constexpr std::uint64_t kInitialSets = 16;
constexpr std::uint32_t kMaxWays = 8;

using Word = std::atomic<std::uint32_t>;

// One generation of a shard's slots. Set s starts at word s * stride with
// its version (odd while a writer changes the set), followed by `ways`
// slots of three words: lo, hi, distance bits. lo > hi marks a free slot
// (stored keys are canonical).
struct Table {
    Table(std::uint64_t sets, std::uint32_t ways)
        : sets(sets), ways(ways), stride(1 + 3 * std::uint64_t{ways}), words(new Word[sets * stride]) {
        for (std::uint64_t s = 0; s < sets; ++s) {
            Word* set = &words[s * stride];
            set[0].store(0, std::memory_order_relaxed);
            for (std::uint32_t w = 0; w < ways; ++w) {
                set[1 + 3 * w].store(1, std::memory_order_relaxed);
                set[2 + 3 * w].store(0, std::memory_order_relaxed);
                set[3 + 3 * w].store(0, std::memory_order_relaxed);
            }
        }
    }
    Word* set_of(std::uint32_t lo, std::uint32_t hi) const noexcept {
        const auto s = static_cast<std::uint64_t>((static_cast<unsigned __int128>(pair_hash(lo, hi)) * sets) >> 64);
        return &words[s * stride];
    }

    const std::uint64_t sets;
    const std::uint32_t ways;
    const std::uint64_t stride;
    std::unique_ptr<Word[]> words;
};

}  // namespace

// Look-ups take no lock: they read the current table and check the set's
// version before and after (a set being rewritten reads as a miss).
// Writers serialise on the shard's mutex. A table that the shard outgrows is
// kept until the cache dies, since a reader may still be in it; doubling
// keeps those old tables smaller, together, than the current one.
class DistanceCache::Shard {
public:
    explicit Shard(std::uint64_t capacity)
        : ways_(static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, kMaxWays))),
          max_sets_(std::max<std::uint64_t>(capacity / ways_, 1)) {}

    std::optional<float> find(std::uint32_t lo, std::uint32_t hi) const {
        const Table* t = current_.load(std::memory_order_acquire);
        if (!t) return std::nullopt;
        const Word* set = t->set_of(lo, hi);
        const std::uint32_t before = set[0].load(std::memory_order_acquire);
        if (before & 1) return std::nullopt;
        std::optional<float> found;
        for (std::uint32_t w = 0; w < t->ways; ++w) {
            const Word* slot = &set[1 + 3 * w];
            if (slot[0].load(std::memory_order_relaxed) == lo && slot[1].load(std::memory_order_relaxed) == hi) {
                found = std::bit_cast<float>(slot[2].load(std::memory_order_relaxed));
                break;
            }
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (set[0].load(std::memory_order_relaxed) != before) return std::nullopt;
        return found;
    }

    void prefetch(std::uint32_t lo, std::uint32_t hi) const noexcept {
        if (const Table* t = current_.load(std::memory_order_acquire)) __builtin_prefetch(t->set_of(lo, hi));
    }

    void insert(std::uint32_t lo, std::uint32_t hi, float distance) {
        std::lock_guard lock(mutex_);
        if (tables_.empty()) grow(std::min(kInitialSets, max_sets_));
        for (;;) {
            Table& t = *tables_.back();
            Word* set = t.set_of(lo, hi);
            // Slots fill in order and are never emptied, so the key, if
            // present, comes before the first free slot.
            std::uint32_t target = t.ways;
            bool free = false;
            for (std::uint32_t w = 0; w < t.ways; ++w) {
                const Word* slot = &set[1 + 3 * w];
                const std::uint32_t slot_lo = slot[0].load(std::memory_order_relaxed);
                const std::uint32_t slot_hi = slot[1].load(std::memory_order_relaxed);
                free = slot_lo > slot_hi;
                if (free || (slot_lo == lo && slot_hi == hi)) {
                    target = w;
                    break;
                }
            }
            if (target == t.ways) {
                // A full set in a table at least half full doubles the table
                // while the bound allows; otherwise the set's oldest entry goes.
                if (t.sets < max_sets_ && count_ * 2 >= t.sets * t.ways) {
                    grow(std::min(t.sets * 2, max_sets_));
                    continue;
                }
                std::uint8_t& h = hands_[static_cast<std::uint64_t>(set - t.words.get()) / t.stride];
                target = h;
                h = static_cast<std::uint8_t>((h + 1) % t.ways);
            }
            if (free) ++count_;
            write(set, target, lo, hi, distance);
            return;
        }
    }

    std::uint64_t size() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::uint64_t allocated_slots() const {
        std::lock_guard lock(mutex_);
        return tables_.empty() ? 0 : tables_.back()->sets * tables_.back()->ways;
    }

private:
    static void write(Word* set, std::uint32_t way, std::uint32_t lo, std::uint32_t hi, float distance) {
        const std::uint32_t v = set[0].load(std::memory_order_relaxed);
        set[0].store(v + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        Word* slot = &set[1 + 3 * way];
        slot[0].store(lo, std::memory_order_relaxed);
        slot[1].store(hi, std::memory_order_relaxed);
        slot[2].store(std::bit_cast<std::uint32_t>(distance), std::memory_order_relaxed);
        set[0].store(v + 2, std::memory_order_release);
    }

    // A new current table of `sets` sets holding what fits of the old one.
    void grow(std::uint64_t sets) {
        auto fresh = std::make_unique<Table>(sets, ways_);
        count_ = 0;
        if (!tables_.empty()) {
            const Table& old = *tables_.back();
            for (std::uint64_t s = 0; s < old.sets; ++s) {
                const Word* from = &old.words[s * old.stride];
                for (std::uint32_t w = 0; w < old.ways; ++w) {
                    const std::uint32_t lo = from[1 + 3 * w].load(std::memory_order_relaxed);
                    const std::uint32_t hi = from[2 + 3 * w].load(std::memory_order_relaxed);
                    if (lo > hi) continue;
                    Word* to = fresh->set_of(lo, hi);
                    for (std::uint32_t v = 0; v < fresh->ways; ++v) {
                        if (to[1 + 3 * v].load(std::memory_order_relaxed) > to[2 + 3 * v].load(std::memory_order_relaxed)) {
                            for (int k = 0; k < 3; ++k)
                                to[1 + 3 * v + k].store(from[1 + 3 * w + k].load(std::memory_order_relaxed),
                                                        std::memory_order_relaxed);
                            ++count_;
                            break;
                        }
                    }
                }
            }
        }
        hands_.assign(sets, 0);
        current_.store(fresh.get(), std::memory_order_release);
        tables_.push_back(std::move(fresh));
    }

    mutable std::mutex mutex_;
    const std::uint32_t ways_;
    const std::uint64_t max_sets_;
    std::uint64_t count_ = 0;
    std::vector<std::unique_ptr<Table>> tables_;  // the last one is current
    std::vector<std::uint8_t> hands_;
    std::atomic<const Table*> current_{nullptr};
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

void DistanceCache::prefetch(std::uint32_t lo, std::uint32_t hi) const noexcept {
    shards_[lo & shard_mask_]->prefetch(lo, hi);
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

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "core/hnsw/distance_cache.h"
#include "core/hnsw/pair_key.h"
#include "core/hnsw/proximity_edges.h"

namespace kovra {
namespace {

constexpr std::uint64_t kAll = ~std::uint64_t{0};

TEST(HnswPairKey, HashIsFixedAcrossRuns) {
    EXPECT_EQ(pair_hash(0, 1), 0x9e3779b9e17d05acull);
    EXPECT_EQ(pair_hash(1, 2), 0xbbb96f87452d97adull);
    EXPECT_EQ(pair_hash(7, 4294967295u), 0x5c1c66eedca9e505ull);
    EXPECT_EQ(canonical_pair(9, 4), (PairKey{4, 9}));
}

TEST(HnswPairKey, ShardCountRounding) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {4096, 4096},
        // Beyond the bound (and beyond any power of two in range): capped.
        {4097, kMaxShardCount}, {(std::uint64_t{1} << 63) + 1, kMaxShardCount}, {kAll, kMaxShardCount},
    };
    for (auto [asked, shards] : cases) {
        EXPECT_EQ(shard_count_for(asked), shards) << asked;
        EXPECT_EQ(ProximityEdges(asked).shard_count(), shards) << asked;
    }
}

TEST(HnswDistanceCache, ShardsAndCapacities) {
    struct Case {
        std::uint64_t capacity, shards;
        std::uint64_t shard_count, shard_capacity;
    };
    const Case cases[] = {
        {0, 64, 0, 0},                 // no cache at all
        {2000000, 64, 64, 31250},      // the defaults
        {10, 64, 64, 1},               // fewer entries than shards: one each
        {100, 0, 1, 100},
        {kAll, kAll, kMaxShardCount, kAll / kMaxShardCount},
    };
    for (const Case& c : cases) {
        DistanceCache cache(c.capacity, c.shards);
        EXPECT_EQ(cache.enabled(), c.capacity != 0);
        EXPECT_EQ(cache.shard_count(), c.shard_count);
        EXPECT_EQ(cache.shard_capacity(), c.shard_capacity);
        // Nothing is allocated before the first pair, however large the bound.
        EXPECT_EQ(cache.allocated_slots(), 0u);
    }
}

TEST(HnswDistanceCache, FindsWhatItHoldsAndStaysWithinItsBound) {
    for (std::uint64_t capacity : {1, 7, 100, 5000}) {
        SCOPED_TRACE(capacity);
        DistanceCache cache(capacity, 1);
        EXPECT_FALSE(cache.find(0, 1).has_value());
        cache.insert(0, 1, 0.25f);
        ASSERT_TRUE(cache.find(0, 1).has_value());
        EXPECT_EQ(*cache.find(0, 1), 0.25f);
        cache.insert(0, 1, 0.5f);  // same key: replaced, not added
        EXPECT_EQ(*cache.find(0, 1), 0.5f);
        EXPECT_EQ(cache.size(), 1u);

        for (std::uint32_t i = 0; i < 2000; ++i)
            for (std::uint32_t j = i + 1; j < i + 4; ++j) cache.insert(i, j, static_cast<float>(i + j));
        EXPECT_LE(cache.size(), capacity);
        EXPECT_LE(cache.allocated_slots(), capacity);
        // Whatever it still holds is right, and a large cache stays mostly full.
        std::uint64_t held = 0;
        for (std::uint32_t i = 0; i < 2000; ++i) {
            for (std::uint32_t j = i + 1; j < i + 4; ++j) {
                if (auto d = cache.find(i, j)) {
                    EXPECT_EQ(*d, static_cast<float>(i + j));
                    ++held;
                }
            }
        }
        EXPECT_EQ(held, cache.size());
        if (capacity >= 5000) {
            EXPECT_GE(held, capacity / 2);
        }
    }
    // A huge bound allocates only for what was inserted.
    DistanceCache huge(kAll, 1);
    for (std::uint32_t i = 0; i < 1000; ++i) huge.insert(i, i + 1, 1.0f);
    EXPECT_EQ(huge.size(), 1000u);
    EXPECT_LE(huge.allocated_slots(), 4096u);
}

// Writers keep growing and evicting while readers look up without a lock:
// a hit must carry the distance stored for that very pair, and readers
// still inside an outgrown table must find it alive (the sanitizer build
// watches for that). The writers go on until every reader has met hits
// while they were writing, however the threads are scheduled.
TEST(HnswDistanceCache, ConcurrentLookUpsNeverSeeATornEntry) {
    constexpr int kReaders = 2;
    constexpr std::uint64_t kHitsWanted = 200;
    constexpr std::uint32_t kMinWrites = 40000;
    constexpr std::uint32_t kMaxWrites = 20'000'000;  // a guard, reached only when lookups never hit
    DistanceCache cache(512, 2);
    auto value = [](std::uint32_t lo, std::uint32_t hi) { return static_cast<float>(lo * 7919u + hi); };
    std::atomic<bool> writing{true};
    std::atomic<std::uint64_t> hits_while_writing[kReaders] = {};
    auto readers_satisfied = [&] {
        for (const auto& h : hits_while_writing)
            if (h.load() < kHitsWanted) return false;
        return true;
    };
    std::vector<std::thread> threads;
    std::atomic<int> writers_left{2};
    for (std::uint32_t w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (std::uint32_t i = 0; i < kMaxWrites && (i < kMinWrites || !readers_satisfied()); ++i) {
                const std::uint32_t lo = (i * 13 + w) % 1000, hi = lo + 1 + i % 5;
                cache.insert(lo, hi, value(lo, hi));
            }
            if (writers_left.fetch_sub(1) == 1) writing = false;
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            while (writing.load()) {
                for (std::uint32_t lo = 0; lo < 1000; ++lo)
                    for (std::uint32_t hi = lo + 1; hi <= lo + 5; ++hi)
                        if (auto d = cache.find(lo, hi)) {
                            ASSERT_EQ(*d, value(lo, hi)) << lo << ", " << hi;
                            // Counted only while both writers may still be at work.
                            if (writing.load()) hits_while_writing[r].fetch_add(1);
                        }
            }
        });
    for (std::thread& t : threads) t.join();
    for (const auto& h : hits_while_writing) EXPECT_GE(h.load(), kHitsWanted);
}

TEST(HnswProximityEdges, OneEntryPerKeyInShardOrder) {
    ProximityEdges edges(3);  // four shards
    EXPECT_TRUE(edges.collect().empty());
    edges.insert(5, 9, 0.5f);
    edges.insert(2, 3, 0.25f);
    edges.insert(4, 6, 0.125f);
    edges.insert(5, 9, 0.375f);  // replaces
    const std::vector<Edge> got = edges.collect();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(edges.size(), 3u);
    // Shard lo & 3: 4 in shard 0, 5 in shard 1, 2 in shard 2.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, float>> triples;
    for (const Edge& e : got) triples.emplace_back(e.src, e.dst, e.weight);
    EXPECT_EQ(triples, (std::vector<std::tuple<std::uint32_t, std::uint32_t, float>>{
                           {4, 6, 0.125f}, {5, 9, 0.375f}, {2, 3, 0.25f}}));

    // Many keys in one shard: all kept, each once.
    ProximityEdges one(1);
    for (std::uint32_t i = 0; i < 3000; ++i) one.insert(i, i + 7, static_cast<float>(i));
    for (std::uint32_t i = 0; i < 3000; i += 2) one.insert(i, i + 7, -1.0f);
    std::set<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (const Edge& e : one.collect()) {
        EXPECT_EQ(e.weight, e.src % 2 == 0 ? -1.0f : static_cast<float>(e.src));
        keys.emplace(e.src, e.dst);
    }
    EXPECT_EQ(keys.size(), 3000u);
}

}  // namespace
}  // namespace kovra

#include "core/partition.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>

#include "utils/internal_failure.h"

namespace kovra {

namespace {

using u128 = unsigned __int128;

// Unbiased draw from [0, range) for 1 <= range <= 2^64 (multiply-shift with
// rejection of the short low band), so a seed maps to the same value on every
// standard library.
std::uint64_t bounded_draw(std::mt19937_64& gen, u128 range) {
    if (range == (u128{1} << 64)) return gen();
    const std::uint64_t r = static_cast<std::uint64_t>(range);
    u128 product = u128{gen()} * r;
    std::uint64_t low = static_cast<std::uint64_t>(product);
    if (low < r) {
        const std::uint64_t threshold = (0 - r) % r;
        while (low < threshold) {
            product = u128{gen()} * r;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

// ceil(test_ratio * (max + 1)) in 32-bit floats, negative and NaN giving 0,
// never more than the max + 1 ids that exist. A ratio of exactly 1 takes
// every id: above 2^24 ids the 32-bit product could fall short of them.
u128 wide_test_cluster_count(std::uint64_t max_label, float test_ratio) {
    const u128 ids = u128{max_label} + 1;
    if (test_ratio == 1.0f) return ids;
    const float wanted = std::ceil(test_ratio * static_cast<float>(ids));
    if (!(wanted > 0.0f)) return 0;
    if (wanted >= 18446744073709551616.0f) return ids;  // 2^64
    return std::min(u128{static_cast<std::uint64_t>(wanted)}, ids);
}

}  // namespace

std::uint64_t test_cluster_count(std::uint64_t max_label, float test_ratio) {
    const u128 count = wide_test_cluster_count(max_label, test_ratio);
    return count > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(count);
}

Result<TrainTestSplit> partition(std::span<const std::uint64_t> clusters, const CsrGraph& graph,
                                 float test_ratio, std::uint64_t seed, bool post_filtering) {
    if (clusters.empty()) return value_error("Found no clusters because the vector is empty");
    if (test_ratio > 1.0f) return value_error("test_ratio must not be greater than 1");
    if (clusters.size() != graph.n)
        return value_error("clusters has " + std::to_string(clusters.size()) + " labels but the graph has " +
                           std::to_string(graph.n) + " nodes");

    std::mt19937_64 gen(seed);

    std::vector<std::uint64_t> distinct(clusters.begin(), clusters.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const std::uint64_t max_label = distinct.back();

    // A uniform n_test-subset of the ids 0 .. max, decided only for the ids
    // some point carries: each is drawn with probability (slots left) /
    // (ids left), which needs no list of every id up to max.
    u128 slots = wide_test_cluster_count(max_label, test_ratio);
    u128 ids_left = u128{max_label} + 1;
    std::vector<std::uint8_t> drawn(distinct.size(), 0);
    for (std::size_t j = 0; j < distinct.size() && slots > 0; ++j, --ids_left) {
        if (slots >= ids_left || bounded_draw(gen, ids_left) < slots) {
            drawn[j] = 1;
            --slots;
        }
    }

    std::vector<std::uint8_t> in_test(clusters.size());
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const auto at = std::lower_bound(distinct.begin(), distinct.end(), clusters[i]);
        in_test[i] = drawn[static_cast<std::size_t>(at - distinct.begin())];
    }

    TrainTestSplit split;
    for (std::uint64_t i = 0; i < clusters.size(); ++i) {
        if (in_test[i]) {
            split.test.push_back(i);
            continue;
        }
        if (post_filtering) {
            bool touches_test = false;
            for (const CsrNeighbor& x : graph.neighbors(i)) {
                check(x.node_id < clusters.size(), "neighbour id out of range for the cluster labels");
                if (in_test[x.node_id]) {
                    touches_test = true;
                    break;
                }
            }
            if (touches_test) continue;
        }
        split.train.push_back(i);
    }
    return split;
}

std::uint64_t wall_clock_seed() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    if (nanos < 0) internal_failure("wall clock is before the Unix epoch");
    const auto seconds = static_cast<std::uint64_t>(nanos / 1'000'000'000);
    const auto sub = static_cast<std::uint64_t>(nanos % 1'000'000'000);
    return seconds * 1000 + sub / 1'000'000;
}

}  // namespace kovra

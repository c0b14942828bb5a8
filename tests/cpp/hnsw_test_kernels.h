// Kernels for the index tests: items are node numbers and the distance of a
// pair is read from a table the test writes, so every comparison (ties,
// NaN, infinities) is under the test's control. The kernel counts its calls
// and can be told to fail on one pair.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/hnsw/hnsw_graph_impl.h"

namespace kovra::hnsw_test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

struct KernelFailure : std::runtime_error {
    KernelFailure() : std::runtime_error("kernel failed") {}
};

// Distances of n nodes; unset pairs are 1.0, the diagonal 0.
struct DistanceTable {
    explicit DistanceTable(std::uint32_t n) : n(n), d(std::size_t{n} * n, 1.0f) {
        for (std::uint32_t i = 0; i < n; ++i) d[std::size_t{i} * n + i] = 0.0f;
    }
    // Both orders.
    void set(std::uint32_t a, std::uint32_t b, float v) {
        d[std::size_t{a} * n + b] = v;
        d[std::size_t{b} * n + a] = v;
    }
    float at(std::uint32_t a, std::uint32_t b) const { return d[std::size_t{a} * n + b]; }

    std::uint32_t n;
    std::vector<float> d;
    std::atomic<std::uint64_t> calls{0};
    // The kernel throws KernelFailure for this pair (in either order).
    std::pair<std::uint32_t, std::uint32_t> failing{~0u, ~0u};
    // Argument pairs in call order, when recording.
    bool record = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
};

struct TableKernel {
    using item_type = std::uint32_t;
    std::shared_ptr<DistanceTable> table;

    float kernel_distance(const std::uint32_t& a, const std::uint32_t& b) const {
        table->calls.fetch_add(1, std::memory_order_relaxed);
        if (table->record) table->seen.emplace_back(a, b);
        if ((a == table->failing.first && b == table->failing.second) ||
            (b == table->failing.first && a == table->failing.second))
            throw KernelFailure();
        return table->at(a, b);
    }
};

inline std::vector<std::uint32_t> node_items(std::uint32_t n) {
    std::vector<std::uint32_t> items(n);
    std::iota(items.begin(), items.end(), 0u);
    return items;
}

using TableGraph = HnswGraph<TableKernel>;

inline TableGraph table_graph(const std::shared_ptr<DistanceTable>& table, const HNSWConfig& config) {
    return TableGraph(node_items(table->n), TableKernel{table}, config);
}

}  // namespace kovra::hnsw_test

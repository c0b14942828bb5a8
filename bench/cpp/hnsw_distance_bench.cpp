// The index's batched distance kernels against the plain per-pair loop, on
// vectors that stay in the processor's caches: 128 dimensions, as many pairs
// per call as the index asks for at a time. Reported per pair.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/hnsw/packed_lanes.h"
#include "core/hnsw/vector_lanes.h"
#include "kernels/vectors.h"

namespace kovra {
namespace {

constexpr std::size_t kDim = 128;

const std::vector<Vector>& data() {
    static const std::vector<Vector> d = [] {
        std::mt19937_64 rng(3);
        std::normal_distribution<float> g;
        std::vector<Vector> out;
        for (int i = 0; i < 64; ++i) {
            std::vector<float> v(kDim);
            for (float& x : v) x = g(rng);
            out.emplace_back(std::move(v));
        }
        return out;
    }();
    return d;
}

void BM_PlainPairs(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<float> out(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) out[i] = L2::array_distance(data()[63].values(), data()[i].values());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_PlainPairs)->Arg(4)->Arg(8)->Arg(16)->Arg(32);

// One vector against n others: a search step.
void BM_LanesOneToMany(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<const float*> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(data()[i].data());
    std::vector<float> out(n);
    for (auto _ : state) {
        vector_lane_distances_from<L2>(kDim, data()[63].data(), 0.0f, rows, nullptr, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_LanesOneToMany)->Arg(4)->Arg(8)->Arg(16)->Arg(32);

// r candidates against m selected nodes: a selection step.
void BM_PackedRowsAgainstSet(benchmark::State& state) {
    const auto r = static_cast<std::size_t>(state.range(0));
    const auto m = static_cast<std::size_t>(state.range(1));
    PackedLanes packed;
    packed.reset(kDim);
    for (std::size_t i = 0; i < m; ++i) packed.append(data()[i].data(), 0.0f);
    std::vector<const float*> rows;
    for (std::size_t i = 0; i < r; ++i) rows.push_back(data()[40 + i].data());
    std::vector<float> out(r * m);
    for (auto _ : state) {
        packed.distances<L2>(rows, nullptr, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r * m));
}
BENCHMARK(BM_PackedRowsAgainstSet)->ArgsProduct({{1, 8}, {4, 16, 32}});

}  // namespace
}  // namespace kovra

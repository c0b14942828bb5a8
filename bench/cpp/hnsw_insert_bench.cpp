// Index construction and query search. Points come from the raw float32
// file named by KOVRA_BENCH_POINTS (KOVRA_BENCH_DIM values each), so a peer
// can be timed on the same data, or else 20,000 clustered points of 128
// dimensions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/hnsw/hnsw_graph_impl.h"
#include "kernels/vectors.h"
#include "utils/thread_pool.h"

namespace kovra {
namespace {

std::vector<Vector> clustered(std::size_t n, std::size_t dim, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> g;
    std::vector<std::vector<float>> centres(100, std::vector<float>(dim));
    std::mt19937_64 centre_rng(7);
    for (auto& c : centres)
        for (float& x : c) x = 2.0f * g(centre_rng);
    std::vector<Vector> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<float> v(centres[rng() % centres.size()]);
        for (float& x : v) x += g(rng);
        out.emplace_back(std::move(v));
    }
    return out;
}

const std::vector<Vector>& points() {
    static const std::vector<Vector> data = [] {
        const char* path = std::getenv("KOVRA_BENCH_POINTS");
        const char* dim_text = std::getenv("KOVRA_BENCH_DIM");
        if (!path || !dim_text) return clustered(20000, 128, 1);
        std::vector<Vector> out;
        const std::size_t dim = std::stoul(dim_text);
        std::FILE* f = std::fopen(path, "rb");
        std::vector<float> v(dim);
        while (f && std::fread(v.data(), sizeof(float), dim, f) == dim) out.emplace_back(v);
        if (f) std::fclose(f);
        return out;
    }();
    return data;
}

HNSWConfig config(std::uint64_t threads, std::uint64_t cache) {
    HNSWConfig c;
    c.ef_construction = 100;
    c.cache_capacity = cache;
    c.keep_all_edges = cache != 0;
    c.n_threads = threads;
    return c;
}

// Arguments: threads, cache capacity (the default, or none with no edges kept).
void BM_Build(benchmark::State& state) {
    const HNSWConfig c = config(static_cast<std::uint64_t>(state.range(0)), static_cast<std::uint64_t>(state.range(1)));
    for (auto _ : state) {
        HnswGraph<L2> g(points(), L2{}, c);
        benchmark::DoNotOptimize(g.build(nullptr));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points().size()));
}
BENCHMARK(BM_Build)
    ->ArgsProduct({{1, static_cast<long>(default_thread_count())}, {2000000, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Arguments: threads, ef. 2,000 queries of the same distribution, k = 10.
void BM_Search(benchmark::State& state) {
    static HnswGraph<L2> g = [] {
        HnswGraph<L2> built(points(), L2{}, config(0, 0));
        (void)built.build(nullptr);
        return built;
    }();
    static const std::vector<Vector> queries = clustered(2000, points()[0].size(), 99);
    for (auto _ : state)
        benchmark::DoNotOptimize(g.search(queries, 10, static_cast<std::uint64_t>(state.range(1)),
                                          static_cast<std::uint64_t>(state.range(0)), nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
}
BENCHMARK(BM_Search)
    ->ArgsProduct({{1, static_cast<long>(default_thread_count())}, {50, 200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kovra

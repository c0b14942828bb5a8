// Index construction: every point inserted, the first alone and the rest in
// parallel, each thread with its own scratch and generator. Points come from
// the raw float32 file named by KOVRA_BENCH_POINTS (KOVRA_BENCH_DIM values
// each), so a peer can be timed on the same data, or else 20,000 normal
// points of 32 dimensions.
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

const std::vector<Vector>& points() {
    static const std::vector<Vector> data = [] {
        std::vector<Vector> out;
        const char* path = std::getenv("KOVRA_BENCH_POINTS");
        const char* dim_text = std::getenv("KOVRA_BENCH_DIM");
        if (path && dim_text) {
            const std::size_t dim = std::stoul(dim_text);
            std::FILE* f = std::fopen(path, "rb");
            std::vector<float> v(dim);
            while (f && std::fread(v.data(), sizeof(float), dim, f) == dim) out.emplace_back(v);
            if (f) std::fclose(f);
            return out;
        }
        std::mt19937_64 rng(1);
        std::normal_distribution<float> g;
        for (int i = 0; i < 20000; ++i) {
            std::vector<float> v(32);
            for (float& x : v) x = g(rng);
            out.emplace_back(std::move(v));
        }
        return out;
    }();
    return data;
}

void build(HnswGraph<L2>& g, ThreadPool& pool) {
    auto insert = [&](std::uint32_t id) {
        thread_local SearchScratch scratch;
        thread_local IndexGenerator generator(std::random_device{}());
        g.insert(id, scratch, generator);
    };
    pool.run([&] {
        insert(0);
        pool.parallel_for(1, g.items().size(), [&](std::size_t lo, std::size_t hi) {
            for (std::size_t id = lo; id < hi; ++id) insert(static_cast<std::uint32_t>(id));
        });
    });
}

// Arguments: threads, cache capacity (the default, or none).
void BM_Build(benchmark::State& state) {
    HNSWConfig config;
    config.ef_construction = 100;
    config.cache_capacity = static_cast<std::uint64_t>(state.range(1));
    ThreadPool pool(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        HnswGraph<L2> g(points(), L2{}, config);
        build(g, pool);
        benchmark::DoNotOptimize(g.entry_point());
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

}  // namespace
}  // namespace kovra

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
#include "kernels/tanimoto.h"
#include "kernels/vectors.h"
#include "utils/fingerprints.h"
#include "utils/thread_pool.h"

namespace kovra {
namespace {

// Centres come from their own generator seeded 7, never from seed, so every call shares the same
// 100 centres with spread 2, and only the picks and the unit-normal noise follow seed; the search
// queries (seed 99) thus fall in the same clusters as the points (seed 1).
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

// Read once per process. Both variables must be set to use a file; records are taken dim floats at
// a time until a short read, so a trailing partial record is dropped, and a file that fails to
// open yields no points.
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

// Cache capacity also sets keep_all_edges: a non-zero cache keeps all edges, while zero keeps
// neither.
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
    // A fresh graph each iteration, so every build starts from empty; destroying it at the end of
    // the body also falls inside the timed loop.
    const HNSWConfig c = config(static_cast<std::uint64_t>(state.range(0)), static_cast<std::uint64_t>(state.range(1)));
    for (auto _ : state) {
        HnswGraph<L2> g(points(), L2{}, c);
        benchmark::DoNotOptimize(g.build(nullptr));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points().size()));
}
// Four runs: one thread or default_thread_count(), each with a 2,000,000-entry cache or none; one
// iteration per run, repeated three times, with only the aggregates reported.
BENCHMARK(BM_Build)
    ->ArgsProduct({{1, static_cast<long>(default_thread_count())}, {2000000, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Arguments: threads, ef. 2,000 queries of the same distribution, k = 10.
void BM_Search(benchmark::State& state) {
    // Built once, before the first timed loop, and shared by all four argument pairs; its build
    // result is discarded.
    static HnswGraph<L2> g = [] {
        HnswGraph<L2> built(points(), L2{}, config(0, 0));
        (void)built.build(nullptr);
        return built;
    }();
    // The query dimension comes from the first point, so at least one point must exist.
    static const std::vector<Vector> queries = clustered(2000, points()[0].size(), 99);
    // The second argument, ef, is passed before the first, the thread count; k is 10.
    for (auto _ : state)
        benchmark::DoNotOptimize(g.search(queries, 10, static_cast<std::uint64_t>(state.range(1)),
                                          static_cast<std::uint64_t>(state.range(0)), nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
}
BENCHMARK(BM_Search)
    ->ArgsProduct({{1, static_cast<long>(default_thread_count())}, {50, 200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Bit Tanimoto over 5,000 fingerprints of 2,048 bits, about 2.5% set (as
// Morgan fingerprints of drug-like molecules), without cache or edges.
const std::vector<BitFingerprint>& fingerprints() {
    static const std::vector<BitFingerprint> fps = [] {
        std::mt19937_64 rng(4);
        std::vector<BitFingerprint> out;
        for (int i = 0; i < 5000; ++i) {
            std::vector<std::uint64_t> words(32, 0);
            // Each bit is set with a chance of 1 in 40, about 51 of 2,048 per fingerprint.
            for (int b = 0; b < 2048; ++b)
                if (rng() % 40 == 0) words[b / 64] |= std::uint64_t{1} << (b % 64);
            out.push_back(BitFingerprint::from_words(2048, words).value());
        }
        return out;
    }();
    return fps;
}

// Only one thread is timed, with no cache and no kept edges.
void BM_TanimotoBuild(benchmark::State& state) {
    const HNSWConfig c = config(static_cast<std::uint64_t>(state.range(0)), 0);
    for (auto _ : state) {
        HnswGraph<TanimotoBit> g(fingerprints(), TanimotoBit{}, c);
        benchmark::DoNotOptimize(g.build(nullptr));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fingerprints().size()));
}
BENCHMARK(BM_TanimotoBuild)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TanimotoSearch(benchmark::State& state) {
    static HnswGraph<TanimotoBit> g = [] {
        HnswGraph<TanimotoBit> built(fingerprints(), TanimotoBit{}, config(0, 0));
        (void)built.build(nullptr);
        return built;
    }();
    // The queries are the first 1,000 indexed fingerprints themselves, searched with k 10 and ef
    // 32 on one thread.
    const std::span<const BitFingerprint> queries = std::span(fingerprints()).first(1000);
    for (auto _ : state) benchmark::DoNotOptimize(g.search(queries, 10, 32, 1, nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
}
BENCHMARK(BM_TanimotoSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kovra

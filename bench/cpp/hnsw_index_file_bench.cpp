// The index file's writer and reader, the snapshot and the in-memory image
// on one built graph (defaults: M 16, ef_construction 64). The file holds no
// vectors, so its size follows the item count and M only: the graph is built
// over KOVRA_BENCH_N (default 100,000) normal points of KOVRA_BENCH_DIM
// (default 8) dimensions, with every core and no distance cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/hnsw/hnsw_graph_impl.h"
#include "core/hnsw/index_file.h"
#include "kernels/vectors.h"

namespace kovra {
namespace {

std::size_t env_size(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::stoul(text) : fallback;
}

std::vector<Vector> points() {
    const std::size_t n = env_size("KOVRA_BENCH_N", 100000), dim = env_size("KOVRA_BENCH_DIM", 8);
    std::mt19937_64 rng(1);
    std::normal_distribution<float> g;
    std::vector<Vector> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<float> v(dim);
        for (float& x : v) x = g(rng);
        out.emplace_back(std::move(v));
    }
    return out;
}

HNSWConfig config() {
    HNSWConfig c;
    c.cache_capacity = 0;
    return c;
}

const HnswGraph<L2>& graph() {
    static const HnswGraph<L2> g = [] {
        HnswGraph<L2> built(points(), L2{}, config());
        if (!built.build(nullptr)) std::abort();
        return built;
    }();
    return g;
}

std::string file_path() { return "/tmp/kovra_index_file_bench." + std::to_string(::getpid()) + ".hnsw"; }

void BM_SaveIndex(benchmark::State& state) {
    const std::string path = file_path();
    (void)graph();
    for (auto _ : state)
        if (!save_index(graph(), path)) state.SkipWithError("save failed");
    ::unlink(path.c_str());
}
BENCHMARK(BM_SaveIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadIndex(benchmark::State& state) {
    const std::string path = file_path();
    if (!save_index(graph(), path)) state.SkipWithError("save failed");
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Vector> items = graph().items();
        state.ResumeTiming();
        std::optional<Result<HnswGraph<L2>>> loaded;
        loaded.emplace(load_index<L2>(path, std::move(items), L2{}));
        if (!*loaded) state.SkipWithError(loaded->error().message.c_str());
        // Freeing the graph is not part of the load.
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_LoadIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Snapshot(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(graph().to_index());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageToBytes(benchmark::State& state) {
    const HNSWIndex image = graph().to_index();
    for (auto _ : state) benchmark::DoNotOptimize(hnsw_index_to_bytes(image));
    state.counters["bytes"] = static_cast<double>(hnsw_index_to_bytes(image).size());
}
BENCHMARK(BM_ImageToBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageFromBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = hnsw_index_to_bytes(graph().to_index());
    for (auto _ : state) benchmark::DoNotOptimize(hnsw_index_from_bytes(bytes));
}
BENCHMARK(BM_ImageFromBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: directed.
void BM_LayerEdges(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(graph().layer_edges(0, state.range(0) != 0, false, nullptr));
}
BENCHMARK(BM_LayerEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kovra

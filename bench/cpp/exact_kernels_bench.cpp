// Fast pair scorers against the plain kernel_distance loop, one thread, on
// exact_edges over the whole triangle (the threshold keeps few edges, so the
// scoring dominates), and the fast scorers level by level on a full matrix.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/exact/exact_edges.h"
#include "core/exact/fast_paths.h"
#include "kernels/tanimoto.h"
#include "kernels/vectors.h"

namespace kovra {
namespace {

// Built once on first use and shared by every benchmark here: 2,000 vectors of 128 standard-normal
// floats from a fixed seed, so each run scores the same data.
const std::vector<Vector>& vectors_2000x128() {
    static const std::vector<Vector> data = [] {
        std::mt19937_64 rng(1);
        std::normal_distribution<float> g;
        std::vector<Vector> out;
        for (int i = 0; i < 2000; ++i) {
            std::vector<float> v(128);
            for (float& x : v) x = g(rng);
            out.emplace_back(std::move(v));
        }
        return out;
    }();
    return data;
}

const std::vector<BitFingerprint>& bits_2000x2048() {
    static const std::vector<BitFingerprint> data = [] {
        std::mt19937_64 rng(2);
        std::vector<BitFingerprint> out;
        for (int i = 0; i < 2000; ++i) {
            // 32 words of 64 bits give exactly the 2,048 bits declared to from_words.
            std::vector<std::uint64_t> w(32);
            for (auto& x : w) x = rng() & rng();  // about a quarter of the bits set
            out.push_back(BitFingerprint::from_words(2048, w).value());
        }
        return out;
    }();
    return data;
}

// Count vectors of 2048 entries with about 60 non-zero counts each.
const std::vector<RealFingerprint>& counts_2000x2048() {
    static const std::vector<RealFingerprint> data = [] {
        std::mt19937_64 rng(3);
        std::vector<RealFingerprint> out;
        for (int i = 0; i < 2000; ++i) {
            std::vector<float> v(2048, 0.0f);
            // A repeated index overwrites the earlier count, so a vector can end with fewer than
            // 60 non-zero entries; each count is 1 to 5.
            for (int k = 0; k < 60; ++k) v[rng() % 2048] = static_cast<float>(rng() % 5 + 1);
            out.push_back(RealFingerprint::from_values(std::move(v)));
        }
        return out;
    }();
    return data;
}

// K is the kernel type, and its item_type must be the element type of Data for the span over data
// to form. kFast picks exact_edges over exact_edges_plain, and both run on a one-thread pool, so
// the gap measured is per-pair scoring rather than parallel speed-up. The pairs/s counter is the
// triangle's pair count times the iterations, over elapsed time.
template <class K, bool kFast, class Data>
void edges_bench(benchmark::State& state, const Data& data, float threshold) {
    using Item = typename K::item_type;
    ThreadPool pool(1);
    const std::span<const Item> all(data);
    for (auto _ : state) {
        // Both branches must return one type for the conditional to compile, though only the one
        // kFast selects runs each iteration.
        auto edges = kFast ? exact_edges(K{}, all, threshold, pool, nullptr)
                           : exact_edges_plain(K{}, all, threshold, pool, nullptr);
        benchmark::DoNotOptimize(edges);
    }
    state.counters["pairs/s"] = benchmark::Counter(
        static_cast<double>(exact_edge_pair_count(data.size())), benchmark::Counter::kIsIterationInvariantRate);
}

// Each threshold is on its own kernel's scale, so the thresholds differ per metric and only plain
// and fast runs of the same kernel compare.
void BM_L2_edges_plain(benchmark::State& s) { edges_bench<L2, false>(s, vectors_2000x128(), 10.0f); }
void BM_L2_edges_fast(benchmark::State& s) { edges_bench<L2, true>(s, vectors_2000x128(), 10.0f); }
void BM_L1_edges_plain(benchmark::State& s) { edges_bench<L1, false>(s, vectors_2000x128(), 70.0f); }
void BM_L1_edges_fast(benchmark::State& s) { edges_bench<L1, true>(s, vectors_2000x128(), 70.0f); }
void BM_Cosine_edges_plain(benchmark::State& s) { edges_bench<Cosine, false>(s, vectors_2000x128(), 0.5f); }
void BM_Cosine_edges_fast(benchmark::State& s) { edges_bench<Cosine, true>(s, vectors_2000x128(), 0.5f); }
void BM_TanimotoBit_edges_plain(benchmark::State& s) { edges_bench<TanimotoBit, false>(s, bits_2000x2048(), 0.6f); }
void BM_TanimotoBit_edges_fast(benchmark::State& s) { edges_bench<TanimotoBit, true>(s, bits_2000x2048(), 0.6f); }
void BM_TanimotoReal_edges_plain(benchmark::State& s) { edges_bench<TanimotoReal, false>(s, counts_2000x2048(), 0.9f); }
void BM_TanimotoReal_edges_fast(benchmark::State& s) { edges_bench<TanimotoReal, true>(s, counts_2000x2048(), 0.9f); }

BENCHMARK(BM_L2_edges_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_L2_edges_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_L1_edges_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_L1_edges_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cosine_edges_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cosine_edges_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TanimotoBit_edges_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TanimotoBit_edges_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TanimotoReal_edges_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TanimotoReal_edges_fast)->Unit(benchmark::kMillisecond);

// A 512 x 2000 score matrix per level; the argument is the SimdLevel.
void vector_scorer_level(benchmark::State& state, VectorMetric metric) {
    // The argument is cast straight to SimdLevel; a level this machine lacks reports an error and
    // returns before the timed loop, so it shows no time.
    const auto level = static_cast<SimdLevel>(state.range(0));
    if (!simd_level_supported(level)) return state.SkipWithError("level not supported here");
    const auto& data = vectors_2000x128();
    // The same 2,000 vectors serve as both the row and the column sets, and the buffer holds one
    // block of kRows rows by 2,000 columns.
    const VectorBlockScorer scorer(metric, data, data, level);
    std::vector<float> out(VectorBlockScorer::kRows * data.size());
    for (auto _ : state) {
        // Every block of kRows rows is written into the same buffer, so only the last block's
        // scores remain; DoNotOptimize on the buffer keeps the writes from being dropped. Starting
        // rows run 0, kRows, 2·kRows and on while below 512.
        for (std::size_t r0 = 0; r0 < 512; r0 += VectorBlockScorer::kRows)
            scorer.score(r0, VectorBlockScorer::kRows, 0, data.size(), out.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    // The label names the level in the output line, beside the numeric argument.
    state.SetLabel(simd_level_name(level));
}
void BM_L2_scorer_level(benchmark::State& s) { vector_scorer_level(s, VectorMetric::L2); }
void BM_Cosine_scorer_level(benchmark::State& s) { vector_scorer_level(s, VectorMetric::Cosine); }
void BM_TanimotoBit_scorer_level(benchmark::State& state) {
    const auto level = static_cast<SimdLevel>(state.range(0));
    if (!simd_level_supported(level)) return state.SkipWithError("level not supported here");
    const auto& data = bits_2000x2048();
    // Same block walk as vector_scorer_level, on the 2,048-bit fingerprints and with no metric
    // argument.
    const BitMatrixScorer scorer(data, data, level);
    std::vector<float> out(BitMatrixScorer::kRows * data.size());
    for (auto _ : state) {
        for (std::size_t r0 = 0; r0 < 512; r0 += BitMatrixScorer::kRows)
            scorer.score(r0, BitMatrixScorer::kRows, 0, data.size(), out.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(simd_level_name(level));
}
// DenseRange(0, 3) runs levels 0, 1, 2 and 3, one benchmark each.
BENCHMARK(BM_L2_scorer_level)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cosine_scorer_level)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TanimotoBit_scorer_level)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra

// Bit Tanimoto on one core against the minimal kernel a performance engineer
// would write by hand: the same 50,000 fingerprints of 2,048 bits (about 51
// bits set, like Morgan fingerprints), every unordered pair once. The
// reference only counts intersections (row-major words, cache tiles, four
// AND-popcounts and one horizontal sum per pair); exact_edges also turns each
// count into the distance, tests it against the threshold and stores the
// edges kept (0.95 keeps 8.8 million, 0.6 none). bench/exact_speed.py runs both
// in one process and prints the ratio of the rates.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/exact/exact_edges.h"
#include "kernels/tanimoto.h"

namespace kovra {
namespace {

constexpr std::size_t kItems = 50'000;
constexpr std::size_t kWords = 32;

const std::vector<BitFingerprint>& fingerprints() {
    static const std::vector<BitFingerprint> data = [] {
        std::mt19937_64 rng(22);
        std::vector<BitFingerprint> out;
        out.reserve(kItems);
        std::vector<std::uint64_t> w(kWords);
        for (std::size_t i = 0; i < kItems; ++i) {
            std::fill(w.begin(), w.end(), 0);
            for (int b = 0; b < 51; ++b) {
                const std::uint64_t p = rng() % (kWords * 64);
                w[p / 64] |= std::uint64_t{1} << (p % 64);
            }
            out.push_back(BitFingerprint::from_words(kWords * 64, w).value());
        }
        return out;
    }();
    return data;
}

double pair_count() { return static_cast<double>(kItems) * (kItems - 1) / 2; }

__attribute__((target("avx512f,avx512vpopcntdq"))) std::uint64_t reference_counts(const std::uint64_t* words,
                                                                                  std::size_t n) {
    constexpr std::size_t kTileRows = 64, kTileCands = 1024;
    std::uint64_t checksum = 0;
    for (std::size_t i0 = 0; i0 < n; i0 += kTileRows) {
        const std::size_t i1 = std::min(n, i0 + kTileRows);
        for (std::size_t j0 = i0 + 1; j0 < n; j0 += kTileCands) {
            const std::size_t j1 = std::min(n, j0 + kTileCands);
            for (std::size_t i = i0; i < i1; ++i) {
                const std::uint64_t* a = words + i * kWords;
                const __m512i a0 = _mm512_loadu_si512(a), a1 = _mm512_loadu_si512(a + 8);
                const __m512i a2 = _mm512_loadu_si512(a + 16), a3 = _mm512_loadu_si512(a + 24);
                for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
                    const std::uint64_t* b = words + j * kWords;
                    const __m512i s01 = _mm512_add_epi64(
                        _mm512_popcnt_epi64(_mm512_and_si512(a0, _mm512_loadu_si512(b))),
                        _mm512_popcnt_epi64(_mm512_and_si512(a1, _mm512_loadu_si512(b + 8))));
                    const __m512i s23 = _mm512_add_epi64(
                        _mm512_popcnt_epi64(_mm512_and_si512(a2, _mm512_loadu_si512(b + 16))),
                        _mm512_popcnt_epi64(_mm512_and_si512(a3, _mm512_loadu_si512(b + 24))));
                    checksum += static_cast<std::uint64_t>(_mm512_reduce_add_epi64(_mm512_add_epi64(s01, s23)));
                }
            }
        }
    }
    return checksum;
}

bool reference_runs_here() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
}

void BM_TanimotoBit_reference(benchmark::State& state) {
    if (!reference_runs_here()) return state.SkipWithError("no AVX-512 VPOPCNTDQ on this machine");
    const auto& data = fingerprints();
    std::vector<std::uint64_t> words(kItems * kWords);
    for (std::size_t i = 0; i < kItems; ++i) std::copy_n(data[i].words().data(), kWords, words.data() + i * kWords);
    for (auto _ : state) benchmark::DoNotOptimize(reference_counts(words.data(), kItems));
    state.counters["pairs/s"] = benchmark::Counter(pair_count(), benchmark::Counter::kIsIterationInvariantRate);
}

// The argument is the threshold in hundredths.
void BM_TanimotoBit_exact_edges(benchmark::State& state) {
    const auto& data = fingerprints();
    const float threshold = static_cast<float>(state.range(0)) / 100.0f;
    ThreadPool pool(1);
    std::size_t kept = 0;
    for (auto _ : state) {
        auto edges = exact_edges(TanimotoBit{}, std::span(data), threshold, pool, nullptr);
        kept = edges->size();
        benchmark::DoNotOptimize(edges);
    }
    state.counters["pairs/s"] = benchmark::Counter(pair_count(), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["edges"] = static_cast<double>(kept);
}

// Interleaved, so both see the same share of a busy machine.
BENCHMARK(BM_TanimotoBit_reference)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_TanimotoBit_exact_edges)->Arg(95)->Arg(60)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kovra

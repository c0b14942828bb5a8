// The structure engine's inner routines on chain-like point lists: one
// least-squares superposition, the TM-score search as seeding runs it (start
// step 40) and as the final scores run it (step 1), the quick score, and one
// alignment dynamic programming run by distance under a superposition.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "structure_engine/alignment_dp.h"
#include "structure_engine/quick_alignment_score.h"
#include "structure_engine/superposition.h"
#include "structure_engine/tm_score_search.h"

namespace kovra::structure {
namespace {

// Builds a random walk of n points from the origin in which every step is a Gaussian direction
// scaled to length 3.8, so consecutive points are exactly 3.8 apart. The same seed gives the same
// chain. n of 0 or 1 still returns the single starting point, because the loop only adds points.
std::vector<Coord> random_chain(std::uint64_t seed, int n) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g;
    std::vector<Coord> out{{0.0, 0.0, 0.0}};
    while (static_cast<int>(out.size()) < n) {
        Coord step{g(rng), g(rng), g(rng)};
        const double len = std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]);
        const Coord& last = out.back();
        out.push_back({last[0] + 3.8 * step[0] / len, last[1] + 3.8 * step[1] / len, last[2] + 3.8 * step[2] / len});
    }
    return out;
}

// A noisy, turned copy of x: pairs that mostly superpose, as a good alignment's do.
std::vector<Coord> noisy_copy(const std::vector<Coord>& x) {
    // The fixed seed gives each input chain the same noise on every run, so timings compare across
    // runs.
    std::mt19937_64 rng(99);
    std::normal_distribution<double> g(0.0, 1.5);
    // Each copy is rotated 0.8 radians about the z axis, shifted by 5 along z, and given noise
    // with standard deviation 1.5 on every axis.
    const double c = std::cos(0.8), s = std::sin(0.8);
    std::vector<Coord> out;
    for (const Coord& p : x) out.push_back({c * p[0] - s * p[1] + g(rng), s * p[0] + c * p[1] + g(rng), p[2] + 5.0 + g(rng)});
    return out;
}

// Times one superposition of n point pairs. The chains are built before the loop, so only the call
// is measured.
void BM_Superpose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<Coord> x = random_chain(1, n);
    const std::vector<Coord> y = noisy_copy(x);
    Superposition motion;
    double residual;
    for (auto _ : state) {
        superpose_least_squares(x, y, SuperpositionMode::MotionOnly, motion, residual);
        benchmark::DoNotOptimize(motion);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Superpose)->Arg(4)->Arg(20)->Arg(100)->Arg(300);

// range(0) is the chain length and range(1) the start step. The registered pairs time the search
// at n = 100 and 300, with step 40 and with step 1.
void BM_TmSearch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t step = static_cast<std::size_t>(state.range(1));
    const std::vector<Coord> x = random_chain(2, n);
    const std::vector<Coord> y = noisy_copy(x);
    // The workspace is allocated once, sized to the chain, and reused by every iteration.
    TmWorkspace work(static_cast<std::size_t>(n));
    const TmSearchParams params{.start_step = step, .sum = PairSum::ClosePairs, .cutoff_base = 5.0,
                                .close_cut = 8.0, .d0 = 4.0, .norm_length = static_cast<double>(n)};
    Superposition best;
    for (auto _ : state) benchmark::DoNotOptimize(search_tm_superposition(x, y, params, work, best));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TmSearch)->Args({100, 40})->Args({300, 40})->Args({100, 1})->Args({300, 1});

void BM_QuickScore(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<Coord> x = random_chain(3, n);
    const std::vector<Coord> y = noisy_copy(x);
    // This is an identity map: index j is paired with index j, so every pair of the noisy copy
    // takes part in the score.
    std::vector<std::int32_t> map(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) map[static_cast<std::size_t>(j)] = j;
    TmWorkspace work(static_cast<std::size_t>(n));
    Superposition motion;
    for (auto _ : state) benchmark::DoNotOptimize(quick_alignment_score(x, y, map, 4.0, 5.0, work, motion));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuickScore)->Arg(100)->Arg(300);

void BM_DpAlignSuperposed(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<Coord> x = random_chain(4, n);
    // x and y come from different seeds, so the two chains are unrelated rather than near copies.
    const std::vector<Coord> y = noisy_copy(random_chain(5, n));
    // The column form of y is built once, outside the timed loop.
    const CoordColumns columns(y);
    DpTables tables(x.size(), y.size());
    std::vector<std::int32_t> map(y.size());
    Superposition motion;
    for (auto _ : state) {
        // map is overwritten on every run, so one buffer serves all iterations.
        dp_align_superposed(tables, x, columns, motion, 16.0, -0.6, map);
        benchmark::DoNotOptimize(map.data());
    }
    // kIsIterationInvariantRate multiplies n·n by the iteration count and divides by time, giving
    // cells per second. For example, n = 300 counts 90,000 cells per run.
    state.counters["cells"] =
        benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DpAlignSuperposed)->Arg(100)->Arg(300)->Arg(1000);

}  // namespace
}  // namespace kovra::structure

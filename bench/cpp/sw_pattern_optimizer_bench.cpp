// The spaced-seed optimiser: the default set (5 patterns of weight 6 with 20
// don't-cares, 25000 steps) from random draw to final score, and one overlap
// complexity through the bit-mask path against the hash-map reference.
#include <benchmark/benchmark.h>

#include <vector>

#include "utils/overlap_complexity.h"
#include "utils/sw_pattern_set.h"

namespace kovra {
namespace {

void BM_OptimizeDefaultSet(benchmark::State& state) {
    ThreadRng rng(7);
    for (auto _ : state) {
        Result<SWPatternSet> set = SWPatternSet::random(5, 6, 20, rng);
        benchmark::DoNotOptimize(set->optimize(DEFAULT_OPTIMIZE_STEPS, rng));
    }
}
BENCHMARK(BM_OptimizeDefaultSet)->Unit(benchmark::kMillisecond);

const std::vector<SWPattern>& weight6_patterns() {
    static const std::vector<SWPattern> patterns = [] {
        ThreadRng rng(11);
        return SWPatternSet::random(64, 6, 20, rng)->patterns;
    }();
    return patterns;
}

template <double (*Score)(const SWPattern&, const SWPattern&)>
void BM_OverlapComplexity(benchmark::State& state) {
    const std::vector<SWPattern>& patterns = weight6_patterns();
    for (auto _ : state)
        for (const SWPattern& p : patterns)
            for (const SWPattern& q : patterns) benchmark::DoNotOptimize(Score(p, q));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(patterns.size() * patterns.size()));
}
BENCHMARK(BM_OverlapComplexity<&overlap_complexity>)->Name("BM_OverlapComplexity/masks");
BENCHMARK(BM_OverlapComplexity<&overlap_complexity_reference>)->Name("BM_OverlapComplexity/reference");

}  // namespace
}  // namespace kovra

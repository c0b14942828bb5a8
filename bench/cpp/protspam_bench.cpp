// The ProtSpam kernel per pair: the fast key walk against the plain one, on
// random proteins and point-mutated copies of them (one pair in four
// related), under the default set shape (5 patterns of weight 6 with 20
// don't-cares) and a lighter weight that matches more words.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "kernels/protspam.h"
#include "utils/sw_pattern_set.h"

namespace kovra {
namespace {

std::vector<std::string> proteins(std::size_t n) {
    const std::string amino = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::size_t> letter(0, 19), length(50, 600);
    std::vector<std::string> out;
    while (out.size() < n) {
        std::string base(length(rng), 'A');
        for (char& c : base) c = amino[letter(rng)];
        std::string copy = base;
        for (std::size_t m = 0; m < copy.size() / 10; ++m)
            copy[std::uniform_int_distribution<std::size_t>(0, copy.size() - 1)(rng)] = amino[letter(rng)];
        out.push_back(std::move(base));
        out.push_back(std::move(copy));
    }
    return out;
}

template <bool Fast>
void BM_ProtSpamPair(benchmark::State& state) {
    ThreadRng rng(5);
    const SWPatternSet set = *SWPatternSet::random(5, state.range(0), state.range(1), rng);
    std::vector<SWSequence> seqs;
    for (const std::string& text : proteins(200)) seqs.push_back(*SWSequence::build(text, set.patterns));
    const ProtSpamKernel kernel(set.patterns);
    for (auto _ : state)
        for (std::size_t i = 0; i < seqs.size(); ++i)
            for (std::size_t j = i + 1; j < seqs.size(); j += 1)
                benchmark::DoNotOptimize(Fast ? kernel.kernel_distance(seqs[i], seqs[j])
                                              : kernel.kernel_distance_plain(seqs[i], seqs[j]));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seqs.size() * (seqs.size() - 1) / 2));
}
BENCHMARK(BM_ProtSpamPair<true>)->Name("BM_ProtSpamPair/fast")->Args({6, 20})->Args({4, 12})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtSpamPair<false>)->Name("BM_ProtSpamPair/plain")->Args({6, 20})->Args({4, 12})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra

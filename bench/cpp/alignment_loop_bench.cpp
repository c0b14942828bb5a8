// The floor for exact_edges over alignment kernels: a bare loop that calls
// the same parasail routine (BLOSUM62, gap penalties 11 and 1) on every pair
// i < j of the shipped proteins, on plain threads that take rows one by one,
// and keeps the pairs below the threshold. bench/alignments.py runs it beside
// kovra and prints the ratio.
//
// Arguments of each run: the number of sequences (the first ones of 100 to
// 500 residues in file order) and the thread count.
#include <benchmark/benchmark.h>
#include <parasail.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Pair {
    std::uint32_t i, j;
    float d;
};

const std::vector<std::string>& proteins() {
    static const std::vector<std::string> seqs = [] {
        std::ifstream in(KOVRA_SOURCE_DIR "/data/proteins/staphylococcus_enterococcus.fasta");
        if (!in) throw std::runtime_error("cannot read the shipped proteins");
        std::vector<std::string> out;
        std::string line, current;
        auto keep = [&] {
            if (current.size() >= 100 && current.size() <= 500) out.push_back(current);
            current.clear();
        };
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '>')
                keep();
            else
                current += line;
        }
        keep();
        return out;
    }();
    return seqs;
}

int available_cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The distances kovra's defaults compute: global identity over the longest
// of both lengths and the alignment; local identity over the alignment,
// behind a coverage of 0.8 of both sequences.
float distance(bool local, const parasail_result_t* r, std::size_t lr, std::size_t lq) {
    const int m = parasail_result_get_matches(r);
    const int len = parasail_result_get_length(r);
    if (!local) {
        const auto denominator = std::max<std::int64_t>(static_cast<std::int64_t>(std::max(lr, lq)), len);
        return 1.0f - static_cast<float>(m) / static_cast<float>(denominator);
    }
    const float l = static_cast<float>(len);
    if (!(l / static_cast<float>(lq) >= 0.8f && l / static_cast<float>(lr) >= 0.8f)) return 1.0f;
    return 1.0f - static_cast<float>(m) / l;
}

std::size_t all_pairs(parasail_function_t* routine, bool local, const std::vector<std::string>& seqs,
                      std::size_t threads, float threshold) {
    const parasail_matrix_t* matrix = parasail_matrix_lookup("blosum62");
    // The library fills its dispatch pointers on first call: once here, on
    // a run of W whose score (11 a match) overflows 8 and 16 bits (unsigned
    // too), so the saturation-checking routine reaches every width before
    // the workers do.
    const std::string run(6000, 'W');
    parasail_result_free(routine(run.c_str(), 6000, run.c_str(), 6000, 11, 1, matrix));
    std::atomic<std::size_t> next_row{0};
    std::vector<std::vector<Pair>> kept(threads);
    auto work = [&](std::size_t t) {
        for (std::size_t i; (i = next_row.fetch_add(1)) < seqs.size();) {
            const std::string& a = seqs[i];
            for (std::size_t j = i + 1; j < seqs.size(); ++j) {
                const std::string& b = seqs[j];
                parasail_result_t* r = routine(b.c_str(), static_cast<int>(b.size()), a.c_str(),
                                               static_cast<int>(a.size()), 11, 1, matrix);
                const float d = distance(local, r, a.size(), b.size());
                parasail_result_free(r);
                if (d < threshold) kept[t].push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), d});
            }
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (std::thread& th : pool) th.join();
    std::size_t edges = 0;
    for (const auto& k : kept) edges += k.size();
    return edges;
}

void bare_loop(benchmark::State& state, const char* routine_name, bool local) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1) == 0 ? available_cores() : state.range(1));
    const std::vector<std::string> seqs(proteins().begin(), proteins().begin() + std::min(n, proteins().size()));
    parasail_function_t* routine = parasail_lookup_function(routine_name);
    std::size_t edges = 0;
    for (auto _ : state) edges = all_pairs(routine, local, seqs, threads, 0.5f);
    const double pairs = static_cast<double>(seqs.size()) * static_cast<double>(seqs.size() - 1) / 2;
    state.counters["pairs_per_second"] = benchmark::Counter(pairs * static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["edges"] = static_cast<double>(edges);
}

// {sequences, threads}; 0 threads means every core the process may use.
void runs(benchmark::internal::Benchmark* b) {
    b->Args({300, 1})->Args({1000, 0})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(bare_loop, global_nw_stats_scan_sat, "nw_stats_scan_sat", false)->Apply(runs);
BENCHMARK_CAPTURE(bare_loop, local_sw_stats_striped_sat, "sw_stats_striped_sat", true)->Apply(runs);

}  // namespace

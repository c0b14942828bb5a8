// Whole TM-score alignments through structure_align: pairs per second on
// one core in fast and normal mode for chains of about 100, 300 and 1,000
// residues, cells (length1 x length2) per second to show how the cost grows,
// and the heap peak of one pair of 2,000-residue chains.
//
// Chains longer than the shipped entries are the shipped chains laid end to
// end (each following piece moved so that it starts 3.8 Å after the last
// residue of the one before), in two different orders, so the two sides of
// a pair are unrelated folds, as most pairs of an all-pairs search are.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "structure_engine/secondary_structure.h"
#include "structure_engine/structure_operations.h"

namespace {

// Heap bytes in use and their high-water mark, for the peak-memory run.
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n + kHeader);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    const std::size_t now = g_in_use.fetch_add(n) + n;
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + kHeader;
}

void counted_free(void* q) noexcept {
    if (q == nullptr) return;
    void* p = static_cast<char*>(q) - kHeader;
    g_in_use.fetch_sub(*static_cast<std::size_t*>(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace kovra::structure {
namespace {

struct RecordDeleter {
    void operator()(StructureRecord* r) const { structure_free(r); }
};
using Record = std::unique_ptr<StructureRecord, RecordDeleter>;

std::vector<Coord> load_coords(const char* name) {
    const std::string path = std::string(KOVRA_STRUCTURE_DATA_DIR) + "/" + name + ".pdb";
    const Record r(structure_load(path.c_str()));
    if (!r) std::abort();
    return {r->coords.get(), r->coords.get() + r->length};
}

// The named chains laid end to end, cut to `length` residues.
std::vector<Coord> stitched(const std::vector<const char*>& names, std::size_t length) {
    std::vector<Coord> out;
    while (out.size() < length)
        for (const char* name : names) {
            const std::vector<Coord> piece = load_coords(name);
            Coord shift{0.0, 0.0, 0.0};
            if (!out.empty())
                for (int k = 0; k < 3; ++k) shift[k] = out.back()[k] + (k == 0 ? 3.8 : 0.0) - piece.front()[k];
            for (const Coord& p : piece) out.push_back({p[0] + shift[0], p[1] + shift[1], p[2] + shift[2]});
        }
    out.resize(length);
    return out;
}

Record make_record(std::vector<Coord> coords) {
    const std::size_t n = coords.size();
    Record r(new StructureRecord);
    r->coords = std::make_unique<Coord[]>(n);
    std::copy(coords.begin(), coords.end(), r->coords.get());
    r->sequence = std::make_unique<char[]>(n + 1);
    std::fill(r->sequence.get(), r->sequence.get() + n, 'A');
    r->secondary = std::make_unique<char[]>(n + 1);
    assign_ca_secondary_structure({r->coords.get(), n}, {r->secondary.get(), n + 1});
    r->length = static_cast<std::int32_t>(n);
    r->molecule_type = -static_cast<std::int32_t>(n);
    return r;
}

struct Pair {
    Record a, b;
};

Pair pair_of_length(std::size_t length) {
    return {make_record(stitched({"7ddo_A", "2xhe_B", "1tii_A", "1hpv_A", "1a8o", "1lcd"}, length)),
            make_record(stitched({"2xhe_A", "7ddo_C", "1tii_D", "1hpv_B", "1tii_A"}, length))};
}

void BM_StructureAlign(benchmark::State& state) {
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    const std::int32_t fast = static_cast<std::int32_t>(state.range(1));
    const Pair p = pair_of_length(length);
    float tm1, tm2, rmsd;
    std::int32_t count;
    for (auto _ : state) {
        if (structure_align(p.a.get(), p.b.get(), &tm1, &tm2, &rmsd, &count, fast) != kAlignOk)
            state.SkipWithError("failed");
        benchmark::DoNotOptimize(tm1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["cells"] = benchmark::Counter(static_cast<double>(length * length),
                                                 benchmark::Counter::kIsIterationInvariantRate);
    state.counters["tm1"] = tm1;
}
BENCHMARK(BM_StructureAlign)
    ->ArgNames({"length", "fast"})
    ->Args({100, 1})->Args({300, 1})->Args({1000, 1})
    ->Args({100, 0})->Args({300, 0})->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Heap high-water mark of one alignment of two 2,000-residue chains (fast
// mode is forced at that length), above what was in use before it.
void BM_StructureAlignPeakMemory(benchmark::State& state) {
    const Pair p = pair_of_length(2000);
    float tm1, tm2, rmsd;
    std::int32_t count;
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = g_in_use.load();
        g_peak.store(before);
        structure_align(p.a.get(), p.b.get(), &tm1, &tm2, &rmsd, &count, 0);
        peak = g_peak.load() - before;
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["cells"] = benchmark::Counter(2000.0 * 2000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StructureAlignPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kovra::structure

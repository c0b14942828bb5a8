// What each thread keeps for the index across calls, graphs and kernels: an
// insertion scratch, a query scratch and the generator that draws levels and
// shuffles insertion orders. Each is made on the thread's first use, serves
// one operation at a time (a lease marks it in use) and dies with the thread,
// so a build or a search allocates no working set per element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/hnsw/levels.h"
#include "core/hnsw/search_scratch.h"

namespace kovra {

// The calling thread's index generator, for the length of one insertion or
// one shuffle. Made on first use, seeded once with a draw from the thread's
// system-seeded generator; later leases continue the same stream.
class GeneratorLease {
public:
    GeneratorLease();
    ~GeneratorLease();
    GeneratorLease(const GeneratorLease&) = delete;
    GeneratorLease& operator=(const GeneratorLease&) = delete;

    IndexGenerator& generator() const noexcept { return generator_; }

private:
    IndexGenerator& generator_;
};

// The calling thread's insertion scratch. The first lease on a thread makes
// it for (n_items, heap_capacity, list_capacity); later leases take it as it
// is, and each insertion grows its marks to the graph's current size.
class InsertionScratchLease {
public:
    InsertionScratchLease(std::uint64_t n_items, std::uint64_t heap_capacity, std::uint64_t list_capacity);
    ~InsertionScratchLease();
    InsertionScratchLease(const InsertionScratchLease&) = delete;
    InsertionScratchLease& operator=(const InsertionScratchLease&) = delete;

    SearchScratch& scratch() const noexcept { return scratch_; }

private:
    SearchScratch& scratch_;
};

// The calling thread's query scratch records, kept apart from its insertion
// scratch: a thread answers several queries side by side, each with a record
// of its own. Made on first use the same way; a later lease asking for more
// records adds them.
class QueryScratchLease {
public:
    QueryScratchLease(std::size_t count, std::uint64_t n_items, std::uint64_t heap_capacity,
                      std::uint64_t list_capacity);
    ~QueryScratchLease();
    QueryScratchLease(const QueryScratchLease&) = delete;
    QueryScratchLease& operator=(const QueryScratchLease&) = delete;

    std::span<SearchScratch> scratches() const noexcept { return scratches_; }

private:
    std::span<SearchScratch> scratches_;
};

}  // namespace kovra

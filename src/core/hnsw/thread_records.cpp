/*
 * Keeps, for each thread, one index generator, one insertion scratch and a growable set of query
 * scratches. Each is created on its first lease and reused afterwards. A lease's constructor marks
 * its slot in use and its destructor clears the flag, so a second lease of the same record on one
 * thread, while the first is held, is an internal failure.
 */
#include "core/hnsw/thread_records.h"

#include <optional>
#include <string>
#include <vector>

#include "utils/internal_failure.h"
#include "utils/thread_rng.h"

namespace kovra {
namespace {

template <class T>
struct Slot {
    std::optional<T> value;
    bool in_use = false;
};

struct ThreadRecords {
    Slot<IndexGenerator> generator;
    Slot<SearchScratch> insertion;
    Slot<std::vector<SearchScratch>> query;
};

ThreadRecords& records() {
    // One record per thread, built on the thread's first call and destroyed when the thread exits.
    thread_local ThreadRecords r;
    return r;
}

// One operation at a time per record: a second lease on the same thread
// while the first is held would share the record between two operations.
template <class T>
void take(Slot<T>& slot, const char* what) {
    if (slot.in_use) internal_failure(std::string(what) + " of this thread is already in use");
    slot.in_use = true;
}

SearchScratch& lease_scratch(Slot<SearchScratch>& slot, const char* what, std::uint64_t n_items,
                             std::uint64_t heap_capacity, std::uint64_t list_capacity) {
    take(slot, what);
    if (!slot.value) {
        try {
            slot.value.emplace(n_items, heap_capacity, list_capacity);
        } catch (...) {
            // The flag is cleared before rethrowing because a lease whose constructor threw never
            // runs its destructor; the slot would otherwise stay in use for good.
            slot.in_use = false;
            throw;
        }
    }
    return *slot.value;
}

IndexGenerator& lease_generator() {
    Slot<IndexGenerator>& slot = records().generator;
    take(slot, "the index generator");
    if (!slot.value) slot.value.emplace(thread_rng()());
    return *slot.value;
}

}  // namespace

GeneratorLease::GeneratorLease() : generator_(lease_generator()) {}
// Only the flag is cleared; the generator stays for the next lease.
GeneratorLease::~GeneratorLease() { records().generator.in_use = false; }

InsertionScratchLease::InsertionScratchLease(std::uint64_t n_items, std::uint64_t heap_capacity,
                                             std::uint64_t list_capacity)
    : scratch_(lease_scratch(records().insertion, "the insertion scratch", n_items, heap_capacity, list_capacity)) {}
// The scratch itself is kept, marks and capacities included, for the thread's next insertion.
InsertionScratchLease::~InsertionScratchLease() { records().insertion.in_use = false; }

QueryScratchLease::QueryScratchLease(std::size_t count, std::uint64_t n_items, std::uint64_t heap_capacity,
                                     std::uint64_t list_capacity) {
    Slot<std::vector<SearchScratch>>& slot = records().query;
    take(slot, "the query scratch");
    try {
        if (!slot.value) slot.value.emplace();
        // Existing records are kept and only the shortfall is built, so a lease for fewer records
        // than exist reuses the first count of them.
        slot.value->reserve(count);
        while (slot.value->size() < count) slot.value->emplace_back(n_items, heap_capacity, list_capacity);
    } catch (...) {
        slot.in_use = false;
        throw;
    }
    // The span covers only the first count records, even when an earlier lease left more.
    scratches_ = std::span(*slot.value).first(count);
}
QueryScratchLease::~QueryScratchLease() { records().query.in_use = false; }

}  // namespace kovra

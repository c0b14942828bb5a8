// The work record of one thread's searches and selections: visited marks,
// three heaps and four id arrays, reused from operation to operation so a
// search allocates nothing once the arrays have reached their high-water
// mark. Marks are 16-bit epochs: a node is visited when its mark equals the
// current epoch, so starting a new operation is one increment, and only
// every 65535th increment clears the marks.
//
// A record belongs to one thread and is never shared.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hnsw/candidate.h"
#include "core/hnsw/packed_lanes.h"
#include "core/hnsw/pair_key.h"

namespace kovra {

class SearchScratch {
public:
    // Room for n nodes; heap and list capacities are reservations only,
    // bounded so an outsized ef or m cannot ask for a huge block up front.
    SearchScratch(std::uint64_t n = 0, std::uint64_t heap_capacity = 0, std::uint64_t list_capacity = 0);

    // Grows the marks to n (never shrinks, keeps existing marks).
    void reset(std::uint64_t n);
    // True when the node was not yet visited in this operation; marks it.
    bool visit(std::uint32_t node);
    // Every node unvisited again.
    void next_epoch() noexcept;
    // End of an insertion or query: next_epoch, then every heap and id array
    // emptied (capacity kept).
    void release() noexcept;

    std::uint16_t epoch() const noexcept { return epoch_; }
    std::uint64_t capacity() const noexcept { return visited_.size(); }

    NearestFirstHeap candidates;   // search frontier; a selection's queue
    NearestFirstHeap pruned;       // candidates a selection turned away
    FurthestFirstHeap nearest;     // result set, furthest on top
    std::vector<std::uint32_t> selected;          // a selection's output
    std::vector<std::uint32_t> candidate_ids;     // what a selection starts from
    std::vector<std::uint32_t> neighbour_buffer;  // one copied neighbour list
    std::vector<std::uint32_t> extension_buffer;  // lists read by the extension
    std::vector<std::uint32_t> batch_ids;         // ids whose distances are computed together
    std::vector<float> batch_distances;           // and those distances
    std::vector<PairKey> batch_pairs;             // node pairs measured together
    PackedLanes lanes;                            // a selection's chosen nodes, packed for measuring

private:
    std::vector<std::uint16_t> visited_;
    std::uint16_t epoch_ = 1;
};

// Releases a scratch record on every way out of the scope that uses it,
// failures included, so a thread's record never carries one operation's
// state into the next.
class ScratchRelease {
public:
    explicit ScratchRelease(SearchScratch& scratch) noexcept : scratch_(scratch) {}
    ~ScratchRelease() { scratch_.release(); }
    ScratchRelease(const ScratchRelease&) = delete;
    ScratchRelease& operator=(const ScratchRelease&) = delete;

private:
    SearchScratch& scratch_;
};

}  // namespace kovra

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
#include <span>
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
    bool visit(std::uint32_t node) {
        if (node >= visited_.size()) [[unlikely]]
            out_of_range(node);
        std::uint16_t& mark = visited_[node];
        if (mark == epoch_) return false;
        mark = epoch_;
        return true;
    }
    // Marks every id of `ids` and appends to `out` those not yet visited,
    // in order (an id listed twice is appended once). Without a branch per
    // id: whether a neighbour was seen before is a coin toss to the
    // processor's branch predictor.
    void collect_unvisited(std::span<const std::uint32_t> ids, std::vector<std::uint32_t>& out) {
        const std::size_t start = out.size();
        out.resize(start + ids.size());
        std::uint32_t* o = out.data() + start;
        std::size_t n = 0;
        const std::uint16_t epoch = epoch_;
        for (const std::uint32_t id : ids) {
            if (id >= visited_.size()) [[unlikely]]
                out_of_range(id);
            std::uint16_t& mark = visited_[id];
            const bool fresh = mark != epoch;
            mark = epoch;
            o[n] = id;
            n += fresh;
        }
        out.resize(start + n);
    }
    // Starts loading the marks of these ids, about to be checked.
    void prefetch_marks(std::span<const std::uint32_t> ids) const noexcept {
        for (const std::uint32_t id : ids)
            if (id < visited_.size()) __builtin_prefetch(visited_.data() + id, 1);
    }
    // Whether the node was visited in this operation (no mark made).
    bool visited(std::uint32_t node) const noexcept { return node < visited_.size() && visited_[node] == epoch_; }
    // Every node unvisited again.
    void next_epoch() noexcept;
    // End of an insertion or query: next_epoch, then every heap and id array
    // emptied (capacity kept).
    void release() noexcept;

    std::uint16_t epoch() const noexcept { return epoch_; }
    std::uint64_t capacity() const noexcept { return visited_.size(); }

    NearestFirstHeap candidates;   // search frontier
    SortedCandidates queue;        // a selection's candidates
    SortedCandidates pruned;       // candidates a selection turned away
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
    [[noreturn]] void out_of_range(std::uint32_t node) const;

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

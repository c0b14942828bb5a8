/*
 * Sets up, grows and clears the per-thread visited marks and working arrays, and sorts a
 * selection's candidates by distance. The constructor reserves within a cap, reset only grows the
 * marks, and release ends an operation so the next one starts with nothing visited and every array
 * empty.
 */
#include "core/hnsw/search_scratch.h"

#include <algorithm>
#include <string>

#include "utils/internal_failure.h"

namespace kovra {

namespace {

// Up-front reservations stop here; the arrays still grow on demand.
constexpr std::uint64_t kMaxReservation = 1 << 16;

// Takes the smallest of the request, the node count (at least 1) and the cap. A request of 400
// with n = 1'000'000 reserves 400, and a request of 10^7 with n = 10^8 reserves 65536.
std::size_t reservation(std::uint64_t wanted, std::uint64_t n) {
    return static_cast<std::size_t>(std::min({wanted, std::max<std::uint64_t>(n, 1), kMaxReservation}));
}

}  // namespace

SearchScratch::SearchScratch(std::uint64_t n, std::uint64_t heap_capacity, std::uint64_t list_capacity)
    : visited_(n, 0) {
    const std::size_t heap = reservation(heap_capacity, n);
    candidates.reserve(heap);
    nearest.reserve(heap);
    const std::size_t list = reservation(list_capacity, n);
    selected.reserve(list);
    candidate_ids.reserve(list);
}

void SearchScratch::reset(std::uint64_t n) {
    // Added marks are 0, which the epoch never is, so new nodes read as unvisited.
    if (visited_.size() < n) visited_.resize(n, 0);
}

void SearchScratch::out_of_range(std::uint32_t node) const {
    internal_failure("node " + std::to_string(node) + " out of range: search scratch covers " +
                     std::to_string(visited_.size()) + " nodes");
}

void SortedCandidates::sort() {
    // Key in the high half (made unsigned, order kept), arrival in the low.
    keys_.resize(entries_.size());
    // The index in the low half breaks ties by arrival, so equal distances keep their insertion
    // order; the low half also picks the entry back out after the sort.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        keys_[i] = (std::uint64_t{static_cast<std::uint32_t>(total_order_key(entries_[i].distance)) ^ 0x8000'0000u}
                    << 32) |
                   i;
    std::sort(keys_.begin(), keys_.end());
    sorted_.resize(entries_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) sorted_[i] = entries_[static_cast<std::uint32_t>(keys_[i])];
    entries_.swap(sorted_);
    next_ = 0;
}

void SearchScratch::next_epoch() noexcept {
    // On the wrap to 0, the marks are cleared and the epoch restarts at 1. Otherwise old marks
    // would match a reused epoch and read as visited.
    if (++epoch_ == 0) {
        std::fill(visited_.begin(), visited_.end(), std::uint16_t{0});
        epoch_ = 1;
    }
}

void SearchScratch::release() noexcept {
    // Advancing the epoch unmarks every node without writing the marks.
    next_epoch();
    candidates.clear();
    queue.clear();
    pruned.clear();
    nearest.clear();
    selected.clear();
    candidate_ids.clear();
    neighbour_buffer.clear();
    extension_buffer.clear();
    batch_ids.clear();
    batch_distances.clear();
    batch_pairs.clear();
}

}  // namespace kovra

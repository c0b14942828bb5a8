#include "core/hnsw/search_scratch.h"

#include <algorithm>
#include <string>

#include "utils/internal_failure.h"

namespace kovra {

namespace {

// Up-front reservations stop here; the arrays still grow on demand.
constexpr std::uint64_t kMaxReservation = 1 << 16;

std::size_t reservation(std::uint64_t wanted, std::uint64_t n) {
    return static_cast<std::size_t>(std::min({wanted, std::max<std::uint64_t>(n, 1), kMaxReservation}));
}

}  // namespace

SearchScratch::SearchScratch(std::uint64_t n, std::uint64_t heap_capacity, std::uint64_t list_capacity)
    : visited_(n, 0) {
    const std::size_t heap = reservation(heap_capacity, n);
    candidates.reserve(heap);
    pruned.reserve(heap);
    nearest.reserve(heap);
    const std::size_t list = reservation(list_capacity, n);
    selected.reserve(list);
    candidate_ids.reserve(list);
}

void SearchScratch::reset(std::uint64_t n) {
    if (visited_.size() < n) visited_.resize(n, 0);
}

bool SearchScratch::visit(std::uint32_t node) {
    if (node >= visited_.size())
        internal_failure("node " + std::to_string(node) + " out of range: search scratch covers " +
                         std::to_string(visited_.size()) + " nodes");
    std::uint16_t& mark = visited_[node];
    if (mark == epoch_) return false;
    mark = epoch_;
    return true;
}

void SearchScratch::next_epoch() noexcept {
    if (++epoch_ == 0) {
        std::fill(visited_.begin(), visited_.end(), std::uint16_t{0});
        epoch_ = 1;
    }
}

void SearchScratch::release() noexcept {
    next_epoch();
    candidates.clear();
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

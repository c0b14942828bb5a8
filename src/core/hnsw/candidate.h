// Heap entries of the index's searches and selections: a node and its
// distance from the current query, ordered by the distance alone under the
// IEEE total order (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN), so a
// NaN distance has a fixed place in every heap. The searches' own tests use
// plain IEEE comparisons instead.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace kovra {

struct Candidate {
    std::uint32_t node = 0;
    float distance = 0.0f;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Signed key whose integer order is the total order of the floats.
inline std::int32_t total_order_key(float d) noexcept {
    const auto bits = std::bit_cast<std::int32_t>(d);
    const auto flip = static_cast<std::uint32_t>(bits >> 31) >> 1;
    return bits ^ static_cast<std::int32_t>(flip);
}

struct CloserFirst {
    // Heap comparator: the smallest distance on top.
    bool operator()(const Candidate& a, const Candidate& b) const noexcept {
        return total_order_key(a.distance) > total_order_key(b.distance);
    }
};
struct FurtherFirst {
    // Heap comparator: the largest distance on top.
    bool operator()(const Candidate& a, const Candidate& b) const noexcept {
        return total_order_key(a.distance) < total_order_key(b.distance);
    }
};

// Array-backed binary heap that keeps its capacity when emptied.
template <class Order>
class CandidateHeap {
public:
    void reserve(std::size_t n) { entries_.reserve(n); }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    const Candidate& top() const noexcept { return entries_.front(); }

    void push(Candidate c) {
        entries_.push_back(c);
        std::push_heap(entries_.begin(), entries_.end(), Order{});
    }
    Candidate pop() {
        std::pop_heap(entries_.begin(), entries_.end(), Order{});
        const Candidate c = entries_.back();
        entries_.pop_back();
        return c;
    }
    // The top replaced by c, which must not belong above it: the same set
    // as push(c) then pop(), with one pass down the heap instead of two.
    void replace_top(Candidate c) {
        const std::size_t n = entries_.size();
        std::size_t i = 0;
        for (;;) {
            std::size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && Order{}(entries_[child], entries_[child + 1])) ++child;
            if (!Order{}(c, entries_[child])) break;
            entries_[i] = entries_[child];
            i = child;
        }
        entries_[i] = c;
    }
    void clear() noexcept { entries_.clear(); }

    // The heap's array, in storage order.
    std::span<const Candidate> entries() const noexcept { return entries_; }

private:
    std::vector<Candidate> entries_;
};

using NearestFirstHeap = CandidateHeap<CloserFirst>;
using FurthestFirstHeap = CandidateHeap<FurtherFirst>;

// A queue filled before it is drained, nearest first: one sort instead of a
// heap. Candidates at equal distances leave in the order they came.
class SortedCandidates {
public:
    void push(Candidate c) { entries_.push_back(c); }
    // Orders what was pushed; call once, before taking.
    void sort();
    bool empty() const noexcept { return next_ == entries_.size(); }
    const Candidate& front() const noexcept { return entries_[next_]; }
    Candidate pop() noexcept { return entries_[next_++]; }
    void clear() noexcept {
        entries_.clear();
        next_ = 0;
    }

private:
    std::vector<Candidate> entries_;
    std::vector<std::uint64_t> keys_;
    std::vector<Candidate> sorted_;
    std::size_t next_ = 0;
};

}  // namespace kovra

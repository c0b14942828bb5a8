// A read-only copy of the upper layers' lists, for query searches: node id
// -> one run of words holding its lists on layers 1, 2, ... in turn, so a
// look-up is one array read and one run, where the live layers hash the id
// into a sharded table and follow a list's own allocation.
//
// Made from the live layers while nothing writes them; it does not follow
// later writes (the layers drop it on their first write).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kovra {

class SparseLayer;

class UpperLayerView {
public:
    UpperLayerView() = default;
    // The lists of `upper` (layers 1, 2, ...) over `nodes` node ids. False,
    // leaving the view empty, when the lists are too many for 32-bit
    // offsets; the caller then reads the live layers.
    bool assign(std::span<const SparseLayer* const> upper, std::uint64_t nodes);
    void clear() noexcept;

    // The node's list on `layer` (1 or above); empty when it has none.
    std::span<const std::uint32_t> list(std::uint64_t layer, std::uint32_t node) const noexcept {
        if (node >= start_.size()) return {};
        const std::uint32_t at = start_[node];
        if (at == kAbsent || layer > words_[at]) return {};
        const std::uint32_t* p = words_.data() + at + 1;
        for (std::uint64_t l = 1; l < layer; ++l) p += 1 + *p;
        return {p + 1, *p};
    }

private:
    static constexpr std::uint32_t kAbsent = ~std::uint32_t{0};

    // start_[node]: where the node's run begins in words_, kAbsent without
    // lists above layer 0. A run: the number of layers L it spans, then for
    // each of layers 1..L the list's length and its ids.
    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> words_;
};

}  // namespace kovra

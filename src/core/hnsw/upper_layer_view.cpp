#include "core/hnsw/upper_layer_view.h"

#include "core/hnsw/layers.h"

namespace kovra {

namespace {

// f(layer, node, ids) for every entry of the upper layers, layer by layer
// (1 for upper[0]).
template <class F>
void for_each_list(std::span<const SparseLayer* const> upper, F&& f) {
    for (std::size_t l = 0; l < upper.size(); ++l)
        for (std::uint64_t shard = 0; shard < SparseLayer::kShardCount; ++shard)
            upper[l]->for_each_entry(shard, [&](std::uint32_t node, std::span<const std::uint32_t> ids) {
                f(static_cast<std::uint32_t>(l + 1), node, ids);
            });
}

}  // namespace

bool UpperLayerView::assign(std::span<const SparseLayer* const> upper, std::uint64_t nodes) {
    clear();
    // First the highest layer each node has an entry on and the ids of its
    // lists; then the runs' places; then the lists, layer by layer, a layer
    // without an entry for the node getting an empty list.
    std::vector<std::uint32_t> top(nodes, 0);
    std::vector<std::uint64_t> ids_of(nodes, 0);
    bool in_range = true;
    for_each_list(upper, [&](std::uint32_t layer, std::uint32_t node, std::span<const std::uint32_t> ids) {
        if (node >= nodes) {
            in_range = false;
            return;
        }
        top[node] = layer;
        ids_of[node] += ids.size();
    });
    if (!in_range) return false;
    std::vector<std::uint32_t> start(nodes, kAbsent);
    std::uint64_t total = 0;
    for (std::uint64_t node = 0; node < nodes; ++node) {
        if (top[node] == 0) continue;
        start[node] = static_cast<std::uint32_t>(total);
        total += 1 + top[node] + ids_of[node];
        if (total >= kAbsent) return false;
    }
    std::vector<std::uint32_t> words(total, 0);
    // From here ids_of[node] is where the node's next list goes and top[node]
    // the layers written so far.
    for (std::uint64_t node = 0; node < nodes; ++node) {
        if (start[node] == kAbsent) continue;
        words[start[node]] = top[node];
        ids_of[node] = start[node] + 1;
        top[node] = 0;
    }
    for_each_list(upper, [&](std::uint32_t layer, std::uint32_t node, std::span<const std::uint32_t> ids) {
        std::uint64_t at = ids_of[node];
        for (; top[node] + 1 < layer; ++top[node]) words[at++] = 0;
        words[at++] = static_cast<std::uint32_t>(ids.size());
        for (const std::uint32_t id : ids) words[at++] = id;
        ids_of[node] = at;
        top[node] = layer;
    });
    start_ = std::move(start);
    words_ = std::move(words);
    return true;
}

void UpperLayerView::clear() noexcept {
    std::vector<std::uint32_t>().swap(start_);
    std::vector<std::uint32_t>().swap(words_);
}

}  // namespace kovra

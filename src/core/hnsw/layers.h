// The neighbour lists of an index, one layer per level. Layer 0 holds a row
// for every node; the layers above hold only the nodes that reached them,
// in a sharded map. Every list sits behind its own reader-writer lock, so
// insertions into different neighbourhoods run in parallel and searches read
// concurrently. Callers always receive copies, never a reference into a
// locked list.
//
// Lock order: a map shard's lock before the lock of a list in it, one shard
// at a time; two list locks together only when layer 0 links two nodes, the
// lower id first. No lock is held while a distance is computed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/hnsw/rw_spin_lock.h"

namespace kovra {

// One node's neighbours: unordered, duplicates allowed.
struct NeighbourList {
    NeighbourList() = default;
    explicit NeighbourList(std::vector<std::uint32_t> initial) : ids(std::move(initial)) {}
    // Moves happen only while the owner is held exclusively (growing layer 0).
    NeighbourList(NeighbourList&& other) noexcept : ids(std::move(other.ids)) {}
    NeighbourList& operator=(NeighbourList&&) = delete;

    mutable RwSpinLock lock;
    std::vector<std::uint32_t> ids;
};

// Makes `list` the selection followed by every id appended to it since it
// was read as `read`: ids another insertion linked in between survive a
// rewrite. Called under the list's write lock.
void rewrite_keeping_appends(std::vector<std::uint32_t>& list, std::span<const std::uint32_t> read,
                             std::span<const std::uint32_t> selection);

// Layer 0: row i is node i's list.
class DenseLayer {
public:
    explicit DenseLayer(std::uint64_t rows = 0);
    explicit DenseLayer(std::vector<std::vector<std::uint32_t>> rows);

    std::uint64_t row_count() const noexcept { return rows_.size(); }
    void grow(std::uint64_t new_rows);

    std::uint64_t degree(std::uint32_t node) const;
    void copy(std::uint32_t node, std::vector<std::uint32_t>& out) const;
    void set(std::uint32_t node, std::span<const std::uint32_t> ids);
    void rewrite(std::uint32_t node, std::span<const std::uint32_t> read, std::span<const std::uint32_t> selection);
    void connect(std::uint32_t a, std::uint32_t b);

private:
    const NeighbourList& row(std::uint32_t node) const;
    NeighbourList& row(std::uint32_t node);

    std::vector<NeighbourList> rows_;
};

// An upper layer: node id -> list, for the nodes present. An entry appears
// with the first link or list written for its node and is never removed.
// Each map hashes with its own random key, so its iteration order differs
// from run to run; shards are allocated on the first write, so an empty
// layer costs a few words.
class SparseLayer {
public:
    static constexpr std::uint64_t kShardCount = 64;

    SparseLayer();
    SparseLayer(SparseLayer&& other) noexcept;
    SparseLayer& operator=(SparseLayer&&) = delete;
    ~SparseLayer();

    std::uint64_t degree(std::uint32_t node) const;
    void copy(std::uint32_t node, std::vector<std::uint32_t>& out) const;
    void set(std::uint32_t node, std::span<const std::uint32_t> ids);
    void rewrite(std::uint32_t node, std::span<const std::uint32_t> read, std::span<const std::uint32_t> selection);
    void connect(std::uint32_t a, std::uint32_t b);

    // f(node, ids) for every entry of one shard, in the shard's order, under
    // the shard's read lock and the entry's read lock.
    template <class F>
    void for_each_entry(std::uint64_t shard, F&& f) const {
        const Shard* all = shards_.load(std::memory_order_acquire);
        if (!all) return;
        const Shard& s = all[shard];
        std::shared_lock shard_lock(s.lock);
        for (const auto& [node, list] : s.entries) {
            std::shared_lock list_lock(list.lock);
            f(node, std::span<const std::uint32_t>(list.ids));
        }
    }
    std::uint64_t entry_count() const;

private:
    struct KeyedHash {
        std::uint64_t key = 0;
        std::size_t operator()(std::uint32_t node) const noexcept;
    };
    struct Shard {
        explicit Shard(KeyedHash hash) : entries(0, hash) {}
        mutable RwSpinLock lock;
        std::unordered_map<std::uint32_t, NeighbourList, KeyedHash> entries;
    };

    const Shard* shard_if_any(std::uint32_t node) const;
    Shard& shard_for_write(std::uint32_t node);
    // f(ids) on the node's list under its write lock, creating the entry.
    template <class F>
    void modify(std::uint32_t node, F&& f);

    KeyedHash hash_;
    std::atomic<Shard*> shards_{nullptr};
};

using Layer = std::variant<DenseLayer, SparseLayer>;

class Layers {
public:
    // Layer 0 dense with n empty rows, then max_layers - 1 empty sparse layers.
    Layers(std::uint64_t max_layers, std::uint64_t n);
    // Assembled from stored layers (the index-file loader).
    explicit Layers(std::vector<Layer> layers) : layers_(std::move(layers)) {}

    std::uint64_t size() const noexcept { return layers_.size(); }
    const Layer& layer(std::uint64_t l) const;

    // Need the graph exclusively.
    void add_layers(std::uint64_t total_layers);
    void resize(std::uint64_t new_length);

    std::uint64_t degree(std::uint64_t layer, std::uint32_t node) const;
    // Replaces the buffer's content with a copy of the node's list.
    void neighbours(std::uint64_t layer, std::uint32_t node, std::vector<std::uint32_t>& buffer) const;
    void set_neighbours(std::uint64_t layer, std::uint32_t node, std::span<const std::uint32_t> ids);
    // set_neighbours for a list read earlier as `read`: ids appended since
    // then are kept after the selection (see rewrite_keeping_appends).
    void rewrite_neighbours(std::uint64_t layer, std::uint32_t node, std::span<const std::uint32_t> read,
                            std::span<const std::uint32_t> selection);
    // Links a and b both ways; a == b does nothing, before any check.
    void connect(std::uint64_t layer, std::uint32_t a, std::uint32_t b);

private:
    Layer& mutable_layer(std::uint64_t l);

    std::vector<Layer> layers_;
};

}  // namespace kovra

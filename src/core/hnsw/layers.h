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
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/hnsw/rw_spin_lock.h"
#include "core/hnsw/upper_layer_view.h"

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

// Layer 0: row i is node i's list. Rows sit side by side in one array, each
// its lock, its length and room for `inline_capacity` ids, so reading a list
// touches one place in memory. A list that outgrows its row (concurrent links
// before a shrink, or the threshold selector) moves whole to a side table
// until it fits again.
class DenseLayer {
public:
    // Room per row when the caller names none.
    static constexpr std::uint32_t kDefaultInlineCapacity = 34;

    explicit DenseLayer(std::uint64_t rows = 0, std::uint32_t inline_capacity = kDefaultInlineCapacity);
    // Assembled from stored rows (longer lists go to the side table).
    explicit DenseLayer(std::vector<std::vector<std::uint32_t>> rows,
                        std::uint32_t inline_capacity = kDefaultInlineCapacity);
    DenseLayer(DenseLayer&& other) noexcept;
    DenseLayer& operator=(DenseLayer&&) = delete;
    ~DenseLayer();

    std::uint64_t row_count() const noexcept { return rows_; }
    std::uint32_t inline_capacity() const noexcept { return capacity_; }
    void grow(std::uint64_t new_rows);

    std::uint64_t degree(std::uint32_t node) const;
    void copy(std::uint32_t node, std::vector<std::uint32_t>& out) const;
    // The list in place, without the row's lock, for readers that no
    // writer can meet.
    std::span<const std::uint32_t> view_unlocked(std::uint32_t node) const;
    void set(std::uint32_t node, std::span<const std::uint32_t> ids);
    void rewrite(std::uint32_t node, std::span<const std::uint32_t> read, std::span<const std::uint32_t> selection);
    void connect(std::uint32_t a, std::uint32_t b);
    // Starts loading the node's row (no check of the id).
    void prefetch(std::uint32_t node) const noexcept;

private:
    struct Row {
        mutable RwSpinLock lock;
        std::uint32_t size = 0;  // the list's length; above the capacity it lives in the side table
    };

    Row& row_at(std::uint64_t i) const noexcept;
    std::uint32_t* ids_of(Row& row) const noexcept { return reinterpret_cast<std::uint32_t*>(&row + 1); }
    Row& row(std::uint32_t node) const;
    // Under the row's lock: the list as a span, and its replacement.
    std::span<const std::uint32_t> list_of(std::uint32_t node, Row& row) const;
    void store(std::uint32_t node, Row& row, std::span<const std::uint32_t> ids);
    void append(std::uint32_t node, Row& row, std::uint32_t id);
    // A fresh array of `rows` unlocked, empty rows.
    static std::uint32_t* allocate(std::uint64_t rows, std::size_t row_words);

    std::uint32_t capacity_;
    std::size_t row_words_;  // 2 words of lock and length, then the ids
    std::uint64_t rows_ = 0;
    std::uint32_t* words_ = nullptr;
    mutable std::mutex overflow_mutex_;  // guards the table's structure
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> overflow_;
};

// Node id -> neighbour list with open addressing: a look-up probes one array
// of keys, where a node-based map would chase a pointer per entry. Lists
// keep their address as the table grows. Not synchronised: the shard that
// owns it locks around it.
class NodeTable {
public:
    explicit NodeTable(std::uint64_t hash_key) : hash_key_(hash_key) {}

    const NeighbourList* find(std::uint32_t node) const noexcept;
    NeighbourList* find(std::uint32_t node) noexcept {
        return const_cast<NeighbourList*>(std::as_const(*this).find(node));
    }
    // The node's list, made empty when absent.
    NeighbourList& find_or_add(std::uint32_t node);
    std::size_t size() const noexcept { return lists_.size(); }
    // f(node, list) for every entry, in the table's order.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t slot = 0; slot < keys_.size(); ++slot)
            if (keys_[slot] != kFree) f(static_cast<std::uint32_t>(keys_[slot]), lists_[index_[slot]]);
    }

private:
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    std::size_t slot_of(std::uint32_t node) const noexcept;
    void grow();

    std::uint64_t hash_key_;
    std::vector<std::uint64_t> keys_;    // node ids, kFree for an empty slot; a power of two long
    std::vector<std::uint32_t> index_;   // slot -> position in lists_
    std::deque<NeighbourList> lists_;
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
    // The list in place (empty when absent), without the shard's and the
    // entry's locks, for readers that no writer can meet.
    std::span<const std::uint32_t> view_unlocked(std::uint32_t node) const;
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
        s.entries.for_each([&](std::uint32_t node, const NeighbourList& list) {
            std::shared_lock list_lock(list.lock);
            f(node, std::span<const std::uint32_t>(list.ids));
        });
    }
    std::uint64_t entry_count() const;

private:
    struct KeyedHash {
        std::uint64_t key = 0;
        std::size_t operator()(std::uint32_t node) const noexcept;
    };
    struct Shard {
        explicit Shard(KeyedHash hash) : entries(hash.key) {}
        mutable RwSpinLock lock;
        NodeTable entries;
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
    // Layer 0 dense with n empty rows (each with room for inline_capacity
    // ids), then max_layers - 1 empty sparse layers.
    Layers(std::uint64_t max_layers, std::uint64_t n,
           std::uint32_t inline_capacity = DenseLayer::kDefaultInlineCapacity);
    // Assembled from stored layers (the index-file loader).
    explicit Layers(std::vector<Layer> layers) : layers_(std::move(layers)) {}
    // Moves happen only while the owner is held exclusively.
    Layers(Layers&& other) noexcept;
    Layers& operator=(Layers&& other) noexcept;

    std::uint64_t size() const noexcept { return layers_.size(); }
    const Layer& layer(std::uint64_t l) const;

    // Need the graph exclusively.
    void add_layers(std::uint64_t total_layers);
    void resize(std::uint64_t new_length);

    std::uint64_t degree(std::uint64_t layer, std::uint32_t node) const;
    // Replaces the buffer's content with a copy of the node's list.
    void neighbours(std::uint64_t layer, std::uint32_t node, std::vector<std::uint32_t>& buffer) const;
    // The node's list in place, without its locks: only while nothing
    // writes the layers (a query search runs with the graph held shared).
    // Many threads reading the same few lists near the entry point would
    // otherwise pass the locks' cache lines back and forth. Above layer 0 it
    // reads the upper-layer view when one is current.
    std::span<const std::uint32_t> view_unlocked(std::uint64_t layer, std::uint32_t node) const {
        if (layer == 0 && !layers_.empty())
            if (const auto* base = std::get_if<DenseLayer>(&layers_.front())) return base->view_unlocked(node);
        if (view_current_.load(std::memory_order_acquire)) {
            if (layer >= layers_.size()) layer_out_of_range(layer);
            return upper_view_.list(layer, node);
        }
        return view_unlocked_live(layer, node);
    }
    // Makes the upper-layer view current, unless it is: called before query
    // searches, while nothing writes the layers. Searches that run at the
    // same time may each call it.
    void prepare_queries() const;
    void set_neighbours(std::uint64_t layer, std::uint32_t node, std::span<const std::uint32_t> ids);
    // set_neighbours for a list read earlier as `read`: ids appended since
    // then are kept after the selection (see rewrite_keeping_appends).
    void rewrite_neighbours(std::uint64_t layer, std::uint32_t node, std::span<const std::uint32_t> read,
                            std::span<const std::uint32_t> selection);
    // Links a and b both ways; a == b does nothing, before any check.
    void connect(std::uint64_t layer, std::uint32_t a, std::uint32_t b);
    // Starts loading the node's list on layer 0, for a read coming shortly.
    void prefetch_base(std::uint32_t node) const noexcept {
        if (const auto* base = std::get_if<DenseLayer>(&layers_.front()); base && node < base->row_count())
            base->prefetch(node);
    }

private:
    Layer& mutable_layer(std::uint64_t l);
    std::span<const std::uint32_t> view_unlocked_live(std::uint64_t layer, std::uint32_t node) const;
    [[noreturn]] void layer_out_of_range(std::uint64_t l) const;
    // Every write goes through here first: the view no longer matches. Only
    // read while it holds, so concurrent insertions do not share a written
    // cache line.
    void drop_view() noexcept {
        if (view_current_.load(std::memory_order_relaxed)) view_current_.store(false, std::memory_order_relaxed);
    }

    std::vector<Layer> layers_;
    mutable std::mutex view_mutex_;  // making the view
    mutable std::atomic<bool> view_current_{false};
    mutable UpperLayerView upper_view_;
};

}  // namespace kovra

/*
 * Neighbour storage for each layer of the graph. Layer 0 is one aligned block of fixed-size rows,
 * each a two-word Row header (size and lock) followed by inline ids, with lists longer than a
 * row's room held in a side table under its own mutex. Upper layers are a lazily created array of
 * 64 shards, each a lock around an open-addressing node table of separately locked lists. Layers
 * stacks them, forwards calls through std::visit, and drops its cached query view on every mutable
 * access, so prepare_queries must be called again after any change.
 */
#include "core/hnsw/layers.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <utility>

#include "utils/internal_failure.h"

namespace kovra {

// Puts `selection` in place of the part of `list` that `read` saw, keeping ids added since; for
// read [3, 5], list [3, 5, 9] and selection [5], the result is [5, 9].
void rewrite_keeping_appends(std::vector<std::uint32_t>& list, std::span<const std::uint32_t> read,
                             std::span<const std::uint32_t> selection) {
    const std::size_t k = read.size();
    // Fast path only when the list still begins with exactly the ids read, in the same order.
    if (list.size() >= k && std::equal(read.begin(), read.end(), list.begin())) {
        // The usual case: nothing but appends since the read.
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(k));
        list.insert(list.begin(), selection.begin(), selection.end());
        return;
    }
    // Another rewrite came in between: keep what the read did not see, one
    // occurrence per occurrence.
    std::vector<bool> matched(k, false);
    std::vector<std::uint32_t> extra;
    // Each read entry can absorb one occurrence, so for read [3, 3] and list [3, 7, 3, 3] the
    // surviving extras are [7, 3]; the scan costs list length times read length.
    for (std::uint32_t id : list) {
        bool seen = false;
        for (std::size_t i = 0; i < k; ++i) {
            if (!matched[i] && read[i] == id) {
                matched[i] = true;
                seen = true;
                break;
            }
        }
        if (!seen) extra.push_back(id);
    }
    // The selection comes first, then the surviving extras in their list order.
    list.assign(selection.begin(), selection.end());
    list.insert(list.end(), extra.begin(), extra.end());
}

// ---- layer 0 ----

namespace {

// A bound on the room of one row: beyond it long lists live in the side
// table, so a huge m_max0 cannot reserve memory per node for lists that
// never grow that long.
constexpr std::uint32_t kMaxInlineCapacity = 256;

// A capacity of 0 becomes 1 and one of 1000 becomes 256.
std::uint32_t clamp_capacity(std::uint32_t c) { return std::clamp<std::uint32_t>(c, 1, kMaxInlineCapacity); }

}  // namespace

// One 64-byte-aligned block of rows * row_words words with a Row header constructed at the start
// of each row; the id slots are left uninitialised. Zero rows gives null, which the destructor and
// grow both accept.
std::uint32_t* DenseLayer::allocate(std::uint64_t rows, std::size_t row_words) {
    if (rows == 0) return nullptr;
    auto* words = static_cast<std::uint32_t*>(
        ::operator new(rows * row_words * sizeof(std::uint32_t), std::align_val_t{64}));
    for (std::uint64_t i = 0; i < rows; ++i) new (words + i * row_words) Row();
    return words;
}

// row_words_ is computed from capacity_ in the initialiser list, so it relies on capacity_ being
// declared before it.
DenseLayer::DenseLayer(std::uint64_t rows, std::uint32_t inline_capacity)
    : capacity_(clamp_capacity(inline_capacity)), row_words_(2 + capacity_), rows_(rows) {
    // Two header words per row is what row_words_ = 2 + capacity_ assumes, and the alignment check
    // lets a Row sit at any word offset.
    static_assert(sizeof(Row) == 2 * sizeof(std::uint32_t) && alignof(Row) <= alignof(std::uint32_t));
    words_ = allocate(rows_, row_words_);
}

DenseLayer::DenseLayer(std::vector<std::vector<std::uint32_t>> rows, std::uint32_t inline_capacity)
    : DenseLayer(rows.size(), inline_capacity) {
    // store puts short rows inline and long ones in the side table; swapping each source row with
    // an empty vector frees it at once, so the input and the layer are not both held in full.
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        store(static_cast<std::uint32_t>(i), row_at(i), rows[i]);
        std::vector<std::uint32_t>().swap(rows[i]);
    }
}

// The source is left with no rows and a null block, so its destructor frees nothing.
DenseLayer::DenseLayer(DenseLayer&& other) noexcept
    : capacity_(other.capacity_),
      row_words_(other.row_words_),
      rows_(std::exchange(other.rows_, 0)),
      words_(std::exchange(other.words_, nullptr)),
      overflow_(std::move(other.overflow_)) {}

DenseLayer::~DenseLayer() {
    if (words_) ::operator delete(words_, std::align_val_t{64});
}

// No bounds check; std::launder is needed because the Row objects were placement-constructed into
// raw words.
DenseLayer::Row& DenseLayer::row_at(std::uint64_t i) const noexcept {
    return *std::launder(reinterpret_cast<Row*>(words_ + i * row_words_));
}

// The bounds-checked entry for every public accessor; an out-of-range node is an internal failure,
// not a silent read.
DenseLayer::Row& DenseLayer::row(std::uint32_t node) const {
    if (node >= rows_)
        internal_failure("node " + std::to_string(node) + " out of range: layer 0 has " + std::to_string(rows_) +
                         " rows");
    return row_at(node);
}

// Never shrinks. Only headers and inline ids are copied; a list that overflowed stays in the side
// table keyed by node, so grow has nothing to move there, and rows past the old count keep their
// fresh empty headers.
void DenseLayer::grow(std::uint64_t new_rows) {
    if (new_rows <= rows_) return;
    std::uint32_t* fresh = allocate(new_rows, row_words_);
    // Held exclusively: no lock is taken, so the rows copy as plain words.
    for (std::uint64_t i = 0; i < rows_; ++i) {
        Row& from = row_at(i);
        Row& to = *std::launder(reinterpret_cast<Row*>(fresh + i * row_words_));
        to.size = from.size;
        // A size above capacity means the ids live in the side table, so at most capacity inline
        // words are meaningful.
        const std::uint32_t n = std::min(from.size, capacity_);
        std::copy_n(ids_of(from), n, reinterpret_cast<std::uint32_t*>(&to + 1));
    }
    if (words_) ::operator delete(words_, std::align_val_t{64});
    words_ = fresh;
    rows_ = new_rows;
}

// The side-table span is returned after its mutex is released; copy and rewrite read it while
// holding the row's lock.
std::span<const std::uint32_t> DenseLayer::list_of(std::uint32_t node, Row& r) const {
    if (r.size <= capacity_) return {ids_of(r), r.size};
    std::lock_guard lock(overflow_mutex_);
    return overflow_.at(node);
}

// A short list goes inline and erases any side entry the row had; a long list replaces the side
// entry and leaves the inline slots stale, ignored while size exceeds capacity. With capacity 4,
// storing 6 ids then 2 moves the list out and back.
void DenseLayer::store(std::uint32_t node, Row& r, std::span<const std::uint32_t> ids) {
    if (ids.size() <= capacity_) {
        if (r.size > capacity_) {
            std::lock_guard lock(overflow_mutex_);
            overflow_.erase(node);
        }
        std::copy(ids.begin(), ids.end(), ids_of(r));
    } else {
        std::lock_guard lock(overflow_mutex_);
        overflow_[node].assign(ids.begin(), ids.end());
    }
    // The size is what tells list_of where the list lives, so it is written for both branches.
    r.size = static_cast<std::uint32_t>(ids.size());
}

// Caller holds the row's unique lock. With capacity 2, the third append copies the two inline ids
// into the side table and adds the new one there; later appends only push onto the side list.
void DenseLayer::append(std::uint32_t node, Row& r, std::uint32_t id) {
    if (r.size < capacity_) {
        ids_of(r)[r.size] = id;
    } else {
        std::lock_guard lock(overflow_mutex_);
        std::vector<std::uint32_t>& list = overflow_[node];
        if (r.size == capacity_) list.assign(ids_of(r), ids_of(r) + capacity_);
        list.push_back(id);
    }
    ++r.size;
}

std::uint64_t DenseLayer::degree(std::uint32_t node) const {
    Row& r = row(node);
    // A shared lock is enough because size changes only under the unique lock.
    std::shared_lock lock(r.lock);
    return r.size;
}

void DenseLayer::copy(std::uint32_t node, std::vector<std::uint32_t>& out) const {
    Row& r = row(node);
    std::shared_lock lock(r.lock);
    const std::span<const std::uint32_t> list = list_of(node, r);
    out.assign(list.begin(), list.end());
}

// Takes no row lock; a long list still takes the side-table mutex.
std::span<const std::uint32_t> DenseLayer::view_unlocked(std::uint32_t node) const { return list_of(node, row(node)); }

void DenseLayer::set(std::uint32_t node, std::span<const std::uint32_t> ids) {
    Row& r = row(node);
    std::unique_lock lock(r.lock);
    store(node, r, ids);
}

// The current list is copied into a per-thread buffer first because store may overwrite the inline
// words it points into; the buffer is reused across calls.
void DenseLayer::rewrite(std::uint32_t node, std::span<const std::uint32_t> read,
                         std::span<const std::uint32_t> selection) {
    Row& r = row(node);
    std::unique_lock lock(r.lock);
    thread_local std::vector<std::uint32_t> list;
    const std::span<const std::uint32_t> current = list_of(node, r);
    list.assign(current.begin(), current.end());
    rewrite_keeping_appends(list, read, selection);
    store(node, r, list);
}

// Locks the lower id's row before the higher one, one fixed order for every pair, so crossing
// connects cannot deadlock. Equal ids would lock one row twice; Layers::connect returns early for
// them.
void DenseLayer::connect(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t lo = std::min(a, b);
    const std::uint32_t hi = std::max(a, b);
    Row& low = row(lo);
    std::unique_lock low_lock(low.lock);
    Row& high = row(hi);
    std::unique_lock high_lock(high.lock);
    append(lo, low, hi);
    append(hi, high, lo);
}

void DenseLayer::prefetch(std::uint32_t node) const noexcept {
    // Hints each 64-byte line of the row; the node is not bounds-checked here.
    const char* p = reinterpret_cast<const char*>(words_ + node * row_words_);
    for (std::size_t off = 0; off < row_words_ * sizeof(std::uint32_t); off += 64) __builtin_prefetch(p + off);
}

// ---- upper layers ----

namespace {

std::uint64_t fresh_map_key() {
    // One draw from the system per process, then a counter, so every map
    // gets its own key without touching the random device again.
    static const std::uint64_t process_key = [] {
        // The random device is read once per process, two draws joined into 64 bits.
        std::random_device rd;
        return (std::uint64_t{rd()} << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> counter{0};
    // Adding a multiple of a fixed constant by the counter gives successive maps different keys.
    return process_key + counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
}

// Xor-shifts and multiplies spread nearby node ids over all 64 bits; shards use the top bits and
// table slots the low ones.
std::uint64_t mix64(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr int kShardBits = 6;
// Shard selection shifts the hash right by 64 - kShardBits, which only covers all shards if there
// are exactly 2^6.
static_assert(SparseLayer::kShardCount == (1u << kShardBits));

}  // namespace

// The node is xored with the map's key before mixing, so the same node lands in different places
// in different maps.
std::size_t SparseLayer::KeyedHash::operator()(std::uint32_t node) const noexcept { return mix64(node ^ key); }

std::size_t NodeTable::slot_of(std::uint32_t node) const noexcept {
    // The table size is always a power of two (8, then doubling), so masking picks a slot.
    return static_cast<std::size_t>(mix64(node ^ hash_key_)) & (keys_.size() - 1);
}

const NeighbourList* NodeTable::find(std::uint32_t node) const noexcept {
    // An empty table has no slots; without this the mask would underflow.
    if (keys_.empty()) return nullptr;
    // Linear probing stops at the node or the first free slot; one always exists because the table
    // is never more than half full and entries are never removed.
    for (std::size_t slot = slot_of(node);; slot = (slot + 1) & (keys_.size() - 1)) {
        if (keys_[slot] == node) return &lists_[index_[slot]];
        if (keys_[slot] == kFree) return nullptr;
    }
}

// Caller holds the shard's unique lock.
NeighbourList& NodeTable::find_or_add(std::uint32_t node) {
    if (NeighbourList* found = find(node)) return *found;
    // At most half full, so probes stay short and one free slot always ends them.
    if ((lists_.size() + 1) * 2 > keys_.size()) grow();
    std::size_t slot = slot_of(node);
    while (keys_[slot] != kFree) slot = (slot + 1) & (keys_.size() - 1);
    lists_.emplace_back();
    keys_[slot] = node;
    index_[slot] = static_cast<std::uint32_t>(lists_.size() - 1);
    return lists_.back();
}

void NodeTable::grow() {
    // The new, larger arrays are built first and swapped in, so old_keys and old_index hold the
    // previous table while it is reinserted.
    std::vector<std::uint64_t> old_keys(std::max<std::size_t>(keys_.size() * 2, 8), kFree);
    std::vector<std::uint32_t> old_index(old_keys.size());
    old_keys.swap(keys_);
    old_index.swap(index_);
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
        if (old_keys[i] == kFree) continue;
        // Only slots move; index_ values still point at the same positions in lists_, which is not
        // touched.
        std::size_t slot = slot_of(static_cast<std::uint32_t>(old_keys[i]));
        while (keys_[slot] != kFree) slot = (slot + 1) & (keys_.size() - 1);
        keys_[slot] = old_keys[i];
        index_[slot] = old_index[i];
    }
}

// Each sparse layer gets its own hash key.
SparseLayer::SparseLayer() : hash_{fresh_map_key()} {}

// Takes the shard array and leaves the source with none, so its destructor frees nothing.
SparseLayer::SparseLayer(SparseLayer&& other) noexcept
    : hash_(other.hash_), shards_(other.shards_.exchange(nullptr, std::memory_order_relaxed)) {}

SparseLayer::~SparseLayer() {
    Shard* all = shards_.load(std::memory_order_relaxed);
    if (!all) return;
    // The shards were placement-constructed, so each is destroyed by hand before the aligned block
    // is freed.
    for (std::uint64_t s = 0; s < kShardCount; ++s) all[s].~Shard();
    ::operator delete(static_cast<void*>(all), std::align_val_t{alignof(Shard)});
}

// Readers never create the shard array; null tells the caller the layer has no entries yet.
const SparseLayer::Shard* SparseLayer::shard_if_any(std::uint32_t node) const {
    const Shard* all = shards_.load(std::memory_order_acquire);
    if (!all) return nullptr;
    return &all[hash_(node) >> (64 - kShardBits)];
}

SparseLayer::Shard& SparseLayer::shard_for_write(std::uint32_t node) {
    Shard* all = shards_.load(std::memory_order_acquire);
    if (!all) {
        void* raw = ::operator new(sizeof(Shard) * kShardCount, std::align_val_t{alignof(Shard)});
        Shard* fresh = static_cast<Shard*>(raw);
        for (std::uint64_t s = 0; s < kShardCount; ++s) new (&fresh[s]) Shard(hash_);
        // If two writers race to create the array, only one compare-exchange succeeds; acquire on
        // either path makes the winner's constructed shards visible.
        if (shards_.compare_exchange_strong(all, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
            all = fresh;
        } else {
            // Another writer installed its array first; `all` now holds it.
            for (std::uint64_t s = 0; s < kShardCount; ++s) fresh[s].~Shard();
            ::operator delete(raw, std::align_val_t{alignof(Shard)});
        }
    }
    // The top six hash bits pick one of the 64 shards.
    return all[hash_(node) >> (64 - kShardBits)];
}

// Applies f to the node's list under that list's unique lock, creating the entry when missing.
template <class F>
void SparseLayer::modify(std::uint32_t node, F&& f) {
    Shard& s = shard_for_write(node);
    {
        // An existing list is found under the shared shard lock, so writers to different nodes of
        // one shard run at once.
        std::shared_lock shard_lock(s.lock);
        if (NeighbourList* found = s.entries.find(node)) {
            std::unique_lock list_lock(found->lock);
            f(found->ids);
            return;
        }
    }
    // The shared lock is released before this; find_or_add checks again because another writer may
    // have added the node in between.
    std::unique_lock shard_lock(s.lock);
    NeighbourList& list = s.entries.find_or_add(node);
    std::unique_lock list_lock(list.lock);
    f(list.ids);
}

std::uint64_t SparseLayer::degree(std::uint32_t node) const {
    const Shard* s = shard_if_any(node);
    // No shard array and no entry both read as degree 0.
    if (!s) return 0;
    std::shared_lock shard_lock(s->lock);
    const NeighbourList* list = s->entries.find(node);
    if (!list) return 0;
    std::shared_lock list_lock(list->lock);
    return list->ids.size();
}

void SparseLayer::copy(std::uint32_t node, std::vector<std::uint32_t>& out) const {
    // Cleared first so an absent node leaves the buffer empty rather than holding the last list.
    out.clear();
    const Shard* s = shard_if_any(node);
    if (!s) return;
    std::shared_lock shard_lock(s->lock);
    const NeighbourList* list = s->entries.find(node);
    if (!list) return;
    std::shared_lock list_lock(list->lock);
    out.assign(list->ids.begin(), list->ids.end());
}

// No locks at all: the span points into the list's vector as it stands.
std::span<const std::uint32_t> SparseLayer::view_unlocked(std::uint32_t node) const {
    const Shard* s = shard_if_any(node);
    if (!s) return {};
    const NeighbourList* list = s->entries.find(node);
    if (!list) return {};
    return list->ids;
}

void SparseLayer::set(std::uint32_t node, std::span<const std::uint32_t> ids) {
    // Goes through modify, so even an empty list creates an entry, and a stored empty list
    // survives as one.
    modify(node, [&](std::vector<std::uint32_t>& list) { list.assign(ids.begin(), ids.end()); });
}

void SparseLayer::rewrite(std::uint32_t node, std::span<const std::uint32_t> read,
                          std::span<const std::uint32_t> selection) {
    modify(node, [&](std::vector<std::uint32_t>& list) { rewrite_keeping_appends(list, read, selection); });
}

// The two ends are changed one after the other, never under both locks, so a reader can see a to b
// before b to a.
void SparseLayer::connect(std::uint32_t a, std::uint32_t b) {
    modify(a, [&](std::vector<std::uint32_t>& list) { list.push_back(b); });
    modify(b, [&](std::vector<std::uint32_t>& list) { list.push_back(a); });
}

// Each shard is counted under its own lock in turn, so the sum is not taken at a single instant
// while writers run.
std::uint64_t SparseLayer::entry_count() const {
    std::uint64_t n = 0;
    const Shard* all = shards_.load(std::memory_order_acquire);
    if (!all) return 0;
    for (std::uint64_t s = 0; s < kShardCount; ++s) {
        std::shared_lock lock(all[s].lock);
        n += all[s].entries.size();
    }
    return n;
}

// ---- the stack of layers ----

Layers::Layers(std::uint64_t max_layers, std::uint64_t n, std::uint32_t inline_capacity) {
    // Zero layers leaves the stack empty; otherwise layer 0 is dense with n rows and every layer
    // above it starts as an empty sparse layer.
    if (max_layers == 0) return;
    layers_.reserve(max_layers);
    layers_.emplace_back(std::in_place_type<DenseLayer>, n, inline_capacity);
    for (std::uint64_t l = 1; l < max_layers; ++l) layers_.emplace_back(std::in_place_type<SparseLayer>);
}

// The view moves with the layers, but the source is marked not current so it rebuilds before
// serving queries.
Layers::Layers(Layers&& other) noexcept
    : layers_(std::move(other.layers_)),
      view_current_(other.view_current_.exchange(false)),
      upper_view_(std::move(other.upper_view_)) {}

Layers& Layers::operator=(Layers&& other) noexcept {
    if (this != &other) {
        layers_ = std::move(other.layers_);
        // The same hand-over as the move constructor: the source's view flag is cleared as the
        // flag is copied over.
        view_current_.store(other.view_current_.exchange(false));
        upper_view_ = std::move(other.upper_view_);
    }
    return *this;
}

void Layers::layer_out_of_range(std::uint64_t l) const {
    internal_failure("layer " + std::to_string(l) + " out of range: the index has " + std::to_string(layers_.size()) +
                     " layers");
}

const Layer& Layers::layer(std::uint64_t l) const {
    // Out-of-range indices go to layer_out_of_range, which reports an internal failure.
    if (l >= layers_.size()) layer_out_of_range(l);
    return layers_[l];
}

// Every mutable access drops the query view first; the const_cast reuses the const overload's
// bounds check.
Layer& Layers::mutable_layer(std::uint64_t l) {
    drop_view();
    return const_cast<Layer&>(std::as_const(*this).layer(l));
}

// Double-checked: the acquire load skips work once built, and the recheck under the mutex stops
// two threads building at once. The view is built only when layer 0 is dense and every upper layer
// is sparse, and marked current only if assign succeeds; otherwise the live layers serve queries.
void Layers::prepare_queries() const {
    if (view_current_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(view_mutex_);
    if (view_current_.load(std::memory_order_relaxed)) return;
    if (layers_.empty()) return;
    const auto* base = std::get_if<DenseLayer>(&layers_.front());
    if (!base) return;
    std::vector<const SparseLayer*> upper;
    for (std::size_t l = 1; l < layers_.size(); ++l) {
        const auto* sparse = std::get_if<SparseLayer>(&layers_[l]);
        if (!sparse) return;  // not the usual shape: the live layers serve
        upper.push_back(sparse);
    }
    if (upper_view_.assign(upper, base->row_count())) view_current_.store(true, std::memory_order_release);
}

// Only adds empty sparse layers on top; asking for fewer than there are is an internal failure.
void Layers::add_layers(std::uint64_t total_layers) {
    drop_view();
    const std::uint64_t c = layers_.size();
    if (total_layers < c)
        internal_failure("add_layers: total_layers (" + std::to_string(total_layers) +
                         ") must be >= current layer count (" + std::to_string(c) + ")");
    layers_.reserve(total_layers);
    for (std::uint64_t l = c; l < total_layers; ++l) layers_.emplace_back(std::in_place_type<SparseLayer>);
}

// Grows layer 0's rows only, since sparse layers need no room per node; shrinking is an internal
// failure, and an empty stack fails in mutable_layer.
void Layers::resize(std::uint64_t new_length) {
    DenseLayer* base = std::get_if<DenseLayer>(&mutable_layer(0));
    if (!base) internal_failure("internal error: entered unreachable code: layer 0 is always Dense");
    const std::uint64_t r = base->row_count();
    if (new_length < r)
        internal_failure("resize: new_length (" + std::to_string(new_length) + ") must be >= current length (" +
                         std::to_string(r) + ")");
    base->grow(new_length);
}

std::uint64_t Layers::degree(std::uint64_t l, std::uint32_t node) const {
    return std::visit([&](const auto& layer) { return layer.degree(node); }, layer(l));
}

void Layers::neighbours(std::uint64_t l, std::uint32_t node, std::vector<std::uint32_t>& buffer) const {
    std::visit([&](const auto& layer) { layer.copy(node, buffer); }, layer(l));
}

std::span<const std::uint32_t> Layers::view_unlocked_live(std::uint64_t l, std::uint32_t node) const {
    return std::visit([&](const auto& layer) { return layer.view_unlocked(node); }, layer(l));
}

void Layers::set_neighbours(std::uint64_t l, std::uint32_t node, std::span<const std::uint32_t> ids) {
    std::visit([&](auto& layer) { layer.set(node, ids); }, mutable_layer(l));
}

void Layers::rewrite_neighbours(std::uint64_t l, std::uint32_t node, std::span<const std::uint32_t> read,
                                std::span<const std::uint32_t> selection) {
    std::visit([&](auto& layer) { layer.rewrite(node, read, selection); }, mutable_layer(l));
}

void Layers::connect(std::uint64_t l, std::uint32_t a, std::uint32_t b) {
    // Self-links are dropped before any layer is touched, so they do not drop the query view
    // either.
    if (a == b) return;
    std::visit([&](auto& layer) { layer.connect(a, b); }, mutable_layer(l));
}

}  // namespace kovra

#include "core/exact/edge_chunks.h"

#include <algorithm>
#include <cstring>

#include "utils/memory_release.h"

namespace kovra {
namespace {

// Chunks start at one page (a run may keep few edges) and double up to a
// cap. They are mapped from the system directly: an untouched tail costs no
// memory, and unmapping returns a chunk at once, whatever the allocator's
// thresholds have drifted to, so the join never holds the edges twice.
constexpr std::size_t kFirstChunkEdges = 4096 / sizeof(Edge);
constexpr std::size_t kMaxChunkEdges = std::size_t{1} << 18;  // 3 MiB

Edge* allocate_edges(std::size_t capacity) { return static_cast<Edge*>(map_pages(capacity * sizeof(Edge))); }

void free_edges(Edge* data, std::size_t capacity) noexcept { unmap_pages(data, capacity * sizeof(Edge)); }

}  // namespace

EdgeChunks::EdgeChunks(EdgeChunks&& other) noexcept
    : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {
    other.chunks_.clear();
}

EdgeChunks& EdgeChunks::operator=(EdgeChunks&& other) noexcept {
    if (this != &other) {
        release();
        chunks_ = std::move(other.chunks_);
        other.chunks_.clear();
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

EdgeChunks::~EdgeChunks() { release(); }

void EdgeChunks::release() noexcept {
    for (const Chunk& c : chunks_) free_edges(c.data, c.capacity);
    chunks_.clear();
    size_ = 0;
}

void EdgeChunks::grow() {
    const std::size_t capacity =
        chunks_.empty() ? kFirstChunkEdges : std::min(kMaxChunkEdges, chunks_.back().capacity * 2);
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(Chunk{allocate_edges(capacity), 0, capacity});
}

void EdgeChunks::append(std::span<const Edge> edges) {
    while (!edges.empty()) {
        if (chunks_.empty() || chunks_.back().size == chunks_.back().capacity) grow();
        Chunk& c = chunks_.back();
        const std::size_t n = std::min(edges.size(), c.capacity - c.size);
        std::memcpy(c.data + c.size, edges.data(), n * sizeof(Edge));
        c.size += n;
        size_ += n;
        edges = edges.subspan(n);
    }
}

void EdgeChunks::drain_into(std::vector<Edge>& out) {
    for (Chunk& c : chunks_) {
        out.insert(out.end(), c.data, c.data + c.size);
        free_edges(c.data, c.capacity);
        c.data = nullptr;
        c.capacity = 0;
    }
    chunks_.clear();
    size_ = 0;
}

void EdgePieces::add(std::size_t first_row, EdgeChunks chunks) {
    std::lock_guard lock(mutex_);
    pieces_.emplace_back(first_row, std::move(chunks));
}

std::vector<Edge> EdgePieces::join() {
    std::sort(pieces_.begin(), pieces_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t total = 0;
    for (const auto& p : pieces_) total += p.second.size();
    // Reserved, not filled: the pages are touched only as the edges arrive,
    // while the chunks they come from are released.
    std::vector<Edge> out;
    out.reserve(total);
    for (auto& p : pieces_) p.second.drain_into(out);
    pieces_.clear();
    return out;
}

}  // namespace kovra

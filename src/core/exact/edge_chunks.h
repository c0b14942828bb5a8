// Edge storage of the exact edge loop. Each worker appends its rows' edges to
// chunks that grow as they fill; the chunks are joined into the result in row
// order, each released as soon as it has been copied, so the edges are held
// about once, not twice, at the peak.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/edge.h"

namespace kovra {

class EdgeChunks {
public:
    EdgeChunks() = default;
    EdgeChunks(EdgeChunks&& other) noexcept;
    EdgeChunks& operator=(EdgeChunks&& other) noexcept;
    EdgeChunks(const EdgeChunks&) = delete;
    EdgeChunks& operator=(const EdgeChunks&) = delete;
    ~EdgeChunks();

    void append(std::span<const Edge> edges);
    std::size_t size() const noexcept { return size_; }
    // Appends every edge to out in order, releasing each chunk once copied;
    // leaves this empty.
    void drain_into(std::vector<Edge>& out);

private:
    struct Chunk {
        Edge* data;
        std::size_t size;
        std::size_t capacity;
    };
    void grow();
    void release() noexcept;

    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
};

// The chunks of every worker's run of rows, keyed by the run's first row.
class EdgePieces {
public:
    // Safe to call from several workers at once.
    void add(std::size_t first_row, EdgeChunks chunks);
    // All edges in first-row order, in one array of exactly their number.
    std::vector<Edge> join();

private:
    std::mutex mutex_;
    std::vector<std::pair<std::size_t, EdgeChunks>> pieces_;
};

}  // namespace kovra

/*
 * Implements the EdgeStore operations: signed positional access, mask selection, text rendering
 * and a copying iterator. The checked select_by_mask compares lengths, then delegates to
 * filter_by_mask. The bool overload reuses the byte overload. edge_store_repr builds its output
 * through append_edge.
 */
#include "core/edge_store.h"

#include <cstring>

#include "utils/float_text.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

// Appends "src, dst, weight," with a trailing comma. The weight goes through format_float.
void append_edge(std::string& out, const Edge& e) {
    out += std::to_string(e.src);
    out += ", ";
    out += std::to_string(e.dst);
    out += ", ";
    out += format_float(e.weight);
    out += ',';
}

}  // namespace

EdgeStore make_edge_store(std::vector<Edge> edges, std::uint64_t node_count) {
    return EdgeStore{std::move(edges), node_count};
}

Result<Edge> edge_at(const EdgeStore& store, std::int64_t position) {
    const std::uint64_t length = store.edges.size();
    std::uint64_t slot = 0;
    bool inside = false;
    if (position >= 0) {
        slot = static_cast<std::uint64_t>(position);
        inside = slot < length;
    } else {
        // -position may not fit an int64; -(position + 1) always does.
        const std::uint64_t back = static_cast<std::uint64_t>(-(position + 1)) + 1;
        inside = back <= length;
        slot = length - back;
    }
    if (!inside)
        return index_error("index " + std::to_string(position) + " out of range for EdgeStore of length " +
                           std::to_string(length));
    return store.edges[slot];
}

EdgeStore filter_by_mask(const EdgeStore& store, std::span<const std::uint8_t> mask) {
    check(mask.size() == store.edges.size(), "mask length must equal edge count");
    std::size_t kept = 0;
    // Counting first lets reserve allocate exactly once before copying.
    for (std::uint8_t m : mask) kept += m != 0;
    EdgeStore out;
    out.node_count = store.node_count;
    out.edges.reserve(kept);
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] != 0) out.edges.push_back(store.edges[i]);
    return out;
}

Result<EdgeStore> select_by_mask(const EdgeStore& store, std::span<const std::uint8_t> mask) {
    if (mask.size() != store.edges.size())
        return value_error("boolean mask length " + std::to_string(mask.size()) +
                           " does not match EdgeStore length " + std::to_string(store.edges.size()));
    return filter_by_mask(store, mask);
}

Result<EdgeStore> select_by_mask(const EdgeStore& store, std::span<const bool> mask) {
    static_assert(sizeof(bool) == 1);
    // A bool's object representation is one byte, read here as such.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(mask.data());
    return select_by_mask(store, std::span<const std::uint8_t>(bytes, mask.size()));
}

Error unusable_index_error() {
    return Error{ErrorKind::Value,
                 "expected an int or a boolean mask (list, numpy bool array) for EdgeStore indexing"};
}

std::string edge_store_str(const EdgeStore& store) {
    return "EdgeStore(n=" + std::to_string(store.edges.size()) + ")";
}

std::string edge_store_repr(const EdgeStore& store) {
    const std::vector<Edge>& edges = store.edges;
    const std::size_t n = edges.size();
    std::string out = "[";
    // An empty store renders as "[\n]".
    if (n == 0) return out + "\n]";
    auto write = [&](std::size_t i) {
        // The first edge sits after "[" with one space, and each later edge starts a new line
        // indented two spaces.
        out += i == 0 ? " " : "\n  ";
        append_edge(out, edges[i]);
    };
    if (n <= 10) {
        for (std::size_t i = 0; i < n; ++i) write(i);
    } else {
        // Example: with n = 12, edges 0 to 4 are written, then the ellipsis line, then edges 7 to
        // 11.
        for (std::size_t i = 0; i < 5; ++i) write(i);
        out += "\n   ...";
        for (std::size_t i = n - 5; i < n; ++i) write(i);
    }
    out += "\n]";
    return out;
}

// The iterator holds the vector by value, so later changes to the store do not reach it.
EdgeStoreIter make_edge_store_iter(const EdgeStore& store) { return EdgeStoreIter{store.edges, 0}; }

std::optional<Edge> next_edge(EdgeStoreIter& iter) {
    // position stops at the size, so once exhausted every later call also returns nullopt.
    if (iter.position >= iter.edges.size()) return std::nullopt;
    return iter.edges[iter.position++];
}

}  // namespace kovra

// The flat weighted edge list every similarity graph travels in. Order is
// significant and kept: indexing, masks, iteration and files all follow it.
// Endpoints are not checked against node_count here; the CSR build does that.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/edge.h"
#include "utils/error.h"

namespace kovra {

struct EdgeStore {
    std::vector<Edge> edges;
    std::uint64_t node_count = 0;
};

// No validation: self-loops, repeats and out-of-range endpoints are kept.
EdgeStore make_edge_store(std::vector<Edge> edges, std::uint64_t node_count);

// The edge at a signed position; a negative one counts from the end (the
// length is added once). Out of range: Index error
// "index {idx} out of range for EdgeStore of length {len}".
Result<Edge> edge_at(const EdgeStore& store, std::int64_t position);

// A new store with every edge whose mask byte is non-zero, in store order,
// same node_count. A mask of another length: Value error
// "boolean mask length {k} does not match EdgeStore length {len}".
Result<EdgeStore> select_by_mask(const EdgeStore& store, std::span<const std::uint8_t> mask);
Result<EdgeStore> select_by_mask(const EdgeStore& store, std::span<const bool> mask);

// The unchecked form for native callers: a length mismatch is an internal
// failure "mask length must equal edge count".
EdgeStore filter_by_mask(const EdgeStore& store, std::span<const std::uint8_t> mask);

// Value error for an index object that is neither a position nor a mask.
Error unusable_index_error();

// "EdgeStore(n={edge count})"
std::string edge_store_str(const EdgeStore& store);
// "[", up to ten edges (first five, "   ...", last five beyond ten), "\n]".
std::string edge_store_repr(const EdgeStore& store);

// A cursor over its own copy of the edges, taken when it was made.
struct EdgeStoreIter {
    std::vector<Edge> edges;
    std::uint64_t position = 0;
};

EdgeStoreIter make_edge_store_iter(const EdgeStore& store);

// The next edge, or nullopt once exhausted (and on every later call).
std::optional<Edge> next_edge(EdgeStoreIter& iter);

}  // namespace kovra
